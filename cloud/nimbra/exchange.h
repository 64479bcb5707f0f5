// One request and its answer code, and the list memory handed to callers.
#pragma once

#include "request.h"
#include "transport.h"

#include <json/json.h>

#include <cstdint>
#include <cstdlib>
#include <type_traits>

namespace nimbra {

// Frames `body`, posts it and reads the answer's code. Gives the transport's
// failure code, KIRO_ERR_FAILED for an answer that is no usable JSON, or the
// service's "code"; when that is 0, `root` holds the answer.
int32_t exchange(Transport& transport, const char* cmd, int request_id, const JsonObject& body,
                 int page, int page_size, Json::Value& root);

// A zero-filled list of `items` items (`List` ends in the flexible member
// `items` of type `Item`), from the C heap; the CKiroFree* exports free it.
template <class List, class Item>
List* new_list(size_t items) {
    static_assert(std::is_trivially_copyable_v<Item>);
    return static_cast<List*>(std::calloc(1, sizeof(List) + items * sizeof(Item)));
}

// Frees a list and nulls the caller's pointer; 1 for a null address, else 0.
template <class List>
int32_t free_list(List** list) {
    if (list == nullptr) return 1;
    std::free(*list);
    *list = nullptr;
    return 0;
}

// The number of items a list answer may fill: the service's count, bounded
// by the caller's limit and by the items the answer holds.
size_t bounded_count(int64_t count, int64_t limit, const Json::Value& items);

}  // namespace nimbra
