// Texts from LAN search replies. A reply is unauthenticated: anyone on the
// network can send any bytes. Nothing from it becomes a device name, a list
// text or a part of a file path before it went through these.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

// The library's reply record (NET_CU_API.h), kept whole for the set-information
// record of an address change.
struct _NET_CU_SEARCH_RESULT;

namespace devdlg {

// Longest name kept from a reply (bytes, cut at a character boundary).
inline constexpr size_t kMaxFoundName = 63;

// The text of a fixed field of `size` bytes (read no further than the field,
// terminated or not): control characters dropped, bytes that are not UTF-8
// replaced by '?', path separators and a leading dot replaced by '_', blanks
// at both ends trimmed, cut to `max` bytes.
std::string FoundText(const char* field, size_t size, size_t max = kMaxFoundName);
// A dotted IPv4 address of a fixed field, "" unless the whole text is one
// (four decimal octets, nothing else) and not 0.0.0.0 or 255.255.255.255.
std::string FoundAddress(const char* field, size_t size);
// A MAC address "xx:xx:xx:xx:xx:xx" (or with '-'), "" otherwise.
std::string FoundMac(const char* field, size_t size);

// One search reply as the library hands it over (fixed fields, any bytes).
struct FoundRaw {
    char DeviceId[64] = {};
    char Name[32] = {};
    char Address[16] = {};
    char Mac[20] = {};
    char Text1[32] = {};
    char Text2[32] = {};
    uint16_t Port = 0;
    uint16_t Protocol = 0;  // 1 ONVIF
    uint8_t DevType = 0;
    uint8_t Channels = 0;                                 // 0: not said
    std::shared_ptr<const _NET_CU_SEARCH_RESULT> record;  // null when not from the library
};

// One search reply made safe: every text bounded and sanitised.
struct FoundDevice {
    std::string device_id;
    std::string name;  // never empty when the address is valid: the address then
    std::string address;
    std::string mac;
    std::string text1, text2;
    int port = 0;
    int protocol = 0;
    int dev_type = 0;
    int channels = 0;
    // The reply as received: only ever sent back to the device it names (an
    // address change), never shown, stored or used as a name.
    std::shared_ptr<const _NET_CU_SEARCH_RESULT> record;
};
FoundDevice MakeFoundDevice(const FoundRaw& raw);

}  // namespace devdlg
