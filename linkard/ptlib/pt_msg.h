// Message object of the own device and platform protocol, and the allocation
// hooks through which every message and copied payload is allocated.
#pragma once

#include <cstddef>
#include <cstdint>

// Handler kind; also the name prefix "SET_", "GET_" or "POST_".
enum pt_gset : int32_t { PT_SET = 0, PT_GET = 1, PT_POST = 2 };

// Results of the message core.
enum : int32_t {
    PT_E_FAIL = -1,        // saving or allocation failed
    PT_E_NO_HANDLER = -2,  // no handler for an outgoing id and kind
    PT_E_TOO_SMALL = -12,  // caller's buffer too small
    PT_E_NOT_MSG = -22,    // not a "Message" document
    PT_E_BAD_ERR = -74,    // an Err attribute that is not a 32-bit decimal number
};

using pt_release_fn = void (*)(void* ptr, uint32_t size);

struct xml_msg {
    int32_t param_id;
    int32_t gset;
    int32_t is_rsp;
    int32_t err;
    char session[32];
    char dev[32];
    int32_t channel;  // -1: none
    void* payload;    // body record of this direction, or NULL
    uint32_t payload_size;
    pt_release_fn payload_release;  // NULL: the message does not own the payload
    // The payload's given map (pt_given, pt_codec.h; payload_size bytes, owned),
    // or NULL: every byte given. Decoding sets it when the text lacked a field or
    // cut a text; encoding leaves out what it marks. A new payload drops it.
    uint8_t* given;
};

using pt_malloc_fn = void* (*)(size_t size);
using pt_free_fn = void (*)(void* ptr, size_t size);

void* pt_default_malloc(size_t size);
void pt_default_free(void* ptr, size_t size);
void pt_set_allocator(pt_malloc_fn allocate, pt_free_fn release);
void* pt_malloc(size_t size);
void pt_free(void* ptr, size_t size);

// NULL when the allocate hook fails.
xml_msg* pt_xml_msg_new(int32_t param_id, int32_t gset, int32_t is_rsp);
void pt_xml_msg_free(xml_msg* msg);

// Both release the current payload first. The copy returns -1 (and leaves no
// payload) when the allocate hook fails, else 0.
int pt_xml_msg_set_payload_copy(xml_msg* msg, const void* data, uint32_t size);
void pt_xml_msg_set_payload(xml_msg* msg, void* data, uint32_t size, pt_release_fn release);
// Copies payload_size bytes of `given` as the payload's given map (NULL: none).
// -1 when there is no payload or the allocate hook fails (the map is then none).
int pt_xml_msg_set_given(xml_msg* msg, const uint8_t* given);
void pt_payload_free_default(void* ptr, uint32_t size);
// The release of payloads that carry passwords: wiped, then freed.
void pt_payload_free_wipe(void* ptr, uint32_t size);

// Number of list items a reader may take: a received count is kept as it came
// (peers rely on it), but never walks past the array behind it.
inline uint32_t pt_list_count(uint32_t count, uint32_t capacity) {
    return count < capacity ? count : capacity;
}
template <class C, class T, size_t N>
inline uint32_t pt_list_count(C count, const T (&)[N]) {
    return pt_list_count(static_cast<uint32_t>(count), static_cast<uint32_t>(N));
}

// Copies text into a fixed field of `size` bytes: at most size - 1 bytes, cut
// by the base library's rule (base/text_cut.h), always terminated.
void pt_copy_text(char* field, size_t size, const char* text);
