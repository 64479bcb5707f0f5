#include "library_logs.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "audio/testing/no_sound_card.h"
#include "audio/voice.h"
#include "glimra.h"
#include "log/log_tool.h"
#include "vexel.h"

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

// A talk's microphone on a machine without a sound card: the audio layer's line and
// ALSA's own reach the program's log, from the program's copy of the layer and from the
// play control's alike, and nothing reaches the console.
TEST(LibraryLogs, AudioLinesReachTheLogNotTheConsole) {
    char tmpl[] = "/tmp/oculant-logs-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    const std::string folder = tmpl;
    LogTool::SetLogFolder(folder.c_str());
    app::InstallLibraryLogs(folder);
    const auto printed = audiotest::printed_without_sound_card([] {
        const ST_FF_AUDIO_FORMAT talk{FF_AUDIO_G711A, 1, 8000, 16, 320};
        EXPECT_EQ(FFOpenAudioSpeak(&talk), nullptr);
        IIntercomObj* intercom = CreateIntercomObj();
        ASSERT_NE(intercom, nullptr);
        INTERCOM_AUDIO_FORMAT format{1, 16, 8000, 320, 0};
        EXPECT_FALSE(intercom->Open(&format));
        DestroyIntercomObj(intercom);
    });
    app::RemoveLibraryLogs();
    ASSERT_TRUE(printed);
    EXPECT_EQ(printed->find("ALSA"), std::string::npos) << *printed;
    const std::string debug = Read(folder + "/debug.log");
    EXPECT_NE(debug.find("the capture device \"default\" does not open"), std::string::npos)
        << debug;
    // The play control's copy opens the playback side first.
    EXPECT_NE(debug.find("the playback device \"default\" does not open"), std::string::npos)
        << debug;
    EXPECT_NE(debug.find("NoSuchCard"), std::string::npos) << debug;
    std::filesystem::remove_all(folder);
}

}  // namespace
