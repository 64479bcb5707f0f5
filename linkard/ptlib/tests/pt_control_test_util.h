// Helpers of the device command body tests: a header with its body record,
// the golden text of a POST message, parsing and the round trip.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "pt_test_util.h"

namespace ctl {

template <class Body>
struct Rec {
    pt_header hdr;
    Body body;
};

// Zeroed and heap-held: some bodies are half a mebibyte.
template <class Body>
std::unique_ptr<Rec<Body>> make(const char* name, bool rsp) {
    auto r = std::make_unique<Rec<Body>>();
    std::memset(r.get(), 0, sizeof(Rec<Body>));
    std::snprintf(r->hdr.name, sizeof r->hdr.name, "%s", name);
    r->hdr.channel = -1;
    r->hdr.is_rsp = rsp ? 1 : 0;
    return r;
}

// Parses `content` as the Content of a request over a record of filler bytes.
template <class Body>
std::unique_ptr<Rec<Body>> parse(pt_parse_fn fn, const std::string& content) {
    Tree top = load_text(message_doc("Name=\"N\" Type=\"REQ\"", content));
    auto r = std::make_unique<Rec<Body>>();
    std::memset(r.get(), 0x33, sizeof(Rec<Body>));
    EXPECT_EQ(fn(&r->hdr, top.get()), 0);
    return r;
}

template <class Body>
void expect_round_trip(pt_build_fn build, pt_parse_fn parse_fn, const Rec<Body>& r) {
    Tree top = load_text(build_text(build, &r.hdr));
    ASSERT_TRUE(top);
    auto back = std::make_unique<Rec<Body>>();
    std::memset(back.get(), 0x33, sizeof(Rec<Body>));
    ASSERT_EQ(parse_fn(&back->hdr, top.get()), 0);
    EXPECT_EQ(std::memcmp(&r, back.get(), sizeof r), 0);
}

// The saved document of a POST message; these names are long enough that
// Mini-XML wraps before the Name attribute.
inline std::string post_doc(const char* name, bool rsp, const std::string& content) {
    return std::string(kDecl) + "<Message\nName=\"" + name + "\" " +
           (rsp ? "Type=\"RES\" Err=\"0\"" : "Type=\"REQ\"") + "><Content>" + content +
           "</Content></Message>\n";
}

template <class Body>
std::string golden(pt_build_fn build, const Rec<Body>& r) {
    return build_text(build, &r.hdr);
}

}  // namespace ctl
