// The demo camera of scripts/run for tests: the program devsim_server started
// with the script's own arguments, its log and output in files as the script keeps
// them. Header only (the simulator's tests and the operator program's tests).
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "base/testing/peer_process.h"

#include "base/testing/wait_until.h"

namespace devsimtest {

inline std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// The arguments scripts/run gives devsim_server before its optional live
// front ("${rtsp_args[@]}"), read from the script itself.
inline std::vector<std::string> RunScriptArguments() {
    const std::string script = ReadFile(std::string(SUITE_SOURCE_DIR) + "/scripts/run");
    const std::string from = "\"$bin/devsim_server\" ";
    const size_t at = script.find(from);
    if (at == std::string::npos) return {};
    const size_t end = script.find(" \"${rtsp_args[@]}\"", at);
    if (end == std::string::npos) return {};
    std::istringstream words(script.substr(at + from.size(), end - at - from.size()));
    std::vector<std::string> out;
    for (std::string w; words >> w;) out.push_back(w);
    return out;
}

// The script's live front: what it adds once its RTSP test server listens on
// rtsp_port ("--rtsp PORT h264", checked against the script by the
// simulator's test).
inline std::vector<std::string> LiveFront(int rtsp_port) {
    return {"--rtsp", std::to_string(rtsp_port), "h264"};
}
inline const char kScriptLiveFront[] = "rtsp_args=(--rtsp \"$rtsp_port\" h264)";

// devsim_server running with its log and output in files, as the script keeps them: a word
// "$cache/NAME" of the script's names the file NAME in the camera's own folder.
class DemoCamera {
public:
    explicit DemoCamera(std::vector<std::string> args) {
        char dir[] = "/tmp/devsim_server_XXXXXX";
        if (!mkdtemp(dir)) return;
        dir_ = dir;
        out_ = dir_ + "/devsim.out";
        err_ = dir_ + "/devsim.err";
        const std::string cache = "\"$cache/";
        for (std::string& a : args)
            if (a.rfind(cache, 0) == 0 && a.size() > cache.size() && a.back() == '"')
                a = dir_ + "/" + a.substr(cache.size(), a.size() - cache.size() - 1);
        std::vector<std::string> argv{std::string(SUITE_BINARY_DIR) + "/bin/devsim_server"};
        argv.insert(argv.end(), args.begin(), args.end());
        const int err = open(err_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        // It dies with the test process, a crashed one too.
        pid_ = err < 0 ? -1 : base::testing::start_peer(argv, {err, -2});
        if (err >= 0) close(err);
        started_ = pid_ > 0;
    }
    // It ends as the script's camera ends (SIGTERM) and must end cleanly: exit code 0, no
    // sanitizer report in its output.
    ~DemoCamera() {
        if (started_) {
            const int status = Stop();  // first: its output is whole once it ended
            if (const std::string why = base::testing::unclean_end(status, Output()); !why.empty())
                ADD_FAILURE() << "devsim_server did not end cleanly: " << why;
        }
        if (!dir_.empty()) std::filesystem::remove_all(dir_);  // the log's older files too
    }
    // The command port it names on its output (0 when it did not say in time).
    uint16_t Port() {
        const std::string prefix = "devsim listening on 127.0.0.1:";
        uint16_t port = 0;
        base::testing::wait_until(
            [&] {
                const std::string text = Output();
                const size_t at = text.find(prefix);
                if (at == std::string::npos || text.find('\n', at) == std::string::npos)
                    return false;
                port = uint16_t(std::atoi(text.c_str() + at + prefix.size()));
                return true;
            },
            std::chrono::seconds(30));
        return port;
    }
    // Its log (the file the script names, when it names one), then its standard streams.
    std::string Output() const { return ReadFile(out_) + ReadFile(err_); }
    const std::string& Folder() const { return dir_; }
    // The exit status after SIGTERM (-1: it did not end in time).
    int Stop() {
        if (pid_ <= 0) return status_;
        status_ = base::testing::stop_peer(pid_, std::chrono::seconds(20));
        pid_ = -1;
        return status_;
    }

private:
    std::string dir_, out_, err_;
    pid_t pid_ = -1;
    int status_ = -1;
    bool started_ = false;
};

}  // namespace devsimtest
