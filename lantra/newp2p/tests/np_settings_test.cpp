// The client's settings file: read by the base library's key=value reader (CR LF line ends and
// blanks around names and values are no part of them), and a file that cannot serve is
// refused with a log line naming it.
#include "np_settings.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <mutex>
#include <string>
#include <vector>

#include "base/log_sink.h"
#include "np_log.h"

namespace {

// Runs np::load_settings() against small files written for each case and checks both the values it
// returns and the lines it logs. SetUp() points NEWP2P_CONFIG at a path that carries the process
// id, so that test processes running side by side do not share a file, and sends the log into
// lines_. A case then calls Write(), load_settings() and Taken() in that order. The log sink holds
// a pointer to the fixture, so TearDown() must unhook it before the fixture goes.
class NpSettings : public testing::Test {
protected:
    void SetUp() override {
        path_ = std::string(SUITE_BINARY_DIR) + "/np-settings-" + std::to_string(getpid()) + ".ini";
        setenv("NEWP2P_CONFIG", path_.c_str(), 1);
        np::set_log_sink(base::make_log_sink([this](const base::LogRecord& r) {
            std::lock_guard<std::mutex> g(lock_);
            lines_.push_back(r.text);
        }));
    }
    void TearDown() override {
        np::set_log_sink(nullptr);
        unsetenv("NEWP2P_CONFIG");
        unlink(path_.c_str());
    }
    void Write(const std::string& text) {
        // Binary mode keeps the CR LF of a case as written. The stream is a temporary, so the file
        // is flushed and closed when this statement ends, before the settings are loaded.
        std::ofstream(path_, std::ios::binary | std::ios::trunc) << text;
    }
    // The lines logged since the last call.
    std::vector<std::string> Taken() {
        std::lock_guard<std::mutex> g(lock_);
        std::vector<std::string> out;
        // The swap empties lines_ under the lock the sink also takes, so one case's lines are not
        // counted for the next.
        out.swap(lines_);
        return out;
    }

    std::string path_;
    std::mutex lock_;
    std::vector<std::string> lines_;
};

TEST_F(NpSettings, ReadsTheFileAsTheBaseReaderDoes) {
    const struct {
        const char* name;
        const char* text;
    } cases[] = {
        {"plain", "platform_id=PLAT-000001-ABCDE\nkey=8133920567\n"},
        {"CR LF", "platform_id=PLAT-000001-ABCDE\r\nkey=8133920567\r\n"},
        {"blanks", "platform_id = PLAT-000001-ABCDE\n\tkey =  8133920567 \n"},
        {"comments, a section, no last line end",
         "\xEF\xBB\xBF# newp2p\n[client]\nplatform_id=PLAT-000001-ABCDE\n; key\nkey=8133920567"},
    };
    for (const auto& c : cases) {
        Write(c.text);
        np::Settings s;
        ASSERT_TRUE(np::load_settings(&s)) << c.name;
        EXPECT_EQ(s.platform_id, "PLAT-000001-ABCDE") << c.name;
        EXPECT_EQ(s.key, "8133920567") << c.name;
        // A file that serves must load without a word in the log, whatever its line ends, blanks
        // or comments.
        EXPECT_TRUE(Taken().empty()) << c.name;
    }
}

TEST_F(NpSettings, AFileThatCannotServeIsNamedInTheLog) {
    const struct {
        const char* name;
        const char* text;  // null: no file
        // A stray line is logged but does not by itself refuse the file: with both values present
        // it still loads. Without its '=' the platform_id line gives no value, so that file fails.
        bool loads;
        const char* logged;
    } cases[] = {
        {"no file", nullptr, false, ": cannot be read"},
        {"no key", "platform_id=PLAT-000001-ABCDE\n", false, ": no value for key"},
        {"an empty id", "platform_id=\nkey=8133920567\n", false, ": no value for platform_id"},
        {"a line without '='", "platform_id PLAT-000001-ABCDE\nkey=8133920567\n", false,
         ": line 1 is not name=value"},
        {"a stray line beside both values",
         "platform_id=PLAT-000001-ABCDE\nkey=8133920567\nrubbish\n", true,
         ": line 3 is not name=value"},
    };
    for (const auto& c : cases) {
        // Removes the previous case's file, so that a null text really means no file.
        unlink(path_.c_str());
        if (c.text) Write(c.text);
        np::Settings s;
        EXPECT_EQ(np::load_settings(&s), c.loads) << c.name;
        bool named = false;
        for (const std::string& line : Taken()) {
            EXPECT_EQ(line.find("8133920567"), std::string::npos) << "the key is logged";
            // One matching line is enough and others may stand beside it, but the path must come
            // directly before the message. The key is looked for in every line, including those of
            // files that load.
            named = named || line.find(path_ + std::string(c.logged)) != std::string::npos;
        }
        EXPECT_TRUE(named) << c.name;
    }
}

}  // namespace
