// Non-blocking reader that turns an RTSP connection's byte stream into messages.
#pragma once

#include <cstdint>

#include "rtsp_message.h"

constexpr int32_t READ_AHEAD_EOH = -1;
constexpr int32_t READ_AHEAD_CRLF = -2;
constexpr int32_t READ_AHEAD_CRLFCR = -3;

enum rtsp_builder_state {
    STATE_START = 0,
    STATE_DATA_HEADER = 1,
    STATE_DATA_BODY = 2,
    STATE_READ_LINES = 3,
    STATE_END = 4,
};

constexpr uint32_t RTSP_READ_BUF_SIZE = 4096;  // the line buffer
// What one recv may take: a burst of interleaved packets (a key frame) is read in a
// few calls, not one call per packet.
constexpr uint32_t RTSP_RECV_BUF_SIZE = 32768;
// Bodies announced by Content-Length above this are refused: an RTSP body is a
// description or a parameter list, and the peer must not choose our allocation.
constexpr int32_t RTSP_MAX_BODY = 1 << 20;
// A header line longer than this, or more header lines than this, refuse the message
// (RTSP_ERROR) so that the owner closes the connection: a peer must not keep us reading
// one header for ever. Lines up to the limit are kept cut to the builder's buffer.
constexpr uint32_t RTSP_MAX_LINE = 8192;
constexpr uint32_t RTSP_MAX_HEADER_LINES = 256;
// Socket error reported for a connection the peer closed.
constexpr int RTSP_ECONNCLOSED = 108;

struct rtsp_read_buf {
    int32_t read_ahead;
    uint8_t* data;
    uint32_t capacity;
    uint32_t pos;
    uint32_t avail;
    // The last recv left room: it took all the socket held, so once its bytes are
    // used up the reader reports "would block" without another recv (the owner
    // waits for readiness, which a level-triggered loop reports again).
    uint8_t drained;
};

struct rtsp_builder {
    int32_t state;
    int32_t status;
    uint8_t buffer[RTSP_READ_BUF_SIZE];
    uint32_t offset;
    uint32_t line;
    uint32_t line_len;  // bytes of the current line, counted beyond the buffer
    uint8_t* body_data;
    int32_t body_len;
};

struct rtsp_ctx {
    rtsp_read_buf* rbuf;
    rtsp_builder builder;
    rtsp_message message;
    uint8_t ready;
    // A data message whose whole body was in the read buffer is handed out in place:
    // its body points into the buffer, and the byte behind it (the next message's
    // first) is kept here while the body's terminator stands in its place.
    uint8_t* lent_end;
    uint8_t lent_byte;
    char peer[72];  // the other end's "host:port" for the reader's lines ("" unknown)
};

rtsp_ctx* rtsp_ctx_new();
// Names the other end in the lines of refused messages; set before the connection is read.
void rtsp_ctx_set_peer(rtsp_ctx* ctx, const char* peer);
// 0 with *msg set to the context's message (valid until the next call; the body of
// a data message may lie in the reader's buffer: read it, never steal it); -3 would block; -11
// closed; -7 socket error; -8 malformed; -1 refused (version, method, body size, line length or
// count).
int rtsp_ctx_read_message(rtsp_ctx* ctx, int fd, rtsp_message** msg, int* sock_err);
void rtsp_ctx_close(rtsp_ctx* ctx);
