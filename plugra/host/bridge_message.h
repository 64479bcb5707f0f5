// The bridge's messages between a page and its control, one JSON object per WebSocket text
// message.
//
// Page to host:
//   {"id": N, "call": "Name" | dispid, "args": [ ... ]}     a method ("args" may be left out
//                                                            when it takes none)
//   {"id": N, "get": "Name" | dispid}                        read a property
//   {"id": N, "put": "Name" | dispid, "value": v}            write a property
// Host to page:
//   {"id": N, "result": v}  or  {"id": N, "error": "text"}  (id null when none can be read)
//   {"event": "Name", "dispid": D, "args": [ ... ]}          an event of the control
//   {"hello": {"members": [...], "events": [...]}}           first message of a connection
//
// Values: BSTR is a JSON string (UTF-8, no zero character); I2, UI2 and I4 are JSON integers
// within their ranges; BOOL is true or false; a member without a result answers null.
// The reader checks everything against the dispatch table before the control sees it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "plugra_dispatch.h"

namespace plugra::bridge {

// A request is at most kMaxMessage bytes; a longer one, up to kMaxWireMessage, is answered
// with an error (and its id when it has one) and the connection stays. The WebSocket layer
// closes a connection whose message is longer still, so a page cannot make the host hold more.
inline constexpr size_t kMaxMessage = 64 * 1024;
inline constexpr size_t kMaxWireMessage = 1024 * 1024;

enum class Kind { Call, Get, Put };

struct Request {
    int64_t id = 0;
    Kind kind = Kind::Call;
    const DispMember* member = nullptr;
    std::vector<Variant> args;  // a put: its one value; a get: none
};

struct ReadResult {
    std::optional<Request> request;  // set when the message is a valid request
    std::optional<int64_t> id;       // the request's id when it could be read
    std::string error;               // why the message is refused
};

ReadResult read_request(std::string_view text);

// The id of a request that is refused as a whole (too long, malformed, a text with half a
// surrogate pair), so that its answer names it and the page's call ends: the "id" member of
// the object at the top, read up to where the text breaks (the depth inside its members is not
// bounded: they are skipped, not parsed). Nothing when the text is no object, its "id" is no
// whole number from 0, or it names "id" twice.
std::optional<int64_t> skim_id(std::string_view text);

std::string write_result(int64_t id, const Variant& value);
std::string write_error(std::optional<int64_t> id, const std::string& text);
std::string write_event(const DispEvent& ev, const Variant& arg);
std::string write_hello();

}  // namespace plugra::bridge
