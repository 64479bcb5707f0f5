// Feeds arbitrary bytes to the bridge's message reader, the handshake head reader and the frame
// reader, as a page (or anything that reaches 127.0.0.1) could. Run under `unshare -rn`.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "bridge_frame.h"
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
    plugra::bridge::Head head;
    if (plugra::bridge::read_head(text, &head) == plugra::bridge::HeadState::Complete) {
        (void)plugra::bridge::check_handshake(head.host, head.origin, {"http://127.0.0.1:8080"});
        (void)plugra::bridge::check_upgrade(head);
    }
    // The frames in two cuts; a message never passes the reader's bound.
    plugra::bridge::FrameReader frames(1024);
    for (std::string_view part : {text.substr(0, size / 2), text.substr(size / 2)}) {
        frames.feed(part);
        for (plugra::bridge::FrameEvent e = frames.next();
             e.kind != plugra::bridge::FrameEvent::More; e = frames.next())
            if (e.payload.size() > 1024) __builtin_trap();
    }
    return 0;
}
