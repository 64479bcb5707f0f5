// Helpers shared by the message core tests.
#pragma once

#include <mxml.h>

#include <memory>
#include <string>

#include "pt_header.h"

struct TreeDeleter {
    void operator()(mxml_node_t* n) const { mxmlDelete(n); }
};
using Tree = std::unique_ptr<mxml_node_t, TreeDeleter>;

inline Tree load_text(const std::string& text) { return Tree(pt_xml_load(text.c_str())); }

// Runs a builder the way the encoder does and returns the saved text.
template <class Build>
std::string build_text(Build build, const pt_header* rec, int* rc = nullptr) {
    Tree top(mxmlNewElement(nullptr, pt_xml_declaration));
    int r = build(top.get(), rec);
    if (rc != nullptr) *rc = r;
    int32_t len = 0;
    char* s = pt_xml_to_string(top.get(), &len);
    std::string out(s != nullptr ? s : "");
    free(s);
    return out;
}

// How often `what` occurs in `text`.
inline size_t count_of(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

inline const char* kDecl = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>";

// A message document around `content` (the inner text of Content).
inline std::string message_doc(const std::string& attrs, const std::string& content) {
    return std::string(kDecl) + "<Message " + attrs + "><Content>" + content +
           "</Content></Message>\n";
}
