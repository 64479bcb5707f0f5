/*
 * Turns key=value text into a list of entries, each tagged with the section in force at its line,
 * and looks values up in that list. Reading a file gathers its bytes up to a limit and parses them
 * only once the whole read has succeeded. Calls share no state.
 */
#include "base/kv_file.h"

#include "base/secret_wipe.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace base {
namespace {

std::string_view trim(std::string_view s) {
    const size_t a = s.find_first_not_of(" \t");
    if (a == std::string_view::npos) return {};
    return s.substr(a, s.find_last_not_of(" \t") - a + 1);
}

}  // namespace

const std::string* KvText::find(std::string_view key, std::string_view section) const {
    // Searched from the end so that a repeated key yields its last value; the pointer is into
    // lines and holds only while they stay unchanged.
    for (auto it = lines.rbegin(); it != lines.rend(); ++it)
        if (it->key == key && it->section == section) return &it->value;
    return nullptr;
}

KvText kv_parse(std::string_view text) {
    KvText out;
    if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
    std::string section;
    int number = 0;
    while (!text.empty()) {
        const size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        // Without a final newline, end + 1 would wrap to 0, remove nothing and loop for ever.
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
        ++number;
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        line = trim(line);
        if (line.empty() || line[0] == '#' || line[0] == ';') continue;
        if (line.front() == '[' && line.back() == ']') {
            section = std::string(trim(line.substr(1, line.size() - 2)));
            continue;
        }
        // The first '=' splits, so "a=b=c" gives key "a" and value "b=c"; "=x" is kept with an
        // empty key.
        const size_t eq = line.find('=');
        if (eq == std::string_view::npos) {
            out.bad_lines.push_back(number);
            continue;
        }
        out.lines.push_back({section, std::string(trim(line.substr(0, eq))),
                             std::string(trim(line.substr(eq + 1))), number});
    }
    return out;
}

KvRead kv_read_file(const std::string& path, KvText* out, size_t max_bytes) {
    // Not blocking: a named pipe in its place is refused below instead of waiting for a writer.
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return KvRead::Open;
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        close(fd);
        return KvRead::Open;
    }
    std::string text;
    char buf[4096];
    KvRead result = KvRead::Ok;
    for (;;) {
        const ssize_t n = read(fd, buf, sizeof buf);
        if (n == 0) break;
        if (n < 0 && errno == EINTR) continue;
        // Counts bytes actually read, not st_size, so a file growing meanwhile stays bounded;
        // exactly max_bytes still passes.
        if (n < 0 || text.size() + size_t(n) > max_bytes) {
            result = n < 0 ? KvRead::Open : KvRead::TooLong;
            break;
        }
        text.append(buf, size_t(n));
    }
    close(fd);
    // On failure the caller's *out keeps what it held.
    if (result == KvRead::Ok) *out = kv_parse(text);
    // Settings files hold keys: what was read is not left behind in freed memory.
    wipe(buf, sizeof buf);
    wipe(text);
    return result;
}

}  // namespace base
