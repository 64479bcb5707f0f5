// Feeds arbitrary texts to pt_decode, checks that its quick loader gives what
// Mini-XML's tree gives (the record and its given map), re-encodes whatever decodes and checks the
// encoder's text against Mini-XML's save of the same message tree.
#include <mxml.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "pt_registry.h"

namespace {
void quiet(const char*) {}

bool same(const xml_msg* a, const xml_msg* b) {
    if (a == nullptr || b == nullptr) return a == b;
    return a->param_id == b->param_id && a->gset == b->gset && a->is_rsp == b->is_rsp &&
           a->err == b->err && std::memcmp(a->session, b->session, sizeof a->session) == 0 &&
           std::memcmp(a->dev, b->dev, sizeof a->dev) == 0 && a->channel == b->channel &&
           a->payload_size == b->payload_size && a->payload_release == b->payload_release &&
           (a->payload == nullptr) == (b->payload == nullptr) &&
           (a->payload == nullptr || std::memcmp(a->payload, b->payload, a->payload_size) == 0) &&
           (a->given == nullptr) == (b->given == nullptr) &&
           (a->given == nullptr || std::memcmp(a->given, b->given, a->payload_size) == 0);
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool ready = [] {
        pt_register_handlers();
        mxmlSetErrorCallback(quiet);
        return true;
    }();
    (void)ready;
    std::string text(reinterpret_cast<const char*>(data), size);
    int32_t err = 0;
    xml_msg* msg = pt_decode(text.c_str(), &err);
    int32_t tree_err = 0;
    xml_msg* tree = pt_decode_tree(text.c_str(), &tree_err);
    if (!same(msg, tree) || err != tree_err) __builtin_trap();
    if (tree != nullptr) pt_xml_msg_free(tree);
    if (msg == nullptr) return 0;
    int32_t length = 0;
    char* out = pt_encode_alloc(msg, &length);
    // The encoder writes text directly; it must equal the saved tree.
    const pt_handler* h = pt_handler_find_by_id(msg->param_id, msg->gset);
    mxml_node_t* top = mxmlNewElement(nullptr, pt_xml_declaration);
    if (h != nullptr && top != nullptr && h->pack(h, msg, top) == 0) {
        int32_t saved_len = 0;
        char* saved = pt_xml_to_string(top, &saved_len);
        if (saved != nullptr && (out == nullptr || saved_len != length ||
                                 std::memcmp(saved, out, static_cast<size_t>(length)) != 0))
            __builtin_trap();
        free(saved);
    }
    if (top != nullptr) mxmlDelete(top);
    if (out != nullptr) {
        xml_msg* again = pt_decode(out, &err);
        if (again != nullptr) pt_xml_msg_free(again);
        pt_encode_free(out);
    }
    pt_xml_msg_free(msg);
    return 0;
}
