// Luntro's common helpers: device id texts, the init-string decoder and server
// list, address helpers, random texts, time, the round-trip-time estimator, UDP
// sockets and the log line. Stateless except for the decoder table (guarded by
// its own lock) and the random generator (seeded once, guarded by its lock).
#pragma once

#include <netinet/in.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "base/log_sink.h"

namespace luntro {

constexpr uint16_t kServerPort = 32100;
constexpr uint16_t kLanSearchPort = 32108;
constexpr int kMaxServers = 6;
constexpr int kMaxBroadcast = 8;

// Device id as packets carry it: prefix (8, zero-padded), number (u32
// big-endian), check letters (8, zero-padded).
struct DidRecord {
    char prefix[8];
    uint8_t number[4];
    char check[8];
};
static_assert(sizeof(DidRecord) == 20);

// Normalises a device id text ("abcd-1234-efg" -> "ABCD-001234-EFG"); empty when
// the text is no device id.
std::string QEL_NormalizeDid(const char* text);
// Fills `record` from a normalised id text; false when it does not parse.
bool QEL_ParseDid(const std::string& text, DidRecord& record);
// "%s-%06d-%s" of a record, read within its fields only.
std::string QEL_FormatDid(const DidRecord& record);
bool DidEqual(const DidRecord& a, const DidRecord& b);

// Decoder of the init string's server part; empty on a pair that is not in
// the table. `ok` tells an empty result from a failure.
std::string decode_init_string(const char* text, bool* ok);
// Pairs of capital letters for `plain` (the inverse of decode_init_string),
// for tools and tests that write init strings.
std::string encode_init_string(const std::string& plain);
// The server count as written (may exceed what was stored), -1 or -5.
int QEL_ParseServerList(const char* text, sockaddr_in servers[kMaxServers]);
// The server count, -5 (text) or -7 (servers).
int QEL_ParseInitString(const char* text, sockaddr_in servers[kMaxServers]);

// 0 for a well-formed dotted IPv4 address, else -1.
int QEL_ChkIPLegal(const char* text);
bool QEL_IsPrivateIP(uint32_t addrNetworkOrder);
// The local address the system would use towards `towards` (when given), else the
// first IPv4 address of an interface that is up and not loopback; `port` in host order.
int QEL_GetLanAddr(const sockaddr_in* towards, uint16_t port, sockaddr_in& out);
// Broadcast addresses of the interfaces that are up (from the interface list),
// at most `max`, each with `port`; gives the number written.
int QEL_GetBrdAddrs(uint16_t port, sockaddr_in* out, int max);
// True when `addr` lies in the subnet of one of the local interfaces.
bool QEL_OnLocalSubnet(uint32_t addrNetworkOrder);

// `length` characters of [A-Za-z0-9] from a generator seeded once per process.
std::string QEL_RandString(size_t length);
uint32_t QEL_Random();

struct TimeVal {
    int64_t sec = 0;
    int64_t usec = 0;
};
TimeVal QEL_Now();
int64_t QEL_TimeDiffMs(const TimeVal& later, const TimeVal& earlier);

struct RttEstimator {
    int32_t srtt8 = 0;
    int32_t rttvar = 0;
    int32_t mdev4 = 0;
    int32_t mdevMax = 0;
};
int32_t QEL_RttUpdate(RttEstimator& est, int32_t sampleMs);
int32_t QEL_RttTimeout(const RttEstimator& est);
void QEL_RttCycleEnd(RttEstimator& est);

// UDP socket bound to any local address and *port (0: chosen, written back);
// -1 on failure. `broadcast` allows sending to broadcast addresses.
int QEL_UdpSocket(uint16_t* port, bool broadcast);
void QEL_CloseSocket(int& fd);
int QEL_SendTo(const void* buf, size_t len, int fd, const sockaddr_in& to);
// Waits up to `ms` for a datagram; gives its size, 0 when none came, -1 on error.
int QEL_RecvFrom(void* buf, size_t size, int fd, sockaddr_in& from, int ms);

sockaddr_in MakeAddr(uint32_t addrNetworkOrder, uint16_t portHost);
// Literal dotted address only (never a host name); false when it is not one.
bool ParseAddr(const char* text, uint16_t portHost, sockaddr_in& out);
std::string AddrText(const sockaddr_in& a);
bool AddrEqual(const sockaddr_in& a, const sockaddr_in& b);
bool AddrIsZero(const sockaddr_in& a);

// The library's log. Lines marked verbose are written only when the verbose
// switch is on (off unless a host or test turns it on).
base::LogOutlet& LogOutlet();
void SetVerbose(bool on);
bool Verbose();
void QEL_Log(const char* function, const char* format, ...) __attribute__((format(printf, 2, 3)));
#define LUNTRO_LOG(...) ::luntro::QEL_Log(__func__, __VA_ARGS__)
#define LUNTRO_VLOG(...)                                                   \
    do {                                                                   \
        if (::luntro::Verbose()) ::luntro::QEL_Log(__func__, __VA_ARGS__); \
    } while (0)

}  // namespace luntro
