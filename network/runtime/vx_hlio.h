// Message layer of a connection: decodes packets into messages for the net
// I/O object's packet callback and encodes message bodies.
#pragma once

#include <cstdint>

#include "vx_io.h"

struct vx_msg_proto {
    void* (*decode)(intptr_t w3, intptr_t w4, intptr_t w5);
    int (*encode)(void* message, char* area, int size);
    // Frees a decoded message that the packet callback refused (reason: its result).
    void (*destroy_pointer)(void* message, int reason);
};

extern const vx_hl_funcs vx_hlio_funcs;

int vx_hlio_packet(vx_watch* w, intptr_t w3, intptr_t w4, intptr_t w5);
int vx_hlio_format_body(vx_watch* w, void* message, char* area, int size);
void vx_hlio_error(vx_watch* w, int direction, int code);
void vx_hlio_close(vx_watch* w, int by_peer);
