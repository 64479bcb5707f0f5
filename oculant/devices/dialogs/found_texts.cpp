/*
 * Turns the raw fixed fields of a search reply into bounded, cleaned strings. MakeFoundDevice
 * sends each text field through the reader for its sort: free text is repaired, while an address
 * or MAC that does not fit its form becomes empty.
 */
#include "found_texts.h"

#include <arpa/inet.h>

#include <cstring>

#include "base/text_cut.h"

namespace devdlg {
namespace {

// Looks for the zero only within the field; without one the whole field is the text.
std::string Bounded(const char* field, size_t size) {
    const void* end = std::memchr(field, 0, size);
    return std::string(field, end ? static_cast<const char*>(end) - field : size);
}

}  // namespace

std::string FoundText(const char* field, size_t size, size_t max) {
    const std::string in = Bounded(field, size);
    std::string out;
    for (size_t i = 0; i < in.size();) {
        const size_t len = base::utf8_char(in.data() + i, in.size() - i);
        if (len == 0) {
            // Only one byte is skipped, so reading can pick up again at the next valid character.
            out += '?';
            ++i;
            continue;
        }
        const unsigned char c = static_cast<unsigned char>(in[i]);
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
    // Trimming comes after control characters are dropped, so blanks they had hidden go too, and
    // before the dot check: " ../a " becomes ".._a", then "_._a".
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
    // Both excluded values read the same in either byte order, so no ntohl is needed.
    if (a.s_addr == 0 || a.s_addr == 0xFFFFFFFFu) return {};
    return text;
}

std::string FoundMac(const char* field, size_t size) {
    const std::string text = Bounded(field, size);
    if (text.size() != 17) return {};
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        // Positions 2, 5, 8, 11 and 14 hold the separators; the other twelve must be hex digits.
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
    // Needs d.address, so the address is read first. The name stays empty if both are.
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
