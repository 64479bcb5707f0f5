// Requests of an RTSP session written through its connection watch.
#pragma once

#include "io_watch.h"
#include "rtsp_message.h"

// A watch whose closed and error callbacks do nothing.
io_watch* rtsp_watch_new(int fd, io_watch_message_fn on_message, void* user,
                         void (*destroy_notify)(void*));
// 0 sent or queued; -1 the message's text does not fit in 4096 bytes (nothing sent);
// -2 no watch or message; -3 queue full; -7 socket error.
int rtsp_watch_send_message(rtsp_message* message, io_watch* watch);
