// The body codec engine. A body codec is a table of field descriptors: one
// build routine writes the "Message" document from a pt_header and the body
// record behind it, one parse routine fills them from a loaded document. The
// two message families differ only in how a decimal text becomes a number.
//
// A body unit declares its record, its field tables and one PT_CODEC line; the
// line defines pt_build_<stem> and pt_parse_<stem> for the handler tables.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <type_traits>
#include <utility>

#include "pt_header.h"
#include "pt_table_sizes.h"

enum pt_family : uint8_t {
    PT_DEVICE,    // numbers keep the low bits of the decimal value
    PT_PLATFORM,  // numbers are clamped to the 32-bit range first
};

enum pt_kind : uint8_t {
    PT_I32,    // decimal, signed 32-bit
    PT_U16,    // decimal, written zero-extended, read into the low 16 bits
    PT_U8,     // decimal, written zero-extended, read into the low 8 bits
    PT_TEXT,   // text of at most size - 1 bytes and a terminator; see pt_given for a
               // device's text of exactly size bytes
    PT_B64,    // `size` raw bytes as Base64
    PT_GROUP,  // an element holding the fields of `sub`
    PT_LIST,   // a container of `item` elements, `capacity` records of `size` bytes
    PT_HOOK,   // written and read by `hook`
};

struct pt_field;
using pt_text_buffer = std::string;

struct pt_fields {
    const pt_field* v;
    uint32_t n;
};

// For a field the tables cannot express. `rec` is the record that holds the
// field; build returns 0 or -1 like the engine.
struct pt_field_hook {
    int (*build)(mxml_node_t* parent, const pt_field* f, const uint8_t* rec);
    void (*parse)(mxml_node_t* element, const pt_field* f, uint8_t* rec, pt_family family);
};

inline constexpr uint8_t PT_NO_COUNT = 0xFF;

struct pt_field {
    const char* name;  // element name
    pt_kind kind;
    uint8_t count_kind = PT_NO_COUNT;  // list: PT_I32/PT_U16/PT_U8 of its count field
    int16_t when_offset = -1;          // >= 0: written only when the i32 there == when_value
    int32_t when_value = 0;
    uint32_t offset = 0;             // in the record that holds the field
    uint32_t size = 0;               // text and Base64 width; list item size
    uint32_t capacity = 0;           // list slots
    uint32_t count_offset = 0;       // list count, in the record that holds the list
    const char* item = nullptr;      // list item element name
    const pt_fields* sub = nullptr;  // group and list item fields
    const pt_field_hook* hook = nullptr;
};

struct pt_body {
    const char* stem;
    pt_family family;
    uint8_t header_only;  // the family's header-only codec
    uint32_t size;        // body record size
    pt_fields fields;
    uint8_t secret;  // holds passwords: every copy of its record and text is wiped when freed
};

// What a parse tells of the bytes of its record, one byte of a map for each
// (`given`, as long as the record): the text held the field's element, lacked
// it (an older firmware, an answer cut short: the field stays zero), or held a
// text longer than its field (kept cut). Bytes the text had no reason to hold
// count as given: list slots past the count, a pt_when field whose condition
// does not hold, the field of a hook.
// A builder given such a map writes only the elements whose bytes are all
// given, and leaves out a group or list of which nothing is given: whatever
// did not come, or came cut, is not sent back over what the peer holds.
// A text of exactly its field's width (the device family) fills the field
// whole, without a terminator, marked PT_GIVEN_WHOLE: the bytes of a device's
// own field are the device's, and go back whole under that mark, and in every
// answer of the family. Anywhere else an unterminated field is written cut to
// width - 1 bytes, as the suite writes its own texts (a log-in's password cut
// to its 16 bytes goes as 15), and a longer text is read cut so.
enum pt_given : uint8_t { PT_NOT_GIVEN = 0, PT_GIVEN = 1, PT_GIVEN_CUT = 2, PT_GIVEN_WHOLE = 3 };

int pt_body_build(const pt_body* body, mxml_node_t* parent, const pt_header* rec);
int pt_body_parse(const pt_body* body, pt_header* rec, mxml_node_t* top);
// The same with the body record apart from the header (the adapters use the
// message payload itself), and the body's given map (body->size bytes; none
// tracked or used when null).
int pt_body_build_split(const pt_body* body, mxml_node_t* parent, const pt_header* rec,
                        const uint8_t* bytes, const uint8_t* given = nullptr);
int pt_body_parse_split(const pt_body* body, pt_header* rec, uint8_t* bytes, mxml_node_t* top,
                        uint8_t* given = nullptr);
// The same from a document of the quick loader (pt_light_xml.h); the records
// come out as pt_body_parse_split fills them from Mini-XML's tree of the same
// text. PT_E_NEEDS_TREE when the body has a hook field: the caller then
// parses Mini-XML's tree instead.
struct pt_light_doc;
inline constexpr int PT_E_NEEDS_TREE = -1000;
int pt_body_parse_light(const pt_body* body, pt_header* rec, uint8_t* bytes,
                        const pt_light_doc& doc, uint8_t* given = nullptr);
// Writes the whole document text (declaration, Message, final line break)
// exactly as Mini-XML would save the tree that pt_body_build_split builds.
int pt_body_build_text(const pt_body* body, pt_text_buffer& out, const pt_header* rec,
                       const uint8_t* bytes, const uint8_t* given = nullptr);
// True when every byte of the map is PT_GIVEN: the map says nothing a record
// alone does not.
bool pt_given_all(const uint8_t* given, size_t size);

// The header-only bodies of the two families (record: the 4-byte spare field).
extern const pt_body pt_body_device_header;
extern const pt_body pt_body_platform_header;

// ---- table helpers -------------------------------------------------------

template <size_t N>
constexpr pt_fields pt_make_fields(const pt_field (&v)[N]) {
    return pt_fields{v, static_cast<uint32_t>(N)};
}

template <class M>
constexpr pt_kind pt_number_kind() {
    static_assert(std::is_same_v<M, int32_t> || std::is_same_v<M, uint32_t> ||
                      std::is_same_v<M, uint16_t> || std::is_same_v<M, uint8_t>,
                  "number fields are 32-bit, or unsigned 16 or 8 bits");
    return sizeof(M) == 4 ? PT_I32 : sizeof(M) == 2 ? PT_U16 : PT_U8;
}

#define PT_MEMBER_TYPE(T, m) std::remove_cvref_t<decltype(std::declval<T&>().m)>

// A number field; its width follows the member's type.
#define PT_NUM(T, m, elem)                                                                     \
    pt_field {                                                                                 \
        .name = elem, .kind = pt_number_kind<PT_MEMBER_TYPE(T, m)>(), .offset = offsetof(T, m) \
    }

#define PT_TEXT(T, m, elem)                                         \
    pt_field {                                                      \
        .name = elem, .kind = PT_TEXT, .offset = offsetof(T, m),    \
        .size = static_cast<uint32_t>(sizeof(std::declval<T&>().m)) \
    }

#define PT_B64(T, m, elem)                                          \
    pt_field {                                                      \
        .name = elem, .kind = PT_B64, .offset = offsetof(T, m),     \
        .size = static_cast<uint32_t>(sizeof(std::declval<T&>().m)) \
    }

// A group whose fields' offsets count from `off` in the holding record.
#define PT_GROUP(elem, off, subfields)                                                            \
    pt_field {                                                                                    \
        .name = elem, .kind = PT_GROUP, .offset = static_cast<uint32_t>(off), .sub = &(subfields) \
    }

// A list without a count: every slot is written, reading stops at the capacity.
#define PT_LIST(T, m, elem, itemname, subfields)                                                  \
    pt_field {                                                                                    \
        .name = elem, .kind = PT_LIST, .offset = offsetof(T, m),                                  \
        .size = static_cast<uint32_t>(sizeof(std::declval<T&>().m[0])),                           \
        .capacity = static_cast<uint32_t>(std::extent_v<PT_MEMBER_TYPE(T, m)>), .item = itemname, \
        .sub = &(subfields)                                                                       \
    }

// A list bounded (unsigned) by the count member `cm` of the same record, both
// when written and when read; the count itself is its own field.
#define PT_COUNTED_LIST(T, m, cm, elem, itemname, subfields)                                      \
    pt_field {                                                                                    \
        .name = elem, .kind = PT_LIST, .count_kind = pt_number_kind<PT_MEMBER_TYPE(T, cm)>(),     \
        .offset = offsetof(T, m), .size = static_cast<uint32_t>(sizeof(std::declval<T&>().m[0])), \
        .capacity = static_cast<uint32_t>(std::extent_v<PT_MEMBER_TYPE(T, m)>),                   \
        .count_offset = offsetof(T, cm), .item = itemname, .sub = &(subfields)                    \
    }

#define PT_DECLARE_CODEC(stem)                                      \
    extern const pt_body pt_body_##stem;                            \
    int pt_build_##stem(mxml_node_t* parent, const pt_header* rec); \
    int pt_parse_##stem(pt_header* rec, mxml_node_t* top)

#define PT_CODEC(stem, family, Record, fieldtable) \
    PT_CODEC_WITH(stem, family, Record, fieldtable, 0)

// A codec whose record carries passwords (user tables, log-in): the engine
// wipes its records and texts before it frees them.
#define PT_SECRET_CODEC(stem, family, Record, fieldtable) \
    PT_CODEC_WITH(stem, family, Record, fieldtable, 1)

#define PT_CODEC_WITH(stem, family, Record, fieldtable, is_secret)                           \
    PT_DECLARE_CODEC(stem);                                                                  \
    const pt_body pt_body_##stem = {                                                         \
        #stem, family, 0, sizeof(Record), pt_make_fields(fieldtable), is_secret};            \
    int pt_build_##stem(mxml_node_t* parent, const pt_header* rec) {                         \
        return pt_body_build(&pt_body_##stem, parent, rec);                                  \
    }                                                                                        \
    int pt_parse_##stem(pt_header* rec, mxml_node_t* top) {                                  \
        return pt_body_parse(&pt_body_##stem, rec, top);                                     \
    }                                                                                        \
    static_assert(std::is_trivially_copyable_v<Record> && std::is_standard_layout_v<Record>, \
                  "body records are plain bytes");                                           \
    static_assert(pt_table_size_agrees(#stem, sizeof(Record)),                               \
                  "the handler tables give codec " #stem " another record size")

// `f` written only when the 32-bit number at `off` of the holding record is `value`.
constexpr pt_field pt_when(pt_field f, size_t off, int32_t value) {
    f.when_offset = static_cast<int16_t>(off);
    f.when_value = value;
    return f;
}

// Number conversions of the two families (also used by hooks).
uint32_t pt_decimal(pt_family family, const char* text);
// The text of an element's first child, or NULL when it has none.
const char* pt_xml_leaf_text(mxml_node_t* element);
// Adds element `name`; NULL when it could not be created whole.
mxml_node_t* pt_xml_new_element(mxml_node_t* parent, const char* name);
// Adds element `name` holding `text`; NULL when a node could not be created.
mxml_node_t* pt_xml_add_leaf(mxml_node_t* parent, const char* name, const char* text);
mxml_node_t* pt_xml_add_number(mxml_node_t* parent, const char* name, int32_t value);
