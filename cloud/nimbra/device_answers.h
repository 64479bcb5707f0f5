// Pieces shared by the device requests: the keyed body and the list heads.
#pragma once

#include "answer.h"
#include "request.h"

namespace nimbra {

inline JsonObject keyed(const Secret& key) {
    JsonObject body;
    body.text("session_key", key);
    return body;
}

inline JsonObject keyed(const Secret& key, const char* device_id) {
    JsonObject body = keyed(key);
    body.text("device_id", arg(device_id));
    return body;
}

// Reads "device_id" first: an empty one ends the list before this element.
template <size_t N>
bool device_id_first(Fields& item, char (&field)[N]) {
    item.text("device_id", field);
    return !item.ok() || field[0] != '\0';
}

}  // namespace nimbra
