#include "xmldom/xml_dom.h"

#include <tinyxml.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <mutex>
#include <sstream>

#include "base/pending_file.h"
#include "base/text_cut.h"

namespace xmldom {
namespace {

// The parser recurses once per nesting level and has no limit of its own,
// and spends about fifty times a file's size on its nodes: both are checked
// in one pass before it runs. "" when the text is within the limits, else
// why not. Comments, CDATA sections, declarations and quoted attribute values
// are skipped so that their bytes count for nothing; input the parser will
// refuse anyway is let through.
std::string within_limits(const std::string& t, const Limits& limits) {
    size_t depth = 0, elements = 0;
    for (size_t i = t.find('<'); i != std::string::npos; i = t.find('<', i)) {
        const char* skip_to = t.compare(i, 4, "<!--") == 0        ? "-->"
                              : t.compare(i, 9, "<![CDATA[") == 0 ? "]]>"
                                                                  : nullptr;
        if (skip_to) {
            size_t end = t.find(skip_to, i + 4);
            if (end == std::string::npos) return {};
            i = end + 3;
            continue;
        }
        size_t j = i + 1;
        for (char quote = 0; j < t.size(); ++j) {
            char c = t[j];
            if (quote) {
                if (c == quote) quote = 0;
            } else if (c == '"' || c == '\'') {
                quote = c;
            } else if (c == '>') {
                break;
            }
        }
        if (j >= t.size()) return {};
        char kind = i + 1 < t.size() ? t[i + 1] : 0;
        if (kind == '/') {
            if (depth > 0) --depth;
        } else if (kind != '?' && kind != '!') {
            if (++elements > limits.max_elements)
                return "more than " + std::to_string(limits.max_elements) + " elements";
            if (t[j - 1] != '/' && ++depth > limits.max_depth)
                return "elements nested deeper than " + std::to_string(limits.max_depth) +
                       " levels";
        }
        i = j + 1;
    }
    return {};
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
    std::ifstream f(path, std::ios::binary | std::ios::ate);
    if (!f) return fail("cannot open the file");
    std::streamoff size = f.tellg();
    if (size < 0) return fail("cannot read the file");
    if (uint64_t(size) > limits.max_bytes)
        return fail("file too large: " + std::to_string(size) + " bytes, at most " +
                    std::to_string(limits.max_bytes));
    f.seekg(0);
    std::string bytes(size_t(size), '\0');
    if (!f.read(bytes.data(), size)) return fail("cannot read the file");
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
