// Device search by UDP multicast: up to 16 search objects (handles 1..16), each with its
// own socket and receive thread. Results go to the caller's ZoltSearchCallback on that
// thread, without any lock of the library held.
//
// The group may also be a literal unicast address (a simulator on loopback): the socket
// then sends there and joins nothing. Datagrams leave with TTL 1. Searches carry no
// credentials; only a setting message (ZoltMBSet) carries the ones the operator gave.
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "brisel.h"

namespace brisel {

class CVxMuSocket;

class CVxMuliticast {
public:
    static constexpr int kSlots = 16;
    void Start();
    void Stop();
    int Open(const char* group, int port, ZoltSearchCallback cb, void* user, int protocol,
             int* out);
    int Search(int handle, int timeout_s);
    int Set(int handle, int command, const char* dst_id, const char* user, const char* password,
            const void* data, int len, int timeout_s);
    int Close(int handle);

private:
    std::shared_ptr<CVxMuSocket> Get(int handle);
    std::mutex mutex_;
    std::shared_ptr<CVxMuSocket> slots_[kSlots];  // guarded by mutex_
    bool reserved_[kSlots] = {};                   // guarded by mutex_
};

CVxMuliticast& vx_multicast();

// The XML family's search record (152 bytes and data), little-endian.
struct KwzSearchRecord {
    std::string src, dst;
    uint32_t command = 0, seq = 0, kind = 0, port = 0, result = 0;
    std::string user, password;
    std::vector<uint8_t> data;
};
std::vector<uint8_t> kwz_search_encode(const KwzSearchRecord& r);
// Walks the records of one datagram: calls `each` for every whole record; false when a
// record runs past the datagram (the walk stops there).
bool kwz_search_walk(const uint8_t* p, size_t len,
                     const std::function<void(const KwzSearchRecord&, const uint8_t* data)>& each);

// The binary family's answers in one datagram: `each` gets every 0x3003 reply of search
// `number` (its 104 bytes of device data); stops at 0x3004 or anything else. -36 for a
// message without the magic, else 0.
int vyr_search_walk(const uint8_t* p, size_t len, uint32_t number,
                    const std::function<void(const uint8_t* reply104)>& each);

}  // namespace brisel
