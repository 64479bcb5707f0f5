/*
 * Helpers without state of their own that turn raw input into bounded values for the player.
 * Elapsed clamps a played time into the unsigned form SliderPos takes, and SeekTarget maps a
 * slider position back to a time. NextStep builds on StepOfMode, so both follow the order of
 * kSpeedSteps.
 */
#include "player_logic.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/name_claim.h"
#include "base/text_cut.h"
#include "base/xdg_folder.h"

namespace revidor {

CommandLine ParseCommandLine(const std::vector<std::string>& args, const std::string& locale) {
    CommandLine c;
    // args[0] is the program itself, so a path and a flag make three.
    if (args.size() == 3) {
        c.path = args[1];
        c.language = atoi(args[2].c_str());
        return c;
    }
    c.language = locale.rfind("zh_CN", 0) == 0 ? 0 : 1;
    return c;
}

int StepOfMode(int mode) {
    for (int i = 0; i < int(std::size(kSpeedSteps)); ++i)
        if (kSpeedSteps[i].mode == mode) return i;
    // Index 4 is the row of mode 1 and must change if rows are added before it.
    return 4;
}

int NextStep(int mode, int direction) {
    int step = StepOfMode(mode) + direction;
    if (step < 0) step = 0;
    if (step >= int(std::size(kSpeedSteps))) step = int(std::size(kSpeedSteps)) - 1;
    return step;
}

std::string FormatSpanText(uint64_t seconds) {
    char out[32];
    // Whole days drop out: 90061 seconds is 25 hours, 1 minute and 1 second, shown as 01:01:01.
    snprintf(out, sizeof out, "%02d:%02d:%02d", int(seconds / 3600 % 24), int(seconds / 60 % 60),
             int(seconds % 60));
    return out;
}

uint64_t Elapsed(int64_t played, int64_t start) {
    return played > start ? uint64_t(played - start) : 0;
}

int SliderPos(uint64_t elapsed, uint64_t length) {
    if (length == 0) return 0;
    if (elapsed >= length) return 100;
    // Rounds down, so 2 of 3 gives 66 and 100 appears only at the end.
    return int(elapsed * 100 / length);
}

int64_t SeekTarget(int64_t start, int64_t end, int pos) {
    const double length = double(end - start);
    // For 1000 to 5000, position 25 gives 2000; pos is not clamped here.
    return start + int64_t(length * pos / 100);
}

std::string CopyDataPath(const void* data, uint32_t size) {
    if (!data) return {};
    const char* bytes = static_cast<const char*>(data);
    // strnlen stops at size, so the data needs no terminating zero.
    size_t n = strnlen(bytes, size);
    return std::string(bytes, base::utf8_cut(bytes, n, 259));
}

std::string SnapshotPath(const std::string& file, time_t now) {
    const size_t slash = file.rfind('/');
    const std::string folder = slash == std::string::npos ? "" : file.substr(0, slash + 1);
    struct tm tm {};
    localtime_r(&now, &tm);
    char name[32];
    strftime(name, sizeof name, "%Y%m%d%H%M%S.jpg", &tm);
    return base::claim_name(folder + name).keep();
}

std::vector<std::string> FileDialogFolders(const std::string& current_file) {
    std::vector<std::string> folders;
    const size_t slash = current_file.rfind('/');
    if (slash != std::string::npos) folders.push_back(current_file.substr(0, slash + 1));
    const std::string data = base::xdg_folder(base::XdgFolder::data);
    if (!data.empty()) folders.push_back(data + "/QivDvrClient/Video Records/Local/");
    return folders;
}

}  // namespace revidor
