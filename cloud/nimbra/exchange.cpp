/*
 * Carries one request through framing, posting and parsing, and offers helpers that read the first
 * body element and bound list sizes. A transport failure returns before any parsing, so root is
 * untouched then.
 */
#include "exchange.h"

#include "answer.h"
#include "log.h"
#include "nimbra.h"

#include <algorithm>
#include <string>

namespace nimbra {

int32_t exchange(Transport& transport, const char* cmd, int request_id, const JsonObject& body,
                 int page, int page_size, Json::Value& root) {
    // Held in a Secret because the framed body can carry credentials such as the session key.
    const Secret request = envelope(cmd, request_id, body, page, page_size);
    Reply reply = transport.post(request);
    if (reply.status != KIRO_OK) return reply.status;
    int32_t code = 0;
    if (!parse_answer(reply.body, root, code)) {
        log_line(cmd, "the answer is no usable JSON");
        return KIRO_ERR_FAILED;
    }
    if (code != 0) {
        const std::string text = "the service answered code " + std::to_string(code);
        log_line(cmd, text.c_str());
    }
    return code;
}

bool first_body_int(const Json::Value& root, const char* name, int32_t& out) {
    const Json::Value* object = first_body(root);
    if (object == nullptr) return false;
    Fields first(*object);
    first.i32(name, out);
    return first.ok();
}

size_t bounded_count(int64_t count, int64_t limit, const Json::Value& items) {
    const int64_t have = items.isArray() ? static_cast<int64_t>(items.size()) : 0;
    // A value that is no array counts as holding no items.
    const int64_t n = std::min({count, limit, have});
    // A negative count or limit must not wrap into a huge size_t: -1 gives 0.
    return n > 0 ? static_cast<size_t>(n) : 0;
}

}  // namespace nimbra
