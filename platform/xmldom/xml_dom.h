// A small XML DOM for the settings and language files: load from a file or
// from memory, find elements by tag name in document order, read and set
// texts and attributes, append elements and text nodes, save.
#pragma once

#include <memory>
#include <string>
#include <vector>

class TiXmlDocument;
class TiXmlElement;

namespace xmldom {

class Element {
public:
    Element() = default;
    explicit Element(TiXmlElement* e) : e_(e) {}
    explicit operator bool() const { return e_ != nullptr; }

    std::string tag() const;
    // All text below the element, in document order.
    std::string text() const;
    // Replaces the element's children by one text node.
    void set_text(const std::string& text);

    bool has_attribute(const std::string& name) const;
    std::string attribute(const std::string& name) const;
    void set_attribute(const std::string& name, const std::string& value);
    // The first attribute's value; false when the element has none.
    bool first_attribute(std::string* value) const;

    Element append_element(const std::string& tag);
    void append_text(const std::string& text);

    TiXmlElement* raw() const { return e_; }

private:
    TiXmlElement* e_ = nullptr;
};

// What a load accepts. The defaults suit any file of the suite; a small file
// of the program's own passes tighter ones, so that a foreign or damaged file
// costs little before it is refused.
struct Limits {
    size_t max_bytes = size_t(64) << 20;
    size_t max_depth = 256;
    size_t max_elements = size_t(-1);
};

// Settings and layout files: a few dozen elements, a few levels deep; this
// leaves them room a thousand times over.
inline constexpr Limits kSmallFileLimits{size_t(1) << 20, 32, 20000};

class Document {
public:
    Document();
    ~Document();
    Document(const Document&) = delete;
    Document& operator=(const Document&) = delete;

    // No DTD, no externals: only the bytes given are read. False on a missing
    // file, on text that is not well-formed UTF-8, nests deeper or holds more
    // elements than the limits (all refused before the parser sees it) or on
    // a document that is not well formed; error() then says which.
    bool load_file(const std::string& path, const Limits& limits = {});
    bool load_text(const std::string& text, const Limits& limits = {});
    // Why the last load failed ("" after a good one).
    const std::string& error() const { return error_; }
    // Writes to a temporary name beside the file and renames it into place, so
    // a failed save never leaves a half-written file under the real name.
    bool save_file(const std::string& path) const;

    Element root() const;
    std::vector<Element> elements_by_tag(const std::string& tag) const;
    // The first element of that tag anywhere in the document.
    Element first_by_tag(const std::string& tag) const;

private:
    bool fail(std::string why);

    std::unique_ptr<TiXmlDocument> doc_;
    std::string error_;
};

// Text escaped for an element's content (attribute false) or for an attribute
// value between double quotes (attribute true): the one escaping rule of the suite.
std::string escape_text(const std::string& text, bool attribute);

}  // namespace xmldom
