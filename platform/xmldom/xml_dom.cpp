#include "xmldom/xml_dom.h"

#include <tinyxml.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <mutex>
#include <sstream>

#include "base/pending_file.h"
#include "base/text_cut.h"

namespace xmldom {
namespace {

// TinyXML's parser recurses once per nesting level and has no limit of its own, and spends
// about fifty times a file's size on its nodes: both are checked in one pass before it runs.
// The pass reads the markup as the parser reads it, so that nothing hides elements from it:
// comments to "-->" and CDATA sections to "]]>" (their bytes count for nothing); every other
// "<!...", "<?..." and '<' that begins no name to the first '>' (quotes quote nothing there);
// the declaration "<?xml" (any case) field by field, its version, encoding and standalone
// as attributes; quoted attribute values to their quote; character references in text and
// values to the ';' the parser takes ("&#x...;" and "&#...;" run to the next ';' whose digits
// reach back to the 'x' or '#', quotes and '<' inside included). What the pass cannot read to
// its end, or what the parser would refuse where it stands, is refused here. "" when the
// text is within the limits, else why not.
class MarkupScan {
public:
    MarkupScan(const std::string& t, const Limits& limits) : t_(t), limits_(limits) {}

    std::string run() {
        for (size_t i = 0;;) {
            i = text_end(i);
            if (!why_.empty()) return why_;
            if (i >= t_.size()) return {};
            i = markup_end(i);
            if (!why_.empty()) return why_;
        }
    }

private:
    static constexpr size_t npos = std::string::npos;

    // The parser's classes of bytes: its letters take every byte from 127 up, its white
    // space is the C library's.
    static bool space(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }
    static bool letter(char c) { return uint8_t(c) >= 127 || isalpha(uint8_t(c)) || c == '_'; }
    static bool name_char(char c) {
        return uint8_t(c) >= 127 || isalnum(uint8_t(c)) || c == '_' || c == '-' || c == '.' ||
               c == ':';
    }

    bool at(size_t p, const char* s, bool any_case = false) const {
        for (size_t k = 0; s[k]; ++k) {
            if (p + k >= t_.size()) return false;
            char a = t_[p + k], b = s[k];
            if (any_case) a = char(tolower(uint8_t(a))), b = char(tolower(uint8_t(b)));
            if (a != b) return false;
        }
        return true;
    }

    size_t unended(size_t from) {
        why_ = "markup that does not end, at byte " + std::to_string(from);
        return npos;
    }
    size_t unreadable(size_t from) {
        why_ = "markup the parser cannot read, at byte " + std::to_string(from);
        return npos;
    }

    // White space and the UTF-8 byte-order marks the parser skips with it.
    size_t skip_space(size_t p) const {
        while (p < t_.size()) {
            if (at(p, "\xEF\xBB\xBF") || at(p, "\xEF\xBF\xBE") || at(p, "\xEF\xBF\xBF")) {
                p += 3;
            } else if (space(t_[p])) {
                ++p;
            } else {
                break;
            }
        }
        return p;
    }

    // Past the reference at p ('&'), as the parser reads it.
    size_t reference_end(size_t p) {
        if (p + 2 >= t_.size() || t_[p + 1] != '#') return p + 1;  // named, or a plain '&'
        const bool hex = t_[p + 2] == 'x';
        const size_t semi = t_.find(';', hex ? p + 3 : p + 2);
        if (semi == npos) return unended(p);
        for (size_t k = semi - 1; t_[k] != (hex ? 'x' : '#'); --k)
            if (!(hex ? isxdigit(uint8_t(t_[k])) : isdigit(uint8_t(t_[k])))) return unreadable(p);
        return semi + 1;
    }

    // Text from p to the next markup.
    size_t text_end(size_t p) {
        while (p < t_.size() && t_[p] != '<') p = t_[p] == '&' ? reference_end(p) : p + 1;
        return p;
    }

    // Past a quoted value whose quote is at p.
    size_t quoted_end(size_t p, size_t from) {
        const char quote = t_[p];
        for (++p; p < t_.size() && t_[p] != quote;) {
            p = t_[p] == '&' ? reference_end(p) : p + 1;
            if (p == npos) return npos;
        }
        return p < t_.size() ? p + 1 : unended(from);
    }

    // Past one of the declaration's attributes at p: name, '=', value.
    size_t attribute_end(size_t p, size_t from) {
        while (p < t_.size() && name_char(t_[p])) ++p;
        p = skip_space(p);
        if (p >= t_.size()) return unended(from);
        if (t_[p] != '=') return unreadable(from);
        p = skip_space(p + 1);
        if (p >= t_.size()) return unended(from);
        if (t_[p] == '"' || t_[p] == '\'') return quoted_end(p, from);
        for (; p < t_.size() && !space(t_[p]) && t_[p] != '/' && t_[p] != '>'; ++p)
            if (t_[p] == '"' || t_[p] == '\'') return unreadable(from);
        return p;
    }

    size_t declaration_end(size_t i) {
        for (size_t p = i + 5; p < t_.size();) {
            if (t_[p] == '>') return p + 1;
            p = skip_space(p);
            if (at(p, "version", true) || at(p, "encoding", true) || at(p, "standalone", true)) {
                p = attribute_end(p, i);
                if (p == npos) return npos;
            } else {
                while (p < t_.size() && t_[p] != '>' && !space(t_[p])) ++p;
            }
        }
        return unended(i);
    }

    size_t past(size_t i, size_t from, const char* end) {
        const size_t e = t_.find(end, from);
        return e == npos ? unended(i) : e + strlen(end);
    }

    // Past the markup at i ('<'), counting the elements it opens and closes.
    size_t markup_end(size_t i) {
        if (at(i, "<?xml", true)) return declaration_end(i);
        if (at(i, "<!--")) return past(i, i + 4, "-->");
        if (at(i, "<![CDATA[")) return past(i, i + 9, "]]>");
        const char kind = i + 1 < t_.size() ? t_[i + 1] : 0;
        if (kind == '/') {
            if (depth_ > 0) --depth_;
            return past(i, i + 2, ">");
        }
        if (!letter(kind)) return past(i, i + 1, ">");
        size_t j = i + 1;
        while (j < t_.size() && t_[j] != '>') {
            j = t_[j] == '"' || t_[j] == '\'' ? quoted_end(j, i) : j + 1;
            if (j == npos) return npos;
        }
        if (j >= t_.size()) return unended(i);
        if (++elements_ > limits_.max_elements) {
            why_ = "more than " + std::to_string(limits_.max_elements) + " elements";
            return npos;
        }
        if (t_[j - 1] != '/' && ++depth_ > limits_.max_depth) {
            why_ = "elements nested deeper than " + std::to_string(limits_.max_depth) + " levels";
            return npos;
        }
        return j + 1;
    }

    const std::string& t_;
    const Limits& limits_;
    size_t depth_ = 0, elements_ = 0;
    std::string why_;
};

std::string within_limits(const std::string& t, const Limits& limits) {
    return MarkupScan(t, limits).run();
}

void collect_text(const TiXmlNode* n, std::string& out) {
    for (const TiXmlNode* c = n->FirstChild(); c; c = c->NextSibling()) {
        if (const TiXmlText* t = c->ToText())
            out += t->Value();
        else if (c->ToElement())
            collect_text(c, out);
    }
}

void escape(const std::string& in, std::string& out, bool attribute) {
    for (char c : in) {
        switch (c) {
            case '&':
                out += "&amp;";
                break;
            case '<':
                out += "&lt;";
                break;
            case '>':
                out += "&gt;";
                break;
            case '"':
                out += attribute ? "&quot;" : "\"";
                break;
            default:
                out += c;
        }
    }
}

bool blank(const TiXmlText* t) {
    return t->ValueStr().find_first_not_of(" \t\r\n") == std::string::npos;
}

// An element whose children are elements (and layout whitespace only) is
// printed one child per line, indented by tabs; every other element keeps its
// content as it is. Repeated saves therefore give the same bytes.
bool block_element(const TiXmlElement* e) {
    bool has_child_element = false;
    for (const TiXmlNode* c = e->FirstChild(); c; c = c->NextSibling()) {
        if (const TiXmlText* t = c->ToText()) {
            if (t->CDATA() || !blank(t)) return false;
        } else {
            has_child_element = true;
        }
    }
    return has_child_element;
}

void print(const TiXmlNode* n, std::string& out, int depth) {
    if (const TiXmlElement* e = n->ToElement()) {
        out += '<';
        out += e->Value();
        for (const TiXmlAttribute* a = e->FirstAttribute(); a; a = a->Next()) {
            out += ' ';
            out += a->Name();
            out += "=\"";
            escape(a->ValueStr(), out, true);
            out += '"';
        }
        if (!e->FirstChild()) {
            out += " />";
            return;
        }
        out += '>';
        if (block_element(e)) {
            for (const TiXmlNode* c = e->FirstChild(); c; c = c->NextSibling()) {
                if (c->ToText()) continue;
                out += '\n';
                out.append(size_t(depth + 1), '\t');
                print(c, out, depth + 1);
            }
            out += '\n';
            out.append(size_t(depth), '\t');
        } else {
            for (const TiXmlNode* c = e->FirstChild(); c; c = c->NextSibling())
                print(c, out, depth);
        }
        out += "</";
        out += e->Value();
        out += '>';
    } else if (const TiXmlText* t = n->ToText()) {
        if (t->CDATA()) {
            out += "<![CDATA[";
            out += t->Value();
            out += "]]>";
        } else {
            escape(t->ValueStr(), out, false);
        }
    } else if (const TiXmlComment* c = n->ToComment()) {
        out += "<!--";
        out += c->Value();
        out += "-->";
    } else if (const TiXmlDeclaration* d = n->ToDeclaration()) {
        out += "<?xml";
        if (*d->Version()) out += std::string(" version=\"") + d->Version() + '"';
        if (*d->Encoding()) out += std::string(" encoding=\"") + d->Encoding() + '"';
        if (*d->Standalone()) out += std::string(" standalone=\"") + d->Standalone() + '"';
        out += "?>";
    } else if (const TiXmlUnknown* u = n->ToUnknown()) {
        out += '<';
        out += u->Value();
        out += '>';
    } else {
        bool first = true;
        for (const TiXmlNode* c = n->FirstChild(); c; c = c->NextSibling()) {
            if (c->ToText()) continue;
            if (!first) out += '\n';
            first = false;
            print(c, out, depth);
        }
    }
}

void walk(TiXmlNode* n, const std::string& tag, std::vector<Element>& out, bool first_only) {
    for (TiXmlNode* c = n->FirstChild(); c; c = c->NextSibling()) {
        if (first_only && !out.empty()) return;
        if (TiXmlElement* e = c->ToElement()) {
            if (tag == e->Value()) out.emplace_back(e);
            walk(e, tag, out, first_only);
        }
    }
}

}  // namespace

std::string Element::tag() const { return e_ ? e_->Value() : ""; }

std::string Element::text() const {
    std::string out;
    if (e_) collect_text(e_, out);
    return out;
}

void Element::set_text(const std::string& text) {
    if (!e_) return;
    e_->Clear();
    if (!text.empty()) e_->LinkEndChild(new TiXmlText(text));
}

bool Element::has_attribute(const std::string& name) const {
    return e_ && e_->Attribute(name.c_str()) != nullptr;
}

std::string Element::attribute(const std::string& name) const {
    const char* v = e_ ? e_->Attribute(name.c_str()) : nullptr;
    return v ? v : "";
}

void Element::set_attribute(const std::string& name, const std::string& value) {
    if (e_) e_->SetAttribute(name, value);
}

bool Element::first_attribute(std::string* value) const {
    const TiXmlAttribute* a = e_ ? e_->FirstAttribute() : nullptr;
    if (!a) return false;
    *value = a->Value();
    return true;
}

Element Element::append_element(const std::string& tag) {
    if (!e_) return Element();
    return Element(e_->LinkEndChild(new TiXmlElement(tag))->ToElement());
}

void Element::append_text(const std::string& text) {
    if (e_) e_->LinkEndChild(new TiXmlText(text));
}

Document::Document() : doc_(std::make_unique<TiXmlDocument>()) {
    // Texts keep their spaces and line breaks exactly (a process-wide switch).
    static std::once_flag once;
    std::call_once(once, [] { TiXmlBase::SetCondenseWhiteSpace(false); });
}

Document::~Document() = default;

bool Document::fail(std::string why) {
    doc_ = std::make_unique<TiXmlDocument>();
    error_ = std::move(why);
    return false;
}

bool Document::load_file(const std::string& path, const Limits& limits) {
    // Only a regular file is read: a pipe or a device under the name is never waited on.
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return fail("cannot open the file");
    struct stat st {};
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        close(fd);
        return fail("not a regular file");
    }
    if (uint64_t(st.st_size) > limits.max_bytes) {
        close(fd);
        return fail("file too large: " + std::to_string(st.st_size) + " bytes, at most " +
                    std::to_string(limits.max_bytes));
    }
    std::string bytes(size_t(st.st_size), '\0');
    size_t got = 0;
    while (got < bytes.size()) {
        const ssize_t n = read(fd, bytes.data() + got, bytes.size() - got);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        got += size_t(n);
    }
    close(fd);
    if (got != bytes.size()) return fail("cannot read the file");
    return load_text(bytes, limits);
}

bool Document::load_text(const std::string& text, const Limits& limits) {
    doc_ = std::make_unique<TiXmlDocument>();
    error_.clear();
    if (text.size() > limits.max_bytes)
        return fail("text too large: " + std::to_string(text.size()) + " bytes, at most " +
                    std::to_string(limits.max_bytes));
    // The parser skips a lead byte's whole length without looking at what
    // follows, so a lead byte near the end made it read past the buffer.
    if (!base::utf8_well_formed(text.data(), text.size()))
        return fail("not well-formed UTF-8 (or a zero byte)");
    if (std::string why = within_limits(text, limits); !why.empty()) return fail(why);
    doc_->Parse(text.c_str(), nullptr, TIXML_ENCODING_UTF8);
    if (doc_->Error())
        return fail(std::string("not well-formed XML: ") + doc_->ErrorDesc() + " (line " +
                    std::to_string(doc_->ErrorRow()) + ")");
    if (!doc_->RootElement()) return fail("no root element");
    return true;
}

bool Document::save_file(const std::string& path) const {
    std::string out;
    print(doc_.get(), out, 0);
    return base::write_file(path, out, base::OnTaken::replace);
}

Element Document::root() const { return Element(doc_->RootElement()); }

std::vector<Element> Document::elements_by_tag(const std::string& tag) const {
    std::vector<Element> out;
    walk(doc_.get(), tag, out, false);
    return out;
}

Element Document::first_by_tag(const std::string& tag) const {
    std::vector<Element> out;
    walk(doc_.get(), tag, out, true);
    return out.empty() ? Element() : out.front();
}

std::string escape_text(const std::string& text, bool attribute) {
    std::string out;
    out.reserve(text.size());
    escape(text, out, attribute);
    return out;
}

}  // namespace xmldom
