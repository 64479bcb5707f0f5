/*
 * Builds and reads the XML family's messages and their frames. Going out, element() pieces are
 * wrapped by message() in the XML declaration and a typed root, and kwz_frame() puts the 16-byte
 * header in front. Coming in, kwz_parse_header() yields the text length, kwz_parse() turns the
 * text into a KwzMessage, and its accessors read single fields. Binary records travel as Base64 in
 * a data element, which b64_decode() turns back into bytes within a size limit.
 */
#include "vx_wire_kwz.h"

#include <cstdlib>
#include <cstring>

#include "base/base64.h"
#include "base/byte_reader.h"
#include "xmldom/xml_dom.h"

namespace brisel {

namespace {
const char kXmlHead[] = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>";
}

void kwz_put_header(uint8_t out[kKwzHeaderSize], uint32_t seq, uint32_t len) {
    memcpy(out, "vyr-", 4);
    base::put_be32(out + 4, seq);
    base::put_be32(out + 8, len);
    base::put_be16(out + 12, 1);
    out[14] = out[15] = 0;
}

bool kwz_parse_header(const uint8_t in[kKwzHeaderSize], KwzHeader* out) {
    // The magic is the one check made here. Version and length are handed on as received, so a
    // caller must bound len before it reserves or reads that much.
    if (memcmp(in, "vyr-", 4) != 0) return false;
    out->seq = base::be32(in + 4);
    out->len = base::be32(in + 8);
    out->version = base::be16(in + 12);
    return true;
}

std::vector<uint8_t> kwz_frame(uint32_t seq, const std::string& text) {
    std::vector<uint8_t> out(kKwzHeaderSize + text.size());
    kwz_put_header(out.data(), seq, uint32_t(text.size()));
    memcpy(out.data() + kKwzHeaderSize, text.data(), text.size());
    return out;
}

// Element texts only; the attribute form also escapes '"', which is harmless here.
std::string xml_escape(const std::string& text) { return xmldom::escape_text(text, true); }

namespace {
std::string element(const char* name, const std::string& raw_text) {
    return std::string("<") + name + ">" + xml_escape(raw_text) + "</" + name + ">";
}
std::string message(const char* type, const std::string& children) {
    return std::string(kXmlHead) + "<message type=\"" + type + "\">" + children + "</message>";
}
}  // namespace

std::string kwz_login_text(const std::string& user, const std::string& password) {
    return message("UserLogin", element("userName", user) + element("password", password));
}

std::string kwz_heart_text() { return message("UserHeart", ""); }

// The length element counts Base64 characters, not record bytes: a 3-byte record is announced as
// 4.
std::string kwz_param_text(bool set, int id, int channel, const std::string& base64) {
    return message(set ? "SetTransparentParam" : "GetTransparentParam",
                   element("type", std::to_string(id)) +
                       element("channel", std::to_string(channel)) +
                       element("length", std::to_string(base64.size())) + element("data", base64));
}

std::string kwz_upgrade_text(const std::string& user, const std::string& password,
                             const std::string& base64, long long file_len) {
    return message("FirmwareUpgrade", element("sessionId", "") + element("domainId", user) +
                                          element("puId", password) +
                                          element("dataLen", std::to_string(base64.size())) +
                                          element("data", base64) +
                                          element("fileLen", std::to_string(file_len)));
}

long long KwzMessage::Int(const char* name) const {
    auto it = fields.find(name);
    if (it == fields.end() || it->second.empty()) return 0;
    char* end = nullptr;
    long long v = strtoll(it->second.c_str(), &end, 10);
    // One foreign character voids the whole number: in "12a" end stops at the a and the result is
    // 0. A caller that must tell this from a real 0 uses Code().
    return end && *end == 0 ? v : 0;
}

bool KwzMessage::Code(const char* name, long long* out) const {
    auto it = fields.find(name);
    if (it == fields.end()) return false;
    const std::string& t = it->second;
    size_t digits = t.size() - (!t.empty() && t[0] == '-' ? 1 : 0);
    // Eighteen digits always fit into long long, so the strtoll below cannot overflow. A lone "-"
    // has 0 digits and is refused here too.
    if (digits == 0 || digits > 18) return false;
    for (size_t i = t.size() - digits; i < t.size(); ++i)
        if (t[i] < '0' || t[i] > '9') return false;
    *out = strtoll(t.c_str(), nullptr, 10);
    return true;
}

// The reference points into fields or at a static empty string, so it must not outlive the
// message.
const std::string& KwzMessage::Text(const char* name) const {
    static const std::string empty;
    auto it = fields.find(name);
    return it == fields.end() ? empty : it->second;
}

bool kwz_parse(const char* text, size_t len, KwzMessage* out) {
    // The length is checked before the text is copied and parsed. Each false return leaves *out as
    // it was.
    if (len > kKwzMaxText) return false;
    xmldom::Document doc;
    if (!doc.load_text(std::string(text, len))) return false;
    xmldom::Element root = doc.root();
    if (!root || root.tag() != "message" || !root.has_attribute("type")) return false;
    out->type = root.attribute("type").substr(0, 127);
    out->fields.clear();
    // Elements with other names are dropped. Of several with the same name the first one found
    // counts, hence the break.
    for (const char* name :
         {"resultCode", "keepAliveTime", "length", "data", "type", "addr", "sessId", "channel",
          "userName", "password", "sessionId", "domainId", "puId", "dataLen", "fileLen"}) {
        for (xmldom::Element e : doc.elements_by_tag(name)) {
            out->fields.emplace(name, e.text());
            break;
        }
    }
    return true;
}

bool b64_decode(const std::string& text, std::vector<uint8_t>* out, size_t max) {
    out->clear();
    if (text.empty()) return true;
    // Refuses oversized text before decoding it. The 2 spare bytes allow for padding: with max
    // 65536, 87384 characters give 65538 and go on to the exact check below, while 87388 give
    // 65541 and stop here.
    if (text.size() / 4 * 3 > max + 2) return false;
    auto bytes = base::base64_decode(text);
    if (!bytes || bytes->size() > max) return false;
    *out = std::move(*bytes);
    return true;
}

}  // namespace brisel
