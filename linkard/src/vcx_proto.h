// Framing of the command connection: a 16-byte big-endian head
// {magic F0F1F2F3, seq, body length, 0, 1, 1, 0} and the message's XML text,
// zero-terminated and padded to a multiple of 4.
#pragma once

#include <cstdint>

#include "vx_hlio.h"
#include "vx_io.h"

#define VCX_MAGIC 0xF0F1F2F3u
#define VCX_HEAD_SIZE 16

struct vcx_conn;
struct vcx_msg;

int vcx_proto_check(const char* start, const char* end);
int vcx_proto_parse(const char* start, const char* end, vx_packet* record);
int vcx_proto_build_head(void* message, int body_len, char* area, int size);
// A new received record; one whose body did not decode has no xml and its
// bad mark set (1 when the body reads as an answer).
void* vcx_proto_decode(intptr_t body, intptr_t body_len, intptr_t seq);
int vcx_proto_encode(void* message, char* area, int size);
void vcx_proto_destroy(void* message, int reason);

extern const vx_packet_proto vcx_packet_proto;
extern const vx_msg_proto vcx_msg_proto;

// Log-in and keep-alive replies act on the connection first: 1 hands the
// record on to the engine, 0 means it was consumed and freed.
// Device connections act on 1000 and 1014, platform connections on 201 and 203.
int __dev_proto_special(vcx_conn* conn, vcx_msg* msg);
int __cms_proto_special(vcx_conn* conn, vcx_msg* msg);
// 1014 on a device connection, 203 on a platform connection. 0, or -1 when
// the connection has no net I/O object.
int proto_keeplive_send(vcx_conn* conn);
