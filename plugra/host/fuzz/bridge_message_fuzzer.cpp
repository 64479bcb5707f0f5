// Feeds arbitrary bytes to the bridge's message reader and the handshake head reader, as a
// page (or anything that reaches 127.0.0.1) could. Run under `unshare -rn`.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "bridge_handshake.h"
#include "bridge_message.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    plugra::bridge::ReadResult r = plugra::bridge::read_request(text);
    if (r.request) {
        // A request that passed the reader fits its member exactly.
        if (!plugra::check_arguments(*r.request->member, r.request->args).empty()) __builtin_trap();
        if (r.request->kind == plugra::bridge::Kind::Call)
            (void)plugra::bridge::write_result(
                r.request->id, r.request->args.empty() ? plugra::Variant{} : r.request->args[0]);
    } else if (r.error.empty()) {
        __builtin_trap();
    }
    std::string host, origin;
    if (plugra::bridge::read_head(text, &host, &origin) == plugra::bridge::HeadState::Complete)
        (void)plugra::bridge::check_handshake(host, origin, {"http://127.0.0.1:8080"});
    return 0;
}
