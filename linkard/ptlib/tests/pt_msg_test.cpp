/*
 * Pins down how messages own their memory and how text and counts are fitted into fixed records. A
 * message starts without a payload and then holds either a buffer handed over with a release
 * function, a buffer merely referred to, or a copy of its own. Replacing a payload releases the
 * old one through the function that came with it. Messages and copies are allocated through
 * process-wide hooks, so a test that installs its own must put the defaults back once its messages
 * are freed. The remaining tests cover cutting text at character borders and bounding a received
 * count.
 */
#include "pt_msg.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

// A release function gets only the pointer and the size, with no context, so the calls are
// recorded in static storage. The list outlives a test and has to be cleared before use.
struct Release {
    static inline std::vector<std::pair<void*, uint32_t>> calls;
    static void record(void* p, uint32_t size) { calls.emplace_back(p, size); }
};

TEST(MessageObject, NewMessageHasNoChannelNoErrorNoPayload) {
    xml_msg* m = pt_xml_msg_new(1014, PT_POST, 1);
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->param_id, 1014);
    EXPECT_EQ(m->gset, PT_POST);
    EXPECT_EQ(m->is_rsp, 1);
    EXPECT_EQ(m->channel, -1);
    EXPECT_EQ(m->err, 0);
    EXPECT_STREQ(m->session, "");
    EXPECT_STREQ(m->dev, "");
    EXPECT_EQ(m->payload, nullptr);
    EXPECT_EQ(m->payload_size, 0u);
    pt_xml_msg_free(m);
}

TEST(MessageObject, ReplacingPayloadReleasesOldOneFirst) {
    Release::calls.clear();
    xml_msg* m = pt_xml_msg_new(1, PT_GET, 0);
    char owned[8] = "owned";
    // The buffer lies on the stack, which is fine because Release::record only notes the call and
    // frees nothing.
    pt_xml_msg_set_payload(m, owned, 8, Release::record);
    const char data[] = "copy";
    // sizeof counts the terminator, so five bytes are copied and the payload can be compared as a
    // string below.
    ASSERT_EQ(pt_xml_msg_set_payload_copy(m, data, sizeof data), 0);
    ASSERT_EQ(Release::calls.size(), 1u);
    EXPECT_EQ(Release::calls[0].first, owned);
    EXPECT_EQ(Release::calls[0].second, 8u);
    EXPECT_NE(m->payload, data);
    EXPECT_EQ(m->payload_size, sizeof data);
    EXPECT_EQ(m->payload_release, pt_payload_free_default);
    EXPECT_STREQ(static_cast<char*>(m->payload), "copy");

    // A payload without release function is referred to, never freed.
    char borrowed[4] = {};
    pt_xml_msg_set_payload(m, borrowed, 4, nullptr);
    // A null source clears the payload, unlike the zero-length copy from a real address in the
    // next test.
    pt_xml_msg_set_payload_copy(m, nullptr, 0);
    EXPECT_EQ(m->payload, nullptr);
    EXPECT_EQ(m->payload_size, 0u);
    // Still the one call from the first replacement: dropping the borrowed buffer did not reach
    // the recorder.
    EXPECT_EQ(Release::calls.size(), 1u);
    pt_xml_msg_free(m);
}

TEST(MessageObject, ZeroLengthCopyIsAPayload) {
    xml_msg* m = pt_xml_msg_new(1, PT_GET, 0);
    char byte = 0;
    ASSERT_EQ(pt_xml_msg_set_payload_copy(m, &byte, 0), 0);
    // The pointer, not the size, tells whether a message has a payload, so an empty record still
    // counts as one.
    EXPECT_NE(m->payload, nullptr);
    EXPECT_EQ(m->payload_size, 0u);
    EXPECT_EQ(m->payload_release, pt_payload_free_default);
    pt_xml_msg_free(m);
}

// Passes requests on to malloc and free and counts them. With fail set, alloc returns null and
// does not count the attempt.
struct CountingHooks {
    static inline int allocs = 0, frees = 0;
    static inline bool fail = false;
    static void* alloc(size_t n) {
        if (fail) return nullptr;
        ++allocs;
        return malloc(n);
    }
    static void release(void* p, size_t) {
        ++frees;
        free(p);
    }
};

TEST(MessageObject, EverythingGoesThroughTheInstalledHooks) {
    CountingHooks::allocs = CountingHooks::frees = 0;
    // Installed before the message is created, so the same pair of hooks allocates and frees it.
    pt_set_allocator(CountingHooks::alloc, CountingHooks::release);
    xml_msg* m = pt_xml_msg_new(1, PT_GET, 0);
    int v = 7;
    pt_xml_msg_set_payload_copy(m, &v, sizeof v);
    pt_xml_msg_free(m);
    // One allocation is the message and the other its payload copy. Freeing the message must give
    // both back.
    EXPECT_EQ(CountingHooks::allocs, 2);
    EXPECT_EQ(CountingHooks::frees, 2);

    CountingHooks::fail = true;
    EXPECT_EQ(pt_xml_msg_new(1, PT_GET, 0), nullptr);
    CountingHooks::fail = false;
    m = pt_xml_msg_new(1, PT_GET, 0);
    // The message is created with working memory and only the copy fails. The call then reports
    // PT_E_FAIL and leaves the message without a payload, still fit to be freed.
    CountingHooks::fail = true;
    EXPECT_EQ(pt_xml_msg_set_payload_copy(m, &v, sizeof v), PT_E_FAIL);
    EXPECT_EQ(m->payload, nullptr);
    CountingHooks::fail = false;
    pt_xml_msg_free(m);
    // Comes after the last free, so memory from the counting hooks also goes back through them,
    // and later tests run with the defaults.
    pt_set_allocator(pt_default_malloc, pt_default_free);
}

TEST(FixedText, CutsAtTheLastWholeCharacter) {
    // field is the size of the target with its terminator. With 5, "a" and one three-byte
    // character fill four bytes and the next character is dropped whole. With 3, a single
    // three-byte character does not fit and the result is empty.
    struct Case {
        const char* text;
        size_t field;
        const char* expect;
    } cases[] = {
        {"abcdef", 4, "abc"},
        {"abc", 4, "abc"},
        {"ab\xC3\xA9", 4, "ab"},  // é would need bytes 2 and 3
        {"a\xE4\xB8\xAD\xE6\x96\x87", 5, "a\xE4\xB8\xAD"},
        {"\xE4\xB8\xAD", 3, ""},
        {"\xF0\x9F\x98\x80z", 5, "\xF0\x9F\x98\x80"},
        {"\x80\x80\x80\x80\x80", 3, "\x80\x80"},  // not UTF-8: plain byte cut
        {"\xA1\xA1\xA1\xA1\xA1\xA1\xA1\xA1\xA1\xA1\xA1\xA1\xA1\xA1\xA1\xA1\xA1\xA1\xA1\xA1", 16,
         "\xA1\xA1\xA1\xA1\xA1\xA1\xA1\xA1\xA1\xA1\xA1\xA1\xA1\xA1\xA1"},
        {"ab\xE4\xB8\xADzz", 16, "ab\xE4\xB8\xADzz"},
    };
    for (const Case& c : cases) {
        char field[24];
        // The filler makes a missing terminator visible, as the string would then run on into the
        // X bytes.
        std::memset(field, 'X', sizeof field);
        pt_copy_text(field, c.field, c.text);
        EXPECT_STREQ(field, c.expect) << c.text;
    }
}

TEST(ListCount, BoundsAReceivedCountByTheCapacity) {
    int32_t items[64];
    EXPECT_EQ(pt_list_count(3, items), 3u);
    // The capacity comes from the array itself, or is given as a number in the last call. A
    // negative count is treated as too large and not as zero, so -1 gives all 64.
    EXPECT_EQ(pt_list_count(100, items), 64u);
    EXPECT_EQ(pt_list_count(-1, items), 64u);
    EXPECT_EQ(pt_list_count(uint16_t{65535}, 4u), 4u);
}

}  // namespace
