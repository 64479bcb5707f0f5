// Handler registry of the message protocol: every message that can be sent or
// received has an entry found by its full name (received texts) and by
// (id, kind) (outgoing messages). pt_decode and pt_encode dispatch through it.
#pragma once

#include <cstdint>

#include "pt_codec.h"
#include "pt_msg.h"

struct pt_handler;
using pt_pack_fn = int (*)(const pt_handler* h, const xml_msg* msg, mxml_node_t* tree);
using pt_unpack_fn = int (*)(const pt_handler* h, xml_msg* msg, mxml_node_t* tree);

struct pt_handler {
    char name[32];  // kind prefix + message name, at most 31 characters
    int32_t id;
    int32_t gset;
    pt_pack_fn pack;
    pt_unpack_fn unpack;
    pt_handler* next_by_id;
    pt_handler* next_by_name;
    // The body codecs of the two directions, read by the table-driven adapters.
    const pt_body* req;
    const pt_body* rsp;
};

inline constexpr int PT_MAX_HANDLERS = 512;

// Registers every handler of the handler tables, once per process.
void pt_register_handlers();

// Takes the next free entry. A full table, a kind other than 0..2, a repeated
// (id, kind) or a repeated full name stops the process with a diagnostic.
pt_handler* pt_handler_register(int32_t gset, const char* message_name, int32_t id, pt_pack_fn pack,
                                pt_unpack_fn unpack);
const pt_handler* pt_handler_find_by_id(int32_t id, int32_t gset);
const pt_handler* pt_handler_find_by_name(const char* name);
uint32_t pt_name_hash(const char* name);
int pt_handler_count();

// The adapters of every table row: they move the header fields and the body
// record of the direction at hand between an xml_msg and the direction's codec.
int pt_pack_table(const pt_handler* h, const xml_msg* msg, mxml_node_t* tree);
int pt_unpack_table(const pt_handler* h, xml_msg* msg, mxml_node_t* tree);

// Outcomes: a message with *err 0; NULL with *err -22 (not a message
// document), 0 (no handler for the name) or the unpack result. err may be NULL.
xml_msg* pt_decode(const char* text, int32_t* err);
// The same without its diagnostic lines: for callers that log failures
// themselves (under a rate limit per peer).
xml_msg* pt_decode_quiet(const char* text, int32_t* err);
// pt_decode always through Mini-XML's tree, never the quick loader: the
// reference the tests and the fuzzer hold the quick path to.
xml_msg* pt_decode_tree(const char* text, int32_t* err);
// The calling thread's document of the quick loader, as its last decode left
// it (for the tests of the secret bodies' wipe).
struct pt_light_doc;
const pt_light_doc& pt_decode_light_doc();
// Length of the text copied into buffer (no terminator; size must exceed it),
// or -2 no handler, -12 buffer too small, -1 saving failed, or the pack result.
int32_t pt_encode(const xml_msg* msg, char* buffer, int32_t size);
char* pt_encode_alloc(const xml_msg* msg, int32_t* length);
void pt_encode_free(char* text);
