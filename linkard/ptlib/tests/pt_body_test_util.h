// The kit of the body codec tests: a header with its body record, the golden
// text of a built message and its Content, parsing hand-made Content as a
// request or an answer, and the round trip.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "pt_codec.h"
#include "pt_test_util.h"

namespace body_test {

template <class Body>
struct Rec {
    pt_header hdr;
    Body body;
};

// Zero bytes and a header named `name`, sent by a device when `rsp`.
template <class Body>
void init_record(Rec<Body>& r, const char* name, bool rsp) {
    std::memset(&r, 0, sizeof r);
    std::snprintf(r.hdr.name, sizeof r.hdr.name, "%s", name);
    r.hdr.channel = -1;
    r.hdr.is_rsp = rsp ? 1 : 0;
}

// Heap-held: some bodies are half a mebibyte.
template <class Body>
std::unique_ptr<Rec<Body>> make(const char* name, bool rsp) {
    auto r = std::make_unique<Rec<Body>>();
    init_record(*r, name, rsp);
    return r;
}

// A GET answer by value, for the small records that a device sends.
template <class Body>
Rec<Body> answer(const char* name) {
    Rec<Body> r;
    init_record(r, name, true);
    return r;
}

// Parses `content` as the Content of a request (or an answer) over a record
// of filler bytes, so that a field the parser skips shows.
template <class Body>
void parse_into(pt_parse_fn fn, const std::string& content, bool rsp, Rec<Body>& r) {
    Tree top = load_text(message_doc(
        rsp ? "Name=\"N\" Type=\"RES\" Err=\"0\"" : "Name=\"N\" Type=\"REQ\"", content));
    std::memset(&r, 0x33, sizeof r);
    EXPECT_EQ(fn(&r.hdr, top.get()), 0);
}

template <class Body>
std::unique_ptr<Rec<Body>> parse_request(pt_parse_fn fn, const std::string& content) {
    auto r = std::make_unique<Rec<Body>>();
    parse_into(fn, content, false, *r);
    return r;
}

template <class Body>
Rec<Body> parse(pt_parse_fn fn, const std::string& content) {
    Rec<Body> r;
    parse_into(fn, content, true, r);
    return r;
}

template <class Body>
void expect_round_trip(pt_build_fn build, pt_parse_fn parse_fn, const Rec<Body>& r) {
    Tree top = load_text(build_text(build, &r.hdr));
    ASSERT_TRUE(top);
    auto back = std::make_unique<Rec<Body>>();
    std::memset(back.get(), 0x33, sizeof(Rec<Body>));
    ASSERT_EQ(parse_fn(&back->hdr, top.get()), 0);
    EXPECT_EQ(std::memcmp(&r.body, &back->body, sizeof r.body), 0) << r.hdr.name;
    EXPECT_EQ(std::memcmp(&r.hdr, &back->hdr, sizeof r.hdr), 0) << r.hdr.name;
}

template <class Body>
std::string golden(pt_build_fn build, const Rec<Body>& r) {
    return build_text(build, &r.hdr);
}

// The inner text of Content of a built document.
template <class Body>
std::string content(pt_build_fn build, const Rec<Body>& r) {
    std::string text = golden(build, r);
    size_t open = text.find("<Content>");
    size_t close = text.rfind("</Content>");
    if (open == std::string::npos || close == std::string::npos) return "<no Content> " + text;
    return text.substr(open + 9, close - open - 9);
}

// The saved document of a POST message; these names are long enough that
// Mini-XML wraps before the Name attribute.
inline std::string post_doc(const char* name, bool rsp, const std::string& content) {
    return std::string(kDecl) + "<Message\nName=\"" + name + "\" " +
           (rsp ? "Type=\"RES\" Err=\"0\"" : "Type=\"REQ\"") + "><Content>" + content +
           "</Content></Message>\n";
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

// Texts of whole characters, with what the saver must escape, cut short of
// the width so the terminator stays; numbers of every sign and size.
class Filler {
public:
    // ascii: texts of printable ASCII only (what the quick loader takes).
    explicit Filler(uint32_t seed, bool ascii = false) : seed_(seed), ascii_(ascii) {}
    void fill(const pt_fields& fs, uint8_t* rec, int32_t count_mode) {
        for (uint32_t i = 0; i < fs.n; ++i) field(fs.v[i], rec, count_mode);
    }

private:
    uint32_t next() {
        seed_ = seed_ * 1103515245u + 12345u;
        return seed_ >> 8;
    }
    void text(char* p, uint32_t size) {
        static const char* const kPieces[] = {"a",
                                              "Z",
                                              "0",
                                              " ",
                                              "&",
                                              "<",
                                              ">",
                                              "\"",
                                              "'",
                                              "\xC3\xA9",
                                              "\xE4\xB8\xAD",
                                              "\xF0\x9F\x98\x80"};
        uint32_t used = 0;
        uint32_t want = next() % 4 == 0 ? size - 1 : next() % size;
        while (true) {
            const char* piece = kPieces[next() % (ascii_ ? 9 : 12)];
            size_t n = std::strlen(piece);
            if (used + n > want) break;
            // No white space at either end of a text.
            if (piece[0] == ' ' && (used == 0 || used + n == want)) piece = "x", n = 1;
            std::memcpy(p + used, piece, n);
            used += static_cast<uint32_t>(n);
        }
        if (used > 0 && p[used - 1] == ' ') p[used - 1] = 'y';
        p[used] = '\0';
    }
    void field(const pt_field& f, uint8_t* rec, int32_t count_mode) {
        uint8_t* p = rec + f.offset;
        switch (f.kind) {
            case PT_I32: {
                const int32_t edge[] = {0, -1, 1, INT32_MIN, INT32_MAX};
                int32_t v =
                    next() % 3 == 0 ? edge[next() % 5] : static_cast<int32_t>(next()) - (1 << 23);
                std::memcpy(p, &v, 4);
                return;
            }
            case PT_U8:
                *p = static_cast<uint8_t>(next());
                return;
            case PT_U16: {
                auto v = static_cast<uint16_t>(next());
                std::memcpy(p, &v, 2);
                return;
            }
            case PT_B64:
                for (uint32_t i = 0; i < f.size; ++i) p[i] = static_cast<uint8_t>(next());
                return;
            case PT_TEXT:
                text(reinterpret_cast<char*>(p), f.size);
                return;
            case PT_GROUP:
                fill(*f.sub, p, count_mode);
                return;
            case PT_LIST:
                for (uint32_t i = 0; i < f.capacity; ++i)
                    fill(*f.sub, p + size_t{i} * f.size, count_mode);
                if (f.count_kind == PT_I32) {
                    // Full, above the capacity, or negative: every slot travels.
                    int32_t c = count_mode == 0   ? static_cast<int32_t>(f.capacity)
                                : count_mode == 1 ? static_cast<int32_t>(f.capacity) + 6
                                                  : -1;
                    std::memcpy(rec + f.count_offset, &c, 4);
                }
                return;
            case PT_HOOK:
                return;  // left zero: hooks have tests of their own
        }
    }
    uint32_t seed_;
    bool ascii_;
};

}  // namespace body_test
