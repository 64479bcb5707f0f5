#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "frame/private_header.h"

namespace {

void put32(std::vector<uint8_t>& b, uint32_t v) {
    for (int i = 0; i < 4; ++i) b.push_back(uint8_t(v >> (8 * i)));
}

uint32_t control(uint32_t len, uint32_t kind, bool visible, uint32_t x16, uint32_t y16) {
    return len | kind << 9 | uint32_t(visible) << 13 | x16 << 18 | y16 << 25;
}

// An "HBMS" header with the given items, its length word set to the total,
// followed by `tail` payload bytes.
std::vector<uint8_t> hbms(const std::vector<std::vector<uint8_t>>& items, uint32_t stamp,
                          size_t tail = 8) {
    std::vector<uint8_t> b;
    put32(b, HBMS_MAGIC);
    put32(b, 0);
    put32(b, 0);
    put32(b, stamp);
    put32(b, 0);
    for (auto& i : items) b.insert(b.end(), i.begin(), i.end());
    uint32_t len = uint32_t(b.size());
    std::memcpy(&b[4], &len, 4);
    for (size_t i = 0; i < tail; ++i) b.push_back(uint8_t(0xA0 + i));
    return b;
}

std::vector<uint8_t> text_item(const std::string& text, bool visible = true, uint32_t x16 = 1,
                               uint32_t y16 = 2) {
    std::vector<uint8_t> b;
    uint32_t len = uint32_t(4 + text.size() + 1);
    put32(b, control(len, 0, visible, x16, y16));
    b.insert(b.end(), text.begin(), text.end());
    b.push_back(0);
    return b;
}

std::vector<uint8_t> time_item(uint32_t len = 4) {
    std::vector<uint8_t> b;
    put32(b, control(len, 1, true, 3, 4));
    while (b.size() < len) b.push_back(0);
    return b;
}

}  // namespace

TEST(PrivateHeader, ProbeAndStrip) {
    auto buf = hbms({text_item("cam")}, 0);
    const size_t header_len = buf.size() - 8;
    _NET_DEV_MEDIA_FRAME f{};
    f.data = buf.data();
    f.length = uint32_t(buf.size());
    EXPECT_EQ(private_header_strip(&f), int(header_len));
    EXPECT_EQ(f.length, 8u);
    for (int i = 0; i < 8; ++i) EXPECT_EQ(buf[i], 0xA0 + i);
    // Stripped once: nothing left to strip.
    EXPECT_EQ(private_header_strip(&f), 0);
    EXPECT_EQ(f.length, 8u);
}

TEST(PrivateHeader, ProbeCases) {
    struct Case {
        const char* name;
        uint32_t magic, word1;
        size_t size;
        int result;
        uint32_t length;
    };
    const Case cases[] = {
        {"msv2 length from bits 0-8 only", MSV2_MAGIC, 564, 100, 1, 52},
        {"payload of 20 bytes is never a header", HBMS_MAGIC, 20, 20, 0, 0},
        {"no magic", 0x01000000, 24, 100, 0, 0},
        {"header longer than payload", HBMS_MAGIC, 200, 100, -1, 0},
        {"header exactly the payload", MSV2_MAGIC, 100, 100, 1, 100},
    };
    for (const auto& c : cases) {
        std::vector<uint8_t> b;
        put32(b, c.magic);
        put32(b, c.word1);
        b.resize(c.size);
        PrivateHeaderInfo info;
        EXPECT_EQ(private_header_probe(b.data(), b.size(), &info), c.result) << c.name;
        EXPECT_EQ(info.length, c.length) << c.name;
    }
}

TEST(PrivateHeader, CorruptLengthLeavesFrameUntouched) {
    std::vector<uint8_t> b;
    put32(b, HBMS_MAGIC);
    put32(b, 300);
    b.resize(64, 0x55);
    auto copy = b;
    _NET_DEV_MEDIA_FRAME f{};
    f.data = b.data();
    f.length = 64;
    EXPECT_EQ(private_header_strip(&f), -1);
    EXPECT_EQ(f.length, 64u);
    EXPECT_EQ(b, copy);
}

TEST(HbmsOsd, TimeAndTextItems) {
    auto buf = hbms({time_item(), text_item("Gate 1", false, 5, 6)}, 28800);
    ST_HBMS_OSD_SLOT s[HBMS_OSD_SLOTS];
    ASSERT_EQ(hbms_parse_osd(buf.data(), buf.size(), s), 2);
    EXPECT_EQ(s[0].tag, HBMS_TAG_TIME);
    EXPECT_STREQ(s[0].text, "1970-01-01 00:00:00");
    EXPECT_EQ(s[0].x, 48);
    EXPECT_EQ(s[0].y, 64);
    EXPECT_EQ(s[0].length_visible, 19u * 2 | 1);
    EXPECT_EQ(s[1].tag, HBMS_TAG_TEXT);
    EXPECT_STREQ(s[1].text, "Gate 1");
    EXPECT_EQ(s[1].x, 80);
    EXPECT_EQ(s[1].y, 96);
    EXPECT_EQ(s[1].length_visible, 12u);
    EXPECT_EQ(s[2].tag, 0u);
}

TEST(HbmsOsd, LimitsAndOddItems) {
    ST_HBMS_OSD_SLOT s[HBMS_OSD_SLOTS];
    // No items.
    auto empty = hbms({}, 0);
    EXPECT_EQ(hbms_parse_osd(empty.data(), empty.size(), s), 0);
    for (auto& slot : s) EXPECT_EQ(slot.tag, 0u);

    // Long text is cut at 63.
    auto long_text = hbms({text_item(std::string(100, 'x'))}, 0);
    ASSERT_EQ(hbms_parse_osd(long_text.data(), long_text.size(), s), 1);
    EXPECT_EQ(std::string(s[0].text), std::string(63, 'x'));
    EXPECT_EQ(s[0].length_visible, 63u * 2 | 1);

    // A cut never splits a character: 31 two-byte characters fit, the 32nd
    // would straddle byte 63.
    std::string e_acute;
    for (int i = 0; i < 40; ++i) e_acute += "\xC3\xA9";
    auto utf8 = hbms({text_item(e_acute)}, 0);
    ASSERT_EQ(hbms_parse_osd(utf8.data(), utf8.size(), s), 1);
    EXPECT_EQ(std::string(s[0].text), e_acute.substr(0, 62));
    EXPECT_EQ(s[0].length_visible, 62u * 2 | 1);

    // A text that is not UTF-8 is cut byte-wise, never emptied.
    auto legacy = hbms({text_item(std::string(100, '\xA1'))}, 0);
    ASSERT_EQ(hbms_parse_osd(legacy.data(), legacy.size(), s), 1);
    EXPECT_EQ(std::string(s[0].text), std::string(63, '\xA1'));

    // Six texts and a time item: the first five texts only.
    std::vector<std::vector<uint8_t>> six;
    for (int i = 0; i < 6; ++i) six.push_back(text_item("t" + std::to_string(i)));
    six.push_back(time_item());
    auto many = hbms(six, 0);
    ASSERT_EQ(hbms_parse_osd(many.data(), many.size(), s), 5);
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(s[i].tag, HBMS_TAG_TEXT);
        EXPECT_EQ(std::string(s[i].text), "t" + std::to_string(i));
    }

    // A time item of the wrong length and an unknown kind are skipped; a zero
    // length ends the walk.
    std::vector<uint8_t> unknown;
    put32(unknown, control(8, 7, true, 0, 0));
    put32(unknown, 0);
    std::vector<uint8_t> zero;
    put32(zero, 0);
    auto odd = hbms({time_item(8), unknown, text_item("a"), zero, text_item("never")}, 0);
    ASSERT_EQ(hbms_parse_osd(odd.data(), odd.size(), s), 1);
    EXPECT_STREQ(s[0].text, "a");
}

TEST(HbmsOsd, TextWithoutTerminatorStopsAtHeaderEnd) {
    // The item claims 200 bytes and has no zero; the header ends first and the
    // payload behind it must not leak into the text.
    std::vector<uint8_t> item;
    put32(item, control(200, 0, true, 0, 0));
    for (char c : std::string("abc")) item.push_back(uint8_t(c));
    auto buf = hbms({item}, 0, 16);
    ST_HBMS_OSD_SLOT s[HBMS_OSD_SLOTS];
    ASSERT_EQ(hbms_parse_osd(buf.data(), buf.size(), s), 1);
    EXPECT_STREQ(s[0].text, "abc");
}

TEST(HbmsOsd, RandomHeadersStayInBounds) {
    // Headers with random length words and item control words: every slot
    // text stays terminated and no read leaves the buffer (the sanitizer
    // build checks the latter).
    uint32_t seed = 12345;
    auto next = [&] { return seed = seed * 1664525u + 1013904223u; };
    for (int round = 0; round < 3000; ++round) {
        const size_t size = 21 + next() % 600;
        std::vector<uint8_t> b(size);
        for (auto& x : b) x = uint8_t(next() >> 24);
        uint32_t magic = (round & 1) ? HBMS_MAGIC : MSV2_MAGIC;
        std::memcpy(b.data(), &magic, 4);
        // Exact-size copy so any overrun leaves the allocation.
        std::vector<uint8_t> exact(b);
        ST_HBMS_OSD_SLOT s[HBMS_OSD_SLOTS];
        int n = hbms_parse_osd(exact.data(), exact.size(), s);
        ASSERT_LE(n, HBMS_OSD_SLOTS);
        for (int i = 0; i < n; ++i) {
            ASSERT_LT(std::strlen(s[i].text), sizeof(s[i].text));
            ASSERT_EQ(s[i].length_visible >> 1, std::strlen(s[i].text));
        }
        _NET_DEV_MEDIA_FRAME f{};
        f.data = exact.data();
        f.length = uint32_t(exact.size());
        int r = private_header_strip(&f);
        ASSERT_TRUE(r == -1 || (r >= 0 && f.length == exact.size() - size_t(r)));
    }
}
