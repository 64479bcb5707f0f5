// Search answers as a datagram: first byte 0 walks the XML family's records, anything
// else the binary family's replies of search number 5.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "vx_multicast.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace brisel;
    if (size < 1) return 0;
    const uint8_t* p = data + 1;
    size_t n = size - 1;
    if (data[0] == 0) {
        kwz_search_walk(p, n, [&](const KwzSearchRecord& r, const uint8_t* d) {
            if (d < p || d + r.data.size() > p + n) __builtin_trap();
            if (!r.data.empty() && memcmp(d, r.data.data(), r.data.size()) != 0) __builtin_trap();
        });
    } else {
        vyr_search_walk(p, n, 5, [&](const uint8_t* reply) {
            if (reply < p || reply + 104 > p + n) __builtin_trap();
        });
    }
    return 0;
}
