// A quick loader for the plain message texts that peers send: the declaration
// `<?xml version="1.0" encoding="UTF-8"?>`, one "Message" element with
// double-quoted attributes, and below it elements without attributes holding
// printable text (ASCII and well-formed UTF-8) with the five named entities.
// It keeps what the body parsers read of a Mini-XML tree (element names, each
// element's leading text, the element children) in reused per-thread arrays,
// without a node allocation per element.
//
// It accepts only texts that Mini-XML loads to the same tree shape. Anything
// outside that form (comments, CDATA, other entities, control characters,
// UTF-8 that is not well-formed or U+FEFF, attributes below the root, single
// quotes, a mismatched or spaced close tag, more than 32 attributes, deep
// nesting) makes it refuse, and the caller loads the text with Mini-XML as
// before: refusing is never an error.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

struct pt_light_node {
    const char* name;    // element name
    const char* text;    // the leading text (the first child when it is text), or NULL
    int32_t first = -1;  // first child element, -1 none
    int32_t next = -1;   // next sibling element, -1 none
};

struct pt_light_doc {
    std::vector<pt_light_node> nodes;  // nodes[0] is the "Message" element when loaded
    std::vector<char> store;           // names and decoded texts, each zero-terminated
    size_t used = 0;                   // bytes of `store` written by the last load
    // The root's attributes (NULL when absent).
    const char* name = nullptr;
    const char* type = nullptr;
    const char* err = nullptr;
};

// True when `text` is in the plain form and was loaded into `doc`.
bool pt_light_load(pt_light_doc& doc, const char* text);
