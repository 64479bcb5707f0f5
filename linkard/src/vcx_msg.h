// Message engine: numbers requests, writes them on their connection, keeps
// them until the answer or the time-out, and hands answers and pushed
// messages to callbacks on two worker threads.
#pragma once

#include <atomic>
#include <cstdint>

#include "pt_msg.h"
#include "vcx_net_api.h"

struct vx_net_io;

struct vcx_msg {
    uint32_t seq;
    xml_msg* xml;
    vx_net_io* io;    // where a record to send goes (reference held)
    vcx_conn* owner;  // the connection that received it (reference held)
    int expired;      // made by the request timer, not by the device
};

uint32_t vcx_seq_next();

vcx_msg* msg_new(int32_t id, int32_t kind, int32_t channel, const char* dev, int32_t err,
                 const char* session, const void* data, int size, uint32_t seq);
// A received record around a decoded message.
vcx_msg* vcx_msg_wrap(uint32_t seq, xml_msg* xml);
void vcx_msg_free(vcx_msg* msg);
// Attaches the connection's net I/O object; -1 when it has none.
int vcx_msg_attach(vcx_conn* conn, vcx_msg* msg);
// Writes and frees the record; -1 when it had no destination.
int vcx_msg_write(vcx_msg* msg);

// kind: 0 SET, 1 GET, 2 POST. Outcomes arrive only through cb: 0 or the
// device's error, 1 for a time-out, -1 when the request could not be sent
// or its connection was closed.
// seq_out, when given, receives the sequence number before the request is written.
int msg_eng_send2(vcx_conn* conn, int32_t id, int32_t kind, int32_t channel, const void* data,
                  int size, int timeout_s, const vcx_req_cb* cb,
                  std::atomic<uint32_t>* seq_out = nullptr);
// on_packet of every connection (user: the connection).
int msg_eng_recv(vx_net_io* io, void* record, void* user);
// Completes every outstanding request of conn with error -1.
void vcx_msg_complete_conn(vcx_conn* conn);
// One request timer tick (every second).
int on_req_timer(void* data);
// Outstanding requests, for tests and diagnostics.
int vcx_msg_pending();

int msg_eng_start();
void msg_eng_stop();
