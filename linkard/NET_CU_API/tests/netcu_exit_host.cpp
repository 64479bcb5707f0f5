// A host of the device access API that leaves without cleaning up: it logs in to one
// device, opens what it is told to (live stream into a window, playback, paused record
// download, talk, LAN search), waits until each runs, then returns from main or calls exit()
// with every handle still open, a search under way and no NET_CU_RELEASE. The library must
// end the process cleanly (status 0) whatever was left open.
//   netcu_exit_host FAMILY ADDRESS PORT USER PASSWORD OPEN HOW [P2P-ID]
// FAMILY: own, vyr (the XML wire family), onvif, p2p, or none (no log-in: OPEN names searches
// only). OPEN: a comma-separated list of stream, playback, download, talk, search (the LAN
// search of the own devices, until a device answered: it still waits for more when the host
// leaves), short-search (a kind the library has no search of: it ends at once, answering
// nothing). HOW: return or exit.
// Statuses of its own (printed once): 2 usage, 3 start, 4 log-in, 5 an object did not run.
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <unistd.h>

#include "NET_CU_API.h"
#include "window/testing/recording_window.h"

namespace {

std::atomic<int> g_logged_in{0};
std::atomic<int> g_stream_opened{0};
std::atomic<int> g_playing{0};
std::atomic<int> g_download_heard{0};  // progress (295) or the end (290)
std::atomic<int> g_found{0};           // devices the LAN search found

void on_event(int code, void*) {
    if (code == NET_CU_EVENT_LOGGED_IN) g_logged_in = 1;
}
void on_stream(void*, int code, int) {
    if (code == NET_CU_STREAM_OPENED) g_stream_opened = 1;
}
void on_playback(void*, int code, int) {
    if (code == NET_CU_PLAYBACK_PLAYING) g_playing = 1;
}
void on_download(int code, int, void*) {
    if (code == 295 || code == 290) g_download_heard = 1;
}
void on_found(void* result, void*) {
    if (result) ++g_found;
}

template <class F>
bool wait_for(F done, int seconds = 60) {
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (!done() && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return done();
}

int fail(int status, const char* what) {
    fprintf(stderr, "netcu_exit_host: %s\n", what);
    return status;
}

bool wants(const std::string& list, const char* what) {
    return ("," + list + ",").find("," + std::string(what) + ",") != std::string::npos;
}

uint32_t protocol_of(const std::string& family) {
    if (family == "vyr") return NET_CU_PROTOCOL_VYR;
    if (family == "onvif") return NET_CU_PROTOCOL_ONVIF;
    if (family == "p2p") return NET_CU_PROTOCOL_GLINK_P2P;
    return NET_CU_PROTOCOL_OWN;
}

// Opens what `open` names over the logged-in device and waits until each runs; 0, or the
// status to leave with.
int open_all(NET_CU_HANDLE device, const std::string& open, NET_CU_HWND window) {
    if (wants(open, "stream")) {
        _NET_CU_PREVIEW_INFO p{};
        p.Channel = 1;
        p.Window = window;
        p.StreamCallback = on_stream;
        NET_CU_HANDLE h = 0;
        if (!NET_CU_START_PREVIEW(device, &p, &h) || !wait_for([] { return g_stream_opened > 0; }))
            return fail(5, "the live stream did not open");
    }
    if (wants(open, "playback")) {
        _NET_CU_RECORD_PLAY_INFO p{};
        p.Channel = 1;
        p.BeginTime = 1796083200;
        p.EndTime = p.BeginTime + 3600;
        p.Window = window;
        p.Callback = on_playback;
        NET_CU_HANDLE h = 0;
        if (!NET_CU_START_RECORD_PLAY(device, &p, &h) || !wait_for([] { return g_playing > 0; }))
            return fail(5, "the playback did not play");
    }
    if (wants(open, "download")) {
        auto q = std::make_unique<_NET_CU_RECORD_QUERY>();
        memset(q.get(), 0, sizeof *q);
        q->Channel = 1;
        q->EndTime = 0xFFFFFFFF;
        if (!NET_CU_QUERY_RECORD(device, q.get()) || q->PageCount < 1)
            return fail(5, "no recording to download");
        _NET_CU_DOWNLOAD_INFO d{};
        snprintf(d.SavePath, sizeof d.SavePath, "%s/netcu_exit_host.%d.mp4",
                 getenv("TMPDIR") ? getenv("TMPDIR") : "/tmp", int(getpid()));
        d.Channel = 1;
        d.Entry = q->Entries[0];
        d.Callback = on_download;
        NET_CU_HANDLE h = 0;
        if (!NET_CU_START_DOWNLOAD_RECORD(device, &d, &h) ||
            !wait_for([] { return g_download_heard > 0; }))
            return fail(5, "the download did not start");
        NET_CU_PAUSE_DOWNLOAD(h);
    }
    if (wants(open, "talk")) {
        NET_CU_HANDLE h = 0;
        if (!NET_CU_START_DUALTALK(device, nullptr, &h)) return fail(5, "the talk did not start");
    }
    return 0;
}

int search(const std::string& open) {
    _NET_CU_SEARCH_INFO info{};
    info.Callback = on_found;
    if (wants(open, "search")) {
        info.Kind = 0;
        if (NET_CU_SEARCH_DEV(&info) != 0 || !wait_for([] { return g_found > 0; }))
            return fail(5, "the LAN search found nothing");
    }
    if (wants(open, "short-search")) {
        info.Kind = 9;
        if (NET_CU_SEARCH_DEV(&info) != 0) return fail(5, "the search did not start");
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 8 && argc != 9)
        return fail(2, "usage: FAMILY ADDRESS PORT USER PASSWORD OPEN HOW [P2P-ID]");
    const std::string family = argv[1], open = argv[6], how = argv[7];
    if (!NET_CU_INIT()) return fail(3, "NET_CU_INIT failed");
    if (family == "none") {
        if (int status = search(open)) return status;
        if (how == "exit") exit(0);
        return 0;
    }
    _NET_CU_LOGIN_INFO info{};
    info.ProtocolType = protocol_of(family);
    snprintf(info.Address, sizeof info.Address, "%s", argv[2]);
    info.Port = uint16_t(atoi(argv[3]));
    snprintf(info.UserName, sizeof info.UserName, "%s", argv[4]);
    snprintf(info.Password, sizeof info.Password, "%s", argv[5]);
    if (argc == 9) snprintf(info.P2PId, sizeof info.P2PId, "%s", argv[8]);
    info.TimeoutS = 5;
    info.EventCallback = on_event;
    NET_CU_HANDLE device = 0;
    if (!NET_CU_LOGIN(&info, &device) || !wait_for([] { return g_logged_in > 0; }))
        return fail(4, "no log-in");
    // The window stays to the end, as a program's main window does (held by a static that is
    // never destroyed: the process ends with it open, and the leak checker still sees it).
    static auto* window = new auto(window::create<window::RecordingWindow>(window::Size{320, 240}));
    if (int status = open_all(device, open, (*window)->handle())) return status;
    if (how == "exit") exit(0);
    return 0;
}
