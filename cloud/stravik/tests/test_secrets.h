// Test values for the firmware-shared settings, written to a 0600 file in a
// fresh temporary folder and loaded. Tests never see the product's values.
#pragma once

#include <string>

namespace stravik_test {

struct TestSecrets {
    static constexpr const char* kDefaultKey = "test-default-key-0123456789abcde";  // 32
    static constexpr const char* kBodySuffix = "tbodysfx";                          // 8
    static constexpr const char* kLanUserSuffix = "tlanuser10";                     // 10
    static constexpr const char* kLanPassSuffix = "tlanpass";                       // 8

    // Writes the file (mode 0600) and loads it; the file stays until the
    // object goes. Aborts the test run when the load fails.
    TestSecrets();
    ~TestSecrets();
    std::string path;
    std::string dir;
};

// Writes `text` to a new file in `dir` with `mode`; returns its path.
std::string write_file(const std::string& dir, const std::string& name, const std::string& text,
                       unsigned mode);
// A fresh folder under TMPDIR (or /tmp).
std::string make_temp_dir();

}  // namespace stravik_test
