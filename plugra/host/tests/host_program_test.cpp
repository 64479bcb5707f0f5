// plugra-host as a program: what it does at start when it must not serve (a registration
// others could write, no display) and how it says so. The program is started as the user
// would start it, with an environment of the test's own.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "base/testing/child_environment.h"
#include "base/testing/peer_process.h"

namespace {

namespace fs = std::filesystem;

struct Ran {
    int code = -1;       // exit code, or -signal
    std::string errors;  // what it wrote to standard error
};

// Runs the program with exactly `env`; killed when it runs past the deadline.
Ran run(const std::vector<std::string>& args, const std::vector<std::string>& env) {
    int out[2];
    if (pipe2(out, O_CLOEXEC) != 0) return {};
    const pid_t parent = getpid();
    const pid_t pid = fork();
    if (pid == 0) {
        base::testing::die_with_parent(parent);
        dup2(out[1], 2);
        const int null = open("/dev/null", O_WRONLY);
        dup2(null, 1);
        std::vector<char*> argv, envp;
        for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        for (const auto& e : env) envp.push_back(const_cast<char*>(e.c_str()));
        argv.push_back(nullptr);
        envp.push_back(nullptr);
        execve(argv[0], argv.data(), envp.data());
        _exit(127);
    }
    close(out[1]);
    Ran r;
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    char buf[4096];
    for (;;) {
        pollfd p{out[0], POLLIN, 0};
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            until - std::chrono::steady_clock::now());
        if (left.count() <= 0 || poll(&p, 1, int(left.count())) <= 0) {
            kill(pid, SIGKILL);
            break;
        }
        const ssize_t n = read(out[0], buf, sizeof buf);
        if (n <= 0) break;
        r.errors.append(buf, size_t(n));
    }
    close(out[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    r.code = WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status);
    return r;
}

class HostProgram : public ::testing::Test {
protected:
    void SetUp() override {
        home = fs::temp_directory_path() / ("plugra_program_" + std::to_string(getpid()));
        fs::remove_all(home);
        fs::create_directories(home / "state");
        const Ran reg = run({PLUGRA_HOST_BINARY, "--config-home", home.string(), "--register",
                             "--allow-origin", "http://127.0.0.1:8080"},
                            Env(""));
        ASSERT_EQ(reg.code, 0) << reg.errors;
    }
    void TearDown() override { fs::remove_all(home); }
    std::vector<std::string> Env(const std::string& display) const {
        std::vector<std::string> env = {"HOME=" + home.string(),
                                        "XDG_STATE_HOME=" + (home / "state").string(),
                                        "QT_QPA_PLATFORM=xcb", "PATH=/usr/bin:/bin"};
        if (!display.empty()) env.push_back("DISPLAY=" + display);
        return base::testing::child_environment(env);
    }
    Ran Serve(const std::string& display) const {
        return run({PLUGRA_HOST_BINARY, "--config-home", home.string(), "--port", "0"},
                   Env(display));
    }
    // Crash reports written under the state folder.
    size_t Reports() const {
        size_t n = 0;
        for (const auto& e : fs::recursive_directory_iterator(home / "state"))
            if (e.path().extension() == ".dmp") ++n;
        return n;
    }
    fs::path home;
};

// No display at all, or one nobody serves: a clear message and exit code 1, no abort.
TEST_F(HostProgram, WithoutADisplayItSaysSoAndExits) {
    for (const std::string display : {"", ":29871"}) {
        const Ran r = Serve(display);
        EXPECT_EQ(r.code, 1) << display << ": " << r.errors;
        EXPECT_NE(r.errors.find("plugra-host: no usable display"), std::string::npos) << r.errors;
        EXPECT_EQ(Reports(), 0u) << display;
    }
}

// A registration other users could write is not served, before any window is made.
TEST_F(HostProgram, RefusesARegistrationOthersCanWrite) {
    const fs::path file = home / "Plugra" / "registration.ini";
    ASSERT_EQ(chmod(file.c_str(), 0666), 0);
    const Ran r = Serve("");
    EXPECT_EQ(r.code, 1) << r.errors;
    EXPECT_NE(r.errors.find(file.string() + " can be written by other users (mode 0666)"),
              std::string::npos)
        << r.errors;
    EXPECT_EQ(r.errors.find("no usable display"), std::string::npos) << r.errors;
}

// Registering again over a registration others could write, as the refusal tells the user to:
// the origins of that file are dropped, and named.
TEST_F(HostProgram, RegisteringOverAnUnsafeFileSaysWhichOriginsItDropped) {
    const fs::path file = home / "Plugra" / "registration.ini";
    ASSERT_EQ(chmod(file.c_str(), 0666), 0);
    const Ran r = run({PLUGRA_HOST_BINARY, "--config-home", home.string(), "--register",
                       "--allow-origin", "http://127.0.0.1:9090"},
                      Env(""));
    EXPECT_EQ(r.code, 0) << r.errors;
    EXPECT_NE(r.errors.find(file.string() + " can be written by other users (mode 0666)"),
              std::string::npos)
        << r.errors;
    EXPECT_NE(r.errors.find("no longer allowed: http://127.0.0.1:8080\n"), std::string::npos)
        << r.errors;
    std::ifstream in(file);
    const std::string text{std::istreambuf_iterator<char>(in), {}};
    EXPECT_EQ(text.find("127.0.0.1:8080"), std::string::npos) << text;
    EXPECT_NE(text.find("Origin=http://127.0.0.1:9090\n"), std::string::npos) << text;
}

}  // namespace
