// Feeds arbitrary texts to pt_decode and re-encodes whatever decodes.
#include <cstddef>
#include <cstdint>
#include <string>

#include <mxml.h>

#include "pt_registry.h"

namespace {
void quiet(const char*) {}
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
    if (msg == nullptr) return 0;
    int32_t length = 0;
    char* out = pt_encode_alloc(msg, &length);
    if (out != nullptr) {
        xml_msg* again = pt_decode(out, &err);
        if (again != nullptr) pt_xml_msg_free(again);
        pt_encode_free(out);
    }
    pt_xml_msg_free(msg);
    return 0;
}
