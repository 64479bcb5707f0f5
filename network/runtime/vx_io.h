// Packet I/O: reassembles a connection's byte stream into packets through the
// owner's packet protocol and builds head and body of outgoing messages.
#pragma once

#include <cstdint>

#include "vx_watch.h"

#define VX_IO_RBUF_SIZE 131072

// Five words filled by parse; words 3 to 5 go to decode unchanged.
struct vx_packet {
    intptr_t w[5];
};

struct vx_packet_proto {
    // Length of the complete packet at start, 0 for more bytes, negative for garbage.
    int (*check)(const char* start, const char* end);
    // [start, end) is one whole packet; 0 or an error.
    int (*parse)(const char* start, const char* end, vx_packet* record);
    // Head for message with body_len (-1: not known yet) at area; its length or negative.
    int (*build_head)(void* message, int body_len, char* area, int size);
};

// The message layer's operations, matching the watch operations.
struct vx_hl_funcs {
    vx_watch* (*create_child)(vx_watch* w, vx_socket* sock);
    int (*packet)(vx_watch* w, intptr_t w3, intptr_t w4, intptr_t w5);
    void (*error)(vx_watch* w, int direction, int code);
    void (*close)(vx_watch* w, int by_peer);
    int (*format_body)(vx_watch* w, void* message, char* area, int size);
};

// The watch of a connection on a non-blocking socket, or none.
vx_watch* vx_io_create_watch(vx_socket* sock, const vx_packet_proto* proto, const vx_hl_funcs* hl);
int vx_io_recv(vx_watch* w, const char* bytes, int n);
int vx_io_format(vx_watch* w, void* message, char* area, int size);
