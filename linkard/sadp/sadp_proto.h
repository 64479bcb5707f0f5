#pragma once
// Wire codecs of the LAN search and set-address protocol, both builds.
//
// The current build sends a 200-byte big-endian header and a body, as a UDP
// datagram to a multicast group or inside a raw Ethernet broadcast frame. The
// older build sends a 152-byte little-endian header over multicast. Answers
// come from any host on the segment and are untrusted: every decode checks
// each length before reading, copies every text with a bound and terminates
// it, and refuses ids that are not terminated inside their field.

#include <cstddef>
#include <cstdint>
#include <vector>

namespace sadp {

// Obfuscation, not secrecy: devices of version 1 expect the user name,
// password and body combined with this one byte. Anyone on the segment can
// undo it; it exists only for wire compatibility.
constexpr uint8_t kObfuscationKey = 0x6B;

constexpr size_t kHeaderSize = 200;
constexpr size_t kFramePrefix = 16;  // Ethernet II header and two zero bytes
constexpr size_t kMaxBody = 65336;   // what fits the 64 KiB message buffer
constexpr size_t kMaxFrameBody = 65320;
constexpr size_t kIdSize = 64;
constexpr size_t kUserSize = 32;
constexpr size_t kPasswordSize = 16;
constexpr uint16_t kEtherType = 0x8888;
constexpr uint16_t kEtherTypeAlt = 0x8887;
constexpr uint16_t kPort = 23888;
constexpr uint16_t kPortAlt = 23887;
constexpr const char* kGroup = "238.88.88.88";
constexpr const char* kGroupAlt = "238.88.88.87";
constexpr const char* kAllDevices = "sadp_dst_all_device";

constexpr uint32_t kMsgSearch = 1;
constexpr uint32_t kMsgSetInfo = 2;
constexpr uint16_t kTargetOne = 1;
constexpr uint16_t kTargetAll = 2;
constexpr uint16_t kRequest = 1;
constexpr uint16_t kAnswer = 2;
constexpr size_t kSearchResultSize = 1276;
constexpr size_t kSetInfoSize = 1164;

// Errors of the codecs (and of the library above them).
enum Error : int {
    kOk = 0,
    kErrShort = -1,         // fewer bytes than the header or frame prefix
    kErrLength = -2,        // body length disagrees with the bytes received
    kErrOversized = -3,     // body length beyond what a message can carry
    kErrUnterminated = -4,  // an id field without its terminating zero
    kErrEtherType = -5,     // a frame of another protocol
    kErrArgument = -6,      // a request the encoder refuses (text or body too long)
};

struct Message {
    char src_id[kIdSize] = {};  // always terminated
    char dst_id[kIdSize] = {};  // always terminated
    uint32_t msg_id = 0;
    uint32_t seq = 0;
    uint16_t target = 0;
    uint16_t direction = 0;
    uint16_t port = 0;
    uint16_t version = 0;
    uint32_t result = 0;
    char user[kUserSize + 1] = {};          // always terminated
    char password[kPasswordSize + 1] = {};  // always terminated
    std::vector<uint8_t> body;
};

// The decimal number after the first "#v" of an id when a digit follows, else 0.
uint16_t version_of(const char* id);

// A datagram: header and body. The version is taken from dst_id (the caller's
// field is ignored); version 1 obfuscates user, password and body.
int encode(const Message& m, std::vector<uint8_t>& out);
// A raw frame: broadcast destination, `mac` as source, `ether_type`, two zero
// bytes, then the datagram.
int encode_frame(const Message& m, const uint8_t mac[6], uint16_t ether_type,
                 std::vector<uint8_t>& out);
int decode(const uint8_t* data, size_t size, Message& m);
int decode_frame(const uint8_t* data, size_t size, uint16_t ether_type, Message& m);

// Reads the six bytes of a requester id "#AA:BB:CC:DD:EE:FF#n#v1"; false when
// the id does not start so.
bool mac_of_id(const char* id, uint8_t mac[6]);

// Older build: 152-byte little-endian header, multicast only, no obfuscation.
namespace vyr {
constexpr size_t kHeaderSize = 152;
constexpr size_t kIdSize = 32;
constexpr size_t kTextSize = 32;
constexpr size_t kDeviceIdSize = 64;  // an answer's device id field in its body
constexpr size_t kDeviceIdAt = 4;     // where that field starts (answer::kId)
constexpr uint16_t kPort = 40086;
constexpr const char* kGroup = "224.0.0.99";
constexpr const char* kAllDevices = "general_dst";

struct Message {
    char src_id[kIdSize] = {};
    char dst_id[kIdSize] = {};
    uint32_t msg_id = 0;
    uint32_t seq = 0;
    uint32_t target = 0;
    uint32_t port = 0;
    uint32_t result = 0;
    char user[kTextSize + 1] = {};
    char password[kTextSize + 1] = {};
    std::vector<uint8_t> body;
    char device_id[kDeviceIdSize] = {};  // decoded answers only
};

// The body of a search answer: texts zero-padded in fields that end where the
// next one starts, numbers little-endian.
namespace answer {
constexpr size_t kId = 4;  // the device id, kDeviceIdSize bytes
constexpr size_t kText2 = 68;
constexpr size_t kText3 = 164;
constexpr size_t kTypeCode = 196;  // u32
constexpr size_t kFlag = 201;      // u8
constexpr size_t kDhcp = 252;      // u8
constexpr size_t kMac = 256;
constexpr size_t kIp = 288;
constexpr size_t kMask = 352;
constexpr size_t kGateway = 384;
constexpr size_t kDns1 = 752;
constexpr size_t kDns2 = 784;
constexpr size_t kAutoDns = 816;  // u8
constexpr size_t kPort = 824;     // u16
constexpr size_t kMinSize = 826;  // what a reader needs of it
}  // namespace answer

int encode(const Message& m, std::vector<uint8_t>& out);
// An answer: more than the header, a body length that matches the bytes that
// follow, terminated ids, and a body whose 64-byte device id field (at 4)
// holds a terminated id.
int decode(const uint8_t* data, size_t size, Message& m);
// A request as a device reads it: the header and a body of the length it announces.
int decode_request(const uint8_t* data, size_t size, Message& m);
}  // namespace vyr

}  // namespace sadp
