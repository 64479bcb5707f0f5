// Test helper: logs in to the simulated device on loopback as admin and waits
// for the log-in event.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>

#include "NET_CU_API.h"

struct OnlineWait {
    std::mutex m;
    std::condition_variable cv;
    bool online = false;  // m
    int lost = 0;         // m: connections lost, told to a failing test

    static void on_event(int code, void* user) {
        auto* w = static_cast<OnlineWait*>(user);
        std::lock_guard<std::mutex> g(w->m);
        w->online = w->online || code == NET_CU_EVENT_LOGGED_IN;
        w->lost += code == NET_CU_EVENT_CONNECTION_LOST;
        w->cv.notify_all();
    }
};

// True once the device is online; *out holds the handle whenever one was made.
// timeout_s: the log-in's time-out, which every request waits for its answer.
inline bool login_online(uint16_t port, OnlineWait* wait, NET_CU_HANDLE* out,
                         uint32_t timeout_s = 3) {
    _NET_CU_LOGIN_INFO info{};
    strcpy(info.Address, "127.0.0.1");
    info.Port = port;
    strcpy(info.UserName, "admin");
    strcpy(info.Password, "admin");
    info.TimeoutS = timeout_s;
    info.User = wait;
    info.EventCallback = &OnlineWait::on_event;
    if (NET_CU_LOGIN(&info, out) != 1) return false;
    std::unique_lock<std::mutex> g(wait->m);
    return wait->cv.wait_for(g, std::chrono::seconds(10), [&] { return wait->online; });
}
