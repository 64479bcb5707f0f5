// One RTSP 1.0 message in memory: request, response or interleaved data.
#pragma once

#include <cstddef>
#include <cstdint>

#include "rtsp_defs.h"

// Selects the union members of rtsp_message. INVALID has to stay 0, as a zeroed message relies on
// it, and DATA the highest, as rtsp_message_unset refuses anything above it.
enum rtsp_msg_type : uint32_t {
    RTSP_MESSAGE_INVALID = 0,
    RTSP_MESSAGE_REQUEST = 1,
    RTSP_MESSAGE_RESPONSE = 2,
    RTSP_MESSAGE_DATA = 3,
};

// Both the limit of headers per message and the size of the array that replaces the inline one.
constexpr int TOP_MAX_KEY_VALUE = 16;
constexpr int RTSP_INLINE_KEY_VALUES = 8;
// Counted with the terminator.
constexpr int RTSP_INLINE_VALUE = 64;
// The size rtsp_message_to_string assumes for its buffer, which it cannot check.
constexpr int MIN_TO_STRING_LEN = 4096;

// value points either at this entry's own inline_value or at a heap block. After a plain struct
// copy an inline value's pointer still refers to the source entry and must be set anew.
struct rtsp_key_value {
    uint32_t field;
    uint32_t value_len;
    char* value;
    char inline_value[RTSP_INLINE_VALUE];
};

// entries starts at inline_entries, so a store must not be copied or moved as plain bytes.
struct rtsp_key_values {
    uint32_t capacity;
    uint32_t key_value_sum;
    rtsp_key_value* entries;
    rtsp_key_value inline_entries[RTSP_INLINE_KEY_VALUES];
};

// The message owns its text, header store and body. Read a union member only after checking type.
struct rtsp_message {
    uint32_t type;
    union {
        uint32_t method;
        uint32_t code;
        uint8_t channel;
    };
    union {
        char* uri;
        char* reason;
    };
    // Both lengths count the terminator: a text of 10 characters gives 11.
    union {
        uint32_t uri_len;
        uint32_t reason_len;
    };
    uint32_t version;
    rtsp_key_values* hdr_fields;
    uint8_t* body;
    uint32_t body_size;
};

int rtsp_message_new(rtsp_message** out);
int rtsp_message_init(rtsp_message* msg);
int rtsp_message_unset(rtsp_message* msg);
int rtsp_message_free(rtsp_message* msg);
uint32_t rtsp_message_get_type(const rtsp_message* msg);

int rtsp_message_new_request(rtsp_message** out, uint32_t method, const char* uri);
int rtsp_message_init_request(rtsp_message* msg, uint32_t method, const char* uri);
int rtsp_message_parse_request(rtsp_message* msg, uint32_t* method, const char** uri,
                               uint32_t* uri_len, uint32_t* version);
int rtsp_message_new_response(rtsp_message** out, uint32_t code, const char* reason,
                              const rtsp_message* request);
int rtsp_message_init_response(rtsp_message* msg, uint32_t code, const char* reason,
                               const rtsp_message* request);
int rtsp_message_parse_response(rtsp_message* msg, uint32_t* code, const char** reason,
                                uint32_t* reason_len, uint32_t* version);
int rtsp_message_new_data(rtsp_message** out, uint8_t channel);
int rtsp_message_init_data(rtsp_message* msg, uint8_t channel);
int rtsp_message_parse_data(rtsp_message* msg, uint8_t* channel);

int rtsp_message_take_header(rtsp_message* msg, uint32_t field, const char* value,
                             uint32_t value_len);
int rtsp_message_add_header(rtsp_message* msg, uint32_t field, const char* value);
int rtsp_message_remove_header(rtsp_message* msg, uint32_t field);
// The value stays owned by the message; copy it to keep it past a change of the headers.
int rtsp_message_get_header(const rtsp_message* msg, uint32_t field, const char** value);
// The index-th value of a field that may come more than once (RTP-Info: one per stream).
int rtsp_message_get_header_at(const rtsp_message* msg, uint32_t field, uint32_t index,
                               const char** value);
int rtsp_message_append_headers(const rtsp_message* msg, char* buffer, int size);

int rtsp_message_set_body(rtsp_message* msg, const uint8_t* data, uint32_t size);
// Takes a block from my_alloc over as the body.
int rtsp_message_take_body(rtsp_message* msg, uint8_t* data, uint32_t size);
// Lends the body without a copy; the caller must not free it.
int rtsp_message_get_body(const rtsp_message* msg, uint8_t** data, uint32_t* size);
// Hands the body over (release it with my_free); the message keeps none.
int rtsp_message_steal_body(rtsp_message* msg, uint8_t** data, uint32_t* size);

void gen_date_string(char* buffer);
int rtsp_message_to_string(rtsp_message* msg, char* buffer);
int rtsp_message_dump(const rtsp_message* msg);
rtsp_message* rtsp_message_dup_request(const rtsp_message* request);
