// The messages the newp2p client reads from its platform and its cameras, under libFuzzer:
// one target per message body (built with NP_FUZZ_<message>), and `session`, where the input
// is the byte stream of a session's control channel: headers, bounds and sequence numbers
// checked by the framing, then each message's body by its reader.
#include <cstring>
#include <memory>
#include <vector>

#include "glnk_link.h"
#include "np_msg.h"

namespace {

// A transport whose one session's channel 0 holds the fuzzer's input.
class BytesTransport : public glnk::Transport {
public:
    // Borrows the input: the bytes stay the caller's and must outlive the transport and the link
    // that reads through it.
    BytesTransport(const uint8_t* data, size_t size) : data_(data), size_(size) {}
    int Start(const std::string&) override { return 0; }
    void Stop() override {}
    int Connect(const std::string&, int) override { return -1; }
    int Listen(const std::string&, int) override { return -1; }
    void Break(const std::string&) override {}
    // Reports every byte as sent and drops it, so whatever the link writes can't fail and end a
    // run early.
    int Write(int, int, const void*, size_t size, int) override { return int(size); }
    // Hands out the input in pieces of at most `size` bytes. A 10-byte input read 4 bytes at a
    // time gives 4, 4, 2 and then -1; an empty input gives -1 at once.
    int Read(int, int channel, void* out, size_t size, int) override {
        if (channel != glnk::kControlChannel || at_ == size_) return -1;  // the session ended
        size_t n = std::min(size, size_ - at_);
        memcpy(out, data_ + at_, n);
        at_ += n;
        return int(n);
    }
    glnk::PeerInfo Peer(int) override { return {}; }
    void Close(int) override {}

private:
    const uint8_t* data_;
    size_t size_;
    // Never passes size_, since each read takes at most size_ - at_; that keeps the unsigned
    // subtraction from wrapping.
    size_t at_ = 0;
};

// Every reader of a message a peer sends.
void read_body(uint16_t type, const std::vector<uint8_t>& b) {
    // Sized for the longest word list asked for below, the three of kOpenAnswer; a longer one
    // needs a larger array.
    uint32_t v[3];
    np::Hello hello;
    np::DeviceAuth auth;
    std::array<uint8_t, 3> offer;
    np::SearchAnswer answer;
    std::vector<np::Item> items;
    np::Format format;
    np::VideoHead head;
    np::RecordEnd end;
    switch (type) {
        case np::kHello:
            np::get_hello(b, &hello);
            break;
        case np::kPlatformAuth:
        case np::kKeepaliveResp:
        case np::kPtzAck:
            np::get_words(b, v, 1);
            break;
        case np::kDeviceAuth:
            np::get_device_auth(b, &auth);
            break;
        case np::kSeekAnswer:
            np::get_words(b, v, 2);
            break;
        case np::kOpenAnswer:
            np::get_words(b, v, 3);
            break;
        case np::kStreams:
            np::get_streams(b, &offer, v);
            break;
        case np::kSearchAnswer:
            np::get_search_answer(b, &answer);
            break;
        case np::kSearchItems:
            np::get_items(b, &items);
            break;
        case np::kFormat:
            np::get_format(b, &format);
            break;
        case np::kVideo:
            np::get_video(b, &head);
            break;
        case np::kRecordEnd:
            np::get_record_end(b, &end);
            break;
        // In a session the type comes from the input, so types without a reader are normal and are
        // passed over.
        default:
            break;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
#if defined(NP_FUZZ_session)
    // A new transport and link for each input, so no read position or sequence number carries over
    // and a failing input can be replayed alone.
    auto transport = std::make_shared<BytesTransport>(data, size);
    glnk::Link link(transport, 0, np::framing());
    for (;;) {
        uint16_t type = 0;
        std::vector<uint8_t> body;
        // Any result but a whole message ends the run, be it a refused header or the end of the
        // input.
        if (link.Receive(glnk::kControlChannel, 0, &type, &body) != glnk::Link::kMessage) break;
        read_body(type, body);
    }
#else
    // The whole input is the body: the build fixes the type, so no bytes go on a header.
    std::vector<uint8_t> b(data, data + size);
#if defined(NP_FUZZ_hello)
    read_body(np::kHello, b);
#elif defined(NP_FUZZ_platform_auth)
    read_body(np::kPlatformAuth, b);
#elif defined(NP_FUZZ_device_auth)
    read_body(np::kDeviceAuth, b);
#elif defined(NP_FUZZ_keepalive_resp)
    read_body(np::kKeepaliveResp, b);
#elif defined(NP_FUZZ_streams)
    read_body(np::kStreams, b);
#elif defined(NP_FUZZ_ptz_ack)
    read_body(np::kPtzAck, b);
#elif defined(NP_FUZZ_search_answer)
    read_body(np::kSearchAnswer, b);
#elif defined(NP_FUZZ_search_items)
    read_body(np::kSearchItems, b);
#elif defined(NP_FUZZ_open_answer)
    read_body(np::kOpenAnswer, b);
#elif defined(NP_FUZZ_seek_answer)
    read_body(np::kSeekAnswer, b);
#elif defined(NP_FUZZ_format)
    read_body(np::kFormat, b);
#elif defined(NP_FUZZ_video)
    read_body(np::kVideo, b);
#elif defined(NP_FUZZ_record_end)
    read_body(np::kRecordEnd, b);
#else
#error "NP_FUZZ_<message> names the message"
#endif
#endif
    return 0;
}
