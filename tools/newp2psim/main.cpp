// The simulated newp2p platform or camera as a program over Luntro: serves clients until
// SIGINT or SIGTERM.
//
//   newp2psim platform --id ID --settings FILE --servers TEXT
//   newp2psim camera --id ID --settings FILE --servers TEXT --stream0 CLIP@WxH
//             [--stream1 CLIP@WxH] [--stream2 CLIP@WxH] --mixed CLIP@WxH [--fps N]
//             [--channels N] [--recordings N --day-start S] [--ptz-log FILE] [--stats FILE]
//
// The platform's FILE holds `key=` (the platform key) and `users=` (comma-separated platform
// users); the camera's holds `user=` and `password=`. Secrets are read from the file, never
// given on the command line and never printed. `--servers` is Luntro's init text naming the
// P2P servers (tools/p2pserver). The camera's recordings: N spans of one day from S (seconds
// since 1970), each starting 86400 / N seconds after the one before and lasting up to 600 s.
// `--stats FILE`: the camera's counts as "name value" lines (control and media sessions served
// now, log-ins, refused log-ins, opens), written anew (a temporary file renamed over it) within
// 100 ms of a change, for tests that wait for a count.
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <algorithm>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>

#include "base/pending_file.h"
#include "glnk_luntro_transport.h"
#include "np_camera.h"
#include "np_platform.h"

namespace {

volatile std::sig_atomic_t g_stop = 0;
void on_signal(int) { g_stop = 1; }

int usage() {
    fprintf(stderr,
            "usage: newp2psim platform --id ID --settings FILE --servers TEXT\n"
            "       newp2psim camera --id ID --settings FILE --servers TEXT --stream0 CLIP@WxH "
            "[--stream1 CLIP@WxH] [--stream2 CLIP@WxH] --mixed CLIP@WxH [--fps N] "
            "[--channels N] [--recordings N --day-start S] [--ptz-log FILE] "
            "[--stats FILE]\n");
    return 2;
}

// name=value lines of the settings file.
bool read_settings(const std::string& path, const char* a_name, std::string* a, const char* b_name,
                   std::string* b) {
    std::ifstream in(path);
    if (!in) return false;
    std::string line;
    while (std::getline(in, line)) {
        size_t eq = line.find('=');
        if (eq == std::string::npos) continue;
        std::string name = line.substr(0, eq);
        if (name == a_name) *a = line.substr(eq + 1);
        if (name == b_name) *b = line.substr(eq + 1);
    }
    return !a->empty() && !b->empty();
}

bool parse_clip(const std::string& text, newp2psim::Clip* out) {
    size_t at = text.rfind('@');
    if (at == std::string::npos) return false;
    out->path = text.substr(0, at);
    return sscanf(text.c_str() + at + 1, "%dx%d", &out->width, &out->height) == 2 &&
           out->width > 0 && out->height > 0 && !out->path.empty();
}

// Serves until SIGINT or SIGTERM (taken from the start of main: one that comes while the
// simulator starts ends it as soon as it serves); `tick` (when given) runs every 100 ms.
void serve_until_signal(const std::function<void()>& tick = {}) {
    while (!g_stop) {
        if (tick) tick();
        struct timespec t = {0, 100000000};
        nanosleep(&t, nullptr);
    }
}

std::string stats_text(const newp2psim::CameraStats& s) {
    return "control " + std::to_string(s.control_sessions) + "\nmedia " +
           std::to_string(s.media_sessions) + "\nlogins " + std::to_string(s.logins) +
           "\nrefused_logins " + std::to_string(s.refused_logins) + "\nopens " +
           std::to_string(s.opens) + "\n";
}

// The whole text or nothing under the file's name.
void write_stats(const std::string& path, const std::string& text) {
    base::write_file(path, text, base::OnTaken::replace);
}

}  // namespace

int main(int argc, char** argv) {
    signal(SIGINT, on_signal);
    signal(SIGTERM, on_signal);
    if (argc < 2 || argc % 2 != 0) return usage();
    std::string role = argv[1], id, settings, servers, stats;
    newp2psim::CameraConfig camera;
    int recordings = 0;
    long long day_start = 0;
    for (int i = 2; i + 1 < argc; i += 2) {
        std::string a = argv[i], v = argv[i + 1];
        bool ok = true;
        if (a == "--id")
            id = v;
        else if (a == "--settings")
            settings = v;
        else if (a == "--servers")
            servers = v;
        else if (a == "--stream0" || a == "--stream1" || a == "--stream2")
            ok = parse_clip(v, &camera.streams[size_t(a[8] - '0')]);
        else if (a == "--mixed")
            ok = parse_clip(v, &camera.mixed);
        else if (a == "--fps")
            camera.fps = atoi(v.c_str());
        else if (a == "--channels")
            camera.channels = uint32_t(atoi(v.c_str()));
        else if (a == "--recordings")
            recordings = atoi(v.c_str());
        else if (a == "--day-start")
            day_start = atoll(v.c_str());
        else if (a == "--ptz-log")
            camera.ptz_log = v;
        else if (a == "--stats")
            stats = v;
        else
            ok = false;
        if (!ok) return usage();
    }
    if (id.empty() || servers.empty() || settings.empty() || recordings < 0 || recordings > 86400)
        return usage();
    auto transport = glnk::luntro_transport();

    if (role == "platform") {
        newp2psim::PlatformConfig config;
        config.id = id;
        std::string users;
        if (!read_settings(settings, "key", &config.key, "users", &users)) {
            fprintf(stderr, "newp2psim: the settings file lacks key or users\n");
            return 2;
        }
        std::stringstream list(users);
        for (std::string u; std::getline(list, u, ',');)
            if (!u.empty()) config.users.push_back(u);
        newp2psim::Platform platform(transport, config);
        if (int r = platform.Start(servers); r != 0) {
            fprintf(stderr, "newp2psim: the P2P session library did not start (%d)\n", r);
            return 1;
        }
        printf("newp2psim: platform %s serving\n", id.c_str());
        fflush(stdout);
        serve_until_signal();
        platform.Stop();
        return 0;
    }
    if (role != "camera") return usage();
    camera.id = id;
    if (!read_settings(settings, "user", &camera.user, "password", &camera.password)) {
        fprintf(stderr, "newp2psim: the settings file lacks user or password\n");
        return 2;
    }
    for (int i = 0; i < recordings; ++i) {
        int64_t gap = 86400 / recordings;
        int64_t begin = day_start + i * gap;
        camera.recordings.push_back({begin, begin + std::min<int64_t>(gap - 1, 600)});
    }
    newp2psim::Camera cam(transport, camera);
    if (!cam.Load()) {
        fprintf(stderr, "newp2psim: a clip is missing or holds no H.264 key frame\n");
        return 1;
    }
    if (int r = cam.Start(servers); r != 0) {
        fprintf(stderr, "newp2psim: the P2P session library did not start (%d)\n", r);
        return 1;
    }
    std::string written;
    auto publish = [&] {
        if (stats.empty()) return;
        const std::string text = stats_text(cam.Stats());
        if (text == written) return;
        write_stats(stats, text);
        written = text;
    };
    publish();
    printf("newp2psim: camera %s serving\n", id.c_str());
    fflush(stdout);
    serve_until_signal(publish);
    cam.Stop();
    return 0;
}
