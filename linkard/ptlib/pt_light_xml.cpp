#include "pt_light_xml.h"

#include <cstring>
#include <new>

#include "pt_header.h"

namespace {

constexpr int kMaxDepth = 32;
constexpr char kDeclaration[] = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>";

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

bool is_name_char(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
           c == '-' || c == '.' || c == ':';
}

struct Loader {
    pt_light_doc& doc;
    const char* s;
    char* out;  // next free byte of doc.store

    // Copies a name into the store; NULL when none starts at s.
    const char* name() {
        const char* begin = s;
        while (is_name_char(*s)) ++s;
        if (s == begin) return nullptr;
        char* n = out;
        std::memcpy(out, begin, static_cast<size_t>(s - begin));
        out += s - begin;
        *out++ = '\0';
        return n;
    }

    // One of the five named entities at s (just past '&'), appended; false for any other.
    bool entity() {
        static constexpr struct {
            const char* text;
            size_t len;
            char c;
        } kEntities[] = {{"amp;", 4, '&'},
                         {"lt;", 3, '<'},
                         {"gt;", 3, '>'},
                         {"quot;", 5, '"'},
                         {"apos;", 5, '\''}};
        for (const auto& e : kEntities) {
            if (std::strncmp(s, e.text, e.len) == 0) {
                *out++ = e.c;
                s += e.len;
                return true;
            }
        }
        return false;
    }

    // The length of the well-formed UTF-8 sequence of a character above U+007F at
    // s (no overlong form, no surrogate, at most U+10FFFF), or 0. U+FEFF, which
    // Mini-XML drops from texts, counts as not well-formed.
    size_t utf8_length() const {
        const auto* u = reinterpret_cast<const unsigned char*>(s);
        auto cont = [u](int i) { return u[i] >= 0x80 && u[i] <= 0xBF; };
        if (u[0] >= 0xC2 && u[0] <= 0xDF) return cont(1) ? 2 : 0;
        if (u[0] >= 0xE0 && u[0] <= 0xEF) {
            const unsigned char lo = u[0] == 0xE0 ? 0xA0 : 0x80, hi = u[0] == 0xED ? 0x9F : 0xBF;
            if (u[1] < lo || u[1] > hi || !cont(2)) return 0;
            return u[0] == 0xEF && u[1] == 0xBB && u[2] == 0xBF ? 0 : 3;
        }
        if (u[0] >= 0xF0 && u[0] <= 0xF4) {
            const unsigned char lo = u[0] == 0xF0 ? 0x90 : 0x80, hi = u[0] == 0xF4 ? 0x8F : 0xBF;
            return u[1] >= lo && u[1] <= hi && cont(2) && cont(3) ? 4 : 0;
        }
        return 0;
    }

    // Character data up to '<' (or, in an attribute value, the closing quote):
    // printable ASCII, tab, line feed, carriage return, well-formed UTF-8 and the
    // named entities.
    bool chars(char end) {
        for (;;) {
            const char c = *s;
            if (c == end) return true;
            if (c == '&') {
                ++s;
                if (!entity()) return false;
                continue;
            }
            if (static_cast<unsigned char>(c) >= 0x80) {
                const size_t n = utf8_length();
                if (n == 0) return false;
                std::memcpy(out, s, n);
                out += n;
                s += n;
                continue;
            }
            if (c == '<' || (static_cast<unsigned char>(c) < 0x20 && !is_space(c)) || c == 0x7F)
                return false;
            *out++ = c;
            ++s;
        }
    }

    // The root's attributes up to '>' or "/>": double-quoted values, no repeats.
    bool attributes(bool* empty) {
        const char* names[PT_XML_MAX_ATTRS];
        int count = 0;
        for (;;) {
            const bool spaced = is_space(*s);
            while (is_space(*s)) ++s;
            if (*s == '>' || (s[0] == '/' && s[1] == '>')) {
                *empty = *s == '/';
                s += *empty ? 2 : 1;
                return true;
            }
            if (!spaced || count == PT_XML_MAX_ATTRS) return false;
            const char* n = name();
            if (n == nullptr || s[0] != '=' || s[1] != '"') return false;
            s += 2;
            for (int i = 0; i < count; ++i)
                if (std::strcmp(names[i], n) == 0) return false;
            names[count++] = n;
            char* value = out;
            if (!chars('"')) return false;
            ++s;
            *out++ = '\0';
            if (std::strcmp(n, "Name") == 0)
                doc.name = value;
            else if (std::strcmp(n, "Type") == 0)
                doc.type = value;
            else if (std::strcmp(n, "Err") == 0)
                doc.err = value;
        }
    }

    bool load() {
        const size_t decl = sizeof kDeclaration - 1;
        if (std::strncmp(s, kDeclaration, decl) != 0) return false;
        s += decl;
        while (is_space(*s)) ++s;

        int32_t stack[kMaxDepth];
        int32_t last_child[kMaxDepth];  // last child element of each open element
        int depth = 0;
        bool root_done = false;
        while (!root_done) {
            if (*s != '<') return false;
            ++s;
            if (*s == '/') {  // close tag of the innermost open element
                if (depth == 0) return false;
                ++s;
                const char* open = doc.nodes[static_cast<size_t>(stack[depth - 1])].name;
                const size_t n = std::strlen(open);
                if (std::strncmp(s, open, n) != 0 || s[n] != '>') return false;
                s += n + 1;
                root_done = --depth == 0;
            } else {
                const char* n = name();
                if (n == nullptr) return false;
                const bool root = doc.nodes.empty();
                if (root && std::strcmp(n, "Message") != 0) return false;
                bool empty = false;
                if (root) {
                    if (!attributes(&empty)) return false;
                } else if (s[0] == '>') {
                    ++s;
                } else {
                    while (is_space(*s)) ++s;
                    if (s[0] != '/' || s[1] != '>') return false;
                    s += 2;
                    empty = true;
                }
                const auto index = static_cast<int32_t>(doc.nodes.size());
                doc.nodes.push_back(pt_light_node{n, nullptr});
                if (depth > 0) {
                    int32_t& last = last_child[depth - 1];
                    if (last < 0)
                        doc.nodes[static_cast<size_t>(stack[depth - 1])].first = index;
                    else
                        doc.nodes[static_cast<size_t>(last)].next = index;
                    last = index;
                }
                if (empty) {
                    root_done = root;
                } else {
                    if (depth == kMaxDepth) return false;
                    stack[depth] = index;
                    last_child[depth] = -1;
                    ++depth;
                }
            }
            if (root_done) break;
            // Character data before the next tag; an element keeps the text that
            // comes before its first child element.
            char* text = out;
            if (!chars('<')) return false;
            if (out == text) continue;
            *out++ = '\0';
            pt_light_node& holder = doc.nodes[static_cast<size_t>(stack[depth - 1])];
            if (last_child[depth - 1] < 0 && holder.text == nullptr) holder.text = text;
        }
        while (is_space(*s)) ++s;
        return *s == '\0';
    }
};

}  // namespace

bool pt_light_load(pt_light_doc& doc, const char* text) {
    doc.nodes.clear();
    doc.name = doc.type = doc.err = nullptr;
    doc.used = 0;
    // Names and texts are never longer than the source bytes they come from,
    // and each is followed there by at least one byte that the store spends
    // on its terminator.
    const size_t length = std::strlen(text);
    try {
        if (doc.store.size() < length + 1) doc.store.resize(length + 1);
        Loader l{doc, text, doc.store.data()};
        const bool ok = l.load();
        doc.used = static_cast<size_t>(l.out - doc.store.data());
        return ok;
    } catch (const std::bad_alloc&) {
        doc.used = doc.store.size();  // the caller wipes what was stored
        return false;
    }
}
