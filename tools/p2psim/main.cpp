// The simulated P2P camera as a program: registers its gid through the P2P servers and
// serves clients until SIGINT or SIGTERM, then prints the PTZ codes it took.
//
//   p2psim --gid ID --user U --password P --settings FILE --servers TEXT --clip FILE.h264
//          [--width W --height H --fps N] [--recordings N]
//
// FILE holds the service settings the clients must prove (vendor=, code=, key= lines);
// they are read from it, never given on the command line and never printed.
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

#include "base/kv_file.h"
#include "glnk_luntro_transport.h"
#include "p2p_camera.h"

namespace {

volatile std::sig_atomic_t g_stop = 0;
void on_signal(int) { g_stop = 1; }

bool read_settings(const std::string& path, glnk::DeviceSettings* s) {
    base::KvText text;
    if (base::kv_read_file(path, &text) != base::KvRead::Ok) return false;
    for (auto [name, field] :
         {std::pair{"vendor", &s->vendor}, {"code", &s->code}, {"key", &s->key}})
        if (const std::string* v = text.find(name)) *field = *v;
    return !s->vendor.empty() && !s->code.empty() && !s->key.empty();
}

int usage() {
    fprintf(stderr,
            "usage: p2psim --gid ID --user U --password P --settings FILE --servers TEXT "
            "--clip FILE.h264 [--width W --height H --fps N] [--recordings N]\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    p2psim::CameraConfig config;
    std::string settings_file, servers;
    int recordings = 3;
    for (int i = 1; i + 1 < argc; i += 2) {
        std::string a = argv[i], v = argv[i + 1];
        if (a == "--gid")
            config.settings.gid = v;
        else if (a == "--user")
            config.settings.user = v;
        else if (a == "--password")
            config.settings.password = v;
        else if (a == "--settings")
            settings_file = v;
        else if (a == "--servers")
            servers = v;
        else if (a == "--clip")
            config.clip = v;
        else if (a == "--width")
            config.width = atoi(v.c_str());
        else if (a == "--height")
            config.height = atoi(v.c_str());
        else if (a == "--fps")
            config.fps = atoi(v.c_str());
        else if (a == "--recordings")
            recordings = atoi(v.c_str());
        else
            return usage();
    }
    if (argc % 2 == 0 || config.settings.gid.empty() || servers.empty() || config.clip.empty() ||
        recordings < 0 || recordings > 1000)
        return usage();
    if (!read_settings(settings_file, &config.settings)) {
        fprintf(stderr, "p2psim: the settings file lacks vendor, code or key\n");
        return 2;
    }
    // Recordings of ten minutes each, one per hour back from the last full hour.
    time_t now = time(nullptr);
    int64_t hour = int64_t(now) / 3600 * 3600;
    for (int i = 0; i < recordings; ++i)
        config.recordings.push_back(
            {1, hour - 3600 * (i + 1), hour - 3600 * (i + 1) + 600, uint32_t(1000000 + i)});
    p2psim::Camera camera(config);
    if (!camera.Load()) {
        fprintf(stderr, "p2psim: the clip holds no H.264 key frame: %s\n", config.clip.c_str());
        return 1;
    }
    signal(SIGINT, on_signal);
    signal(SIGTERM, on_signal);
    int r = camera.Start(glnk::luntro_transport(), servers);
    if (r != 0) {
        fprintf(stderr, "p2psim: the P2P session library did not start (%d)\n", r);
        return 1;
    }
    printf("p2psim: serving %s\n", config.settings.gid.c_str());
    fflush(stdout);
    while (!g_stop) {
        struct timespec t = {0, 100000000};
        nanosleep(&t, nullptr);
    }
    camera.Stop();
    for (auto [code, argument] : camera.PtzLog()) printf("ptz %d %d\n", code, argument);
    return 0;
}
