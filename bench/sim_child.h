// The simulator side of the live-stream benchmarks, in a child process so that
// the benchmark's own CPU is the client's alone: the GStreamer RTSP test server
// (tools/rtspserver) serving a clip folder from its files, and simulated
// devices, each with its media front naming the server's "h264" mount.
#pragma once

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "bodies/pt_settings_net.h"
#include "devsim.h"
#include "media_proxy.h"
#include "rtsp_play_client.h"

namespace bench {

// The clip's video packets (each stream sends them all), 0 when unknown.
inline size_t clip_packets(const std::string& clip) {
    return size_t(
        std::atol(rtsp_play::run("ffprobe -v error -select_streams v -count_packets -show_entries "
                                 "stream=nb_read_packets -of csv=p=0 " +
                                 clip)
                      .c_str()));
}

class SimulatorChild {
public:
    // Forks the child (call it before this process starts any thread) and
    // waits until its `devices` devices listen; ports() is empty on failure.
    SimulatorChild(const std::string& clip_dir, int devices) {
        int from_child[2];
        // Close-on-exec: the RTSP server and ffmpeg must not hold the ends open.
        if (pipe2(to_child_, O_CLOEXEC) != 0 || pipe2(from_child, O_CLOEXEC) != 0) return;
        std::fflush(stdout);
        pid_ = fork();
        if (pid_ == 0) {
            close(to_child_[1]);
            close(from_child[0]);
            _exit(serve(clip_dir, devices, to_child_[0], from_child[1]));
        }
        close(to_child_[0]);
        close(from_child[1]);
        std::string text;
        char buf[512];
        for (ssize_t n; (n = read(from_child[0], buf, sizeof buf)) > 0;)
            text.append(buf, size_t(n));
        close(from_child[0]);
        for (size_t at = 0; at < text.size(); at = text.find('\n', at) + 1)
            ports_.push_back(uint16_t(std::atoi(text.c_str() + at)));
    }
    // Ends the child: it sees the end of its pipe and stops its servers.
    ~SimulatorChild() {
        if (to_child_[1] >= 0) close(to_child_[1]);
        if (pid_ > 0) waitpid(pid_, nullptr, 0);
    }
    SimulatorChild(const SimulatorChild&) = delete;
    SimulatorChild& operator=(const SimulatorChild&) = delete;

    // The devices' own-protocol ports, in order.
    const std::vector<uint16_t>& ports() const { return ports_; }

    // Ends the RTSP server behind the devices' media fronts: their streams
    // end, and no new one opens.
    void StopRtsp() {
        if (to_child_[1] >= 0 && write(to_child_[1], "k", 1) != 1) return;
    }

private:
    // In the child: writes the ports (one per line) to `out`, then serves until
    // `in` reaches its end. Returns the exit status.
    static int serve(const std::string& clip_dir, int devices, int in, int out) {
        rtsp_play::Server server(clip_dir, "none");
        if (server.port <= 0) return 1;
        std::vector<std::unique_ptr<devsim::MediaProxy>> media;
        std::vector<std::unique_ptr<devsim::Device>> sims;
        std::string ports;
        for (int i = 0; i < devices; ++i) {
            media.push_back(std::make_unique<devsim::MediaProxy>());
            sims.push_back(std::make_unique<devsim::Device>());
            if (!media.back()->start(uint16_t(server.port), "h264") || !sims.back()->start())
                return 1;
            _NET_DEV_SERVICECFG cfg{sims.back()->port(), media.back()->port(), 80, 1935};
            const char* p = reinterpret_cast<const char*>(&cfg);
            sims.back()->set_param(5, 0, std::vector<char>(p, p + sizeof cfg));
            ports += std::to_string(sims.back()->port()) + "\n";
        }
        if (write(out, ports.data(), ports.size()) != ssize_t(ports.size())) return 1;
        close(out);
        char c;
        while (read(in, &c, 1) > 0) {
            if (c == 'k' && server.pid > 0) {
                kill(server.pid, SIGTERM);
                waitpid(server.pid, nullptr, 0);
                server.pid = -1;
            }
        }
        return 0;
    }

    int to_child_[2] = {-1, -1};
    pid_t pid_ = -1;
    std::vector<uint16_t> ports_;
};

}  // namespace bench
