#include "http_auth.h"

#include <strings.h>

#include <cctype>
#include <cstring>

namespace {

// RFC 7230 3.2.6: tchar.
bool is_tchar(char c) {
    return isalnum(static_cast<unsigned char>(c)) || (c && strchr("!#$%&'*+-.^_`|~", c));
}
// RFC 7235 2.1: the characters of a token68 but its trailing "=".
bool is_token68_char(char c) {
    return isalnum(static_cast<unsigned char>(c)) || (c && strchr("-._~+/", c));
}
bool is_ows(char c) { return c == ' ' || c == '\t'; }

struct Cursor {
    const char* p;

    void skip_ows() {
        while (is_ows(*p)) ++p;
    }
    // Optional white space and empty list elements (RFC 7230 7: "," with OWS, none or many).
    void skip_list_gap() {
        while (is_ows(*p) || *p == ',') ++p;
    }
    std::string token() {
        const char* start = p;
        while (is_tchar(*p)) ++p;
        return std::string(start, p);
    }
    // A quoted-string at p (RFC 7230 3.2.6) without its quotes and with its quoted-pairs
    // undone; false when it does not end or holds a character the RFC does not allow.
    bool quoted(std::string* out) {
        if (*p != '"') return false;
        ++p;
        out->clear();
        for (;;) {
            const unsigned char c = static_cast<unsigned char>(*p);
            if (c == '"') {
                ++p;
                return true;
            }
            if (c == '\\') {
                const unsigned char next = static_cast<unsigned char>(p[1]);
                if (next != '\t' && (next < 0x20 || next == 0x7F)) return false;
                out->push_back(char(next));
                p += 2;
                continue;
            }
            // qdtext: HTAB, SP, VCHAR but '"' and '\', obs-text.
            if (c != '\t' && (c < 0x20 || c == 0x7F)) return false;
            out->push_back(char(c));
            ++p;
        }
    }
    // Does an auth-param start here (token BWS "=" and no second "=", which would be a
    // token68's padding)?
    bool at_param() const {
        const char* q = p;
        if (!is_tchar(*q)) return false;
        while (is_tchar(*q)) ++q;
        while (is_ows(*q)) ++q;
        if (*q != '=') return false;
        ++q;
        while (is_ows(*q)) ++q;
        return *q != '=';
    }
};

}  // namespace

const std::string* http_challenge::param(const char* name) const {
    for (const auto& [key, value] : params)
        if (strcasecmp(key.c_str(), name) == 0) return &value;
    return nullptr;
}

bool http_challenges_parse(const char* value, std::vector<http_challenge>* out) {
    if (!value || !out) return false;
    Cursor c{value};
    c.skip_list_gap();
    while (*c.p) {
        http_challenge ch;
        ch.scheme = c.token();
        if (ch.scheme.empty()) return false;
        // The scheme stands alone, or a space leads to its token68 or its parameters.
        if (*c.p && !is_ows(*c.p) && *c.p != ',') return false;
        c.skip_ows();
        if (*c.p && *c.p != ',' && !c.at_param()) {
            const char* start = c.p;
            while (is_token68_char(*c.p)) ++c.p;
            if (c.p == start) return false;
            while (*c.p == '=') ++c.p;
            ch.token68.assign(start, c.p);
            c.skip_ows();
            if (*c.p && *c.p != ',') return false;
        } else {
            // auth-params up to the next token that is no parameter: the next challenge.
            for (;;) {
                const char* before = c.p;
                c.skip_list_gap();
                if (!*c.p || !c.at_param()) {
                    // A challenge's last parameter may be followed by a comma and the next
                    // challenge; rewind to before the gap so the loop below sees it.
                    c.p = before;
                    break;
                }
                std::string name = c.token();
                for (char& ch_name : name)
                    ch_name = char(tolower(static_cast<unsigned char>(ch_name)));
                c.skip_ows();
                ++c.p;  // "=", at_param saw it
                c.skip_ows();
                std::string v;
                if (*c.p == '"') {
                    if (!c.quoted(&v)) return false;
                } else {
                    v = c.token();
                    if (v.empty()) return false;
                }
                if (ch.param(name.c_str())) return false;
                ch.params.emplace_back(std::move(name), std::move(v));
                c.skip_ows();
                if (*c.p && *c.p != ',') return false;
            }
        }
        out->push_back(std::move(ch));
        c.skip_list_gap();
    }
    return true;
}
