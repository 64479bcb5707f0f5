/*
 * Messages, copied payloads and given maps are allocated through a replaceable pair of hooks,
 * malloc and free by default. A message carries its payload together with the function that
 * releases it, so copied, adopted and borrowed bodies are dropped along the same path. Setting a
 * payload first releases the old one and its given map, so a map must be set after the payload it
 * describes.
 */
#include "pt_msg.h"

#include <cstdlib>
#include <cstring>

#include "base/secret_wipe.h"
#include "base/text_cut.h"

namespace {
pt_malloc_fn g_malloc = pt_default_malloc;
pt_free_fn g_free = pt_default_free;

// The map is freed by payload_size, so this must run before that field changes.
void release_given(xml_msg* msg) {
    if (msg->given != nullptr) pt_free(msg->given, msg->payload_size);
    msg->given = nullptr;
}

void release_payload(xml_msg* msg) {
    release_given(msg);
    if (msg->payload == nullptr) return;
    if (msg->payload_release != nullptr) msg->payload_release(msg->payload, msg->payload_size);
    msg->payload = nullptr;
    msg->payload_size = 0;
}
}  // namespace

void* pt_default_malloc(size_t size) { return std::malloc(size); }
void pt_default_free(void* ptr, size_t) { std::free(ptr); }

// Blocks already allocated will go to the new release hook, so exchange the pair before the first
// allocation unless both pairs share a heap.
void pt_set_allocator(pt_malloc_fn allocate, pt_free_fn release) {
    g_malloc = allocate;
    g_free = release;
}

void* pt_malloc(size_t size) { return g_malloc(size); }
void pt_free(void* ptr, size_t size) { g_free(ptr, size); }

xml_msg* pt_xml_msg_new(int32_t param_id, int32_t gset, int32_t is_rsp) {
    auto* msg = static_cast<xml_msg*>(pt_malloc(sizeof(xml_msg)));
    if (msg == nullptr) return nullptr;
    std::memset(msg, 0, sizeof *msg);
    msg->param_id = param_id;
    msg->gset = gset;
    msg->is_rsp = is_rsp;
    msg->channel = -1;
    return msg;
}

void pt_xml_msg_free(xml_msg* msg) {
    release_payload(msg);
    pt_free(msg, sizeof(xml_msg));
}

void pt_payload_free_default(void* ptr, uint32_t size) { pt_free(ptr, size); }

void pt_payload_free_wipe(void* ptr, uint32_t size) {
    base::wipe(ptr, size);
    pt_free(ptr, size);
}

// The old payload is released before the copy is made, so data must not point into it.
int pt_xml_msg_set_payload_copy(xml_msg* msg, const void* data, uint32_t size) {
    release_payload(msg);
    if (data == nullptr) return 0;
    // malloc(0) may give NULL; a zero-length payload still needs a block.
    void* copy = pt_malloc(size != 0 ? size : 1);
    if (copy == nullptr) return PT_E_FAIL;
    if (size != 0) std::memcpy(copy, data, size);
    msg->payload = copy;
    msg->payload_size = size;
    msg->payload_release = pt_payload_free_default;
    return 0;
}

void pt_xml_msg_set_payload(xml_msg* msg, void* data, uint32_t size, pt_release_fn release) {
    release_payload(msg);
    if (data == nullptr) return;
    msg->payload = data;
    msg->payload_size = size;
    msg->payload_release = release;
}

// The length comes from the current payload: for a 116-byte body, given must hold 116 bytes.
int pt_xml_msg_set_given(xml_msg* msg, const uint8_t* given) {
    release_given(msg);
    if (given == nullptr) return 0;
    if (msg->payload == nullptr) return PT_E_FAIL;
    auto* copy = static_cast<uint8_t*>(pt_malloc(msg->payload_size != 0 ? msg->payload_size : 1));
    if (copy == nullptr) return PT_E_FAIL;
    std::memcpy(copy, given, msg->payload_size);
    msg->given = copy;
    return 0;
}

void pt_copy_text(char* field, size_t size, const char* text) {
    base::copy_text(field, size, text);
}
