/*
 * Checks the log writer through the files it leaves on disk: header text, line cutting, rotation,
 * appending on reopen and the closing line, and also which texts the log size option accepts. Each
 * test gets its own temporary directory, and the helpers read back whole files and list names. The
 * steps of the rotation test build on each other, so their order matters.
 */
#include <dirent.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "brisel.h"
#include "../vx_log.h"

namespace brisel {
namespace {

// Binary mode keeps each CRLF as written; a file that cannot be opened reads as an empty string.
std::string read(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

// Names come in no fixed order, and dot entries are skipped, so "." and ".." never reach the
// unlink in TearDown.
std::vector<std::string> names(const std::string& dir) {
    std::vector<std::string> out;
    if (DIR* d = opendir(dir.c_str())) {
        while (dirent* e = readdir(d))
            if (e->d_name[0] != '.') out.push_back(e->d_name);
        closedir(d);
    }
    return out;
}

struct SdkLog : ::testing::Test {
    void SetUp() override {
        // mkdtemp replaces the X's in place, so this must be a writable array.
        char tmpl[] = "/tmp/brisel_log_XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir = tmpl;
    }
    void TearDown() override {
        vx_log_open("", "", 0);
        for (const auto& n : names(dir)) unlink((dir + "/" + n).c_str());
        rmdir(dir.c_str());
    }
    std::string dir;
};

TEST_F(SdkLog, HeaderLinesCutAndRotationPastTheLimit) {
    const std::string path = dir + "/sdk.log";
    vx_log_open(dir, "sdk", 1000);
    std::string text = read(path);
    EXPECT_EQ(text.rfind("-------- " + path + " Create by Vyr at ", 0), 0u) << text;
    EXPECT_EQ(text.substr(text.size() - 11), " --------\r\n");
    // A 5000-character line is cut to 4095 characters after the time prefix goes in.
    vx_log("%s", std::string(5000, 'x').c_str());
    // The long line sits in the moved file, so a file can exceed its limit by the line that
    // triggers rotation.
    std::vector<std::string> files = names(dir);
    ASSERT_EQ(files.size(), 2u) << "the long line pushed the file past its limit";
    std::string moved = files[0] == "sdk.log" ? files[1] : files[0];
    // 3 characters of prefix, 14 digits of time and 4 of extension make 21.
    EXPECT_EQ(moved.size(), std::string("sdk20261217120000.log").size()) << moved;
    EXPECT_EQ(moved.rfind("sdk", 0), 0u);
    std::string old = read(dir + "/" + moved);
    size_t line_start = old.find("--------\r\n") + 10;
    std::string line = old.substr(line_start);
    ASSERT_GE(line.size(), 2u);
    EXPECT_EQ(line.substr(line.size() - 2), "\r\n");
    // The 4095 include the 20-character time prefix, leaving 4075 x's.
    EXPECT_EQ(line.size() - 2, 4095u);
    EXPECT_EQ(line[19], '\t');  // "YYYY-MM-DD HH:MM:SS\t" then the message
    // The new file begins with its header; a small line stays in it.
    vx_log("short line");
    text = read(path);
    EXPECT_EQ(text.rfind("-------- ", 0), 0u);
    EXPECT_NE(text.find("\tshort line\r\n"), std::string::npos);
    // Opening a file that has lines: the header comes after an empty line.
    vx_log_open(dir, "sdk", 1000);
    text = read(path);
    EXPECT_NE(text.find("short line\r\n\r\n\r\n-------- "), std::string::npos) << text;
    vx_log_close();
    text = read(path);
    EXPECT_NE(text.find("\tCVxLogWriter::Close at 20"), std::string::npos);
}

TEST_F(SdkLog, SizeOptionIsChecked) {
    EXPECT_EQ(ZoltSetOption("LogSize", "2048"), 0);
    EXPECT_EQ(ZoltSetOption("LogSize", "-1"), ZOLT_ERR_GENERIC);
    EXPECT_EQ(ZoltSetOption("LogSize", "0"), ZOLT_ERR_GENERIC);  // every file has a bound
    // Leading digits are not enough: the whole text must be a number.
    EXPECT_EQ(ZoltSetOption("LogSize", "12k"), ZOLT_ERR_GENERIC);
    EXPECT_EQ(ZoltSetOption("LogSize", ""), ZOLT_ERR_GENERIC);
    EXPECT_EQ(ZoltSetOption("LogSize", "10485760"), 0);
}

}  // namespace
}  // namespace brisel
