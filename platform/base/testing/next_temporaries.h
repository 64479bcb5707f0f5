// The names the next temporaries of a path made by this process will try, in order, for a
// test that plants something there (a link, a folder, another user's file) to see that the
// writer goes past it and writes nothing through it. The path's folder must exist; the next
// PendingFile of the process must be the writer's (the count covers a few made between).
#pragma once

#include <string>
#include <vector>

#include "base/pending_file.h"

namespace base::testing {

inline std::vector<std::string> next_temporaries(const std::string& path, unsigned count) {
    base::PendingFile probe(path);
    const std::string used = probe.temporary();
    probe.discard();
    std::vector<std::string> out;
    const size_t dash = used.rfind('-'), part = used.rfind(".part");
    if (used.empty() || dash == std::string::npos || part == std::string::npos || part < dash)
        return out;
    const unsigned n = unsigned(std::stoul(used.substr(dash + 1, part - dash - 1)));
    for (unsigned i = 1; i <= count; ++i)
        out.push_back(used.substr(0, dash + 1) + std::to_string(n + i) + used.substr(part));
    return out;
}

}  // namespace base::testing
