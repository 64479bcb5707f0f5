// The link's receive side under libFuzzer: the input is the byte stream a
// camera sends. It is cut into frames by the stream reader, every frame is
// dispatched as the reader thread does (queues, response list, extend
// backlog, heartbeat answers), and what was queued is taken out through the
// read calls that join fragments and decipher payloads.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "link.h"
#include "link_frame.h"

using namespace strav;

namespace {

LinkRef make_link() {
    uint32_t handle = link_create(nullptr, "FUZZ", "u", "p", nullptr, false);
    LinkRef link = link_find(reinterpret_cast<stravik*>(uintptr_t(handle)));
    link->media_key = kiro_media_key("fuzz-connection");
    return link;
}

void drain(Link& link) {
    // Every read takes at least one queued message while there is one; a
    // queue holds at most 64.
    for (int (*read)(Link&, stravik_frame*) :
         {stravikreadvideo, stravikreadaudio, stravikreadpicture}) {
        for (int i = 0; i < 2 * int(kQueueCapacity); ++i) {
            stravik_frame f;
            memset(&f, 0, sizeof f);
            if (read(link, &f)) free(f.data);
        }
    }
    link_flush_queue(&link.cmd_q);
    link_flush_queue(&link.data_q);
    std::lock_guard<std::mutex> lock(link.rsp_mutex);
    link.responses.clear();
    std::lock_guard<std::mutex> ext(link.ext_mutex);
    link.ext_backlog.clear();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static LinkRef link = make_link();
    link->in_service = true;
    link->video_dropping = link->picture_dropping = false;
    // A frame a run left half joined is the next run's too: started afresh, as a command would.
    link_restart_stream(*link, &link->video_q);
    link_restart_stream(*link, &link->audio_q);
    size_t pos = 0;
    FrameReader reader(FrameSource{
        [&](int64_t) { return pos < size ? 1 : -1; },
        [&](void* buf, size_t want) {
            // Uneven pieces, as a socket hands them out.
            size_t n = std::min({want, size - pos, size_t(1) + pos % 13});
            memcpy(buf, data + pos, n);
            pos += n;
            return int(n);
        },
        [] { return true; },
    });
    while (true) {
        FrameReader::Result r = reader.next();
        if (r == FrameReader::kEnd) break;
        if (r != FrameReader::kFrame) continue;
        if (!link_dispatch_frame(*link, reader.frame().data(), reader.frame().size())) break;
    }
    link->in_service = false;
    drain(*link);
    return 0;
}
