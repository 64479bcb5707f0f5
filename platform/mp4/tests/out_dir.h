// Where the multiplexer's and reader's tests write their files: a folder of this process.
#pragma once

#include <unistd.h>

#include <filesystem>
#include <string>

inline std::filesystem::path out_dir() {
    auto dir = std::filesystem::path(SUITE_BINARY_DIR) / "mp4_out" / std::to_string(getpid());
    std::filesystem::create_directories(dir);
    return dir;
}
