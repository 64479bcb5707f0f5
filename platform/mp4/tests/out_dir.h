// Where the multiplexer's and reader's tests write their files: a folder of this process.
#pragma once

#include <unistd.h>

#include <filesystem>
#include <string>
#include "base/testing/run_dir.h"

inline std::filesystem::path out_dir() {
    return base::testing::run_dir(SUITE_BINARY_DIR, "mp4_out");
}
