/*
 * Makes throwaway folders and files for tests, and a fixture that writes four settings to a
 * secrets file, keeps them loaded for its lifetime, then clears them and deletes the folder.
 */
#include "test_secrets.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <stdexcept>

#include "kiro_secrets.h"

namespace stravik_test {

std::string make_temp_dir() {
    const char* tmp = getenv("TMPDIR");
    // An empty TMPDIR counts as unset. mkdtemp overwrites the six X characters in place, so the
    // pattern must be a writable string, and that string then holds the real folder name.
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/stravik-test-XXXXXX";
    if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
    return pattern;
}

std::string write_file(const std::string& dir, const std::string& name, const std::string& text,
                       unsigned mode) {
    std::string path = dir + "/" + name;
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0 || write(fd, text.data(), text.size()) != ssize_t(text.size()))
        throw std::runtime_error("cannot write " + path);
    // The umask can narrow the mode given to open, so the exact mode is set here.
    fchmod(fd, mode);
    close(fd);
    return path;
}

TestSecrets::TestSecrets() {
    dir = make_temp_dir();
    std::string text = std::string("# test values\n") + "default_key = " + kDefaultKey + "\n" +
                       "body_suffix = " + kBodySuffix + "\n" +
                       "lan_user_suffix = " + kLanUserSuffix + "\n" +
                       "lan_pass_suffix = " + kLanPassSuffix + "\n";
    path = write_file(dir, "secrets", text, 0600);
    if (kiro_secrets_load(path.c_str()) != KIRO_SECRETS_OK) abort();
}

TestSecrets::~TestSecrets() {
    kiro_secrets_clear();
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
}

}  // namespace stravik_test
