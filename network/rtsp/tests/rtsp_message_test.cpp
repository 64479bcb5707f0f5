/*
 * Checks the message library in memory, without a socket: messages are set up, given headers and a
 * body, then read back or turned into wire text. The tests look straight into the header store as
 * well as through the getters, so they pin its order and value storage, not just lookups. Requests
 * and responses become text, while data messages become binary frames behind a four-byte prefix.
 * Tests that take memory out of a message also show which call releases it.
 */
#include "rtsp_message.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "rtsp_util.h"

namespace {

// Zero-initialised, so a test may call the library before any init function has run. The
// destructor releases headers and body on every exit, including an early return from a failed
// ASSERT.
struct Msg {
    rtsp_message m{};
    ~Msg() { rtsp_message_unset(&m); }
};

// Reads fields in storage order, which the getters do not reveal. A message that has no header
// store yet gives an empty list.
std::vector<uint32_t> field_order(const rtsp_message& m) {
    std::vector<uint32_t> out;
    for (uint32_t i = 0; m.hdr_fields && i < m.hdr_fields->key_value_sum; ++i)
        out.push_back(m.hdr_fields->entries[i].field);
    return out;
}

TEST(RtspMessage, HeaderStoreGrowsToSixteenThenRefuses) {
    Msg r;
    ASSERT_EQ(rtsp_message_init_request(&r.m, RTSP_OPTIONS, "rtsp://h/"), 0);
    // Each value is a hundred times its field number, so field 16 holds "1600" and a value that
    // ends up in the wrong slot while the store grows is noticed.
    for (uint32_t i = 1; i <= 16; ++i)
        ASSERT_EQ(rtsp_message_add_header(&r.m, i, std::to_string(i * 100).c_str()), 0) << i;
    EXPECT_EQ(rtsp_message_add_header(&r.m, 17, "x"), RTSP_ERROR);
    for (uint32_t i = 1; i <= 16; ++i) {
        const char* v = nullptr;
        ASSERT_EQ(rtsp_message_get_header(&r.m, i, &v), 0);
        EXPECT_EQ(std::string(v), std::to_string(i * 100));
    }
    // A null value pointer asks only whether the field is present.
    EXPECT_EQ(rtsp_message_get_header(&r.m, 17, nullptr), RTSP_ENOTIMPL);
}

TEST(RtspMessage, InlineAndHeapValuesReadBack) {
    Msg r;
    rtsp_message_init_request(&r.m, RTSP_OPTIONS, "rtsp://h/");
    // With its terminator, 63 characters take 64 bytes and stay inside the entry, while 64
    // characters take 65 and go to separate memory. value_len counts the terminator, hence 65 for
    // the second.
    std::string v63(63, 'a'), v64(64, 'b');
    rtsp_message_add_header(&r.m, RTSP_HDR_SERVER, v63.c_str());
    rtsp_message_add_header(&r.m, RTSP_HDR_USER_AGENT, v64.c_str());
    const rtsp_key_value& e0 = r.m.hdr_fields->entries[0];
    const rtsp_key_value& e1 = r.m.hdr_fields->entries[1];
    EXPECT_EQ(e0.value, e0.inline_value);
    EXPECT_NE(e1.value, e1.inline_value);
    EXPECT_EQ(e1.value_len, 65u);
    EXPECT_EQ(std::string(e0.value), v63);
    EXPECT_EQ(std::string(e1.value), v64);
}

TEST(RtspMessage, RemoveMovesLastIntoGap) {
    Msg r;
    EXPECT_EQ(rtsp_message_get_header(&r.m, RTSP_HDR_CSEQ, nullptr), RTSP_ENOTIMPL);
    // Without a header store, removal counts as success. Once a store exists, removing an absent
    // field returns RTSP_ENOTIMPL, as the last check shows.
    EXPECT_EQ(rtsp_message_remove_header(&r.m, RTSP_HDR_CSEQ), 0);
    rtsp_message_init_request(&r.m, RTSP_OPTIONS, "rtsp://h/");
    for (uint32_t f : {1u, 2u, 3u, 4u}) rtsp_message_add_header(&r.m, f, "v");
    EXPECT_EQ(rtsp_message_remove_header(&r.m, 2), 0);
    // Removing 2 from 1, 2, 3, 4 puts the last entry, 4, in its slot, so removal does not keep the
    // order of the rest.
    EXPECT_EQ(field_order(r.m), (std::vector<uint32_t>{1, 4, 3}));
    EXPECT_EQ(rtsp_message_remove_header(&r.m, 2), RTSP_ENOTIMPL);
}

TEST(RtspMessage, RequestTextCarriesOneFreshDateAndContentLength) {
    Msg r;
    // Two method bits are set, and the request line is expected to name PLAY.
    rtsp_message_init_request(&r.m, RTSP_SETUP | RTSP_PLAY, "rtsp://h/track1");
    rtsp_message_add_header(&r.m, RTSP_HDR_CSEQ, "3");
    rtsp_message_add_header(&r.m, RTSP_HDR_CONTENT_LENGTH, "99");
    const uint8_t body[] = {'a', 'b', 'c'};
    rtsp_message_set_body(&r.m, body, 3);
    char buf[MIN_TO_STRING_LEN];
    int n = rtsp_message_to_string(&r.m, buf);
    // The second run must replace the date that the first one stored in the message, not add
    // another.
    n = rtsp_message_to_string(&r.m, buf);
    std::string text(buf, static_cast<size_t>(n));
    EXPECT_EQ(text.rfind("PLAY rtsp://h/track1 RTSP/1.0\r\nCSeq: 3\r\n", 0), 0u) << text;
    EXPECT_EQ(text.find("Date:"), text.rfind("Date:"));
    EXPECT_NE(text.find("Content-Length: 3\r\n"), std::string::npos);
    // The caller's length of 99 has to give way to the real body size, 3.
    EXPECT_EQ(text.find("99"), std::string::npos);
    EXPECT_EQ(text.substr(text.size() - 5), "\r\nabc");
    std::vector<uint32_t> order = field_order(r.m);
    // CSeq, Date and Content-Length remain after both runs. Serialising changes the message's own
    // header store, not just the text.
    EXPECT_EQ(order.size(), 3u);
    EXPECT_EQ(order[1], RTSP_HDR_DATE);
}

TEST(RtspMessage, OverflowingTextIsCutAtBufferEnd) {
    Msg r;
    rtsp_message_init_request(&r.m, RTSP_DESCRIBE, "rtsp://h/");
    std::string big(1000, 'x');
    for (int i = 0; i < 6; ++i) rtsp_message_add_header(&r.m, RTSP_HDR_USER_AGENT, big.c_str());
    // The extra byte lies just past the size the serialiser may use, so its 'Z' changes if
    // anything is written beyond the end.
    char buf[MIN_TO_STRING_LEN + 1];
    buf[MIN_TO_STRING_LEN] = 'Z';
    // Cut text returns the full buffer size, with the terminator in the last byte. Callers can
    // therefore treat a result of MIN_TO_STRING_LEN as text that did not fit.
    EXPECT_EQ(rtsp_message_to_string(&r.m, buf), MIN_TO_STRING_LEN);
    EXPECT_EQ(buf[MIN_TO_STRING_LEN - 1], '\0');
    EXPECT_EQ(buf[MIN_TO_STRING_LEN], 'Z');
}

TEST(RtspMessage, ResponseFromRequestCopiesCSeqAndBareSession) {
    Msg req, res;
    rtsp_message_init_request(&req.m, RTSP_PLAY, "rtsp://h/");
    rtsp_message_add_header(&req.m, RTSP_HDR_CSEQ, "7");
    // The reply must carry the bare id: both the parameter and the blanks before the semicolon are
    // dropped.
    rtsp_message_add_header(&req.m, RTSP_HDR_SESSION, "ABC12  ;timeout=60");
    rtsp_message_init_response(&res.m, 454, nullptr, &req.m);
    EXPECT_STREQ(res.m.reason, "Session Not Found");
    const char* v = nullptr;
    rtsp_message_get_header(&res.m, RTSP_HDR_SESSION, &v);
    EXPECT_STREQ(v, "ABC12");
    rtsp_message_get_header(&res.m, RTSP_HDR_CSEQ, &v);
    EXPECT_STREQ(v, "7");
    // Code 299 has no phrase of its own, so the fallback text is used. A null request means there
    // are no headers to copy.
    rtsp_message_init_response(&res.m, 299, nullptr, nullptr);
    EXPECT_STREQ(res.m.reason, "Unknown Method");
    char buf[MIN_TO_STRING_LEN];
    int n = rtsp_message_to_string(&res.m, buf);
    EXPECT_EQ(std::string(buf, static_cast<size_t>(n)).rfind("RTSP/1.0 299 Unknown Method\r\n", 0),
              0u);
}

TEST(RtspMessage, DataMessageFramingLimit) {
    Msg d;
    rtsp_message_init_data(&d.m, 2);
    // Four prefix bytes plus 4092 make 4096, which is refused; 4091 gives 4095, the largest frame
    // accepted here.
    std::vector<uint8_t> body(4092, 0x5A);
    rtsp_message_set_body(&d.m, body.data(), 4092);
    char buf[MIN_TO_STRING_LEN];
    EXPECT_EQ(rtsp_message_to_string(&d.m, buf), RTSP_ERROR);
    rtsp_message_set_body(&d.m, body.data(), 4091);
    ASSERT_EQ(rtsp_message_to_string(&d.m, buf), 4095);
    EXPECT_EQ(buf[0], '$');
    EXPECT_EQ(buf[1], 2);
    // The length is big-endian: 4091 is 0x0F 0xFB. The casts stop a signed char from turning 0xFB
    // into a negative number.
    EXPECT_EQ(static_cast<uint8_t>(buf[2]) << 8 | static_cast<uint8_t>(buf[3]), 4091);
    EXPECT_EQ(buf[4094], 0x5A);
}

TEST(RtspMessage, KindChecksAndBodyOwnership) {
    Msg d;
    rtsp_message_init_data(&d.m, 1);
    EXPECT_EQ(rtsp_message_parse_request(&d.m, nullptr, nullptr, nullptr, nullptr), RTSP_EINVAL);
    EXPECT_EQ(rtsp_message_parse_response(&d.m, nullptr, nullptr, nullptr, nullptr), RTSP_EINVAL);
    uint8_t ch = 0;
    EXPECT_EQ(rtsp_message_parse_data(&d.m, &ch), 0);
    EXPECT_EQ(ch, 1);
    EXPECT_EQ(rtsp_message_set_body(&d.m, nullptr, 3), RTSP_EINVAL);
    const uint8_t data[] = {1, 2};
    rtsp_message_set_body(&d.m, data, 2);
    uint8_t* out = nullptr;
    uint32_t size = 0;
    // Stealing hands the buffer to the caller, who frees it with my_free, and leaves the message
    // without a body.
    ASSERT_EQ(rtsp_message_steal_body(&d.m, &out, &size), 0);
    EXPECT_EQ(size, 2u);
    EXPECT_EQ(d.m.body, nullptr);
    my_free(out);
    d.m.type = 9;
    EXPECT_EQ(rtsp_message_unset(&d.m), RTSP_EINVAL);
    // The type goes back to 0 before the destructor calls unset again, since unset refuses type 9.
    // Duplicating a message that is not a request yields null.
    d.m.type = 0;
    rtsp_message* dup = rtsp_message_dup_request(&d.m);
    EXPECT_EQ(dup, nullptr);
}

TEST(RtspMessage, DupRequestKeepsFirstOfEachField) {
    Msg r;
    rtsp_message_init_request(&r.m, RTSP_SETUP, "rtsp://h/t");
    rtsp_message_add_header(&r.m, RTSP_HDR_TRANSPORT, "a");
    rtsp_message_add_header(&r.m, RTSP_HDR_TRANSPORT, "b");
    rtsp_message_add_header(&r.m, RTSP_HDR_CSEQ, "2");
    rtsp_message* dup = rtsp_message_dup_request(&r.m);
    ASSERT_NE(dup, nullptr);
    EXPECT_EQ(dup->method, static_cast<uint32_t>(RTSP_SETUP));
    EXPECT_STREQ(dup->uri, "rtsp://h/t");
    // The two Transport entries become one, and CSeq comes first although it was added last, so
    // the copy does not follow the source's storage order.
    EXPECT_EQ(field_order(*dup), (std::vector<uint32_t>{RTSP_HDR_CSEQ, RTSP_HDR_TRANSPORT}));
    rtsp_message_free(dup);
}

}  // namespace
