/*
 * Reads the process's own path and arguments back from /proc and spawns a program from such a
 * pair. StartProgram puts the path in as argv[0] itself, which is why OwnArguments drops the first
 * entry. Nothing is kept between calls, and the child is not waited for here.
 */
#include "self_exec.h"

#include <fcntl.h>
#include <spawn.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>

extern char** environ;

namespace app {

std::string RealExecutablePath() {
    std::string buf(256, '\0');
    for (;;) {
        const ssize_t n = readlink("/proc/self/exe", buf.data(), buf.size());
        if (n < 0) return {};
        // A result that fills the buffer may have been cut: grow and read again.
        if (size_t(n) < buf.size()) {
            // readlink writes no terminating null, so its count alone gives the length.
            buf.resize(size_t(n));
            return buf;
        }
        if (buf.size() > (1u << 20)) return {};
        buf.resize(buf.size() * 2);
    }
}

std::vector<std::string> OwnArguments() {
    std::ifstream in("/proc/self/cmdline", std::ios::binary);
    const std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<std::string> args;
    size_t start = 0;
    // Empty arguments survive: "prog\0-x\0\0" splits into "prog", "-x" and "", and the first is
    // dropped below.
    while (start < all.size()) {
        size_t end = all.find('\0', start);
        if (end == std::string::npos) end = all.size();
        args.push_back(all.substr(start, end - start));
        start = end + 1;
    }
    if (!args.empty()) args.erase(args.begin());
    return args;
}

int StartProgram(const std::string& path, const std::vector<std::string>& args,
                 std::string& error) {
    std::vector<std::string> owned;
    owned.push_back(path);
    owned.insert(owned.end(), args.begin(), args.end());
    std::vector<char*> argv;
    // The pointers lead into owned, so it must be complete before this loop and live until the
    // spawn returns.
    for (auto& a : owned) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Descriptors above 2 are close-on-exec where we open them; the lock file
    // of the single-instance test must not pass to the new copy either.
    const long max_fd = sysconf(_SC_OPEN_MAX);
    for (int fd = 3; fd < (max_fd > 0 && max_fd < 4096 ? int(max_fd) : 4096); ++fd)
        if (fcntl(fd, F_GETFD) >= 0) posix_spawn_file_actions_addclose(&actions, fd);
    pid_t pid = -1;
    const int rc = posix_spawn(&pid, path.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // posix_spawn returns the error number itself, so errno is not consulted.
    if (rc != 0) {
        error = path + ": " + std::strerror(rc);
        return -1;
    }
    return int(pid);
}

}  // namespace app
