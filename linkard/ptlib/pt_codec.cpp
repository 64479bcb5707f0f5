#include "pt_codec.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <vector>

#include "base/base64.h"
#include "base/text_cut.h"
#include "pt_light_xml.h"
#include "pt_msg.h"

namespace {

bool is_space(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// Decimal value modulo 2^32: what a device keeps in the low bits of its field.
uint32_t decimal_wrap(const char* s) {
    while (is_space(*s)) ++s;
    bool neg = *s == '-';
    if (*s == '-' || *s == '+') ++s;
    uint32_t v = 0;
    for (; *s >= '0' && *s <= '9'; ++s) v = v * 10u + static_cast<uint32_t>(*s - '0');
    return neg ? 0u - v : v;
}

int32_t decimal_clamp(const char* s) {
    while (is_space(*s)) ++s;
    bool neg = *s == '-';
    if (*s == '-' || *s == '+') ++s;
    int64_t v = 0;
    for (; *s >= '0' && *s <= '9'; ++s) {
        v = v * 10 + (*s - '0');
        if (v > int64_t{INT32_MAX} + 1) v = int64_t{INT32_MAX} + 1;  // saturated, keep scanning
    }
    if (neg) return static_cast<int32_t>(-v);
    return v > INT32_MAX ? INT32_MAX : static_cast<int32_t>(v);
}

// "%d" without the formatting machinery; the engine writes many numbers.
const char* format_i32(int32_t value, char buf[16]) {
    char* p = buf + 15;
    *p = '\0';
    uint32_t u = value < 0 ? 0u - static_cast<uint32_t>(value) : static_cast<uint32_t>(value);
    do {
        *--p = static_cast<char>('0' + u % 10);
        u /= 10;
    } while (u != 0);
    if (value < 0) *--p = '-';
    return p;
}

int32_t load_i32(const uint8_t* p) {
    int32_t v;
    std::memcpy(&v, p, 4);
    return v;
}

uint32_t load_count(const uint8_t* p, uint8_t kind) {
    switch (kind) {
        case PT_U16: {
            uint16_t v;
            std::memcpy(&v, p, 2);
            return v;
        }
        case PT_U8:
            return *p;
        default:
            return static_cast<uint32_t>(load_i32(p));
    }
}

mxml_node_t* first_element(mxml_node_t* node) {
    for (mxml_node_t* c = mxmlGetFirstChild(node); c != nullptr; c = mxmlGetNextSibling(c))
        if (mxmlGetType(c) == MXML_ELEMENT) return c;
    return nullptr;
}

mxml_node_t* next_element(mxml_node_t* node) {
    for (mxml_node_t* c = mxmlGetNextSibling(node); c != nullptr; c = mxmlGetNextSibling(c))
        if (mxmlGetType(c) == MXML_ELEMENT) return c;
    return nullptr;
}

// The field text bounded by its width; points into the record when it is
// terminated in time, else into `tmp` (room for size + 1 bytes). An
// unterminated field is cut at a character boundary to size - 1 bytes, or
// written whole when `whole` (a device's own text of the field's width).
const char* bounded_text(const uint8_t* field, uint32_t size, char* tmp, bool whole = false) {
    const char* s = reinterpret_cast<const char*>(field);
    size_t len = strnlen(s, size);
    if (len < size) return s;
    size_t n = whole ? len : base::utf8_cut(s, len, size - 1);
    std::memcpy(tmp, s, n);
    tmp[n] = '\0';
    return tmp;
}

// ---- given maps ---------------------------------------------------------------

uint32_t number_width(pt_kind kind) { return kind == PT_U16 ? 2 : kind == PT_U8 ? 1 : 4; }

bool is_given(uint8_t state) { return state == PT_GIVEN || state == PT_GIVEN_WHOLE; }

bool range_has_given(const uint8_t* given, size_t size) {
    return std::any_of(given, given + size, is_given);
}

// The bytes a field of a table spans in its holding record (lists: every slot).
// Hooks span nothing the engine knows of.
uint32_t field_bytes(const pt_field& f) {
    switch (f.kind) {
        case PT_I32:
        case PT_U16:
        case PT_U8:
            return number_width(f.kind);
        case PT_TEXT:
        case PT_B64:
            return f.size;
        case PT_LIST:
            return f.size * f.capacity;
        case PT_GROUP:
        case PT_HOOK:
            break;
    }
    return 0;
}

// Whether any byte of the field (a group: of its fields) is given.
bool any_given(const pt_field& f, const uint8_t* given) {
    if (f.kind == PT_HOOK) return true;
    if (f.kind == PT_GROUP) {
        for (uint32_t i = 0; i < f.sub->n; ++i)
            if (any_given(f.sub->v[i], given + f.offset)) return true;
        return f.sub->n == 0;
    }
    return range_has_given(given + f.offset, field_bytes(f));
}

// Whether the leaf goes out: every byte of it given.
bool all_given(const pt_field& f, const uint8_t* given) {
    const uint8_t* g = given + f.offset;
    return std::all_of(g, g + field_bytes(f), is_given);
}

void mark(uint8_t* given, uint32_t offset, uint32_t size, uint8_t state) {
    std::memset(given + offset, state, size);
}

// A field whose element the text lacked: all of its bytes.
void mark_absent(const pt_field& f, uint8_t* given) {
    if (f.kind == PT_GROUP) {
        for (uint32_t i = 0; i < f.sub->n; ++i) mark_absent(f.sub->v[i], given + f.offset);
        return;
    }
    mark(given, f.offset, field_bytes(f), PT_NOT_GIVEN);
}

// ---- build ------------------------------------------------------------------
//
// One walk, two sinks: a Mini-XML tree (the codec functions) and the saved
// text itself (the encoder's path), which writes what Mini-XML's save would
// write for that tree without building it.

struct TreeSink {
    mxml_node_t* stack[32];
    int depth = 0;

    explicit TreeSink(mxml_node_t* parent) { stack[0] = parent; }
    bool open(const char* name) {
        if (depth + 1 >= 32) return false;
        mxml_node_t* e = pt_xml_new_element(stack[depth], name);
        if (e == nullptr) return false;
        stack[++depth] = e;
        return true;
    }
    void close() { --depth; }
    bool attr(const char* name, const char* value) {
        mxml_node_t* e = stack[depth];
        mxmlElementSetAttr(e, name, value);
        return mxmlElementGetAttr(e, name) != nullptr;  // the setter reports no failure
    }
    bool leaf(const char* name, const char* text) {
        return pt_xml_add_leaf(stack[depth], name, text) != nullptr;
    }
};

struct TextSink {
    pt_text_buffer& out;
    int col;                // column count, as the saver keeps it for wrapping attributes
    bool open_tag = false;  // "<name" written, '>' not yet

    TextSink(pt_text_buffer& o, int column) : out(o), col(column) {}
    // Runs without a character to escape are appended whole.
    void put_escaped(const char* s) {
        for (;;) {
            const size_t run = std::strcspn(s, "&<>\"");
            out.append(s, run);
            s += run;
            switch (*s) {
                case '&':
                    out.append("&amp;", 5);
                    break;
                case '<':
                    out.append("&lt;", 4);
                    break;
                case '>':
                    out.append("&gt;", 4);
                    break;
                case '"':
                    out.append("&quot;", 6);
                    break;
                default:
                    return;  // the terminator
            }
            ++s;
        }
    }
    void end_open_tag() {
        if (open_tag) {
            out.push_back('>');
            ++col;
            open_tag = false;
        }
    }
    bool open(const char* name) {
        end_open_tag();
        out.push_back('<');
        size_t n = std::strlen(name);
        out.append(name, n);
        col += static_cast<int>(n) + 1;
        open_tag = true;
        return true;
    }
    // Closes the innermost element; `name` must be the one opened.
    void close_named(const char* name) {
        if (open_tag) {
            out.append(" />", 3);
            open_tag = false;
            return;
        }
        out.append("</", 2);
        out.append(name, std::strlen(name));
        out.push_back('>');
    }
    bool attr(const char* name, const char* value) {
        int width = static_cast<int>(std::strlen(name) + std::strlen(value)) + 3;
        if (col + width > 72) {
            out.push_back('\n');
            col = 0;
        } else {
            out.push_back(' ');
            ++col;
        }
        out.append(name, std::strlen(name));
        out.append("=\"", 2);
        put_escaped(value);
        out.push_back('"');
        col += width;
        return true;
    }
    bool leaf(const char* name, const char* text) {
        end_open_tag();
        size_t n = std::strlen(name);
        out.push_back('<');
        out.append(name, n);
        out.push_back('>');
        put_escaped(text);
        out.append("</", 2);
        out.append(name, n);
        out.push_back('>');
        return true;
    }
};

// Closing differs by sink: the tree needs no name, the text does.
inline void close_element(TreeSink& s, const char*) { s.close(); }
inline void close_element(TextSink& s, const char* name) { s.close_named(name); }

template <class Sink>
bool leaf_number(Sink& s, const char* name, int32_t value) {
    char buf[16];
    return s.leaf(name, format_i32(value, buf));
}

// What a build knows besides the record: whether unterminated texts go whole
// (a device family's answer: the device's own texts), and the given map of
// the record, parallel to it (null: all).
struct BuildCtx {
    bool whole_texts;
    const uint8_t* given;
    BuildCtx at(uint32_t offset) const { return {whole_texts, given ? given + offset : nullptr}; }
};

template <class Sink>
int build_fields(const pt_fields& fs, Sink& s, const uint8_t* rec, const BuildCtx& ctx);

template <class Sink>
int build_field(const pt_field& f, Sink& s, const uint8_t* rec, const BuildCtx& ctx) {
    const uint8_t* p = rec + f.offset;
    switch (f.kind) {
        case PT_I32:
            return leaf_number(s, f.name, load_i32(p)) ? 0 : -1;
        case PT_U16: {
            uint16_t v;
            std::memcpy(&v, p, 2);
            return leaf_number(s, f.name, v) ? 0 : -1;
        }
        case PT_U8:
            return leaf_number(s, f.name, *p) ? 0 : -1;
        case PT_TEXT: {
            if (f.size == 0) return s.leaf(f.name, "") ? 0 : -1;
            char small[256];
            char* tmp = f.size < sizeof small ? small : static_cast<char*>(std::malloc(f.size + 1));
            if (tmp == nullptr) return -1;
            const bool whole =
                ctx.whole_texts || (ctx.given && ctx.given[f.offset] == PT_GIVEN_WHOLE);
            int rc = s.leaf(f.name, bounded_text(p, f.size, tmp, whole)) ? 0 : -1;
            if (tmp != small) std::free(tmp);
            return rc;
        }
        case PT_B64: {
            char* text = static_cast<char*>(std::malloc(base::base64_encoded_size(f.size) + 1));
            if (text == nullptr) return -1;
            base::base64_encode(p, f.size, text);
            int rc = s.leaf(f.name, text) ? 0 : -1;
            std::free(text);
            return rc;
        }
        case PT_GROUP: {
            if (!s.open(f.name)) return -1;
            int rc = build_fields(*f.sub, s, p, ctx.at(f.offset));
            close_element(s, f.name);
            return rc;
        }
        case PT_LIST: {
            if (!s.open(f.name)) return -1;
            uint32_t n = f.capacity;
            if (f.count_kind != PT_NO_COUNT)
                n = pt_list_count(load_count(rec + f.count_offset, f.count_kind), f.capacity);
            // Items that did not come at the end are left out; one in the middle
            // goes as an empty item, so the later ones keep their places.
            while (ctx.given && n > 0 &&
                   !range_has_given(ctx.given + f.offset + size_t{n - 1} * f.size, f.size))
                --n;
            for (uint32_t i = 0; i < n; ++i) {
                if (!s.open(f.item)) return -1;
                const uint32_t at = f.offset + i * f.size;
                if (build_fields(*f.sub, s, rec + at, ctx.at(at)) != 0) return -1;
                close_element(s, f.item);
            }
            close_element(s, f.name);
            return 0;
        }
        case PT_HOOK:
            return -1;  // see build_hook
    }
    return -1;
}

inline int build_hook(const pt_field& f, TreeSink& s, const uint8_t* rec) {
    return f.hook->build(s.stack[s.depth], &f, rec);
}
// A hook builds Mini-XML nodes; for the text path they are saved in place.
inline int build_hook(const pt_field& f, TextSink& s, const uint8_t* rec) {
    mxml_node_t* holder = mxmlNewElement(nullptr, "pt holder");
    if (holder == nullptr) return -1;
    int rc = f.hook->build(holder, &f, rec);
    for (mxml_node_t* c = mxmlGetFirstChild(holder); rc == 0 && c != nullptr;
         c = mxmlGetNextSibling(c)) {
        char probe[1];
        int n = mxmlSaveString(c, probe, sizeof probe, MXML_NO_CALLBACK);
        if (n < 0) {
            rc = -1;
            break;
        }
        s.end_open_tag();
        size_t at = s.out.size();
        s.out.resize(at + static_cast<size_t>(n) + 1);
        mxmlSaveString(c, s.out.data() + at, n + 1, MXML_NO_CALLBACK);
        s.out.resize(at + static_cast<size_t>(n));
        // A lone element saved on its own ends with a line break; inside a
        // document it does not.
        if (n > 0 && s.out.back() == '\n') s.out.pop_back();
    }
    mxmlDelete(holder);
    return rc;
}

// Whether a field goes out under its given map: a leaf whole, a group or a
// list when anything of it is given.
bool goes_out(const pt_field& f, const uint8_t* given) {
    if (given == nullptr) return true;
    if (f.kind == PT_GROUP || f.kind == PT_LIST) return any_given(f, given);
    return f.kind == PT_HOOK || all_given(f, given);
}

template <class Sink>
int build_fields(const pt_fields& fs, Sink& s, const uint8_t* rec, const BuildCtx& ctx) {
    for (uint32_t i = 0; i < fs.n; ++i) {
        const pt_field& f = fs.v[i];
        if (f.when_offset >= 0 && load_i32(rec + f.when_offset) != f.when_value) continue;
        if (!goes_out(f, ctx.given)) continue;
        int rc = f.kind == PT_HOOK ? build_hook(f, s, rec) : build_field(f, s, rec, ctx);
        if (rc != 0) return -1;
    }
    return 0;
}

template <class Sink>
int build_message(const pt_body* body, Sink& s, const pt_header* rec, const uint8_t* bytes,
                  const uint8_t* given) {
    if (!s.open("Message")) return PT_E_FAIL;
    char tmp[32];
    const auto* h = reinterpret_cast<const uint8_t*>(rec);
    if (!s.attr("Name", bounded_text(h + offsetof(pt_header, name), 32, tmp))) return PT_E_FAIL;
    if (!s.attr("Type", rec->is_rsp != 0 ? "RES" : "REQ")) return PT_E_FAIL;
    if (rec->is_rsp != 0) {
        char buf[16];
        if (!s.attr("Err", format_i32(rec->err, buf))) return PT_E_FAIL;
    }
    if (rec->session[0] != '\0' &&
        !s.leaf("Session", bounded_text(h + offsetof(pt_header, session), 32, tmp)))
        return PT_E_FAIL;
    if (rec->dev[0] != '\0' && !s.leaf("Dev", bounded_text(h + offsetof(pt_header, dev), 32, tmp)))
        return PT_E_FAIL;
    if (rec->channel >= 0 && !leaf_number(s, "Channel", rec->channel)) return PT_E_FAIL;

    int rc = 0;
    const bool empty = rec->no_body != 0 || rec->err != 0;
    if (body->header_only && !empty && body->family == PT_DEVICE) {
        // no Content at all
    } else if (empty || body->header_only) {
        if (!s.leaf("Content", "")) rc = PT_E_FAIL;
    } else {
        if (!s.open("Content")) return PT_E_FAIL;
        const BuildCtx ctx{body->family == PT_DEVICE && rec->is_rsp != 0, given};
        rc = build_fields(body->fields, s, bytes, ctx) == 0 ? 0 : PT_E_FAIL;
        close_element(s, "Content");
    }
    close_element(s, "Message");
    return rc;
}

// ---- parse ------------------------------------------------------------------

// The parsers read a document through a view: Mini-XML nodes (MxmlView) or
// the quick loader's arrays (LightView).
struct MxmlView {
    using Node = mxml_node_t*;
    static constexpr bool kHooks = true;
    static Node none() { return nullptr; }
    Node first(Node n) const { return first_element(n); }
    Node next(Node n) const { return next_element(n); }
    const char* name(Node n) const { return mxmlGetElement(n); }
    const char* text(Node n) const { return pt_xml_leaf_text(n); }
};

struct LightView {
    using Node = int32_t;
    static constexpr bool kHooks = false;  // hooks read Mini-XML nodes
    const pt_light_doc& doc;
    bool* hooked;  // set when a hook field was met: the caller parses the tree instead
    static Node none() { return -1; }
    Node first(Node n) const { return doc.nodes[static_cast<size_t>(n)].first; }
    Node next(Node n) const { return doc.nodes[static_cast<size_t>(n)].next; }
    const char* name(Node n) const { return doc.nodes[static_cast<size_t>(n)].name; }
    const char* text(Node n) const { return doc.nodes[static_cast<size_t>(n)].text; }
};

// A parse's given map, parallel to the record being filled (null: not kept).
using GivenOut = uint8_t*;

template <class View>
void parse_fields(const View& v, const pt_fields& fs, typename View::Node container, uint8_t* rec,
                  pt_family family, GivenOut given);

void store_number(const pt_field& f, uint8_t* p, pt_family family, const char* text) {
    uint32_t v = pt_decimal(family, text);
    switch (f.kind) {
        case PT_U16: {
            auto w = static_cast<uint16_t>(v);
            std::memcpy(p, &w, 2);
            break;
        }
        case PT_U8:
            *p = static_cast<uint8_t>(v);
            break;
        default:
            std::memcpy(p, &v, 4);
            break;
    }
}

// What one element gave its field.
struct Met {
    bool value;      // the field holds the element's value
    uint32_t items;  // lists: the slots the element's items took
};

// A text into its field: whole when a device's text is exactly as wide as the
// field, else at most size - 1 bytes. Gives what the map says of it.
uint8_t store_text(char* field, uint32_t size, const char* text, pt_family family) {
    const size_t len = std::strlen(text);
    if (family == PT_DEVICE && len == size) {
        std::memcpy(field, text, len);
        return PT_GIVEN_WHOLE;
    }
    pt_copy_text(field, size, text);
    return len > size - 1 ? PT_GIVEN_CUT : PT_GIVEN;
}

template <class View>
Met parse_field(const View& v, const pt_field& f, typename View::Node el, uint8_t* rec,
                pt_family family, GivenOut given) {
    uint8_t* p = rec + f.offset;
    switch (f.kind) {
        case PT_I32:
        case PT_U16:
        case PT_U8: {
            const char* text = v.text(el);
            if (text == nullptr) return {false, 0};  // an empty element holds no number
            store_number(f, p, family, text);
            if (given) mark(given, f.offset, number_width(f.kind), PT_GIVEN);
            return {true, 0};
        }
        case PT_TEXT: {
            const char* text = v.text(el);
            if (f.size == 0) return {true, 0};
            const uint8_t state =
                store_text(reinterpret_cast<char*>(p), f.size, text != nullptr ? text : "", family);
            if (given) mark(given, f.offset, f.size, state);
            return {true, 0};
        }
        case PT_B64: {
            const char* text = v.text(el);
            if (text == nullptr) return {false, 0};
            // Left as it was when the text is not Base64 or its bytes do not fit.
            if (base::base64_decode(text, p, f.size) < 0) return {false, 0};
            if (given) mark(given, f.offset, f.size, PT_GIVEN);
            return {true, 0};
        }
        case PT_GROUP:
            parse_fields(v, *f.sub, el, p, family, given ? given + f.offset : nullptr);
            return {true, 0};
        case PT_LIST: {
            uint32_t index = 0;
            for (auto c = v.first(el); c != View::none(); c = v.next(c), ++index) {
                uint32_t bound = f.capacity;
                if (f.count_kind != PT_NO_COUNT)
                    bound =
                        pt_list_count(load_count(rec + f.count_offset, f.count_kind), f.capacity);
                if (index >= bound) break;
                const size_t at = size_t{index} * f.size;
                if (std::strcmp(v.name(c), f.item) == 0)
                    parse_fields(v, *f.sub, c, p + at, family,
                                 given ? given + f.offset + at : nullptr);
                else if (given)  // a slot taken by an element of another name: nothing read
                    mark(given + f.offset, uint32_t(at), f.size, PT_NOT_GIVEN);
            }
            return {true, index};
        }
        case PT_HOOK:
            if constexpr (View::kHooks)
                f.hook->parse(el, &f, rec, family);
            else
                *v.hooked = true;
            return {true, 0};
    }
    return {false, 0};
}

// After a level is read: every field whose element did not come (or came
// without a value), and the slots of a list its items did not reach, are
// marked not given. The count of a list may come after it: bounds are taken
// from the record as read.
void mark_level(const pt_fields& fs, const uint8_t* rec, const Met* met, uint8_t* given) {
    for (uint32_t i = 0; i < fs.n; ++i) {
        const pt_field& f = fs.v[i];
        if (f.when_offset >= 0 && load_i32(rec + f.when_offset) != f.when_value) continue;
        if (f.kind == PT_HOOK) continue;
        if (!met[i].value) {
            mark_absent(f, given);
            continue;
        }
        if (f.kind != PT_LIST) continue;
        uint32_t bound = f.capacity;
        if (f.count_kind != PT_NO_COUNT)
            bound = pt_list_count(load_count(rec + f.count_offset, f.count_kind), f.capacity);
        for (uint32_t slot = met[i].items; slot < bound; ++slot)
            mark(given + f.offset, slot * f.size, f.size, PT_NOT_GIVEN);
    }
}

template <class View>
void parse_fields(const View& v, const pt_fields& fs, typename View::Node container, uint8_t* rec,
                  pt_family family, GivenOut given) {
    if (fs.n == 0) return;
    // What each row met, when a map is kept (one array per level; tables are short).
    Met small[64];
    std::vector<Met> large;
    Met* met = nullptr;
    if (given) {
        if (fs.n > std::size(small)) large.resize(fs.n);
        met = fs.n > std::size(small) ? large.data() : small;
        std::fill(met, met + fs.n, Met{false, 0});
    }
    // Documents usually follow table order, so the search starts after the
    // last match and a whole level costs one comparison per element.
    uint32_t hint = 0;
    for (auto c = v.first(container); c != View::none(); c = v.next(c)) {
        const char* name = v.name(c);
        for (uint32_t k = 0; k < fs.n; ++k) {
            uint32_t i = hint + k < fs.n ? hint + k : hint + k - fs.n;
            if (std::strcmp(fs.v[i].name, name) == 0) {
                const Met m = parse_field(v, fs.v[i], c, rec, family, given);
                // A repeated element takes over only with a value of its own.
                if (met && m.value) met[i] = m;
                hint = i + 1 < fs.n ? i + 1 : 0;
                break;
            }
        }
    }
    if (given) mark_level(fs, rec, met, given);
}

// ---- envelope ---------------------------------------------------------------

// The Err attribute decides success, so it is read strictly: an optional
// minus and 1 to 10 digits within int32, nothing else. Neither family's
// lenient number rules apply: "abc" or an overflow must not read as 0.
bool parse_err_strict(const char* s, int32_t* out) {
    bool neg = *s == '-';
    if (neg) ++s;
    if (*s == '\0') return false;
    int64_t v = 0;
    for (int n = 0; *s != '\0'; ++s, ++n) {
        if (*s < '0' || *s > '9' || n >= 10) return false;
        v = v * 10 + (*s - '0');
    }
    if (neg) v = -v;
    if (v < INT32_MIN || v > INT32_MAX) return false;
    *out = static_cast<int32_t>(v);
    return true;
}

}  // namespace

bool pt_given_all(const uint8_t* given, size_t size) {
    return std::all_of(given, given + size, [](uint8_t g) { return g == PT_GIVEN; });
}

uint32_t pt_decimal(pt_family family, const char* text) {
    return family == PT_DEVICE ? decimal_wrap(text) : static_cast<uint32_t>(decimal_clamp(text));
}

const char* pt_xml_leaf_text(mxml_node_t* element) {
    mxml_node_t* c = mxmlGetFirstChild(element);
    if (c == nullptr) return nullptr;
    switch (mxmlGetType(c)) {
        case MXML_OPAQUE:
            return mxmlGetOpaque(c);
        case MXML_TEXT:
            return mxmlGetText(c, nullptr);
        default:
            return nullptr;
    }
}

mxml_node_t* pt_xml_new_element(mxml_node_t* parent, const char* name) {
    mxml_node_t* e = mxmlNewElement(parent, name);
    // Mini-XML keeps the node when copying its name fails; saving it would crash.
    return e != nullptr && mxmlGetElement(e) != nullptr ? e : nullptr;
}

mxml_node_t* pt_xml_add_leaf(mxml_node_t* parent, const char* name, const char* text) {
    mxml_node_t* e = pt_xml_new_element(parent, name);
    if (e == nullptr) return nullptr;
    mxml_node_t* t = mxmlNewText(e, 0, text);
    return t != nullptr && mxmlGetText(t, nullptr) != nullptr ? e : nullptr;
}

mxml_node_t* pt_xml_add_number(mxml_node_t* parent, const char* name, int32_t value) {
    char buf[16];
    return pt_xml_add_leaf(parent, name, format_i32(value, buf));
}

int pt_body_build(const pt_body* body, mxml_node_t* parent, const pt_header* rec) {
    return pt_body_build_split(body, parent, rec,
                               reinterpret_cast<const uint8_t*>(rec) + sizeof(pt_header));
}

int pt_body_build_split(const pt_body* body, mxml_node_t* parent, const pt_header* rec,
                        const uint8_t* bytes, const uint8_t* given) {
    TreeSink sink(parent);
    return build_message(body, sink, rec, bytes, given);
}

int pt_body_build_text(const pt_body* body, pt_text_buffer& out, const pt_header* rec,
                       const uint8_t* bytes, const uint8_t* given) {
    out.clear();
    out.append("<", 1);
    out.append(pt_xml_declaration, std::strlen(pt_xml_declaration));
    out.append(">", 1);
    TextSink sink(out, static_cast<int>(out.size()));
    int rc = build_message(body, sink, rec, bytes, given);
    out.push_back('\n');
    return rc;
}

int pt_body_parse(const pt_body* body, pt_header* rec, mxml_node_t* top) {
    return pt_body_parse_split(body, rec, reinterpret_cast<uint8_t*>(rec) + sizeof(pt_header), top);
}

namespace {

// The header fields and the body below the "Message" element `m` whose
// attributes are given.
template <class View>
int parse_message(const View& v, const pt_body* body, pt_header* rec, uint8_t* bytes,
                  typename View::Node m, const char* name, const char* type, const char* err,
                  uint8_t* given) {
    if (name != nullptr) pt_copy_text(rec->name, 32, name);
    if (err != nullptr && !parse_err_strict(err, &rec->err)) {
        rec->err = 0;
        return PT_E_BAD_ERR;
    }
    bool content = false;
    for (auto c = v.first(m); c != View::none(); c = v.next(c)) {
        const char* element = v.name(c);
        if (std::strcmp(element, "Content") == 0) {
            parse_fields(v, body->fields, c, bytes, body->family, given);
            content = true;
            continue;
        }
        char* field = nullptr;
        if (std::strcmp(element, "Session") == 0)
            field = rec->session;
        else if (std::strcmp(element, "Dev") == 0)
            field = rec->dev;
        else if (std::strcmp(element, "Channel") != 0)
            continue;
        const char* text = v.text(c);
        if (text == nullptr) continue;
        if (field != nullptr)
            pt_copy_text(field, 32, text);
        else
            rec->channel = static_cast<int32_t>(pt_decimal(body->family, text));
    }
    rec->is_rsp = type != nullptr && std::strcmp(type, "RES") == 0 ? 1 : 0;
    if (!content && given != nullptr && body->fields.n > 0) {
        // No Content at all: the text held none of the body.
        std::vector<Met> none(body->fields.n, Met{false, 0});
        mark_level(body->fields, bytes, none.data(), given);
    }
    return 0;
}

void clear_record(const pt_body* body, pt_header* rec, uint8_t* bytes, uint8_t* given) {
    std::memset(rec, 0, sizeof(pt_header));
    std::memset(bytes, 0, body->size);
    if (given != nullptr) std::memset(given, PT_GIVEN, body->size);
    rec->channel = -1;
}

}  // namespace

int pt_body_parse_split(const pt_body* body, pt_header* rec, uint8_t* bytes, mxml_node_t* top,
                        uint8_t* given) {
    clear_record(body, rec, bytes, given);
    mxml_node_t* m = top != nullptr ? first_element(top) : nullptr;
    if (m == nullptr || std::strcmp(mxmlGetElement(m), "Message") != 0) return PT_E_NOT_MSG;
    return parse_message(MxmlView{}, body, rec, bytes, m, mxmlElementGetAttr(m, "Name"),
                         mxmlElementGetAttr(m, "Type"), mxmlElementGetAttr(m, "Err"), given);
}

int pt_body_parse_light(const pt_body* body, pt_header* rec, uint8_t* bytes,
                        const pt_light_doc& doc, uint8_t* given) {
    clear_record(body, rec, bytes, given);
    if (doc.nodes.empty()) return PT_E_NOT_MSG;
    bool hooked = false;
    int rc = parse_message(LightView{doc, &hooked}, body, rec, bytes, 0, doc.name, doc.type,
                           doc.err, given);
    return rc == 0 && hooked ? PT_E_NEEDS_TREE : rc;
}

// ---- header-only codecs -------------------------------------------------------

namespace {
// The spare area behind the header; its first byte is the platform family's
// one-byte body.
struct header_spare {
    uint8_t null_body[1];
    uint8_t unused[3];
};
constexpr pt_field kPlatformHeaderFields[] = {PT_B64(header_spare, null_body, "null")};
}  // namespace

// The tables give the header-only codecs no body bytes.
static_assert(pt_table_size_agrees("device_header", 0) &&
                  pt_table_size_agrees("platform_header", 0),
              "the handler tables give a header-only codec a body");
const pt_body pt_body_device_header = {"device_header", PT_DEVICE, 1, 4, {nullptr, 0}, 0};
const pt_body pt_body_platform_header = {"platform_header",
                                         PT_PLATFORM,
                                         1,
                                         sizeof(header_spare),
                                         pt_make_fields(kPlatformHeaderFields),
                                         0};

int pt_build_device_header(mxml_node_t* parent, const pt_header* rec) {
    return pt_body_build(&pt_body_device_header, parent, rec);
}
int pt_parse_device_header(pt_header* rec, mxml_node_t* top) {
    return pt_body_parse(&pt_body_device_header, rec, top);
}
int pt_build_platform_header(mxml_node_t* parent, const pt_header* rec) {
    return pt_body_build(&pt_body_platform_header, parent, rec);
}
int pt_parse_platform_header(pt_header* rec, mxml_node_t* top) {
    return pt_body_parse(&pt_body_platform_header, rec, top);
}
