// One session seen by either side: sends messages with their sequence numbers under a
// write lock, and reads each channel's messages piece by piece (a message cut by a read's
// time limit is kept and completed by the next read), checking header, bounds and sequence.
// A message of a type the framing does not name is read whole (up to kMaxUnknownBody) and
// handed up as kUnknown, so the sequence goes on and the receiver chooses to pass it over.
// The framing names the protocol (Glink's by default; the newp2p layer brings its own).
//
// Locks: write_lock_ guards the send sequences and serialises writes. Each channel's read
// state belongs to the one thread that calls Receive for that channel.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "glnk_msg.h"
#include "glnk_transport.h"

namespace glnk {

class Link {
public:
    Link(std::shared_ptr<Transport> transport, int session,
         const Framing& framing = glink_framing())
        : transport_(std::move(transport)), session_(session), framing_(framing) {}
    ~Link() { Close(); }
    Link(const Link&) = delete;
    Link& operator=(const Link&) = delete;

    // False once the session failed.
    bool Send(int channel, uint16_t type, const void* body, size_t size);
    bool Send(int channel, uint16_t type, const std::vector<uint8_t>& body) {
        return Send(channel, type, body.data(), body.size());
    }

    enum Result {
        kMessage,  // *type and *body hold the next message
        kIdle,     // nothing whole within the time
        kEnded,    // the session ended
        kRefused,  // a bad header, a bound passed, or a sequence out of order
        kUnknown,  // a whole message of a type the framing does not name (*type, *body):
                   // peers of a newer version send such; each side decides what it takes
    };
    Result Receive(int channel, int slice_ms, uint16_t* type, std::vector<uint8_t>* body);
    // Like Receive, waiting up to total_ms for a whole message.
    Result ReceiveWithin(int channel, int total_ms, uint16_t* type, std::vector<uint8_t>* body);

    PeerInfo Peer() { return transport_->Peer(session_); }
    // Closes the session once; reads and writes must have ended.
    void Close();

private:
    struct ReadState {
        uint8_t head[kHeaderSize] = {};
        size_t have = 0;  // bytes of the header, then of the body
        bool in_body = false;
        bool unknown = false;  // the message in progress is of an unknown type
        Header header;
        std::vector<uint8_t> body;
        uint32_t expect = 1;
    };
    static constexpr int kChannels = 2;

    std::shared_ptr<Transport> transport_;
    const int session_;
    const Framing& framing_;
    std::mutex write_lock_;
    uint32_t next_seq_[kChannels] = {1, 1};  // write_lock_
    bool closed_ = false;                    // write_lock_
    ReadState read_[kChannels];
};

}  // namespace glnk
