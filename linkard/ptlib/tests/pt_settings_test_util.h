// Helpers of the body tests: a header with its body record, the
// Content of a built document, parsing hand-made Content, and round trips.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "pt_codec.h"
#include "pt_test_util.h"

namespace settings_test {

template <class Body>
struct Rec {
    pt_header hdr;
    Body body;
};

// A GET answer: the direction that carries these records from a device.
template <class Body>
Rec<Body> answer(const char* name) {
    Rec<Body> r;
    std::memset(&r, 0, sizeof r);
    std::strcpy(r.hdr.name, name);
    r.hdr.channel = -1;
    r.hdr.is_rsp = 1;
    return r;
}

// The inner text of Content of a built document.
template <class Body>
std::string content(pt_build_fn build, const Rec<Body>& r) {
    std::string text = build_text(build, &r.hdr);
    size_t open = text.find("<Content>");
    size_t close = text.rfind("</Content>");
    if (open == std::string::npos || close == std::string::npos) return "<no Content> " + text;
    return text.substr(open + 9, close - open - 9);
}

template <class Body>
Rec<Body> parse(pt_parse_fn fn, const std::string& content_text) {
    Tree top = load_text(message_doc("Name=\"N\" Type=\"RES\" Err=\"0\"", content_text));
    Rec<Body> r;
    std::memset(&r, 0x33, sizeof r);
    EXPECT_EQ(fn(&r.hdr, top.get()), 0);
    return r;
}

template <class Body>
void expect_round_trip(pt_build_fn build, pt_parse_fn parse_fn, const Rec<Body>& r) {
    Tree top = load_text(build_text(build, &r.hdr));
    Rec<Body> back;
    std::memset(&back, 0x33, sizeof back);
    ASSERT_EQ(parse_fn(&back.hdr, top.get()), 0);
    EXPECT_EQ(std::memcmp(&r.body, &back.body, sizeof r.body), 0) << r.hdr.name;
    EXPECT_EQ(std::memcmp(&r.hdr, &back.hdr, sizeof r.hdr), 0) << r.hdr.name;
}

// Fills every byte of a record with a pattern that differs per byte.
template <class Body>
void scribble(Body& b, uint8_t seed) {
    auto* p = reinterpret_cast<uint8_t*>(&b);
    for (size_t i = 0; i < sizeof b; ++i) p[i] = static_cast<uint8_t>(seed + i * 7);
}

// <name>text</name>
inline std::string leaf(const std::string& name, const std::string& text) {
    return "<" + name + ">" + text + "</" + name + ">";
}

inline std::string num(const std::string& name, long long v) {
    return leaf(name, std::to_string(v));
}

inline std::string ip(const std::string& name, const std::string& v4, const std::string& v6) {
    return leaf(name, leaf("IpV4", v4) + leaf("IpV6", v6));
}

}  // namespace settings_test
