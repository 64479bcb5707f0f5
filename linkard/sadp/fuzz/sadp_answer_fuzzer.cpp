// The answer parsers of both builds on arbitrary bytes. The first byte picks the
// parser; every accepted message must carry terminated texts and a body that the
// bytes held, and must encode again.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "sadp/sadp_proto.h"

namespace {
void check(bool ok) {
    if (!ok) abort();
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    const uint8_t pick = data[0] % 4;
    ++data;
    --size;
    if (pick < 2) {
        sadp::Message m;
        int rc = pick == 0 ? sadp::decode(data, size, m)
                           : sadp::decode_frame(data, size, sadp::kEtherType, m);
        if (rc != sadp::kOk) return 0;
        check(strlen(m.src_id) < sizeof m.src_id && strlen(m.dst_id) < sizeof m.dst_id);
        check(strlen(m.user) <= sadp::kUserSize && strlen(m.password) <= sadp::kPasswordSize);
        check(m.body.size() <= size);
        std::vector<uint8_t> again;
        check(sadp::encode(m, again) == sadp::kOk);
        uint8_t mac[6] = {};
        sadp::mac_of_id(m.src_id, mac);
        sadp::version_of(m.dst_id);
    } else {
        sadp::vyr::Message m;
        int rc =
            pick == 2 ? sadp::vyr::decode(data, size, m) : sadp::vyr::decode_request(data, size, m);
        if (rc != sadp::kOk) return 0;
        check(strlen(m.src_id) < sizeof m.src_id && strlen(m.dst_id) < sizeof m.dst_id);
        check(strlen(m.device_id) < sizeof m.device_id);
        check(m.body.size() + sadp::vyr::kHeaderSize == size);
        std::vector<uint8_t> again;
        check(sadp::vyr::encode(m, again) == sadp::kOk);
    }
    return 0;
}
