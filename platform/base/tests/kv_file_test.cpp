/*
 * Checks a reader of key=value text with optional [section] headers, first on strings and then on
 * real files. A bad line does not stop the parse: its number goes into bad_lines and the reader
 * moves on. Reading from a path adds a length bound and refuses a folder or a pipe, and a file
 * over the bound leaves the caller's result as it was.
 */
#include "base/kv_file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <future>
#include <string>
#include <vector>

namespace {

struct Entry {
    std::string section, key, value;
    int line;
    bool operator==(const Entry&) const = default;
};

// Copies the parsed lines in their order into a comparable form, so one EXPECT_EQ checks text and
// line numbers together.
std::vector<Entry> entries(const base::KvText& t) {
    std::vector<Entry> out;
    for (const base::KvLine& l : t.lines) out.push_back({l.section, l.key, l.value, l.line});
    return out;
}

struct ParseCase {
    const char* name;
    std::string text;
    std::vector<Entry> want;
    std::vector<int> bad;
};

const ParseCase kParse[] = {
    {"plain", "a=1\nb=2", {{"", "a", "1", 1}, {"", "b", "2", 2}}, {}},
    {"blanks and CR LF", "  key \t=  some value \r\n", {{"", "key", "some value", 1}}, {}},
    {"value keeps '=' and inner blanks", "k=a = b", {{"", "k", "a = b", 1}}, {}},
    {"empty value", "k=", {{"", "k", "", 1}}, {}},
    {"comments and empty lines", "# x=1\n; y=2\n\n   \nz=3", {{"", "z", "3", 5}}, {}},
    {"sections",
     "a=0\n[Colors]\nButton=1\n[ Metrics ]\nR=3",
     {{"", "a", "0", 1}, {"Colors", "Button", "1", 3}, {"Metrics", "R", "3", 5}},
     {}},
    {"byte order mark", "\xEF\xBB\xBFk=v", {{"", "k", "v", 1}}, {}},
    {"line without '=' is bad", "k=v\njunk\n[open", {{"", "k", "v", 1}}, {2, 3}},
    {"no final newline, empty text", "", {}, {}},
};

TEST(KvFile, ParseTable) {
    for (const ParseCase& c : kParse) {
        const base::KvText t = base::kv_parse(c.text);
        EXPECT_EQ(entries(t), c.want) << c.name;
        EXPECT_EQ(t.bad_lines, c.bad) << c.name;
    }
}

TEST(KvFile, FindTakesTheLastOfItsSection) {
    const base::KvText t = base::kv_parse("k=1\nk=2\n[s]\nk=3");
    ASSERT_NE(t.find("k"), nullptr);
    // Without a section named, only lines before any header are searched, so the later k=3 does
    // not win.
    EXPECT_EQ(*t.find("k"), "2");
    EXPECT_EQ(*t.find("k", "s"), "3");
    EXPECT_EQ(t.find("k", "other"), nullptr);
    EXPECT_EQ(t.find("missing"), nullptr);
}

TEST(KvFile, ReadsFilesWithinTheirBound) {
    const std::string path = testing::TempDir() + "/kv_" + std::to_string(getpid()) + ".ini";
    std::ofstream(path) << "vendor=abc\ncode=" << std::string(100, 'x') << "\n";
    base::KvText t;
    ASSERT_EQ(base::kv_read_file(path, &t), base::KvRead::Ok);
    ASSERT_NE(t.find("vendor"), nullptr);
    EXPECT_EQ(*t.find("vendor"), "abc");

    base::KvText untouched;
    // The mark 7 would vanish if the refused read wrote its output; the file is 117 bytes, over
    // the bound of 50.
    untouched.bad_lines = {7};
    EXPECT_EQ(base::kv_read_file(path, &untouched, 50), base::KvRead::TooLong);
    EXPECT_EQ(untouched.bad_lines, std::vector<int>{7});
    EXPECT_EQ(base::kv_read_file(path + ".missing", &t), base::KvRead::Open);
    EXPECT_EQ(base::kv_read_file(testing::TempDir(), &t), base::KvRead::Open);  // a folder
    unlink(path.c_str());
}

// A named pipe in place of the file (a link to one, from whoever could write the folder) is
// refused at once: the open does not wait for a writer.
TEST(KvFile, APipeIsRefusedWithoutWaitingForAWriter) {
    const std::string path = testing::TempDir() + "/kv_" + std::to_string(getpid()) + ".fifo";
    // mkfifo fails on a name that exists, so a leftover is removed first.
    unlink(path.c_str());
    ASSERT_EQ(mkfifo(path.c_str(), 0600), 0);
    auto read = std::async(std::launch::async, [&] {
        base::KvText t;
        return base::kv_read_file(path, &t);
    });
    const bool in_time = read.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
    // A stuck reader has to be freed before get(), which would wait for it without end, as would
    // the future's destructor.
    if (!in_time) {
        // A writer that comes and goes lets a reader stuck in its open go on.
        const int fd = open(path.c_str(), O_WRONLY | O_NONBLOCK);
        if (fd >= 0) close(fd);
    }
    EXPECT_TRUE(in_time) << "the read waited for a writer of the pipe";
    EXPECT_EQ(read.get(), base::KvRead::Open);
    unlink(path.c_str());
}

}  // namespace
