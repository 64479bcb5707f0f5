// Settings files of "key=value" lines, read by one routine for every such file
// (the skin, the P2P settings, the cloud link's secrets, the simulators').
//
// The rule: a UTF-8 byte order mark at the start is skipped; a line ends at
// "\n" (or "\r\n"); blanks (space, tab) around keys and values are dropped;
// empty lines and lines starting with '#' or ';' are comments; "[name]" opens
// a section (lines before the first one are in section ""); every other line
// needs a '=' before its value, else it is a bad line (its number is kept).
// A key may repeat: callers that look one up get the last.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace base {

struct KvLine {
    std::string section, key, value;
    int line = 0;  // from 1
};

struct KvText {
    std::vector<KvLine> lines;
    std::vector<int> bad_lines;  // numbers of lines that are none of the above

    // The last value of key in section; null when there is none.
    const std::string* find(std::string_view key, std::string_view section = {}) const;
};

KvText kv_parse(std::string_view text);

enum class KvRead { Ok, Open, TooLong };
// Reads and parses a file of at most max_bytes (a larger one is refused
// unread: such files come from outside); what is no regular file (a folder, a
// named pipe, a device) is refused without waiting on it. Its read buffers are wiped before
// they are freed (such files hold keys); the parsed values are the caller's.
KvRead kv_read_file(const std::string& path, KvText* out, size_t max_bytes = 1 << 20);

}  // namespace base
