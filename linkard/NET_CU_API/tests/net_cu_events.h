// Test helpers: the device state codes a device handle reported, the codes and raw
// frames of a live stream, and every log line of the library.
#pragma once

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

#include "NET_CU_API.h"
#include "base/log_sink.h"
#include "net_cu_log.h"

struct Events {
    std::mutex m;
    std::condition_variable cv;
    std::vector<int> codes;

    static void on_event(int code, void* user) {
        auto* e = static_cast<Events*>(user);
        std::lock_guard<std::mutex> g(e->m);
        e->codes.push_back(code);
        e->cv.notify_all();
    }
    // Waits until code has arrived n times in all.
    bool wait(int code, size_t n = 1, int ms = 10000) {
        std::unique_lock<std::mutex> g(m);
        return cv.wait_for(g, std::chrono::milliseconds(ms), [&] {
            return size_t(std::count(codes.begin(), codes.end(), code)) >= n;
        });
    }
    size_t count(int code) {
        std::lock_guard<std::mutex> g(m);
        return size_t(std::count(codes.begin(), codes.end(), code));
    }
};

// Mean difference per colour channel between a shown picture and a reference picture of
// 0x00RRGGBB words of the same size (colour conversions differ a little).
template <class Picture>
double mean_rgb_difference(const Picture& shown, const std::vector<uint32_t>& reference) {
    uint64_t diff = 0;
    for (int y = 0; y < shown.height; ++y)
        for (int x = 0; x < shown.width; ++x) {
            uint32_t got = shown.at(x, y), want = reference[size_t(y * shown.width + x)];
            for (int shift : {0, 8, 16})
                diff +=
                    uint64_t(std::abs(int((got >> shift) & 0xFF) - int((want >> shift) & 0xFF)));
        }
    return double(diff) / (double(shown.width) * shown.height * 3.0);
}

// Every log line of the library, for the tests that check what was said.
struct LogLines {
    std::mutex m;
    std::vector<std::string> lines;
    LogLines() {
        netcu::log_outlet().Install(base::make_log_sink([this](const base::LogRecord& r) {
            std::lock_guard<std::mutex> g(m);
            lines.push_back(r.text);
        }));
    }
    ~LogLines() { netcu::log_outlet().Install(nullptr); }
    bool said(const std::string& part) {
        std::lock_guard<std::mutex> g(m);
        for (auto& l : lines)
            if (l.find(part) != std::string::npos) return true;
        return false;
    }
    size_t size() {
        std::lock_guard<std::mutex> g(m);
        return lines.size();
    }
    size_t count(const std::string& part) {
        std::lock_guard<std::mutex> g(m);
        size_t n = 0;
        for (auto& l : lines) n += l.find(part) != std::string::npos;
        return n;
    }
};

// The codes and raw frames one live stream reported.
struct StreamEvents {
    std::mutex m;
    std::condition_variable cv;
    std::vector<int> codes;
    std::vector<int> arguments;  // of each code
    int frames = 0, first_type = 0, bad = 0;
    uint64_t bytes = 0;
    std::vector<_NET_DEV_MEDIA_FRAME>
        heads;  // of the raw frames (their pointers left as they were)

    static void on_stream(void* user, int code, int argument) {
        auto* s = static_cast<StreamEvents*>(user);
        std::lock_guard<std::mutex> g(s->m);
        s->codes.push_back(code);
        s->arguments.push_back(argument);
        s->cv.notify_all();
    }
    // The arguments the code came with, in order.
    std::vector<int> arguments_of(int code) {
        std::lock_guard<std::mutex> g(m);
        std::vector<int> out;
        for (size_t i = 0; i < codes.size(); ++i)
            if (codes[i] == code) out.push_back(arguments[i]);
        return out;
    }
    static void on_raw(_NET_DEV_MEDIA_FRAME* f, void* user) {
        auto* s = static_cast<StreamEvents*>(user);
        std::lock_guard<std::mutex> g(s->m);
        if (s->frames++ == 0) s->first_type = f->frame_type;
        if (!f->data || f->length == 0) ++s->bad;
        s->bytes += f->length;
        s->heads.push_back(*f);
        s->cv.notify_all();
    }
    template <class F>
    bool wait(F ok, int ms = 15000) {
        std::unique_lock<std::mutex> g(m);
        return cv.wait_for(g, std::chrono::milliseconds(ms), ok);
    }
    bool heard(int code) { return std::count(codes.begin(), codes.end(), code) > 0; }
};

// The request of a raw-data live stream whose codes and frames `ev` hears.
inline _NET_CU_PREVIEW_INFO raw_preview(StreamEvents* ev) {
    _NET_CU_PREVIEW_INFO p{};
    p.StreamCallback = &StreamEvents::on_stream;
    p.StreamUser = ev;
    p.RawData = 1;
    p.RawCallback = &StreamEvents::on_raw;
    p.RawUser = ev;
    return p;
}
