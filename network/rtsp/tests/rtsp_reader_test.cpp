/*
 * Feeds raw bytes through a local socket pair to the stream reader and checks the messages that
 * come out. Each read call yields one message, an error, or RTSP_EINTR when more bytes are needed,
 * and the context keeps partial input between calls. The tests vary how the bytes are cut up, mix
 * text messages with interleaved binary frames, and probe the limits on lines and lengths.
 * Everything runs in one thread, so a test has to write before it reads.
 */
#include "rtsp_reader.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>
#include <vector>

namespace {

// A non-blocking socket pair: the test writes the peer's bytes, the reader reads them.
struct Pipe {
    // The reader uses index 0 and the test, acting as the peer, writes to index 1.
    int fds[2];
    rtsp_ctx* ctx = rtsp_ctx_new();
    Pipe() {
        EXPECT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
        // Only the reading end is non-blocking. A write still blocks when the socket buffer is
        // full, so large input has to be sent in pieces with reads in between.
        fcntl(fds[0], F_SETFL, O_NONBLOCK);
    }
    ~Pipe() {
        rtsp_ctx_close(ctx);
        close(fds[0]);
        if (fds[1] >= 0) close(fds[1]);
    }
    void send(const std::string& s) {
        ASSERT_EQ(write(fds[1], s.data(), s.size()), ssize_t(s.size()));
    }
    // The reader still gets whatever was queued, then end of file. The -1 stops the destructor
    // from closing the descriptor twice.
    void hangup() {
        close(fds[1]);
        fds[1] = -1;
    }
    // Makes a single attempt and does not wait. The error detail is handed on only when the caller
    // asks for it.
    int read(rtsp_message** m, int* err = nullptr) {
        int e = 0;
        int r = rtsp_ctx_read_message(ctx, fds[0], m, &e);
        if (err) *err = e;
        return r;
    }
};

// Collects each value of one field in storage order, as a comma-separated header line can become
// several entries.
std::vector<std::string> values(const rtsp_message* m, uint32_t field) {
    std::vector<std::string> out;
    for (uint32_t i = 0; m->hdr_fields && i < m->hdr_fields->key_value_sum; ++i)
        if (m->hdr_fields->entries[i].field == field)
            out.emplace_back(m->hdr_fields->entries[i].value);
    return out;
}

const std::string kOk = "RTSP/1.0 200 OK\r\nCSeq: 1\r\nContent-Length: 0\r\n\r\n";

TEST(RtspReader, ResponseWithEmptyBody) {
    Pipe p;
    p.send(kOk);
    rtsp_message* m = nullptr;
    ASSERT_EQ(p.read(&m), 0);
    EXPECT_EQ(m->type, static_cast<uint32_t>(RTSP_MESSAGE_RESPONSE));
    EXPECT_EQ(m->code, 200u);
    EXPECT_STREQ(m->reason, "OK");
    // The size counts a zero byte behind the body, so an empty body has size 1.
    EXPECT_EQ(m->body_size, 1u);
    EXPECT_EQ(m->body[0], 0);
    EXPECT_EQ(values(m, RTSP_HDR_CSEQ), std::vector<std::string>{"1"});
    int err = 0;
    // With the input used up, the reader asks for more and passes on the socket's EAGAIN.
    EXPECT_EQ(p.read(&m, &err), RTSP_EINTR);
    EXPECT_EQ(err, EAGAIN);
}

TEST(RtspReader, ByteByByteDeliveryAndBody) {
    Pipe p;
    const std::string text =
        "RTSP/1.0 200 OK\r\nCSeq: 2\r\nContent-Type: application/sdp\r\nContent-Length: "
        "5\r\n\r\nv=0\r\n";
    rtsp_message* m = nullptr;
    // Stops one byte short: every prefix must ask for more, and only the final byte completes the
    // message. This proves that parsing resumes at any point, even inside a line end or the body.
    for (size_t i = 0; i + 1 < text.size(); ++i) {
        p.send(text.substr(i, 1));
        ASSERT_EQ(p.read(&m), RTSP_EINTR) << "byte " << i;
    }
    p.send(text.substr(text.size() - 1));
    ASSERT_EQ(p.read(&m), 0);
    EXPECT_EQ(m->body_size, 6u);
    EXPECT_STREQ(reinterpret_cast<char*>(m->body), "v=0\r\n");
}

TEST(RtspReader, TwoMessagesInOneReceiveWithStrayLineEnds) {
    Pipe p;
    // Line ends before and between messages are skipped, and the second message is served from
    // bytes that came with the first.
    p.send("\r\n" + kOk + "\r\n\r\n" + "RTSP/1.0 404 Not Found\r\nCSeq: 2\r\n\r\n");
    rtsp_message* m = nullptr;
    ASSERT_EQ(p.read(&m), 0);
    EXPECT_EQ(m->code, 200u);
    ASSERT_EQ(p.read(&m), 0);
    EXPECT_EQ(m->code, 404u);
    EXPECT_STREQ(m->reason, "Not Found");
    // Without a Content-Length there is no body at all, unlike the one-byte body that an explicit
    // length of 0 produces.
    EXPECT_EQ(m->body, nullptr);
}

TEST(RtspReader, InterleavedDataBetweenResponses) {
    Pipe p;
    // A frame is '$', a channel byte and a two-byte length, then the payload. It is appended byte
    // by byte because a zero inside a plain literal would end the string early.
    std::string data = "$";
    data += '\x01';
    data += '\x00';
    data += '\x03';
    data += "xyz$";
    // The explicit length keeps the three zero bytes: channel 0 and an empty payload.
    data += std::string("\x00\x00\x00", 3);
    p.send(data + kOk);
    rtsp_message* m = nullptr;
    ASSERT_EQ(p.read(&m), 0);
    EXPECT_EQ(m->type, static_cast<uint32_t>(RTSP_MESSAGE_DATA));
    EXPECT_EQ(m->channel, 1);
    EXPECT_EQ(m->body_size, 4u);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(m->body)), "xyz");
    ASSERT_EQ(p.read(&m), 0);
    EXPECT_EQ(m->type, static_cast<uint32_t>(RTSP_MESSAGE_DATA));
    EXPECT_EQ(m->channel, 0);
    EXPECT_EQ(m->body_size, 1u);
    ASSERT_EQ(p.read(&m), 0);
    EXPECT_EQ(m->code, 200u);
}

// Bodies read whole are handed out in the read buffer with a terminator standing in
// for the next byte; one that ends at the buffer's last byte has no byte behind it and
// is copied. Every body and the messages behind them arrive intact.
TEST(RtspReader, DataBodiesInTheReadBufferAndAtItsEnd) {
    Pipe p;
    auto packet = [](char channel, uint32_t len, char fill) {
        std::string s = "$";
        s += channel;
        // The length goes out high byte first.
        s += static_cast<char>(len >> 8);
        s += static_cast<char>(len & 0xFF);
        return s + std::string(len, fill);
    };
    // The first frame takes 4 + first = RTSP_RECV_BUF_SIZE - 8 bytes. The second adds a 4-byte
    // prefix and 4 bytes of body, which fills the buffer exactly.
    const uint32_t first = RTSP_RECV_BUF_SIZE - 8 - 4;  // the next body ends at the buffer's end
    p.send(packet(0, first, 'a') + packet(1, 4, 'b') + packet(2, 3, 'c') + kOk);
    struct Want {
        uint8_t channel;
        uint32_t len;
        char fill;
    };
    for (const Want& w : {Want{0, first, 'a'}, Want{1, 4, 'b'}, Want{2, 3, 'c'}}) {
        rtsp_message* m = nullptr;
        ASSERT_EQ(p.read(&m), 0);
        ASSERT_EQ(m->type, static_cast<uint32_t>(RTSP_MESSAGE_DATA));
        EXPECT_EQ(m->channel, w.channel);
        ASSERT_EQ(m->body_size, w.len + 1);
        // Building the string from a bare pointer also checks the terminator, as a missing one
        // would let the text run on into the next frame.
        EXPECT_EQ(std::string(reinterpret_cast<char*>(m->body)), std::string(w.len, w.fill));
    }
    rtsp_message* m = nullptr;
    ASSERT_EQ(p.read(&m), 0);
    EXPECT_EQ(m->code, 200u);
    EXPECT_EQ(p.read(&m), RTSP_EINTR);
}

TEST(RtspReader, LargestInterleavedFrameSpansManyReads) {
    Pipe p;
    std::string payload(65535, 'q');
    // The length bytes FF FF give 65535, the most that the two-byte field can hold. With the
    // prefix the frame is 65539 bytes, sent as 21 pieces of 3000 and one of 2539.
    std::string frame = "$\x02\xff\xff" + payload;
    rtsp_message* m = nullptr;
    int r = RTSP_EINTR;
    for (size_t off = 0; off < frame.size(); off += 3000) {
        // Checked before each new piece, so a message or an error that comes too early fails the
        // test.
        ASSERT_EQ(r, RTSP_EINTR);
        p.send(frame.substr(off, 3000));
        r = p.read(&m);
    }
    ASSERT_EQ(r, 0);
    EXPECT_EQ(m->body_size, 65536u);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(m->body), 65535), payload);
}

TEST(RtspReader, HeaderSplittingRules) {
    Pipe p;
    // A continuation line joins the one before with a single space. Transport is split at commas
    // and trimmed, while Session is kept whole. WWW-Authenticate is split only where a new scheme
    // begins, so the commas between and inside parameters stay, including the one at the end of
    // the first challenge.
    p.send(
        "RTSP/1.0 401 Unauthorized\r\n"
        "CSeq: 3\r\n"
        "Server: one\r\n\t two\r\n"
        "Transport: RTP/AVP;unicast, RTP/AVP/TCP;interleaved=0-1 ,x\r\n"
        "Session: 123,456\r\n"
        "WWW-Authenticate: Digest realm=\"r, x\", nonce=\"n\", Basic realm=\"r\"\r\n"
        "X-Unknown: z\r\n"
        "Range:\r\n"
        "\r\n");
    rtsp_message* m = nullptr;
    ASSERT_EQ(p.read(&m), 0);
    EXPECT_EQ(values(m, RTSP_HDR_SERVER), std::vector<std::string>{"one two"});
    EXPECT_EQ(values(m, RTSP_HDR_TRANSPORT),
              (std::vector<std::string>{"RTP/AVP;unicast", "RTP/AVP/TCP;interleaved=0-1", "x"}));
    EXPECT_EQ(values(m, RTSP_HDR_SESSION), std::vector<std::string>{"123,456"});
    EXPECT_EQ(
        values(m, RTSP_HDR_WWW_AUTHENTICATE),
        (std::vector<std::string>{"Digest realm=\"r, x\", nonce=\"n\",", "Basic realm=\"r\""}));
    EXPECT_EQ(values(m, RTSP_HDR_RANGE).size(), 0u);
    // CSeq, Server and Session give one entry each, Transport three and WWW-Authenticate two,
    // which makes 8. The unknown field and the empty Range add none.
    EXPECT_EQ(m->hdr_fields->key_value_sum, 8u);
}

TEST(RtspReader, ErrorResultsAfterWholeMessage) {
    // Most malformed lines give RTSP_EPARSE, while a wrong version, an unknown method and an
    // unacceptable length give RTSP_ERROR. The length 2147483647 is the largest signed 32-bit
    // value, so one more byte for the terminator would not fit.
    struct Case {
        const char* text;
        int result;
    } cases[] = {
        {"RTSP/1.1 200 OK\r\nCSeq: 1\r\n\r\n", RTSP_ERROR},
        {"HTTP/1.0 200 OK\r\n\r\n", RTSP_EPARSE},
        {"RTSP/1.0 700 Odd\r\n\r\n", RTSP_EPARSE},
        {"RTSP/1.0 200 OK\r\nNoColon\r\n\r\n", RTSP_EPARSE},
        {"GET / RTSP/1.0\r\n\r\n", RTSP_ERROR},
        {"OPTIONS * RTSP/1.0 extra\r\n\r\n", RTSP_EPARSE},
        {"RTSP/1.0 200 OK\r\nContent-Length: -1\r\n\r\n", RTSP_ERROR},
        {"RTSP/1.0 200 OK\r\nContent-Length: 2147483647\r\n\r\n", RTSP_ERROR},
        {"RTSP/1.0 200 OK\r\nContent-Length: 99999999\r\n\r\n", RTSP_ERROR},
    };
    for (const Case& c : cases) {
        // Each case gets a new context, so nothing left over from a failed parse reaches the next
        // one.
        Pipe p;
        p.send(c.text);
        rtsp_message* m = nullptr;
        EXPECT_EQ(p.read(&m), c.result) << c.text;
    }
}

TEST(RtspReader, RequestLineIsParsed) {
    Pipe p;
    p.send("SET_PARAMETER rtsp://h/x RTSP/1.0\r\nCSeq: 9\r\n\r\n");
    rtsp_message* m = nullptr;
    ASSERT_EQ(p.read(&m), 0);
    EXPECT_EQ(m->type, static_cast<uint32_t>(RTSP_MESSAGE_REQUEST));
    EXPECT_EQ(m->method, static_cast<uint32_t>(RTSP_SET_PARAMETER));
    EXPECT_STREQ(m->uri, "rtsp://h/x");
}

TEST(RtspReader, OverlongLineIsCutNotOverrun) {
    // Name and value come to 6008 characters, well past what the reader keeps of a line, yet it
    // goes on asking for more instead of failing.
    Pipe p;
    std::string line = "Server: " + std::string(6000, 'a') + "\r\n";
    p.send("RTSP/1.0 200 OK\r\n");
    rtsp_message* m = nullptr;
    for (size_t off = 0; off < line.size(); off += 1000) {
        p.send(line.substr(off, 1000));
        ASSERT_EQ(p.read(&m), RTSP_EINTR);
    }
    p.send("\r\n");
    ASSERT_EQ(p.read(&m), 0);
    ASSERT_EQ(values(m, RTSP_HDR_SERVER).size(), 1u);
    // 4095 characters of the line survive, and "Server: " takes 8 of them, which leaves 4087 for
    // the value.
    EXPECT_EQ(values(m, RTSP_HDR_SERVER)[0].size(), 4095u - 8u);
}

// A peer that sends one endless header line, or endless header lines, is refused once the
// limit is passed, not read for ever.
TEST(RtspReader, EndlessHeaderLineOrLinesAreRefused) {
    struct Case {
        const char* name;
        std::string chunk;  // repeated until the reader stops asking for more
        // The most bytes the reader may take before it refuses. For single lines that is the limit
        // plus one chunk; for many lines it is 10 bytes for each "X-Pad: 1" line, with one line to
        // spare.
        size_t refused_within;
    } const cases[] = {
        {"one line", std::string(1000, 'a'), RTSP_MAX_LINE + 1000},
        {"one line split by white space", std::string(999, 'a') + "\r\n ", RTSP_MAX_LINE + 1002},
        {"many lines", "X-Pad: 1\r\n", 10 * (RTSP_MAX_HEADER_LINES + 1)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Pipe p;
        p.send("RTSP/1.0 200 OK\r\nServer: ");
        rtsp_message* m = nullptr;
        size_t sent = 0;
        int r = RTSP_EINTR;
        // The byte bound also ends the loop when the reader never refuses, so that failure shows
        // up in the checks below instead of as a hang.
        while (r == RTSP_EINTR && sent <= c.refused_within) {
            p.send(c.chunk);
            sent += c.chunk.size();
            r = p.read(&m);
        }
        EXPECT_EQ(r, RTSP_ERROR);
        EXPECT_LE(sent, c.refused_within);
    }
    // Just under both limits still reads.
    Pipe p;
    // "Server: " is 8 characters, so the whole line is exactly RTSP_MAX_LINE long.
    std::string text = "RTSP/1.0 200 OK\r\nServer: " + std::string(RTSP_MAX_LINE - 8, 'b') + "\r\n";
    // Starting at 2 adds RTSP_MAX_HEADER_LINES - 2 lines, which with the Server line makes one
    // fewer than the limit.
    for (uint32_t i = 2; i < RTSP_MAX_HEADER_LINES; ++i) text += "X-Pad: 1\r\n";
    p.send(text + "\r\n");
    rtsp_message* m = nullptr;
    EXPECT_EQ(p.read(&m), RTSP_OK);
}

TEST(RtspReader, PeerClosingMidMessage) {
    Pipe p;
    p.send("RTSP/1.0 200 OK\r\nCSe");
    rtsp_message* m = nullptr;
    // While the peer is connected, half a message only means waiting. After the hangup the same
    // state becomes RTSP_EEOF, with RTSP_ECONNCLOSED as the detail.
    ASSERT_EQ(p.read(&m), RTSP_EINTR);
    p.hangup();
    int err = 0;
    EXPECT_EQ(p.read(&m, &err), RTSP_EEOF);
    EXPECT_EQ(err, RTSP_ECONNCLOSED);
}

TEST(RtspReader, SocketErrorIsReported) {
    rtsp_ctx* ctx = rtsp_ctx_new();
    int err = 0;
    // Descriptor -1 makes the system call fail, and its errno comes back through err. The message
    // pointer may be null here, as no message is produced.
    EXPECT_EQ(rtsp_ctx_read_message(ctx, -1, nullptr, &err), RTSP_ESYS);
    EXPECT_EQ(err, EBADF);
    rtsp_ctx_close(ctx);
}

}  // namespace
