// plugra-host as a program: what it does at start when it must not serve (a registration
// others could write, no display) and how it says so. The program is started as the user
// would start it, with an environment of the test's own.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <string_view>
#include <thread>
#include <optional>
#include <vector>

#include "base/name_claim.h"
#include "base/pending_file.h"
#include "base/testing/child_environment.h"
#include "base/testing/other_user.h"
#include "base/testing/peer_process.h"
#include "base/testing/wait_until.h"
#include "bridge_server.h"
#include "mp4/mp4_reader.h"
#include "net/net_connect.h"
#include "storage_folder.h"
#include "testing/fed_play_ctrl.h"
#include "testing/test_clips.h"

namespace {

namespace fs = std::filesystem;

struct Ran {
    int code = -1;       // exit code, or -signal
    std::string errors;  // what it wrote to standard error
};

// What a child writes to `fd` up to its end (the descriptor closed); the child is killed when
// it writes on past `limit` (false then).
bool read_to_end(int fd, pid_t child, std::chrono::seconds limit, std::string* text) {
    const auto until = std::chrono::steady_clock::now() + limit;
    char buf[4096];
    for (;;) {
        pollfd p{fd, POLLIN, 0};
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            until - std::chrono::steady_clock::now());
        if (left.count() <= 0 || poll(&p, 1, int(left.count())) <= 0) {
            kill(child, SIGKILL);
            return false;
        }
        const ssize_t n = read(fd, buf, sizeof buf);
        if (n <= 0) return true;
        text->append(buf, size_t(n));
    }
}

// Runs the program with exactly `env`; killed when it runs past the deadline.
Ran run(const std::vector<std::string>& args, const std::vector<std::string>& env) {
    int out[2];
    if (pipe2(out, O_CLOEXEC) != 0) return {};
    const int null = open("/dev/null", O_WRONLY | O_CLOEXEC);
    const pid_t pid = base::testing::start_peer(args, {null, out[1]}, &env);
    close(null);
    close(out[1]);
    Ran r;
    read_to_end(out[0], pid, std::chrono::seconds(60), &r.errors);
    close(out[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    r.code = WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status);
    EXPECT_EQ(base::testing::sanitizer_report(r.errors), "") << args[0];
    return r;
}

// The program serving: started with `env`, its port read from what it prints first; when it
// exits instead, its exit code and what it said. Asked to end (SIGTERM) when the test ends, it
// must end cleanly: exit code 0, no sanitizer report.
struct Serving {
    pid_t pid = -1;
    int port = 0;
    Ran exited;
    base::testing::ErrorTap errors;
    ~Serving() {
        if (pid <= 0) return;
        EXPECT_EQ(base::testing::stop_and_judge(pid, errors), "") << "plugra-host";
    }
};

std::unique_ptr<Serving> serve(const std::vector<std::string>& args,
                               const std::vector<std::string>& env) {
    int out[2];
    if (pipe2(out, O_CLOEXEC) != 0) return nullptr;
    auto s = std::make_unique<Serving>();
    s->pid = base::testing::start_peer(args, {out[1], s->errors.fd()}, &env);
    s->errors.started();
    close(out[1]);
    std::string said;
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    char buf[4096];
    while (said.find('\n') == std::string::npos) {
        pollfd p{out[0], POLLIN, 0};
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            until - std::chrono::steady_clock::now());
        if (left.count() <= 0 || poll(&p, 1, int(left.count())) <= 0) break;
        const ssize_t n = read(out[0], buf, sizeof buf);
        if (n <= 0) break;
        said.append(buf, size_t(n));
    }
    close(out[0]);
    const std::string prefix = "listening 127.0.0.1:";
    if (said.rfind(prefix, 0) == 0) {
        s->port = std::atoi(said.c_str() + prefix.size());
    } else {  // it ends: what it said
        int status = 0;
        waitpid(s->pid, &status, 0);
        s->pid = -1;
        s->exited.code = WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status);
        s->exited.errors = s->errors.text();
        EXPECT_EQ(base::testing::sanitizer_report(s->exited.errors), "") << "plugra-host";
    }
    return s;
}

// A page's connection on a plain socket, as a browser's WebSocket or any local program may
// speak it: waits (poll) for what the host sends, frames masked as a page masks them.
class RawPage {
public:
    // Bounds a failing wait only: a loaded machine may take long for the host's answer.
    static constexpr int kWaitMs = 30000;
    ~RawPage() {
        if (fd_ >= 0) close(fd_);
    }
    // Connected, nothing sent yet; `receive_buffer` (bytes, 0: the system's) keeps a page that
    // reads nothing from taking much.
    bool connect_to(int port, int receive_buffer = 0) {
        fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (receive_buffer > 0)
            setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &receive_buffer, sizeof receive_buffer);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(uint16_t(port));
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        return connect(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    }
    // Whole, or false (the host closed the connection).
    bool send_bytes(std::string_view bytes) {
        while (!bytes.empty()) {
            const ssize_t n = send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
            if (n <= 0) return false;
            bytes.remove_prefix(size_t(n));
        }
        return true;
    }
    static std::string head(int port, const std::string& origin) {
        return "GET / HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
               "\r\nOrigin: " + origin +
               "\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
               "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n\r\n";
    }
    // The handshake of a page of `origin`: the status line of the host's answer ("" when the
    // connection ended without one); after 101 the host's first message is read too, after a
    // refusal its text (`refusal()`).
    std::string open(int port, const std::string& origin, int receive_buffer = 0) {
        if (!connect_to(port, receive_buffer)) return "";
        return handshake(port, origin);
    }
    // The same on a connection made already.
    std::string handshake(int port, const std::string& origin) {
        if (!send_bytes(head(port, origin))) return "";
        size_t end;
        while ((end = in_.find("\r\n\r\n")) == std::string::npos)
            if (!more(kWaitMs)) return "";
        const std::string status = in_.substr(0, in_.find("\r\n"));
        in_.erase(0, end + 4);
        if (status == "HTTP/1.1 101 Switching Protocols") {
            const std::optional<std::string> hello = next_text();
            if (!hello || hello->rfind("{\"hello\"", 0) != 0) return status + " without a hello";
        } else {
            while (more(kWaitMs)) {  // up to the host's close
            }
            refusal_ = in_;
        }
        return status;
    }
    const std::string& refusal() const { return refusal_; }
    // Whether the host closed the connection (looked at without waiting).
    bool closed() const {
        pollfd p{fd_, POLLIN, 0};
        if (eof_) return true;
        if (poll(&p, 1, 0) != 1) return false;
        char c;
        return recv(fd_, &c, 1, MSG_PEEK | MSG_DONTWAIT) <= 0;
    }
    bool send_text(const std::string& text) {
        const char mask[4] = {0x21, 0x42, 0x63, 0x04};
        std::string f(1, char(0x81));
        if (text.size() < 126) {
            f += char(0x80 | text.size());
        } else {
            f += char(0x80 | 127);
            for (int shift = 56; shift >= 0; shift -= 8) f += char((text.size() >> shift) & 0xff);
        }
        f.append(mask, 4);
        for (size_t i = 0; i < text.size(); ++i) f += char(text[i] ^ mask[i % 4]);
        return send_bytes(f);
    }
    // The next text message within `ms`; nothing when none came or the connection ended.
    std::optional<std::string> next_text(int ms = kWaitMs) {
        for (;;) {
            if (in_.size() >= 2) {
                uint64_t len = uint8_t(in_[1]) & 0x7f;
                size_t at = 2;
                const size_t extra = len == 126 ? 2 : len == 127 ? 8 : 0;
                if (in_.size() >= at + extra) {
                    if (extra) len = 0;
                    for (size_t k = 0; k < extra; ++k) len = len << 8 | uint8_t(in_[at + k]);
                    at += extra;
                    if (in_.size() >= at + len) {
                        const int opcode = in_[0] & 0x0f;
                        std::string payload = in_.substr(at, size_t(len));
                        in_.erase(0, at + size_t(len));
                        if (opcode == 1) return payload;
                        continue;
                    }
                }
            }
            if (!more(ms)) return std::nullopt;
        }
    }
    // The answer to the request with `id` (others read meanwhile are dropped).
    std::optional<std::string> answer_to(int id) {
        const std::string key = "\"id\":" + std::to_string(id);
        while (std::optional<std::string> t = next_text()) {
            const size_t at = t->find(key);
            if (at != std::string::npos && at + key.size() < t->size() &&
                ((*t)[at + key.size()] == ',' || (*t)[at + key.size()] == '}'))
                return t;
        }
        return std::nullopt;
    }
    int fd() const { return fd_; }

private:
    bool more(int ms) {
        if (eof_) return false;
        pollfd p{fd_, POLLIN, 0};
        if (poll(&p, 1, ms) <= 0) return false;
        char buf[65536];
        const ssize_t n = recv(fd_, buf, sizeof buf, 0);
        if (n <= 0) {
            eof_ = true;
            return false;
        }
        in_.append(buf, size_t(n));
        return true;
    }
    int fd_ = -1;
    std::string in_, refusal_;
    bool eof_ = false;
};

// The status line the host answers a page's WebSocket handshake with.
std::string handshake(int port, const std::string& origin) {
    RawPage page;
    return page.open(port, origin);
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

// A registration or unregistration that fails says what is wrong and what to do, not a code;
// a malformed origin leaves the registration as it was.
TEST_F(HostProgram, ACommandThatFailsSaysWhy) {
    const fs::path file = home / "Plugra" / "registration.ini", none = home / "none";
    const std::string form =
        "; an origin is http:// or https://, a host name or address and an optional port, as "
        "https://portal.example.com or http://127.0.0.1:8080\n";
    const struct {
        const char* what;
        std::vector<std::string> args;
        std::string said;
    } cases[] = {
        {"an origin that is no origin",
         {"--config-home", home.string(), "--register", "--allow-origin", "*"},
         "plugra-host: registration failed: \"*\" is not an origin: it does not begin with "
         "http:// or https://" +
             form},
        {"an origin with a path",
         {"--config-home", home.string(), "--register", "--allow-origin", "http://127.0.0.1:9090",
          "--allow-origin", "https://portal.example.com/app"},
         "plugra-host: registration failed: \"https://portal.example.com/app\" is not an "
         "origin: it has a path after its host" +
             form},
        {"unregistering what is not registered",
         {"--config-home", none.string(), "--unregister"},
         "plugra-host: unregistration failed: the control is not registered in " +
             (none / "Plugra" / "registration.ini").string() +
             " (there is no such file, or it names another control): nothing was removed\n"},
    };
    std::ifstream in(file);
    const std::string before{std::istreambuf_iterator<char>(in), {}};
    for (const auto& c : cases) {
        std::vector<std::string> args = {PLUGRA_HOST_BINARY};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const Ran r = run(args, Env(""));
        EXPECT_EQ(r.code, 1) << c.what;
        EXPECT_EQ(r.errors, c.said) << c.what;
        std::ifstream now(file);
        EXPECT_EQ(std::string(std::istreambuf_iterator<char>(now), {}), before) << c.what;
    }
}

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

// The host's refusal of a registration says what to do, and doing it helps: a folder that is a
// link or another user's, which registering leaves alone, is refused with registering's own
// text; for the rest, registering again is the way, and it mends them.
TEST_F(HostProgram, ARefusedRegistrationSaysWhatHelps) {
    const fs::path folder = home / "Plugra", file = folder / "registration.ini",
                   real = home / "real";
    const struct {
        const char* what;
        std::function<void()> spoil;
        bool needs_other_user;
        bool registering_mends;
    } cases[] = {
        {"the folder is a link",
         [&] {
             fs::rename(folder, real);
             fs::create_directory_symlink(real, folder);
         },
         false, false},
        {"the folder is another user's",
         [&] { ASSERT_EQ(chown(folder.c_str(), base::testing::kOtherUser, 0), 0); }, true, false},
        {"others can write the folder", [&] { ASSERT_EQ(chmod(folder.c_str(), 0777), 0); }, false,
         true},
        {"the file is another user's",
         [&] { ASSERT_EQ(chown(file.c_str(), base::testing::kOtherUser, 0), 0); }, true, true},
    };
    const std::vector<std::string> reg = {PLUGRA_HOST_BINARY, "--config-home",
                                          home.string(),      "--register",
                                          "--allow-origin",   "http://127.0.0.1:8080"};
    const std::string again = "; run plugra-host --register again with the origins to allow";
    for (const auto& c : cases) {
        if (c.needs_other_user && !base::testing::other_user_or_skip(c.what)) continue;
        fs::remove_all(folder);
        fs::remove_all(real);
        ASSERT_EQ(run(reg, Env("")).code, 0) << c.what;
        c.spoil();
        const Ran refused = Serve("");
        EXPECT_EQ(refused.code, 1) << c.what;
        const Ran registered = run(reg, Env(""));
        if (c.registering_mends) {
            EXPECT_NE(refused.errors.find(again), std::string::npos)
                << c.what << ": " << refused.errors;
            EXPECT_EQ(registered.code, 0) << c.what << ": " << registered.errors;
            continue;
        }
        const std::string failed = "plugra-host: registration failed: ";
        ASSERT_EQ(registered.errors.rfind(failed, 0), 0u) << c.what << ": " << registered.errors;
        EXPECT_EQ(refused.errors, "plugra-host: the registration is not served: " +
                                      registered.errors.substr(failed.size()))
            << c.what;
        EXPECT_EQ(refused.errors.find(again), std::string::npos) << c.what;
    }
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

// A registration over an untrusted file (its folder was once open to others, who allowed their
// own page and left something as the temporary file): the host started after it never serves
// that page, and serves the user's page when the registration said so.
TEST_F(HostProgram, AFailedRegistrationLeavesNothingToServe) {
    const fs::path folder = home / "Plugra", file = folder / "registration.ini";
    const fs::path tmp = folder / "registration.ini.tmp";
    const std::string theirs = "http://theirs.example", mine = "http://127.0.0.1:8080";
    struct Case {
        const char* what;
        std::function<void()> plant;
        bool needs_other_user;
    } cases[] = {
        {"a link as the temporary file", [&] { fs::create_symlink(home / "elsewhere", tmp); },
         false},
        {"a folder as the temporary file", [&] { fs::create_directories(tmp / "inside"); }, false},
        {"another user's file as the temporary file",
         [&] {
             std::ofstream(tmp) << "theirs";
             ASSERT_EQ(chown(tmp.c_str(), base::testing::kOtherUser, base::testing::kOtherUser), 0);
         },
         true},
    };
    std::vector<std::string> env = Env("");
    std::replace(env.begin(), env.end(), std::string("QT_QPA_PLATFORM=xcb"),
                 std::string("QT_QPA_PLATFORM=offscreen"));
    for (const Case& c : cases) {
        if (c.needs_other_user && !base::testing::other_user_or_skip(c.what)) continue;
        fs::remove_all(folder);
        fs::create_directories(folder);
        std::ofstream(file) << "[Control]\nCLSID={5C3B9E1A-7F24-4D8B-9A61-2E0F4C7D8B13}\n"
                               "[Origins]\nOrigin="
                            << theirs << "\n";
        ASSERT_EQ(chmod(file.c_str(), 0600), 0);
        ASSERT_EQ(chmod(folder.c_str(), 0777), 0);
        c.plant();
        const Ran reg = run({PLUGRA_HOST_BINARY, "--config-home", home.string(), "--register",
                             "--allow-origin", mine},
                            env);
        const std::unique_ptr<Serving> host =
            serve({PLUGRA_HOST_BINARY, "--config-home", home.string(), "--port", "0"}, env);
        ASSERT_TRUE(host) << c.what;
        if (host->port == 0) {
            EXPECT_NE(reg.code, 0)
                << c.what << ": registered, yet the host says " << host->exited.errors;
            continue;
        }
        EXPECT_EQ(handshake(host->port, theirs), "HTTP/1.1 403 Forbidden") << c.what;
        EXPECT_EQ(handshake(host->port, mine),
                  reg.code == 0 ? "HTTP/1.1 101 Switching Protocols" : "HTTP/1.1 403 Forbidden")
            << c.what << ": " << reg.errors;
    }
}

// One host serves a user's settings folder: a second host over the same folder (another port,
// another session) is refused at once and says so, while the first serves on; a host over other
// settings serves beside it, and once the first has ended the next one over its folder serves.
TEST_F(HostProgram, ASecondHostOverTheSameSettingsIsRefusedAndSaysWhy) {
    std::vector<std::string> env = Env("");
    std::replace(env.begin(), env.end(), std::string("QT_QPA_PLATFORM=xcb"),
                 std::string("QT_QPA_PLATFORM=offscreen"));
    const std::vector<std::string> host = {PLUGRA_HOST_BINARY, "--config-home", home.string(),
                                           "--port", "0"};
    std::unique_ptr<Serving> first = serve(host, env);
    ASSERT_TRUE(first && first->port) << first->exited.errors;
    const std::unique_ptr<Serving> second = serve(host, env);
    ASSERT_TRUE(second);
    EXPECT_EQ(second->port, 0) << "a second host serves the same settings";
    EXPECT_EQ(second->exited.code, 1);
    EXPECT_EQ(second->exited.errors,
              "plugra-host: another plugra-host already serves the control with the settings in " +
                  (home / "Plugra").string() +
                  "; one host serves every page of this user: use that one, or end it before "
                  "starting another\n");
    EXPECT_EQ(handshake(first->port, "http://127.0.0.1:8080"), "HTTP/1.1 101 Switching Protocols");

    const fs::path other = home / "other";
    ASSERT_EQ(run({PLUGRA_HOST_BINARY, "--config-home", other.string(), "--register",
                   "--allow-origin", "http://127.0.0.1:8080"},
                  env)
                  .code,
              0);
    const std::unique_ptr<Serving> beside =
        serve({PLUGRA_HOST_BINARY, "--config-home", other.string(), "--port", "0"}, env);
    ASSERT_TRUE(beside);
    EXPECT_NE(beside->port, 0) << beside->exited.errors;

    first.reset();  // ended as the user ends it, and judged
    const std::unique_ptr<Serving> next = serve(host, env);
    ASSERT_TRUE(next);
    EXPECT_NE(next->port, 0) << next->exited.errors;
}

// What a flood of connections tells a page in another process (in memory both share): the
// connections it made, and how many of those made after the page's mark the host closed.
struct FloodMarks {
    std::atomic<uint64_t> made{0};
    std::atomic<uint64_t> mark{UINT64_MAX};
    std::atomic<uint64_t> closed_after{0};
};
static_assert(std::atomic<uint64_t>::is_always_lock_free);

// What one local client holds open against the host while it fills one of the host's bounds.
struct Fill {
    std::vector<std::unique_ptr<RawPage>> pages;
    std::vector<std::jthread> workers;  // stopped and joined before the pages close
    std::vector<std::function<void()>>
        checks;                   // that the bound held, once the other program's page is served
    FloodMarks* flood = nullptr;  // shared with the other program's page, when it floods
    ~Fill() {
        workers.clear();
        if (flood) munmap(flood, sizeof *flood);
    }
};

// A page of `origin` in a process of its own, as a browser's page is another program than the
// client that fills a bound: the status of its handshake, then the answer to a call (the text of
// a refusal). Beside a flood the page is slow: its head comes only once the host has closed
// kMaxHandshakes connections of the flood made after the page connected (were the waiting
// connections pushed out oldest first, the page's would be gone).
std::string page_elsewhere(int port, const std::string& origin, FloodMarks* flood) {
    using plugra::bridge::BridgeServer;
    int said[2];
    if (pipe2(said, O_CLOEXEC) != 0) return "no pipe";
    const pid_t parent = getpid();
    const pid_t child = fork();
    if (child == 0) {
        base::testing::die_with_parent(parent);
        // Nothing of the client's connections stays in the page's process.
        dup2(said[1], 3);
        close_range(4, ~0u, 0);
        std::string got;
        RawPage page;
        if (!page.connect_to(port)) {
            got = "no connection";
        } else {
            if (flood) {
                flood->mark = UINT64_MAX;
                flood->closed_after = 0;
                flood->mark = flood->made.load();
                base::testing::wait_until(
                    [&] { return flood->closed_after >= BridgeServer::kMaxHandshakes; },
                    std::chrono::seconds(60));
            }
            got = page.handshake(port, origin);
            if (got != "HTTP/1.1 101 Switching Protocols")
                got += " " + page.refusal();
            else if (page.send_text(R"({"id":7,"call":"GetVersion"})"))
                got += " " + page.answer_to(7).value_or("no answer");
        }
        _exit(write(3, got.data(), got.size()) == ssize_t(got.size()) ? 0 : 1);
    }
    close(said[1]);
    std::string got;
    if (!read_to_end(said[0], child, std::chrono::seconds(120), &got))
        got += " (the page did not end in time)";
    close(said[0]);
    waitpid(child, nullptr, 0);
    return got;
}

// Each bound one client can fill — connections waiting for their head (held, renewed as the
// host drops them, or made as fast as the client can beside a page whose head comes late), the
// pages of its site (a quarter of the bound in all), the pages of every registered origin it
// names (one program's share: the last quarter stays for the others), the bytes sent to a page
// that reads nothing, the requests that wait for a page's folder picker — filled by one client,
// alone and all at once, against the host program: meanwhile a page of another site in another
// process connects and is served, and the bound holds for the client.
TEST_F(HostProgram, OneClientFillingABoundKeepsNoOtherProgramsPageOut) {
    using plugra::bridge::BridgeServer;
    static_assert(BridgeServer::kMaxPerOrigin * 4 == BridgeServer::kMaxControls);
    const std::string mine = "http://127.0.0.1:8080", other = "http://127.0.0.1:9090";
    const std::vector<std::string> forged = {mine, "http://127.0.0.1:8081", "http://127.0.0.1:8082",
                                             "http://127.0.0.1:8083"};
    std::vector<std::string> env = Env("");
    std::replace(env.begin(), env.end(), std::string("QT_QPA_PLATFORM=xcb"),
                 std::string("QT_QPA_PLATFORM=offscreen"));
    std::vector<std::string> reg = {PLUGRA_HOST_BINARY, "--config-home",  home.string(),
                                    "--register",       "--allow-origin", other};
    for (const std::string& o : forged) reg.insert(reg.end(), {"--allow-origin", o});
    ASSERT_EQ(run(reg, env).code, 0);
    // Connections that wait for their head, silent or with half a head; renewed as the host
    // drops them, the client keeps as many waiting as the host lets wait. Held, the host keeps
    // one program's share of them and refused the others at once.
    auto heads = [](bool half, bool renew) {
        return [=](Fill& f, int port) {
            auto one = [port, half] {
                auto p = std::make_unique<RawPage>();
                if (p->connect_to(port) && half)
                    p->send_bytes("GET / HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port));
                return p;
            };
            auto waiting = std::make_shared<std::vector<std::unique_ptr<RawPage>>>();
            for (size_t k = 0; k < BridgeServer::kMaxHandshakes; ++k) waiting->push_back(one());
            if (!renew) {
                // Looked at well within the 10 s a connection may wait for its head.
                auto open = [&] {
                    size_t n = 0;
                    for (const auto& p : *waiting) n += !p->closed();
                    return n;
                };
                const size_t share = BridgeServer::kMaxHandshakesPerProgram;
                base::testing::wait_until([&] { return open() <= share; }, std::chrono::seconds(5));
                EXPECT_EQ(open(), share) << "connections of the client that wait for their head";
                for (auto& p : *waiting) f.pages.push_back(std::move(p));
                return;
            }
            f.workers.emplace_back([waiting, one](std::stop_token stop) {
                while (!stop.stop_requested()) {
                    std::vector<pollfd> fds;
                    for (auto& p : *waiting) fds.push_back({p->fd(), POLLIN, 0});
                    if (poll(fds.data(), fds.size(), 20) <= 0) continue;
                    for (size_t k = 0; k < fds.size(); ++k)
                        if (fds[k].revents) (*waiting)[k] = one();
                }
            });
        };
    };
    // Connections made as fast as the client can, none sending anything, each renewed once the
    // host closes it; the other program's page is slow beside them (page_elsewhere).
    auto flood = [](Fill& f, int port) {
        void* shared = mmap(nullptr, sizeof(FloodMarks), PROT_READ | PROT_WRITE,
                            MAP_SHARED | MAP_ANONYMOUS, -1, 0);
        ASSERT_NE(shared, MAP_FAILED);
        FloodMarks* marks = f.flood = new (shared) FloodMarks;
        f.workers.emplace_back([port, marks](std::stop_token stop) {
            struct Held {
                int fd;
                uint64_t made;
            };
            std::vector<Held> held;
            sockaddr_in to{};
            to.sin_family = AF_INET;
            to.sin_port = htons(uint16_t(port));
            to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            while (!stop.stop_requested()) {
                while (held.size() < 2 * BridgeServer::kMaxHandshakes) {
                    const int fd = net::connect_tcp(to, 200);
                    if (fd == -ECONNRESET) {  // closed by the host before the connect was seen
                        if (marks->made++ >= marks->mark) ++marks->closed_after;
                        continue;
                    }
                    if (fd < 0) break;
                    held.push_back({fd, marks->made++});
                }
                std::vector<pollfd> fds;
                for (const Held& h : held) fds.push_back({h.fd, POLLIN, 0});
                if (poll(fds.data(), fds.size(), 5) <= 0) continue;
                for (size_t k = fds.size(); k-- > 0;) {
                    char c;
                    if (!fds[k].revents || recv(held[k].fd, &c, 1, MSG_DONTWAIT) > 0) continue;
                    if (held[k].made >= marks->mark) ++marks->closed_after;
                    close(held[k].fd);
                    held.erase(held.begin() + ptrdiff_t(k));
                }
            }
            for (const Held& h : held) close(h.fd);
        });
    };
    // Pages of the client's site up to its bound: one more is refused.
    auto pages = [&](Fill& f, int port) {
        std::string refused;
        for (size_t k = 0; k <= BridgeServer::kMaxPerOrigin && refused.empty(); ++k) {
            auto p = std::make_unique<RawPage>();
            const std::string status = p->open(port, mine);
            if (status == "HTTP/1.1 101 Switching Protocols")
                f.pages.push_back(std::move(p));
            else
                refused = status + " " + p->refusal();
        }
        EXPECT_NE(refused.find("HTTP/1.1 503 Service Unavailable " +
                               std::to_string(BridgeServer::kMaxPerOrigin) + " pages of " + mine),
                  std::string::npos)
            << "a page past its site's bound: " << refused;
    };
    // Pages of the four registered origins, named in turn by the one client (an origin refused
    // for its own bound is left out), until the host refuses one for the program's share.
    auto forging = [&](Fill& f, int port) {
        std::vector<bool> full(forged.size());
        std::string refused;
        for (size_t k = 0; refused.empty() && k < 2 * BridgeServer::kMaxControls; ++k) {
            const size_t o = k % forged.size();
            if (full[o]) continue;
            auto p = std::make_unique<RawPage>();
            const std::string status = p->open(port, forged[o]);
            if (status == "HTTP/1.1 101 Switching Protocols")
                f.pages.push_back(std::move(p));
            else if (p->refusal().find("the most one site may have") != std::string::npos)
                full[o] = true;
            else
                refused = status + " " + p->refusal();
        }
        EXPECT_EQ(refused, "HTTP/1.1 503 Service Unavailable " +
                               std::to_string(BridgeServer::kMaxPerProgram) +
                               " pages of one program (a browser, whatever sites its pages are "
                               "of) have a control open, the most one program may have: close "
                               "one of them and connect again\n");
    };
    // A page that reads nothing and asks for answers of 60000 characters, far more than the bound
    // and the system's socket buffers hold together, then one now and then: the host ends its
    // connection past the bound of what it holds for a page.
    auto unread = [&](Fill& f, int port) {
        auto p = std::make_unique<RawPage>();
        ASSERT_EQ(p->open(port, mine, 4096), "HTTP/1.1 101 Switching Protocols");
        ASSERT_TRUE(
            p->send_text(R"({"id":1,"put":"User","value":")" + std::string(60000, 'x') + "\"}"));
        auto ended = std::make_shared<std::atomic<bool>>(false);
        f.workers.emplace_back([deaf = p.get(), ended](std::stop_token stop) {
            const size_t enough = (4 * BridgeServer::kMaxUnsent + 16 * 1024 * 1024) / 60000;
            for (size_t sent = 0; !stop.stop_requested(); ++sent) {
                if (!deaf->send_text(R"({"id":2,"get":"User"})")) {
                    *ended = true;  // the host ended the connection
                    return;
                }
                if (sent >= enough) std::this_thread::sleep_for(std::chrono::milliseconds(20));
            }
        });
        f.pages.push_back(std::move(p));
        f.checks.push_back([ended] {
            EXPECT_TRUE(
                base::testing::wait_until([&] { return ended->load(); }, std::chrono::seconds(60)))
                << "the page that reads nothing is still served";
        });
    };
    // A page whose requests wait for its folder picker, up to the bound: one more is refused.
    auto waiting = [&](Fill& f, int port) {
        auto p = std::make_unique<RawPage>();
        ASSERT_EQ(p->open(port, mine), "HTTP/1.1 101 Switching Protocols");
        ASSERT_TRUE(p->send_text(R"({"id":1,"call":"BrowseDir"})"));
        const int last = int(BridgeServer::kMaxWaiting) + 2;
        for (int id = 2; id <= last; ++id)
            ASSERT_TRUE(p->send_text(R"({"id":)" + std::to_string(id) + R"(,"call":"Test"})"));
        const std::optional<std::string> refusal = p->answer_to(last);
        EXPECT_NE(refusal.value_or("no answer").find("too many requests of this page wait"),
                  std::string::npos)
            << refusal.value_or("no answer");
        f.pages.push_back(std::move(p));
    };
    using Step = std::function<void(Fill&, int)>;
    const struct {
        const char* what;
        std::vector<Step> fill;
    } cases[] = {
        {"connections that send nothing", {heads(false, false)}},
        {"connections that send half a head", {heads(true, false)}},
        {"connections renewed as the host drops them", {heads(false, true)}},
        {"connections made as fast as the client can, beside a page whose head comes late",
         {flood}},
        {"pages of its site", {pages}},
        {"pages of every registered origin, named by one client", {forging}},
        {"a page that reads nothing", {unread}},
        {"requests that wait for its page's picker", {waiting}},
        {"all at once", {unread, waiting, forging, heads(true, true), flood}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::unique_ptr<Serving> host =
            serve({PLUGRA_HOST_BINARY, "--config-home", home.string(), "--port", "0"}, env);
        ASSERT_TRUE(host && host->port) << host->exited.errors;
        Fill fill;
        for (const Step& step : c.fill) step(fill, host->port);
        EXPECT_EQ(
            page_elsewhere(host->port, other, fill.flood),
            "HTTP/1.1 101 Switching Protocols " + std::string(R"({"id":7,"result":"1.0.0.1"})"));
        for (const auto& check : fill.checks) check();
    }
}

}  // namespace

namespace {

// The host's start after a kill while a page recorded and captured: the record the kill left
// under its begin-only name takes its end (the begin and the end of its last picture, as a
// page's stop names it), and the claim markers and temporaries of the killed writer go. The
// kill is real: a process of the test records into the storage folder as the control does (the
// name claimed, the record writer of the suite fed a clip, a picture half written through its
// temporary) and is killed with SIGKILL before it stops.
TEST_F(HostProgram, ItsStartAfterAKillWhileRecordingFinishesWhatTheKillLeft) {
    const std::string clip = testclips::clip(
        "plugra/host_kill.h264",
        "-f lavfi -i testsrc=size=320x240:rate=25 -t 3 -pix_fmt yuv420p -c:v libx264 "
        "-preset ultrafast -bf 0 -g 25");
    ASSERT_FALSE(clip.empty());
    const fs::path store = home / "store";
    fs::create_directories(store);
    std::ofstream(home / "Plugra" / "storagefilepath.ini")
        << "[FilePath]\nDir=" << store.string() << "\n[Lang]\nType=1\n";
    const time_t begin = time(nullptr) - 3600;
    struct tm b {};
    localtime_r(&begin, &b);
    char day[16], hms[8];
    strftime(day, sizeof day, "%Y-%m-%d", &b);
    strftime(hms, sizeof hms, "%H%M%S", &b);
    const fs::path files = store / plugra::OriginFolderName("http://127.0.0.1:8080");
    const fs::path records = files / "RecordFiles" / day, captures = files / "CaptureFiles" / day;
    fs::create_directories(records);
    fs::create_directories(captures);
    const std::string record = (records / ("hallT-" + std::string(hms) + ".avi")).string();
    const std::string capture = (captures / ("hallT-" + std::string(hms) + ".jpg")).string();

    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    const pid_t parent = getpid();
    const pid_t writer = fork();
    if (writer == 0) {
        base::testing::die_with_parent(parent);
        close(ready[0]);
        const std::string named = base::claim_name(record).keep();
        const std::string pictured = base::claim_name(capture).keep();
        vexel_testing::FedPlayCtrl rec(clip, 320, 240);
        base::PendingFile picture(pictured);
        const bool ok = named == record && pictured == capture && rec.ok() &&
                        rec.StartRecord(record) && rec.FeedAll() && picture.write("half a JPEG");
        const char c = ok ? 'y' : 'n';
        [[maybe_unused]] const ssize_t n = write(ready[1], &c, 1);
        pause();
        _exit(0);
    }
    close(ready[1]);
    char c = 0;
    ASSERT_EQ(read(ready[0], &c, 1), 1);
    close(ready[0]);
    EXPECT_EQ(c, 'y') << "the writer did not record";
    // What the kill leaves: the record under its begin-only name (its early commit took the
    // name, and its marker went then), the picture's marker and temporary.
    const auto names = [](const fs::path& dir) {
        std::vector<std::string> out;
        for (const auto& e : fs::directory_iterator(dir)) out.push_back(e.path().filename());
        std::sort(out.begin(), out.end());
        return out;
    };
    kill(writer, SIGKILL);
    ASSERT_EQ(waitpid(writer, nullptr, 0), writer);
    ASSERT_TRUE(fs::exists(record));
    ASSERT_TRUE(fs::exists(base::claim_marker(capture)));
    ASSERT_EQ(names(captures).size(), 2u) << "no temporary of the capture";
    const std::unique_ptr<mp4::Reader> reader = mp4::Reader::open(record);
    ASSERT_TRUE(reader);
    const int64_t ms = reader->info().duration_ms;
    ASSERT_GT(ms, 2000);
    const time_t end = begin + time_t((ms + 999) / 1000);
    struct tm e {};
    localtime_r(&end, &e);
    char end_hms[8];
    strftime(end_hms, sizeof end_hms, "%H%M%S", &e);

    std::vector<std::string> env = Env("");
    std::replace(env.begin(), env.end(), std::string("QT_QPA_PLATFORM=xcb"),
                 std::string("QT_QPA_PLATFORM=offscreen"));
    const std::unique_ptr<Serving> host =
        serve({PLUGRA_HOST_BINARY, "--config-home", home.string(), "--port", "0"}, env);
    ASSERT_TRUE(host && host->port) << host->exited.errors;
    // Cleared before the host serves: its port was told after the sweep.
    EXPECT_EQ(names(records),
              std::vector<std::string>{"hallT-" + std::string(hms) + "-" + end_hms + ".avi"});
    EXPECT_EQ(names(captures), std::vector<std::string>{}) << "the capture's temporary stays";
    const std::unique_ptr<mp4::Reader> finished =
        mp4::Reader::open((records / names(records).front()).string());
    ASSERT_TRUE(finished);
    EXPECT_EQ(finished->info().duration_ms, ms);
}

}  // namespace

namespace {

// What the storage folder's debug.log in the state folder holds.
std::string debug_log(const fs::path& home) {
    std::ifstream in(home / "state" / "Plugra" / "debug.log");
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Records and pictures in the storage folder's own trees, made before each origin had a folder
// of its own, are reached by no page: the start says how many there are and where they lie
// (standard error and debug.log). The origins' files and names no listing takes are not
// counted; a storage folder without such files gives no line.
TEST_F(HostProgram, ItsStartCountsTheFilesNoPageReaches) {
    const fs::path store = home / "store";
    std::ofstream(home / "Plugra" / "storagefilepath.ini")
        << "[FilePath]\nDir=" << store.string() << "\n[Lang]\nType=1\n";
    const fs::path site = store / plugra::OriginFolderName("http://127.0.0.1:8080");
    for (const fs::path& f : {site / "RecordFiles/2019-02-20/CamT-102030-102500.avi",
                              site / "CaptureFiles/2019-02-20/CamT-102030.jpg"}) {
        fs::create_directories(f.parent_path());
        std::ofstream(f) << "x";
    }
    std::vector<std::string> env = Env("");
    std::replace(env.begin(), env.end(), std::string("QT_QPA_PLATFORM=xcb"),
                 std::string("QT_QPA_PLATFORM=offscreen"));
    const std::string said = "made before each site's pages had a folder of their own";
    {
        const std::unique_ptr<Serving> host =
            serve({PLUGRA_HOST_BINARY, "--config-home", home.string(), "--port", "0"}, env);
        ASSERT_TRUE(host && host->port) << host->exited.errors;
        EXPECT_EQ(debug_log(home).find(said), std::string::npos) << "only the sites' files";
    }
    for (const fs::path& f : {store / "RecordFiles/2019-02-20/CamT-102030-102500.avi",
                              store / "RecordFiles/2019-02-21/080000-080500.avi",
                              store / "CaptureFiles/2019-02-20/CamT-102030.jpg",
                              store / "CaptureFiles/2019-02-20/notes.txt"}) {
        fs::create_directories(f.parent_path());
        std::ofstream(f) << "x";
    }
    const std::string line = "2 recordings and 1 pictures " + said + " lie in " + store.string() +
                             "/RecordFiles and " + store.string() +
                             "/CaptureFiles: no page reaches them";
    const std::unique_ptr<Serving> host =
        serve({PLUGRA_HOST_BINARY, "--config-home", home.string(), "--port", "0"}, env);
    ASSERT_TRUE(host && host->port) << host->exited.errors;
    EXPECT_TRUE(host->errors.wait_for("plugra-host: " + line, std::chrono::seconds(10)));
    EXPECT_NE(debug_log(home).find(line), std::string::npos) << debug_log(home);
}

}  // namespace
