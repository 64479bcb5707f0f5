// The player's rules that need no window: the command line, the speed steps,
// the time texts, the position slider, the hand-over of a path and the
// snapshot name.
#pragma once

#include <cstdint>
#include <ctime>
#include <string>
#include <vector>

namespace revidor {

// Window titles of the running player (English, Chinese table); other
// programs hand files to it by these.
inline constexpr const char* kPlayerTitles[] = {"DUROrazer", "ZODido"};

struct CommandLine {
    std::string path;  // empty: no file
    int language = 1;  // 0 Chinese, other English
};
// Exactly a path and a flag: the file and the flag's number (a text that is
// no number counts as 0). Anything else: no file, the language of `locale`
// (LANG / LC_ALL, "zh_CN…" gives Chinese).
CommandLine ParseCommandLine(const std::vector<std::string>& args, const std::string& locale);

struct SpeedStep {
    int mode;
    const char* label;
};
inline constexpr SpeedStep kSpeedSteps[] = {
    {7, " x 1/16"}, {6, " x 1/8"}, {5, " x 1/4"}, {4, " x 1/2"}, {1, " x 1"},
    {16, " x 2"},   {17, " x 4"},  {18, "x 8"},   {19, "x 16"},  {20, "x 32"},
};
// The step of a mode (the normal step for a mode not in the table).
int StepOfMode(int mode);
// One step slower (-1) or faster (+1); the ends stay on their step.
int NextStep(int mode, int direction);

// "%02d:%02d:%02d" of the hours within the day, minutes and seconds.
std::string FormatSpanText(uint64_t seconds);

// The elapsed time of a played time: 0 below the start (never wraps).
uint64_t Elapsed(int64_t played, int64_t start);
// Slider position 0..100 of the elapsed time; 0 for a zero length.
int SliderPos(uint64_t elapsed, uint64_t length);
// The time a slider position seeks to.
int64_t SeekTarget(int64_t start, int64_t end, int pos);

// The path of a hand-over: the bytes up to the byte count, the first zero,
// and at most 259 bytes (cut at a UTF-8 character boundary).
std::string CopyDataPath(const void* data, uint32_t size);

// "<folder of the file>/YYYYmmddHHMMSS.jpg" of a local time, or "_2", "_3" … before
// the extension when a file has that name or another picture holds it (of this player or
// another process: base::claim_name): held from now until its file exists (two pictures
// within one second each keep a file). "" when no name is free or the folder is gone.
std::string SnapshotPath(const std::string& file, time_t now);

// The folders the File button's dialog prefers, best first: the current file's
// folder (none without a file), then the operator program's default folder of local
// recordings ("$XDG_DATA_HOME/QivDvrClient/Video Records/Local"). The dialog takes the
// first that exists, else the home folder (ui::dialog_folder).
std::vector<std::string> FileDialogFolders(const std::string& current_file);

}  // namespace revidor
