// The XML family's receive path on a byte stream: frames with their headers, the XML
// text of each, its fields and the Base64 records they carry.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "vx_wire_kwz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace brisel;
    size_t at = 0;
    while (size - at >= kKwzHeaderSize) {
        KwzHeader h;
        if (!kwz_parse_header(data + at, &h)) break;
        at += kKwzHeaderSize;
        if (h.len > kKwzMaxText || h.len > size - at) break;
        KwzMessage m;
        if (kwz_parse(reinterpret_cast<const char*>(data + at), h.len, &m)) {
            std::vector<uint8_t> rec;
            if (b64_decode(m.Text("data"), &rec) && rec.size() > kKwzMaxRecord) __builtin_trap();
            (void)m.Int("resultCode");
            (void)m.Int("type");
        }
        at += h.len;
    }
    return 0;
}
