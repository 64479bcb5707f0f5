/*
 * Builds, changes, reads and prints RTSP messages held in one tagged struct, where type decides
 * which union members count. The init functions release what a message held and set it up anew;
 * the new functions allocate a zeroed message and then call them. Headers live in a store made on
 * the first add, which starts with inline room and moves to the heap once when that is full. The
 * get and parse functions lend pointers into the message, good only until it is changed. A message
 * must be zeroed or valid before init, unset or free, since these release its pointers.
 */
#include "rtsp_message.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "rtsp_util.h"

namespace {

// Does not release a value that kv already owns, so it needs an entry that is zeroed or was just
// cleared. It adds no terminator; len has to count the one in value.
void kv_set(rtsp_key_value* kv, uint32_t field, const char* value, uint32_t len) {
    kv->field = field;
    kv->value_len = len;
    // Up to 64 bytes with the terminator stay inside the entry: a value of 63 characters fits, one
    // of 64 needs 65 bytes and goes to the heap.
    if (len <= RTSP_INLINE_VALUE) {
        kv->value = kv->inline_value;
    } else {
        kv->value = static_cast<char*>(my_alloc(len));
        memset(kv->value, 0, len);
    }
    memcpy(kv->value, value, len);
}

// An inline value is part of the entry and must not reach my_free. The entry ends up all zero, as
// kv_set expects it.
void kv_clear(rtsp_key_value* kv) {
    if (kv->value && kv->value != kv->inline_value) my_free(kv->value);
    memset(kv, 0, sizeof(*kv));
}

void store_free(rtsp_key_values* store) {
    if (!store) return;
    // The values go first, because they are reached through the array that is freed next.
    for (uint32_t i = 0; i < store->key_value_sum; ++i) kv_clear(&store->entries[i]);
    if (store->entries != store->inline_entries) my_free(store->entries);
    my_free(store);
}

// Searches in stored order, so of a repeated field the first entry wins. The result points into
// the store and can go stale when a header is added or removed.
rtsp_key_value* find_field(const rtsp_message* msg, uint32_t field) {
    if (!msg->hdr_fields) return nullptr;
    for (uint32_t i = 0; i < msg->hdr_fields->key_value_sum; ++i)
        if (msg->hdr_fields->entries[i].field == field) return &msg->hdr_fields->entries[i];
    return nullptr;
}

}  // namespace

int rtsp_message_new(rtsp_message** out) {
    if (!out) return RTSP_EINVAL;
    *out = static_cast<rtsp_message*>(my_alloc(sizeof(rtsp_message)));
    // All zero means RTSP_MESSAGE_INVALID with no pointers set, the state from which the init
    // functions can start.
    memset(*out, 0, sizeof(rtsp_message));
    return RTSP_OK;
}

int rtsp_message_unset(rtsp_message* msg) {
    // No init function sets a type above RTSP_MESSAGE_DATA, so such a struct is taken as not set
    // up and none of its pointers are freed.
    if (!msg || msg->type > RTSP_MESSAGE_DATA) return RTSP_EINVAL;
    // uri and reason share one union slot, so this releases a response's reason as well.
    if (msg->type == RTSP_MESSAGE_REQUEST || msg->type == RTSP_MESSAGE_RESPONSE) my_free(msg->uri);
    store_free(msg->hdr_fields);
    my_free(msg->body);
    memset(msg, 0, sizeof(*msg));
    return RTSP_OK;
}

int rtsp_message_init(rtsp_message* msg) {
    int r = rtsp_message_unset(msg);
    if (r == RTSP_OK) msg->type = RTSP_MESSAGE_INVALID;
    return r;
}

// Only for a message that is its own heap block, as rtsp_message_new makes it. One embedded in
// another object, like the reader's, gets rtsp_message_unset instead.
int rtsp_message_free(rtsp_message* msg) {
    int r = rtsp_message_unset(msg);
    if (r == RTSP_OK) my_free(msg);
    return r;
}

uint32_t rtsp_message_get_type(const rtsp_message* msg) { return msg ? msg->type : 0; }

int rtsp_message_init_request(rtsp_message* msg, uint32_t method, const char* uri) {
    if (!msg || !uri) return RTSP_EINVAL;
    // This frees the old text before the new one is copied, so uri must not point into the same
    // message.
    rtsp_message_unset(msg);
    msg->type = RTSP_MESSAGE_REQUEST;
    msg->method = method;
    msg->uri = my_strdup(uri);
    msg->uri_len = static_cast<uint32_t>(strlen(uri) + 1);
    msg->version = RTSP_VERSION_1_0;
    return RTSP_OK;
}

int rtsp_message_new_request(rtsp_message** out, uint32_t method, const char* uri) {
    if (!out || !uri) return RTSP_EINVAL;
    rtsp_message_new(out);
    return rtsp_message_init_request(*out, method, uri);
}

// Any out pointer may be null when the caller does not need that part. The uri stays owned by the
// message.
int rtsp_message_parse_request(rtsp_message* msg, uint32_t* method, const char** uri,
                               uint32_t* uri_len, uint32_t* version) {
    if (!msg || msg->type != RTSP_MESSAGE_REQUEST) return RTSP_EINVAL;
    if (method) *method = msg->method;
    if (uri) *uri = msg->uri;
    if (uri_len) *uri_len = msg->uri_len;
    if (version) *version = msg->version;
    return RTSP_OK;
}

int rtsp_message_init_response(rtsp_message* msg, uint32_t code, const char* reason,
                               const rtsp_message* request) {
    if (!msg) return RTSP_EINVAL;
    // The old contents go before reason and request are read, so neither may belong to msg.
    rtsp_message_unset(msg);
    msg->type = RTSP_MESSAGE_RESPONSE;
    msg->code = code;
    msg->version = RTSP_VERSION_1_0;
    // Only a null reason is replaced by the text for the code; an empty one is kept as it is.
    const char* text = reason ? reason : rtsp_status_as_text(code);
    msg->reason = my_strdup(text);
    msg->reason_len = static_cast<uint32_t>(strlen(text) + 1);
    if (request) {
        const char* value = nullptr;
        // The reply repeats the request's CSeq, by which the client matches the two.
        if (rtsp_message_get_header(request, RTSP_HDR_CSEQ, &value) == RTSP_OK)
            rtsp_message_add_header(msg, RTSP_HDR_CSEQ, value);
        if (rtsp_message_get_header(request, RTSP_HDR_SESSION, &value) == RTSP_OK) {
            // A Session value can carry parameters: from "1234;timeout=60" the reply gets "1234".
            // The cut is made on a copy because value points into the request, and the header
            // store makes its own copy before this one is freed.
            char* session = my_strdup(value);
            if (char* semi = strchr(session, ';')) *semi = '\0';
            rtsp_message_add_header(msg, RTSP_HDR_SESSION, my_strchomp(session));
            my_free(session);
        }
    }
    return RTSP_OK;
}

int rtsp_message_new_response(rtsp_message** out, uint32_t code, const char* reason,
                              const rtsp_message* request) {
    if (!out) return RTSP_EINVAL;
    rtsp_message_new(out);
    return rtsp_message_init_response(*out, code, reason, request);
}

int rtsp_message_parse_response(rtsp_message* msg, uint32_t* code, const char** reason,
                                uint32_t* reason_len, uint32_t* version) {
    if (!msg || msg->type != RTSP_MESSAGE_RESPONSE) return RTSP_EINVAL;
    if (code) *code = msg->code;
    if (reason) *reason = msg->reason;
    if (reason_len) *reason_len = msg->reason_len;
    if (version) *version = msg->version;
    return RTSP_OK;
}

int rtsp_message_init_data(rtsp_message* msg, uint8_t channel) {
    if (!msg) return RTSP_EINVAL;
    rtsp_message_unset(msg);
    msg->type = RTSP_MESSAGE_DATA;
    msg->channel = channel;
    return RTSP_OK;
}

int rtsp_message_new_data(rtsp_message** out, uint8_t channel) {
    if (!out) return RTSP_EINVAL;
    rtsp_message_new(out);
    return rtsp_message_init_data(*out, channel);
}

int rtsp_message_parse_data(rtsp_message* msg, uint8_t* channel) {
    if (!msg || msg->type != RTSP_MESSAGE_DATA) return RTSP_EINVAL;
    if (channel) *channel = msg->channel;
    return RTSP_OK;
}

// Appends without looking for an earlier entry of the same field, so repeated fields keep their
// order. value_len must include the terminator, because values are later handed out and printed as
// C strings.
int rtsp_message_take_header(rtsp_message* msg, uint32_t field, const char* value,
                             uint32_t value_len) {
    if (!msg || !value) return RTSP_EINVAL;
    // The store is made with the first header. Until then hdr_fields is null, and code that walks
    // the headers has to test for that.
    if (!msg->hdr_fields) {
        auto* store = static_cast<rtsp_key_values*>(my_alloc(sizeof(rtsp_key_values)));
        memset(store, 0, sizeof(*store));
        store->capacity = RTSP_INLINE_KEY_VALUES;
        store->entries = store->inline_entries;
        msg->hdr_fields = store;
    }
    rtsp_key_values* store = msg->hdr_fields;
    // Sixteen entries are the limit; the next one is refused and the message stays as it was.
    if (store->key_value_sum >= TOP_MAX_KEY_VALUE) return RTSP_ERROR;
    // This can be true only at the 8 inline entries, as a count of 16 has already returned above.
    // So the store grows once, and the array left behind is the inline one, which needs no free.
    if (store->key_value_sum == store->capacity) {
        auto* grown =
            static_cast<rtsp_key_value*>(my_alloc(sizeof(rtsp_key_value) * TOP_MAX_KEY_VALUE));
        memset(grown, 0, sizeof(rtsp_key_value) * TOP_MAX_KEY_VALUE);
        for (uint32_t i = 0; i < store->key_value_sum; ++i) {
            // The struct copy takes heap values over by pointer. An inline value moves with its
            // entry, so its pointer must be set to the new place or it would still refer to the
            // old array.
            grown[i] = store->entries[i];
            if (store->entries[i].value == store->entries[i].inline_value)
                grown[i].value = grown[i].inline_value;
        }
        store->entries = grown;
        store->capacity = TOP_MAX_KEY_VALUE;
    }
    kv_set(&store->entries[store->key_value_sum++], field, value, value_len);
    return RTSP_OK;
}

int rtsp_message_add_header(rtsp_message* msg, uint32_t field, const char* value) {
    if (!value) return RTSP_EINVAL;
    return rtsp_message_take_header(msg, field, value, static_cast<uint32_t>(strlen(value) + 1));
}

// Removes the first entry of the field only. The last entry fills the gap, so the order can
// change: taking A out of A, B, C leaves C, B.
int rtsp_message_remove_header(rtsp_message* msg, uint32_t field) {
    if (!msg) return RTSP_EINVAL;
    rtsp_key_values* store = msg->hdr_fields;
    // A message that never had a header counts as success, while a store without this field gives
    // RTSP_ENOTIMPL.
    if (!store) return RTSP_OK;
    rtsp_key_value* kv = find_field(msg, field);
    if (!kv) return RTSP_ENOTIMPL;
    kv_clear(kv);
    rtsp_key_value* last = &store->entries[store->key_value_sum - 1];
    if (kv != last) {
        // A plain struct assignment would leave value pointing at the inline buffer of last, which
        // is cleared next. kv_set copies the bytes and picks the storage again.
        kv_set(kv, last->field, last->value, last->value_len);
        kv_clear(last);
    }
    --store->key_value_sum;
    return RTSP_OK;
}

// RTSP_ENOTIMPL means the field is absent, and *value is then left alone. A null value just tests
// for presence.
int rtsp_message_get_header(const rtsp_message* msg, uint32_t field, const char** value) {
    if (!msg) return RTSP_EINVAL;
    rtsp_key_value* kv = find_field(msg, field);
    if (!kv) return RTSP_ENOTIMPL;
    if (value) *value = kv->value;
    return RTSP_OK;
}

int rtsp_message_get_header_at(const rtsp_message* msg, uint32_t field, uint32_t index,
                               const char** value) {
    if (!msg) return RTSP_EINVAL;
    for (uint32_t i = 0; msg->hdr_fields && i < msg->hdr_fields->key_value_sum; ++i) {
        const rtsp_key_value& kv = msg->hdr_fields->entries[i];
        // The field is compared first, so index counts down on matching entries only. With index 1
        // the first match is skipped and lowers it to 0, and the second match is returned.
        if (kv.field != field || index-- > 0) continue;
        if (value) *value = kv.value;
        return RTSP_OK;
    }
    return RTSP_ENOTIMPL;
}

// Writes one "name: value" line per entry, but not the empty line that ends the headers;
// rtsp_message_to_string adds that.
int rtsp_message_append_headers(const rtsp_message* msg, char* buffer, int size) {
    if (!msg) return RTSP_EINVAL;
    if (!buffer || size < 1) return RTSP_EINVAL;
    buffer[0] = '\0';
    if (!msg->hdr_fields) return 0;
    text_out out{buffer, size};
    for (uint32_t i = 0; i < msg->hdr_fields->key_value_sum; ++i) {
        const rtsp_key_value& kv = msg->hdr_fields->entries[i];
        out.printf("%s: %s\r\n", rtsp_header_as_text(kv.field), kv.value);
    }
    return out.finish();
}

int rtsp_message_set_body(rtsp_message* msg, const uint8_t* data, uint32_t size) {
    if (!msg) return RTSP_EINVAL;
    if (!data && size) return RTSP_EINVAL;
    // The old body is freed before the copy is made, so data must not point into it.
    my_free(msg->body);
    msg->body = static_cast<uint8_t*>(my_memdup(data, size));
    msg->body_size = size;
    return RTSP_OK;
}

// On RTSP_EINVAL nothing is taken over and the caller still owns data.
int rtsp_message_take_body(rtsp_message* msg, uint8_t* data, uint32_t size) {
    if (!msg) return RTSP_EINVAL;
    if (!data && size) return RTSP_EINVAL;
    my_free(msg->body);
    msg->body = data;
    msg->body_size = size;
    return RTSP_OK;
}

int rtsp_message_get_body(const rtsp_message* msg, uint8_t** data, uint32_t* size) {
    if (!msg || !data || !size) return RTSP_EINVAL;
    *data = msg->body;
    *size = msg->body_size;
    return RTSP_OK;
}

int rtsp_message_steal_body(rtsp_message* msg, uint8_t** data, uint32_t* size) {
    if (!msg || !data || !size) return RTSP_EINVAL;
    *data = msg->body;
    *size = msg->body_size;
    // Without this a later unset would free the block that the caller now owns.
    msg->body = nullptr;
    msg->body_size = 0;
    return RTSP_OK;
}

// The buffer must hold 128 bytes. The names come from fixed tables, so the locale cannot change
// them. tm_year counts from 1900, so 100 prints as 2000.
void gen_date_string(char* buffer) {
    static const char* const days[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    static const char* const months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                         "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    time_t now = time(nullptr);
    struct tm tm;
    gmtime_r(&now, &tm);
    snprintf(buffer, 128, "%s, %02d %s %04d %02d:%02d:%02d GMT", days[tm.tm_wday], tm.tm_mday,
             months[tm.tm_mon], tm.tm_year + 1900, tm.tm_hour, tm.tm_min, tm.tm_sec);
}

// The buffer must have MIN_TO_STRING_LEN bytes. A request or response is changed by the call,
// since its Date and Content-Length headers are replaced.
int rtsp_message_to_string(rtsp_message* msg, char* buffer) {
    if (!msg || !buffer) return RTSP_EINVAL;
    text_out out{buffer, MIN_TO_STRING_LEN};
    switch (msg->type) {
        case RTSP_MESSAGE_REQUEST: {
            const char* name = rtsp_method_as_text(msg->method);
            out.printf("%s %s RTSP/1.0\r\n", name ? name : "", msg->uri);
            break;
        }
        case RTSP_MESSAGE_RESPONSE:
            out.printf("RTSP/1.0 %d %s\r\n", static_cast<int>(msg->code), msg->reason);
            break;
        case RTSP_MESSAGE_DATA: {
            // Four header bytes and a terminator have to fit beside the body in 4096 bytes, so
            // 4091 is the largest body. The ull keeps the sum from wrapping at a huge size.
            if (msg->body_size + 4ull >= MIN_TO_STRING_LEN) return RTSP_ERROR;
            buffer[0] = '$';
            buffer[1] = static_cast<char>(msg->channel);
            // The length goes out high byte first: 300 is 0x012C, written as 0x01 and 0x2C.
            buffer[2] = static_cast<char>(msg->body_size >> 8);
            buffer[3] = static_cast<char>(msg->body_size & 0xFF);
            if (msg->body_size) memcpy(buffer + 4, msg->body, msg->body_size);
            buffer[msg->body_size + 4] = '\0';
            // The body may contain zero bytes, so the returned length tells how much to send, not
            // strlen.
            return static_cast<int>(msg->body_size + 4);
        }
        default:
            return RTSP_ERROR;
    }

    char date[128];
    gen_date_string(date);
    // The old value is taken out first because rtsp_message_add_header appends and does not
    // replace.
    rtsp_message_remove_header(msg, RTSP_HDR_DATE);
    rtsp_message_add_header(msg, RTSP_HDR_DATE, date);
    rtsp_message_remove_header(msg, RTSP_HDR_CONTENT_LENGTH);
    if (msg->body && msg->body_size > 0) {
        char length[16];
        snprintf(length, sizeof length, "%u", msg->body_size);
        rtsp_message_add_header(msg, RTSP_HDR_CONTENT_LENGTH, length);
    }

    // The headers are written straight into the room left in the same buffer and then counted into
    // out. A result as large as that room is taken as a cut text.
    if (!out.cut) {
        int n = rtsp_message_append_headers(msg, buffer + out.len, out.size - out.len);
        if (n >= out.size - out.len && msg->hdr_fields && msg->hdr_fields->key_value_sum)
            out.cut = true;
        else
            out.len += n;
    }
    out.printf("\r\n");
    if (msg->body && msg->body_size > 0) out.bytes(msg->body, static_cast<int>(msg->body_size));
    return out.finish();
}

int rtsp_message_dump(const rtsp_message* msg) {
    if (!msg) return RTSP_EINVAL;
    auto dump_fields = [msg] {
        rtsp_log(4, " headers:");
        if (!msg->hdr_fields) return;
        for (uint32_t i = 0; i < msg->hdr_fields->key_value_sum; ++i) {
            const rtsp_key_value& kv = msg->hdr_fields->entries[i];
            rtsp_log(4, "   key: '%s', value: '%s'", rtsp_header_as_text(kv.field), kv.value);
        }
    };
    switch (msg->type) {
        case RTSP_MESSAGE_REQUEST:
            rtsp_log(4, "RTSP request message %p", static_cast<const void*>(msg));
            rtsp_log(4, " request line:");
            rtsp_log(4, "   method: '%s'", rtsp_method_as_text(msg->method));
            rtsp_log(4, "   uri:    '%s'", msg->uri);
            rtsp_log(4, "   version: '%s'", rtsp_version_as_text(msg->version));
            dump_fields();
            rtsp_log(4, " body:");
            break;
        case RTSP_MESSAGE_RESPONSE:
            rtsp_log(4, "RTSP response message %p", static_cast<const void*>(msg));
            rtsp_log(4, " status line:");
            rtsp_log(4, "   code:   '%d'", static_cast<int>(msg->code));
            rtsp_log(4, "   reason: '%s'", msg->reason);
            rtsp_log(4, "   version: '%s'", rtsp_version_as_text(msg->version));
            dump_fields();
            rtsp_log(4, " body: length %d", static_cast<int>(msg->body_size));
            break;
        case RTSP_MESSAGE_DATA:
            rtsp_log(4, "RTSP data message %p", static_cast<const void*>(msg));
            rtsp_log(4, " channel: '%d'", msg->channel);
            rtsp_log(4, " size:    '%d'", static_cast<int>(msg->body_size));
            break;
        default:
            rtsp_log(4, "unsupported message type %d", static_cast<int>(msg->type));
            return RTSP_EINVAL;
    }
    // Only the three known types get here; an unknown one has returned above, before its body
    // pointer is used.
    util_dump_mem(msg->body, msg->body_size);
    return RTSP_OK;
}

// Headers are looked up id by id, so the copy holds them in enum order rather than in the order of
// the request.
rtsp_message* rtsp_message_dup_request(const rtsp_message* request) {
    if (!request || request->type != RTSP_MESSAGE_REQUEST) return nullptr;
    rtsp_message* copy = nullptr;
    rtsp_message_new_request(&copy, request->method, request->uri);
    for (uint32_t field = 1; field <= RTSP_HDR_LAST; ++field) {
        const char* value = nullptr;
        if (rtsp_message_get_header(request, field, &value) == RTSP_OK)
            rtsp_message_add_header(copy, field, value);
    }
    // The bytes are copied, so each message can be freed without the other.
    rtsp_message_set_body(copy, request->body, request->body_size);
    return copy;
}
