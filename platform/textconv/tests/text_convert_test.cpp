/*
 * Exercises the conversions in both directions, the exact exception texts and the repairing
 * variants. The texts matter because the checked functions differ only in what they report for the
 * same bad input.
 */
#include "textconv/text_convert.h"

#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>

namespace {

// Returns a text for the case without an exception too, so a conversion that wrongly succeeds
// shows up as a readable mismatch.
std::string error_of(const std::function<void()>& f) {
    try {
        f();
    } catch (const std::exception& e) {
        return e.what();
    }
    return "no exception";
}

TEST(TextConvert, RoundTripsChineseAndAstralText) {
    const char* text = "通道1 \xF0\x9F\x93\xB7 CH";
    std::wstring w = Utf8ToWide(text);
    // Two Chinese characters, the digit, a space, the camera sign, a space and two letters make 8
    // code points, with the camera at index 4.
    EXPECT_EQ(w.size(), 8u);
    EXPECT_EQ(w[0], L'\u901A');
    EXPECT_EQ(w[4], wchar_t(0x1F4F7));
    EXPECT_EQ(WideToUtf8(w.c_str()), text);
    EXPECT_EQ(WideToOem(AnsiToWide(text).c_str()), text);
    EXPECT_EQ(AnsiToUtf8Checked(text), text);
    EXPECT_EQ(Utf8ToOem(text), text);
    EXPECT_EQ(Utf8ToWide(""), L"");
}

TEST(TextConvert, CheckedConversionsThrowTheirTexts) {
    // In order: an overlong slash, a character cut short, an encoded surrogate, a value above
    // U+10FFFF and a byte that UTF-8 never uses.
    const char* bad[] = {"\xC0\xAF", "a\xE4\xB8", "\xED\xA0\x80", "\xF4\x90\x80\x80", "\xFF"};
    for (const char* b : bad) {
        EXPECT_EQ(error_of([&] { AnsiToWide(b); }), "Invalid source string.") << b;
        EXPECT_EQ(error_of([&] { Utf8ToWide(b); }), "Invalid UTF-8 sequence.") << b;
        EXPECT_EQ(error_of([&] { AnsiToUtf8Checked(b); }), "Invalid source string.") << b;
    }
    const wchar_t surrogate[] = {L'a', wchar_t(0xD800), 0};
    EXPECT_EQ(error_of([&] { WideToOem(surrogate); }), "Invalid source string.");
    EXPECT_EQ(error_of([&] { WideToUtf8(surrogate); }), "Error in conversion.");
    EXPECT_EQ(error_of([] { AnsiToWide(nullptr); }), "Error in conversion.");
    EXPECT_EQ(error_of([] { WideToOem(nullptr); }), "Error in conversion.");
}

TEST(TextConvert, UncheckedConversionsRepairAndCutsKeepCharacters) {
    // The literal is split because the c would otherwise be read as another hex digit of the
    // escape.
    EXPECT_EQ(Utf8ToAnsi("ab\xFF"
                         "c"),
              "ab\xEF\xBF\xBD"
              "c");
    EXPECT_EQ(AnsiToUtf8(nullptr), "");
    EXPECT_EQ(ToStdString(nullptr), "");
    EXPECT_EQ(ToStdString("x"), "x");
    // "通" is three bytes: a 4-byte field keeps "a" and the whole character.
    EXPECT_EQ(Utf8PrefixLength("a通b", 4), 4u);
    EXPECT_EQ(Utf8PrefixLength("a通b", 3), 1u);
    EXPECT_EQ(Utf8PrefixLength("abc", 10), 3u);
}

}  // namespace
