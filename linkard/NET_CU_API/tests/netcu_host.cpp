// A C++ host of the device access API as an outside integrator writes one: it includes
// only the public header, sets FFmpeg's log level to its own choice, loads the library at
// run time and starts and stops it in one of several ways, then leaves main (the library's
// clean-up runs at exit).
//   netcu_host LIBRARY SCENARIO ADDRESS PORT
// Scenarios: exit-without-release, init-twice-release-once, unbalanced-release.
// Exit 0 when the scenario held; a status of its own otherwise (printed once).
#include <dlfcn.h>
extern "C" {
#include <libavutil/log.h>
}

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "NET_CU_API.h"

namespace {

struct Api {
    decltype(&NET_CU_INIT) init;
    decltype(&NET_CU_RELEASE) release;
    decltype(&NET_CU_LOGIN) login;
    decltype(&NET_CU_LOGOUT) logout;
};

int g_logged_in = 0;  // written by the library's thread, read by main

void on_event(int code, void*) {
    if (code == NET_CU_EVENT_LOGGED_IN) __atomic_store_n(&g_logged_in, 1, __ATOMIC_SEQ_CST);
}

// Logs in to the own-protocol device and waits for its 101; the handle, or 0.
NET_CU_HANDLE log_in(const Api& api, const char* address, int port) {
    __atomic_store_n(&g_logged_in, 0, __ATOMIC_SEQ_CST);
    _NET_CU_LOGIN_INFO info;
    memset(&info, 0, sizeof info);
    info.ProtocolType = NET_CU_PROTOCOL_OWN;
    snprintf(info.Address, sizeof info.Address, "%s", address);
    info.Port = uint16_t(port);
    snprintf(info.UserName, sizeof info.UserName, "admin");
    snprintf(info.Password, sizeof info.Password, "admin");
    info.TimeoutS = 3;
    info.EventCallback = on_event;
    NET_CU_HANDLE h = 0;
    if (!api.login(&info, &h)) return 0;
    for (int i = 0; i < 1000 && !__atomic_load_n(&g_logged_in, __ATOMIC_SEQ_CST); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return __atomic_load_n(&g_logged_in, __ATOMIC_SEQ_CST) ? h : 0;
}

int fail(int status, const char* what) {
    fprintf(stderr, "netcu_host: %s\n", what);
    return status;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 5) return fail(2, "usage: netcu_host LIBRARY SCENARIO ADDRESS PORT");
    const char* scenario = argv[2];
    const char* address = argv[3];
    int port = atoi(argv[4]);
    av_log_set_level(AV_LOG_ERROR);
    void* lib = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
    if (!lib) return fail(3, dlerror());
    Api api{reinterpret_cast<decltype(&NET_CU_INIT)>(dlsym(lib, "NET_CU_INIT")),
            reinterpret_cast<decltype(&NET_CU_RELEASE)>(dlsym(lib, "NET_CU_RELEASE")),
            reinterpret_cast<decltype(&NET_CU_LOGIN)>(dlsym(lib, "NET_CU_LOGIN")),
            reinterpret_cast<decltype(&NET_CU_LOGOUT)>(dlsym(lib, "NET_CU_LOGOUT"))};
    if (!api.init || !api.release || !api.login || !api.logout) return fail(3, "missing export");
    if (av_log_get_level() != AV_LOG_ERROR) return fail(5, "FFmpeg's log level changed at load");

    if (strcmp(scenario, "exit-without-release") == 0) {
        if (!api.init()) return fail(4, "INIT failed");
        if (!log_in(api, address, port)) return fail(6, "no log-in");
    } else if (strcmp(scenario, "init-twice-release-once") == 0) {
        if (!api.init() || !api.init()) return fail(4, "INIT failed");
        if (!log_in(api, address, port)) return fail(6, "no log-in");
        api.release();
    } else if (strcmp(scenario, "unbalanced-release") == 0) {
        api.release();  // refused: nothing was started
        api.release();
        if (!api.init()) return fail(4, "INIT failed");
        NET_CU_HANDLE h = log_in(api, address, port);
        if (!h) return fail(6, "no log-in after unbalanced releases");
        api.logout(h);
        api.release();
        api.release();  // refused again
        // A new start after all that works as the first did.
        if (!api.init()) return fail(4, "second INIT failed");
        h = log_in(api, address, port);
        if (!h) return fail(7, "no log-in after a new INIT");
        api.logout(h);
        api.release();
    } else {
        return fail(2, "unknown scenario");
    }
    if (av_log_get_level() != AV_LOG_ERROR) return fail(5, "FFmpeg's log level changed");
    return 0;  // the library is left loaded: its clean-up runs at exit
}
