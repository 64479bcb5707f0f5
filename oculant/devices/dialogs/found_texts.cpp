#include "found_texts.h"

#include <arpa/inet.h>

#include <cstring>

#include "base/text_cut.h"

namespace devdlg {
namespace {

// Length of the well-formed UTF-8 character at s[0, n), 0 when there is none.
size_t Utf8Char(const unsigned char* s, size_t n) {
    const unsigned char c = s[0];
    size_t len = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
    if (len == 0 || len > n) return 0;
    for (size_t i = 1; i < len; ++i)
        if ((s[i] & 0xC0) != 0x80) return 0;
    if (len == 2 && c < 0xC2) return 0;                   // overlong
    if (len == 3 && c == 0xE0 && s[1] < 0xA0) return 0;   // overlong
    if (len == 3 && c == 0xED && s[1] >= 0xA0) return 0;  // surrogate
    if (len == 4 && (c > 0xF4 || (c == 0xF0 && s[1] < 0x90) || (c == 0xF4 && s[1] >= 0x90)))
        return 0;
    return len;
}

std::string Bounded(const char* field, size_t size) {
    const void* end = std::memchr(field, 0, size);
    return std::string(field, end ? static_cast<const char*>(end) - field : size);
}

}  // namespace

std::string FoundText(const char* field, size_t size, size_t max) {
    const std::string in = Bounded(field, size);
    const auto* s = reinterpret_cast<const unsigned char*>(in.data());
    std::string out;
    for (size_t i = 0; i < in.size();) {
        const size_t len = Utf8Char(s + i, in.size() - i);
        if (len == 0) {
            out += '?';
            ++i;
            continue;
        }
        const unsigned char c = s[i];
        if (len == 1 && (c < 0x20 || c == 0x7F)) {
            ++i;
            continue;
        }
        if (len == 1 && (c == '/' || c == '\\'))
            out += '_';
        else
            out.append(in, i, len);
        i += len;
    }
    const size_t first = out.find_first_not_of(' ');
    if (first == std::string::npos) return {};
    out = out.substr(first, out.find_last_not_of(' ') - first + 1);
    if (out[0] == '.') out[0] = '_';
    out.resize(base::utf8_cut(out.data(), out.size(), max));
    return out;
}

std::string FoundAddress(const char* field, size_t size) {
    const std::string text = Bounded(field, size);
    in_addr a{};
    // inet_pton takes exactly four decimal octets and nothing else.
    if (text.size() > 15 || inet_pton(AF_INET, text.c_str(), &a) != 1) return {};
    if (a.s_addr == 0 || a.s_addr == 0xFFFFFFFFu) return {};
    return text;
}

std::string FoundMac(const char* field, size_t size) {
    const std::string text = Bounded(field, size);
    if (text.size() != 17) return {};
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        const bool ok = i % 3 == 2 ? (c == ':' || c == '-') : std::isxdigit(unsigned(c)) != 0;
        if (!ok) return {};
    }
    return text;
}

FoundDevice MakeFoundDevice(const FoundRaw& raw) {
    FoundDevice d;
    d.device_id = FoundText(raw.DeviceId, sizeof raw.DeviceId, sizeof raw.DeviceId - 1);
    d.address = FoundAddress(raw.Address, sizeof raw.Address);
    d.name = FoundText(raw.Name, sizeof raw.Name);
    if (d.name.empty()) d.name = d.address;
    d.mac = FoundMac(raw.Mac, sizeof raw.Mac);
    d.text1 = FoundText(raw.Text1, sizeof raw.Text1);
    d.text2 = FoundText(raw.Text2, sizeof raw.Text2);
    d.port = raw.Port;
    d.protocol = raw.Protocol;
    d.dev_type = raw.DevType;
    d.channels = raw.Channels;
    d.record = raw.record;
    return d;
}

}  // namespace devdlg
