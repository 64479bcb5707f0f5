#include "library_logs.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "glimra.h"
#include "log/log_tool.h"

extern "C" {
#include <libavutil/log.h>
}

namespace {

std::string Read(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}

// The display library's file and FFmpeg's lines land in the program's log
// folder. (Other test programs beside this one may still write a display log
// beside themselves, so that folder is not looked at.)
TEST(LibraryLogs, LinesReachTheLogFolder) {
    char tmpl[] = "/tmp/oculant-logs-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    const std::string folder = tmpl;
    LogTool::SetLogFolder(folder.c_str());
    app::InstallLibraryLogs(folder);

    DisplayInit();  // names each monitor in the display library's log
    DisplayUninit();
    const int saved = av_log_get_level();
    av_log_set_level(AV_LOG_ERROR);
    av_log(nullptr, AV_LOG_ERROR, "a broken stream, %d bytes\n", 12);
    av_log_set_level(saved);

    app::RemoveLibraryLogs();
    const std::string display = Read(folder + "/Glimra.log");
    EXPECT_NE(display.find("===="), std::string::npos) << display;
    const std::string debug = Read(folder + "/debug.log");
    EXPECT_NE(debug.find("|FFmpeg|a broken stream, 12 bytes]"), std::string::npos) << debug;
    std::filesystem::remove_all(folder);
}

}  // namespace
