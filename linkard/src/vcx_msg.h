// Message engine: numbers requests, writes them on their connection, keeps
// them until the answer or the time-out, and hands answers and pushed
// messages to callbacks on two worker threads.
//
// The workers serve answers, time-outs and failures of requests first; pushed
// messages wait in a bounded queue per connection (the oldest is dropped when
// it is full, and its owner gets a status event for it: its id with
// VCX_E_DROPPED), taken round-robin across connections, so a device that floods
// pushes neither starves requests nor grows memory. Answers never wait in that
// queue; once the engine stops, every request still listed, and every request
// sent after, ends with VCX_E_FAIL.
//
// Callbacks (request callbacks and the status callback for pushed messages)
// run with no engine lock held: they may send requests, including
// synchronous ones only from a thread that is not an engine worker (a
// synchronous send from a worker waits on that worker), and may log out
// their connection.
#pragma once

#include <atomic>
#include <cstdint>

#include "pt_msg.h"
#include "vcx_net_api.h"

struct vx_net_io;

struct vcx_msg {
    uint32_t seq;
    xml_msg* xml;     // none for a received body that did not decode (see bad)
    vx_net_io* io;    // where a record to send goes (reference held)
    vcx_conn* owner;  // the connection that received it (reference held)
    // A received body that did not decode: VCX_BAD_ANSWER (it read as an answer),
    // VCX_BAD_REQUEST (it read as a request of the peer's) or VCX_BAD_TEXT (not
    // even that could be read: it may answer the request its sequence number names).
    int bad;
    uint64_t received;  // when it was received, on the engine's order of events
};

enum : int { VCX_BAD_ANSWER = 1, VCX_BAD_TEXT = 2, VCX_BAD_REQUEST = 3 };

// Pushed messages kept per connection while the workers are busy.
#define VCX_PUSH_QUEUE_MAX 256

uint32_t vcx_seq_next();

// given, when not null, is the payload's given map (size bytes, pt_given).
vcx_msg* msg_new(int32_t id, int32_t kind, int32_t channel, const char* dev, int32_t err,
                 const char* session, const void* data, int size, uint32_t seq,
                 const uint8_t* given = nullptr);
// A received record around a decoded message.
vcx_msg* vcx_msg_wrap(uint32_t seq, xml_msg* xml);
void vcx_msg_free(vcx_msg* msg);
// Attaches the connection's net I/O object; -1 when it has none.
int vcx_msg_attach(vcx_conn* conn, vcx_msg* msg);
// Writes and frees the record; -1 when it had no destination.
int vcx_msg_write(vcx_msg* msg);

// kind: 0 SET, 1 GET, 2 POST. Outcomes arrive only through cb: 0 or the
// device's error, VCX_E_TIMEOUT, VCX_E_FAIL when the request could not be
// sent or its connection dropped or was closed, VCX_E_BAD_ANSWER (at once,
// not at the time-out) when the answer on its sequence number was of another
// message or did not decode, however little of it could be read. An answer's
// given map reaches cb with the record (vcx_conn_event::given); `given` of a
// request leaves out of it the fields the map does not mark given.
// A synchronous caller is back at the latest one request-timer tick after
// the time-out.
// seq_out, when given, receives the sequence number before the request is written.
// route, when given, names the device the message is for (its Dev element) and
// the sub-device handle that owns the request.
struct vcx_route {
    const char* dev;
    uint32_t owner;
};
int msg_eng_send2(vcx_conn* conn, int32_t id, int32_t kind, int32_t channel, const void* data,
                  int size, int timeout_s, const vcx_req_cb* cb,
                  std::atomic<uint32_t>* seq_out = nullptr, const vcx_route* route = nullptr,
                  const uint8_t* given = nullptr);
// on_packet of every connection (user: the connection).
int msg_eng_recv(vx_net_io* io, void* record, void* user);
// Ends every outstanding request of conn with VCX_E_FAIL, through the workers
// (at once, ahead of pushed messages) while the engine runs.
void vcx_msg_complete_conn(vcx_conn* conn);
// The same for the requests a sub-device handle owns.
void vcx_msg_complete_owner(uint32_t owner);
// One request timer tick (every second).
int on_req_timer(void* data);
// Outstanding requests, and pushed messages of conn awaiting a worker, for
// tests and diagnostics.
int vcx_msg_pending();
// Answers, time-outs and failures waiting for a worker (tests and diagnostics).
int vcx_msg_answers_queued();
int vcx_msg_pushes_queued(vcx_conn* conn);

int msg_eng_start();
void msg_eng_stop();
