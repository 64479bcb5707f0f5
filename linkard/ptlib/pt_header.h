// The envelope of a "Message" document: the header record that every codec
// reads and writes, text conversion, the name pre-parser and the header-only
// codecs of the device and platform families.
#pragma once

#include <mxml.h>

#include <cstdint>

struct pt_header {
    char name[32];  // full handler name, at most 31 characters
    int32_t is_rsp;
    int32_t err;
    int32_t no_body;  // 1: Content is written empty
    char session[32];
    char dev[32];
    int32_t channel;  // < 0: no Channel element; -1 after parsing when absent
};
static_assert(sizeof(pt_header) == 112);

// The record of the header-only codecs: a header and a 4-byte spare field
// whose first byte is the platform family's one-byte "null" body.
struct pt_header_only {
    pt_header hdr;
    uint8_t spare[4];
};
static_assert(sizeof(pt_header_only) == 116);

// Codec signatures: a builder adds one "Message" element under `parent` (the
// declaration node of a new document); a parser fills the header and the
// body behind it from a loaded document whose top node is `top`.
// Both return 0; a builder returns -1 when a node could not be created and a
// parser -22 when the document has no "Message" root (the record is then
// cleared with channel -1).
using pt_build_fn = int (*)(mxml_node_t* parent, const pt_header* rec);
using pt_parse_fn = int (*)(pt_header* rec, mxml_node_t* top);

extern const char pt_xml_declaration[];  // ?xml version="1.0" encoding="UTF-8"?

// Saves a tree as text (malloc'ed, the caller frees it); NULL and length -1 on failure.
char* pt_xml_to_string(mxml_node_t* tree, int32_t* length);
// Saves a tree into the calling thread's scratch buffer, valid until its next
// save; NULL and length -1 on failure.
const char* pt_xml_save_scratch(mxml_node_t* tree, int32_t* length);

// Attributes one element may carry; messages use a handful.
#define PT_XML_MAX_ATTRS 32

// Loads a message text the way every decoder does: each element's character
// data kept whole as one opaque text. NULL for a text that does not load or
// has an element with more than PT_XML_MAX_ATTRS attributes.
mxml_node_t* pt_xml_load(const char* text);

// The "Message" root of a loaded document, or NULL.
mxml_node_t* pt_xml_find_root(mxml_node_t* top);

// Name (cut to 31 characters) and direction of a message text; -22 when the
// text is not a loadable "Message" document with a non-empty Name and Type.
int pt_preparse(const char* text, char name[32], int32_t* is_rsp);
int pt_preparse_tree(mxml_node_t* top, char name[32], int32_t* is_rsp);

// Header-only codecs. The device builder writes no Content when no_body and
// err are both 0; the platform builder always writes an empty Content. The
// platform parser takes a "null" element under Content into spare[0].
int pt_build_device_header(mxml_node_t* parent, const pt_header* rec);
int pt_parse_device_header(pt_header* rec, mxml_node_t* top);
int pt_build_platform_header(mxml_node_t* parent, const pt_header* rec);
int pt_parse_platform_header(pt_header* rec, mxml_node_t* top);
