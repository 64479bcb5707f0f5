/*
 * Loads a small set of shared values from a private file and hands them out as an immutable
 * snapshot. kiro_secrets_load checks the open file, reads it, has parse() validate it into a new
 * object and only then swaps that in under g_mutex. Readers get a shared_ptr, so a set they hold
 * stays intact through a later load or clear. A failed load leaves the previous set in use.
 */
#include "kiro_secrets.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <algorithm>
#include <cstring>
#include <mutex>

#include "base/kv_file.h"
#include "base/xdg_folder.h"
#include "stravik_log.h"

namespace {

std::mutex g_mutex;
std::shared_ptr<const kiro_secrets> g_secrets;  // guarded by g_mutex

constexpr size_t kMaxFile = 4096;

// The range leaves out the space (0x20) and, as bytes are taken unsigned, everything from 0x7f up.
bool printable(const std::string& v) {
    for (unsigned char c : v)
        if (c < 0x21 || c > 0x7e) return false;
    return true;
}

// Notes an error in rc and carries on instead of returning, so the wipe at the end is reached on
// bad input as well.
int parse(const std::string& text, kiro_secrets& out) {
    struct Field {
        const char* name;
        size_t length;
        std::string kiro_secrets::*member;
    };
    static const Field fields[] = {
        {"default_key", 32, &kiro_secrets::default_key},
        {"body_suffix", 8, &kiro_secrets::body_suffix},
        {"lan_user_suffix", 10, &kiro_secrets::lan_user_suffix},
        {"lan_pass_suffix", 8, &kiro_secrets::lan_pass_suffix},
    };
    base::KvText kv = base::kv_parse(text);
    int rc = kv.bad_lines.empty() ? KIRO_SECRETS_OK : KIRO_SECRETS_FORMAT;
    bool seen[std::size(fields)] = {};
    for (const base::KvLine& line : kv.lines) {
        bool known = false;
        for (size_t i = 0; i < std::size(fields); ++i) {
            if (line.key != fields[i].name || !line.section.empty()) continue;
            // A repeated name is an error, not an override.
            if (seen[i] || line.value.size() != fields[i].length || !printable(line.value))
                rc = KIRO_SECRETS_FORMAT;
            out.*fields[i].member = line.value;
            seen[i] = known = true;
        }
        if (!known) rc = KIRO_SECRETS_FORMAT;
    }
    for (bool s : seen)
        if (!s) rc = KIRO_SECRETS_FORMAT;
    for (base::KvLine& line : kv.lines) std::fill(line.value.begin(), line.value.end(), '\0');
    return rc;
}

}  // namespace

int kiro_secrets_load(const char* path) {
    if (!path) return KIRO_SECRETS_OPEN;
    // O_NOFOLLOW makes the open fail when the last path component is a symbolic link.
    int fd = open(path, O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) {
        stravik_log("kiro_secrets_load cannot open the secrets file\n");
        return KIRO_SECRETS_OPEN;
    }
    struct stat st;
    // fstat looks at the descriptor already open, so the file checked is the one read even if the
    // path is replaced meanwhile.
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != geteuid() ||
        (st.st_mode & (S_IRWXG | S_IRWXO)) != 0 || st.st_size > off_t(kMaxFile)) {
        close(fd);
        stravik_log(
            "kiro_secrets_load the secrets file must be a regular file of ours, mode 0600\n");
        return KIRO_SECRETS_PERMISSIONS;
    }
    std::string text(size_t(st.st_size), '\0');
    size_t got = 0;
    while (got < text.size()) {
        ssize_t n = read(fd, &text[got], text.size() - got);
        // A read error or early end leaves a shorter text, which parse() then judges.
        if (n <= 0) break;
        got += size_t(n);
    }
    close(fd);
    text.resize(got);
    auto loaded = std::make_shared<kiro_secrets>();
    int rc = parse(text, *loaded);
    std::fill(text.begin(), text.end(), '\0');
    if (rc != KIRO_SECRETS_OK) {
        stravik_log("kiro_secrets_load the secrets file is malformed\n");
        return rc;
    }
    std::lock_guard<std::mutex> lock(g_mutex);
    g_secrets = std::move(loaded);
    return KIRO_SECRETS_OK;
}

std::string kiro_secrets_default_path() {
    if (const char* env = getenv("STRAVIK_SECRETS_FILE"); env && *env) return env;
    const std::string config = base::xdg_folder(base::XdgFolder::config);
    return config.empty() ? config : config + "/stravik/secrets";
}

std::shared_ptr<const kiro_secrets> kiro_secrets_get() {
    std::lock_guard<std::mutex> lock(g_mutex);
    return g_secrets;
}

void kiro_secrets_clear() {
    std::lock_guard<std::mutex> lock(g_mutex);
    g_secrets.reset();
}
