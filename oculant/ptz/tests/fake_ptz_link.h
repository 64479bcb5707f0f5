// A PTZ link in memory: devices with a protocol and list counts, channels
// with their scan flags, parameter records by (channel, id, index), and every
// command and write recorded in order.
#pragma once

#include <cstring>
#include <map>
#include <ostream>
#include <string>
#include <tuple>
#include <vector>

#include "ptz_link.h"

namespace ptz::testing {

// The first five words of a PTZ command, as the tests compare them.
struct Words {
    uint32_t action, flag, speed, valid, no;
    bool operator==(const Words&) const = default;
};
inline std::ostream& operator<<(std::ostream& o, const Words& w) {
    return o << "{" << w.action << "," << w.flag << "," << w.speed << "," << w.valid << "," << w.no
             << "}";
}

class FakePtzLink : public PtzLink {
public:
    struct Sent {
        PaneRef to;
        PtzCmd cmd;
    };
    struct Written {
        PaneRef to;
        uint32_t param, index;
        std::vector<uint8_t> bytes;
    };
    PaneRef selected;
    std::map<int32_t, int> protocols;                      // by device
    std::map<int32_t, std::pair<int, int>> counts;         // patterns, cruises by device
    std::map<int32_t, std::pair<int32_t, int32_t>> flags;  // auto, random by channel
    std::map<std::tuple<int32_t, uint32_t, uint32_t>, std::vector<uint8_t>> records;
    std::map<uint32_t, std::string> failing;  // parameter id -> reason
    bool send_fails = false;
    std::vector<Sent> sent;
    std::vector<Written> writes;
    int queries = 0;  // reads run

    template <class T>
    void Put(int32_t channel, uint32_t param, const T& record, uint32_t index = 0) {
        const auto* b = reinterpret_cast<const uint8_t*>(&record);
        records[{channel, param, index}].assign(b, b + sizeof record);
    }
    template <class T>
    T Last() const {
        T out{};
        memcpy(&out, writes.back().bytes.data(), std::min(sizeof out, writes.back().bytes.size()));
        return out;
    }

    bool SelectedPane(PaneRef* out) override {
        if (!selected.valid()) return false;
        *out = selected;
        return true;
    }
    int Protocol(int32_t dev) override {
        auto it = protocols.find(dev);
        return it == protocols.end() ? -1 : it->second;
    }
    void ListCounts(int32_t dev, int* patterns, int* cruises) override {
        auto it = counts.find(dev);
        *patterns = it == counts.end() ? 4 : it->second.first;
        *cruises = it == counts.end() ? 8 : it->second.second;
    }
    int32_t* ScanFlag(int32_t channel, bool random) override {
        auto& f = flags[channel];
        return random ? &f.second : &f.first;
    }
    bool Send(const PaneRef& to, const PtzCmd& cmd) override {
        if (send_fails) return false;
        sent.push_back({to, cmd});
        return true;
    }
    // The read answers from the records as they are when it runs.
    ParamRead PrepareQuery(const PaneRef& of, uint32_t param, uint32_t index) override {
        return [this, of, param, index](void* buffer, uint32_t size, std::string* why) {
            ++queries;
            if (auto f = failing.find(param); f != failing.end()) {
                *why = f->second;
                return false;
            }
            auto it = records.find({of.channel, param, index});
            if (it != records.end())
                memcpy(buffer, it->second.data(), std::min<size_t>(size, it->second.size()));
            return true;
        };
    }
    // The write is recorded when it runs.
    ParamWrite PrepareSet(const PaneRef& of, uint32_t param, uint32_t index, const void* record,
                          uint32_t size) override {
        const auto* b = static_cast<const uint8_t*>(record);
        return
            [this, of, param, index, bytes = std::vector<uint8_t>(b, b + size)](std::string* why) {
                writes.push_back({of, param, index, bytes});
                if (auto f = failing.find(param); f != failing.end()) {
                    *why = f->second;
                    return false;
                }
                records[{of.channel, param, index}] = bytes;
                return true;
            };
    }
};

}  // namespace ptz::testing
