#include "pb_reference.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "test_secrets.h"

namespace stravik_test {

namespace {

std::string proto_dir() {
    const char* dir = getenv("STRAVIK_PROTO_DIR");
    return dir ? dir : SUITE_SOURCE_DIR "/cloud/stravik/proto";
}

std::string run(const std::string& mode, const std::string& proto_file, const std::string& message,
                const std::string& input) {
    std::string dir = make_temp_dir();
    std::string in = write_file(dir, "in", input, 0600);
    std::string command = "/usr/bin/python3 " SUITE_SOURCE_DIR "/cloud/stravik/tests/pb_check.py " +
                          mode + " '" + proto_dir() + "' " + proto_file + " " + message + " < '" +
                          in + "'";
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) throw std::runtime_error("popen failed");
    std::string out;
    char chunk[4096];
    size_t n;
    while ((n = fread(chunk, 1, sizeof chunk, pipe)) > 0) out.append(chunk, n);
    int status = pclose(pipe);
    std::remove(in.c_str());
    std::remove(dir.c_str());
    if (status != 0) throw std::runtime_error("pb_check.py failed: " + command);
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
    return out;
}

}  // namespace

std::string pb_decode(const std::string& proto_file, const std::string& message,
                      const uint8_t* data, size_t size) {
    static const char hex[] = "0123456789abcdef";
    std::string text;
    for (size_t i = 0; i < size; ++i) {
        text += hex[data[i] >> 4];
        text += hex[data[i] & 15];
    }
    return run("decode", proto_file, message, text);
}

std::vector<uint8_t> pb_encode(const std::string& proto_file, const std::string& message,
                               const std::string& json) {
    std::string text = run("encode", proto_file, message, json);
    std::vector<uint8_t> out;
    for (size_t i = 0; i + 1 < text.size(); i += 2)
        out.push_back(uint8_t(std::stoul(text.substr(i, 2), nullptr, 16)));
    return out;
}

}  // namespace stravik_test
