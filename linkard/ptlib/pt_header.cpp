#include "pt_header.h"

#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

#include "base/secret_wipe.h"
#include "pt_msg.h"

const char pt_xml_declaration[] = "?xml version=\"1.0\" encoding=\"UTF-8\"?";

namespace {
// Each thread keeps the buffer of its largest text so far: a text is saved
// once, not measured first and saved again.
thread_local std::vector<char> t_scratch(4096);
// Mini-XML checks each new attribute against all earlier ones of its element,
// so an element with thousands of them costs quadratic time. Counted before
// loading: a tag with more than PT_XML_MAX_ATTRS is refused.
bool attributes_within(const char* s, int max) {
    enum { TEXT, TAG, QUOTED } state = TEXT;
    char quote = 0;
    int count = 0;
    for (; *s != '\0'; ++s) {
        switch (state) {
            case TEXT:
                if (*s != '<') break;
                if (std::strncmp(s, "<!--", 4) == 0 || std::strncmp(s, "<![CDATA[", 9) == 0) {
                    const char* end = std::strstr(s, s[2] == '-' ? "-->" : "]]>");
                    if (end == nullptr) return true;  // the loader refuses it
                    s = end + 2;
                    break;
                }
                state = TAG;
                count = 0;
                break;
            case TAG:
                if (*s == '"' || *s == '\'') {
                    state = QUOTED;
                    quote = *s;
                } else if (*s == '=') {
                    if (++count > max) return false;
                } else if (*s == '>') {
                    state = TEXT;
                }
                break;
            case QUOTED:
                if (*s == quote) state = TAG;
                break;
        }
    }
    return true;
}

}  // namespace

const char* pt_xml_save_scratch(mxml_node_t* tree, int32_t* length) {
    *length = -1;
    std::vector<char>& buf = t_scratch;
    int n = mxmlSaveString(tree, buf.data(), static_cast<int>(buf.size()), MXML_NO_CALLBACK);
    if (n < 0) return nullptr;
    if (static_cast<size_t>(n) >= buf.size()) {
        try {
            buf.resize(static_cast<size_t>(n) + 1);
        } catch (const std::bad_alloc&) {
            return nullptr;
        }
        if (mxmlSaveString(tree, buf.data(), n + 1, MXML_NO_CALLBACK) != n) return nullptr;
    }
    *length = n;
    return buf.data();
}

char* pt_xml_to_string(mxml_node_t* tree, int32_t* length) {
    int32_t n = -1;
    const char* saved = pt_xml_save_scratch(tree, &n);
    *length = -1;
    if (saved == nullptr) return nullptr;
    char* text = static_cast<char*>(std::malloc(static_cast<size_t>(n) + 1));
    if (text == nullptr) return nullptr;
    std::memcpy(text, saved, static_cast<size_t>(n) + 1);
    *length = n;
    return text;
}

mxml_node_t* pt_xml_load(const char* text) {
    if (!attributes_within(text, PT_XML_MAX_ATTRS)) return nullptr;
    // Mini-XML 3.3 takes bytes FE FF or FF FE anywhere as a UTF-16 byte order mark
    // and from there reads two or four bytes a character, past the terminator of
    // a text that ends in such a stretch. A text with bytes outside ASCII is
    // loaded from a copy with zero bytes enough behind it to stop every read.
    thread_local std::vector<char> padded;
    const size_t length = std::strlen(text);
    bool ascii = true;
    for (size_t i = 0; i < length && ascii; ++i) ascii = static_cast<unsigned char>(text[i]) < 0x80;
    if (!ascii) {
        try {
            padded.assign(length + 8, '\0');
        } catch (const std::bad_alloc&) {
            return nullptr;
        }
        std::memcpy(padded.data(), text, length);
        text = padded.data();
    }
    // Loaded without a parent, Mini-XML leaks the nodes of a text it rejects
    // half-way; under a holder of our own they go with the holder. The blank
    // in its name keeps any close tag from matching it.
    mxml_node_t* holder = mxmlNewElement(nullptr, "pt holder");
    mxml_node_t* loaded =
        holder != nullptr ? mxmlLoadString(holder, text, MXML_OPAQUE_CALLBACK) : nullptr;
    if (text == padded.data()) base::wipe(padded.data(), length);  // it may hold a password
    if (loaded == nullptr) {
        if (holder != nullptr) mxmlDelete(holder);
        return nullptr;
    }
    // Rebuild the parentless shape: the first node is the top; after a
    // declaration everything else hangs below it, and a first element that
    // is not a declaration must stand alone.
    mxml_node_t* top = mxmlGetFirstChild(holder);
    if (top == nullptr || mxmlGetType(top) != MXML_ELEMENT) {
        mxmlDelete(holder);
        return nullptr;
    }
    mxmlRemove(top);
    const bool declaration = mxmlGetElement(top)[0] == '?';
    while (mxml_node_t* next = mxmlGetFirstChild(holder)) {
        if (!declaration && mxmlGetType(next) == MXML_OPAQUE &&
            std::strspn(mxmlGetOpaque(next), " \t\r\n") == std::strlen(mxmlGetOpaque(next))) {
            mxmlDelete(next);  // white space after a lone root
            continue;
        }
        if (!declaration) {
            mxmlDelete(top);
            top = nullptr;
            break;
        }
        mxmlRemove(next);
        mxmlAdd(top, MXML_ADD_AFTER, MXML_ADD_TO_PARENT, next);
    }
    mxmlDelete(holder);
    return top;
}

mxml_node_t* pt_xml_find_root(mxml_node_t* top) {
    if (top == nullptr) return nullptr;
    for (mxml_node_t* c = mxmlGetFirstChild(top); c != nullptr; c = mxmlGetNextSibling(c))
        if (mxmlGetType(c) == MXML_ELEMENT)
            return std::strcmp(mxmlGetElement(c), "Message") == 0 ? c : nullptr;
    return nullptr;
}

int pt_preparse_tree(mxml_node_t* top, char name[32], int32_t* is_rsp) {
    std::memset(name, 0, 32);
    mxml_node_t* root = pt_xml_find_root(top);
    if (root == nullptr) return PT_E_NOT_MSG;
    const char* n = mxmlElementGetAttr(root, "Name");
    const char* type = mxmlElementGetAttr(root, "Type");
    if (n == nullptr || n[0] == '\0' || type == nullptr || type[0] == '\0') return PT_E_NOT_MSG;
    pt_copy_text(name, 32, n);
    *is_rsp = std::strcmp(type, "RES") == 0 ? 1 : 0;
    return 0;
}

int pt_preparse(const char* text, char name[32], int32_t* is_rsp) {
    std::memset(name, 0, 32);
    mxml_node_t* top = pt_xml_load(text);
    if (top == nullptr) return PT_E_NOT_MSG;
    int rc = pt_preparse_tree(top, name, is_rsp);
    mxmlDelete(top);
    return rc;
}
