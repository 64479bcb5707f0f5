// Test doubles of the page framework: a device in memory (FakeLink), a
// request runner the test steps by hand (ManualRunner, in manual_runner.h)
// and a page view over a Form (FormView). Header only, for the tests of
// oculant/config and oculant/pages.
#pragma once

#include <algorithm>
#include <cstring>
#include <deque>
#include <functional>
#include <map>
#include <utility>
#include <vector>

#include "device_link.h"
#include "manual_runner.h"
#include "page_controller.h"
#include "param_fields.h"

namespace config::testing {

// A device whose parameter records are byte vectors; every request is
// recorded. Outcomes can be forced per parameter id.
class FakeLink : public DeviceLink {
public:
    struct Sent {
        uint32_t param_id, arg;
        std::vector<uint8_t> bytes;
        GivenMap given;  // the map the write went with (empty: none)
    };
    std::map<std::pair<uint32_t, uint32_t>, std::vector<uint8_t>> records;
    // What the device sends of a record (by id and arg; none: all of it).
    std::map<std::pair<uint32_t, uint32_t>, GivenMap> given;
    std::map<uint32_t, Answer> forced;  // by parameter id
    std::vector<Sent> sets;
    int queries = 0;
    std::vector<int32_t> controls;
    std::map<uint32_t, std::vector<uint8_t>> states;  // by state type
    std::vector<int32_t> formats;
    std::vector<std::pair<int32_t, HWND>> progress_queries;
    std::vector<std::string> upgrades;
    std::vector<NET_CU_HANDLE> stopped_upgrades, stopped_previews;
    Answer upgrade_answer;
    std::vector<_NET_CU_PREVIEW_INFO> previews;
    // The NVR: its channel records by channel, the channels that answer with
    // an error, every channel set, and the found-device lists by protocol.
    std::map<uint32_t, std::vector<uint8_t>> nvr_channels;
    std::vector<uint32_t> nvr_failing;
    int nvr_asked_channels = -1;  // the channel count of the last list
    std::vector<std::vector<uint8_t>> nvr_sets;
    Answer nvr_set_answer;
    std::map<uint32_t, std::vector<uint8_t>> nvr_found;
    std::vector<uint32_t> nvr_searches;

    template <class T>
    void Put(uint32_t id, const T& record, uint32_t arg = 0) {
        const auto* b = reinterpret_cast<const uint8_t*>(&record);
        records[{id, arg}].assign(b, b + sizeof record);
    }
    template <class T>
    T Last() const {
        T out{};
        memcpy(&out, sets.back().bytes.data(), std::min(sizeof out, sets.back().bytes.size()));
        return out;
    }

    Answer Query(const Target& t, ParamRequest r, void* buffer, uint32_t size,
                 GivenMap* map = nullptr) override {
        ++queries;
        if (map) map->clear();
        if (!t.login) return {Outcome::kNotConnected, 0};
        if (auto f = forced.find(r.param_id); f != forced.end()) return f->second;
        auto it = records.find({r.param_id, r.arg});
        if (it != records.end())
            memcpy(buffer, it->second.data(), std::min<size_t>(size, it->second.size()));
        if (auto g = given.find({r.param_id, r.arg}); map && g != given.end()) {
            map->assign(size, kGiven);
            memcpy(map->data(), g->second.data(), std::min<size_t>(size, g->second.size()));
        }
        return {};
    }
    // A write keeps what the device holds where the map leaves a field out.
    Answer Set(const Target& t, ParamRequest r, const void* record, uint32_t size,
               const uint8_t* map = nullptr) override {
        if (!t.login) return {Outcome::kNotConnected, 0};
        const auto* b = static_cast<const uint8_t*>(record);
        sets.push_back({r.param_id, r.arg, std::vector<uint8_t>(b, b + size),
                        map ? GivenMap(map, map + size) : GivenMap()});
        if (auto f = forced.find(r.param_id); f != forced.end()) return f->second;
        std::vector<uint8_t>& held = records[{r.param_id, r.arg}];
        held.resize(size);
        for (uint32_t i = 0; i < size; ++i)
            if (!map || IsGiven(map[i])) held[i] = b[i];
        return {};
    }
    Answer Control(const Target& t, int32_t command) override {
        if (!t.login) return {Outcome::kNotConnected, 0};
        controls.push_back(command);
        return {};
    }
    Answer State(const Target& t, uint32_t type, void* buffer896) override {
        if (!t.login) return {Outcome::kNotConnected, 0};
        auto it = states.find(type);
        if (it != states.end())
            memcpy(buffer896, it->second.data(), std::min<size_t>(896, it->second.size()));
        return {};
    }
    Answer FormatDisk(const Target& t, int32_t disk) override {
        if (!t.login) return {Outcome::kNotConnected, 0};
        formats.push_back(disk);
        return {};
    }
    Answer QueryFormatProgress(const Target& t, int32_t disk, HWND notify) override {
        if (!t.login) return {Outcome::kNotConnected, 0};
        progress_queries.emplace_back(disk, notify);
        return {};
    }
    Answer StartUpgrade(const Target& t, const std::string& path, HWND,
                        NET_CU_HANDLE* upgrade) override {
        *upgrade = 0;
        if (!t.login) return {Outcome::kNotConnected, 0};
        upgrades.push_back(path);
        *upgrade = 0x7001;  // a handle is written even when the start fails
        return upgrade_answer;
    }
    void StopUpgrade(NET_CU_HANDLE upgrade) override { stopped_upgrades.push_back(upgrade); }
    NET_CU_HANDLE StartPreview(const Target& t, const _NET_CU_PREVIEW_INFO& info) override {
        if (!t.login) return 0;
        previews.push_back(info);
        return 0x5001;
    }
    void StopPreview(NET_CU_HANDLE stream) override { stopped_previews.push_back(stream); }
    Answer NvrChannels(const Target& t, int channels, std::stop_token stop,
                       std::vector<std::vector<uint8_t>>& out) override {
        out.clear();
        nvr_asked_channels = channels;
        if (!t.login) return {Outcome::kNotConnected, 0};
        for (const auto& [no, record] : nvr_channels) {
            if (stop.stop_requested()) return {Outcome::kNoAnswer, 0};
            if (std::find(nvr_failing.begin(), nvr_failing.end(), no) == nvr_failing.end())
                out.push_back(record);
        }
        return {};
    }
    Answer SetNvrChannel(const Target& t, const void* record568) override {
        if (!t.login) return {Outcome::kNotConnected, 0};
        const auto* b = static_cast<const uint8_t*>(record568);
        nvr_sets.emplace_back(b, b + 568);
        if (!nvr_set_answer.ok()) return nvr_set_answer;
        uint32_t no;
        memcpy(&no, b, 4);
        nvr_channels[no].assign(b, b + 568);
        return {};
    }
    Answer NvrSearch(const Target& t, uint32_t protocol, std::vector<uint8_t>& list) override {
        list.clear();
        if (!t.login) return {Outcome::kNotConnected, 0};
        nvr_searches.push_back(protocol);
        auto it = nvr_found.find(protocol);
        if (it == nvr_found.end()) return {Outcome::kRefused, -4};
        list = it->second;
        return {};
    }
};

// A page view over a Form: what the window shows, without a window.
class FormView : public PageView {
public:
    explicit FormView(FieldTable fields) : fields_(fields) {}
    void ShowRecord(const RecordBytes& record) override {
        form.clear();
        ReadFields(fields_, record.data(), record.size(), form, 0, record.given());
        ++shown;
    }
    Refusal CollectRecord(RecordBytes& record) override {
        return WriteFields(fields_, form, record.data(), record.size(), 0, record.given());
    }
    void ForgetSecrets() override { WipeSecrets(fields_, form); }
    void ShowStatus(const PageStatus& s) override { statuses.push_back(s); }

    // The operator changes a field.
    void Type(int control, const std::string& text) {
        form[control].text = text;
        form[control].edited = true;
    }
    void Pick(int control, int64_t number, bool has_choice = true) {
        form[control].number = number;
        form[control].has_choice = has_choice;
        form[control].edited = true;
    }

    Form form;
    int shown = 0;
    std::vector<PageStatus> statuses;

private:
    FieldTable fields_;
};

}  // namespace config::testing
