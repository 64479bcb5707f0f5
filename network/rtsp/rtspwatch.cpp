#include "rtspwatch.h"

#include <cstdio>
#include <cstdlib>

#include "rtsp_util.h"

namespace {

int ignore_closed(io_watch*, void*) { return 0; }
int ignore_error(io_watch*, int, void*) { return 0; }

}  // namespace

io_watch* rtsp_watch_new(int fd, io_watch_message_fn on_message, void* user,
                         void (*destroy_notify)(void*)) {
    return io_watch_new(fd, on_message, ignore_closed, ignore_error, user, destroy_notify);
}

int rtsp_watch_send_message(rtsp_message* message, io_watch* watch) {
    if (!watch) {
        rtsp_log(1, "%s(%d) : %s => %s", "lib/rtsp-watch/rtspwatch", 160, "???",
                 "g_return_val_if_fail\"watch != NULL\"");
        return RTSP_EINVAL;
    }
    if (!message) {
        rtsp_log(1, "%s(%d) : %s => %s", "lib/rtsp-watch/rtspwatch", 161, "???",
                 "g_return_val_if_fail\"message != NULL\"");
        return RTSP_EINVAL;
    }
    auto* block = static_cast<uint8_t*>(my_alloc(MIN_TO_STRING_LEN));
    int n = rtsp_message_to_string(message, reinterpret_cast<char*>(block));
    if (n <= 0 || n >= MIN_TO_STRING_LEN) {
        my_free(block);
        // A message cut at the block's end would leave the peer waiting for the rest of
        // its header: it is refused instead of sent in part.
        return n >= MIN_TO_STRING_LEN ? RTSP_ERROR : n;
    }
    return io_watch_write_data(watch, block, static_cast<uint32_t>(n));
}
