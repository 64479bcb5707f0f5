// What the operator reads when a file the program writes while an action runs (a pane's
// recording, a playback clip, a snapshot, a download) could not be made or written: the
// reason in words of the program's language, and the sentence of each kind of file. The
// reason is the system's error number the device library reports (NET_CU_WRITE_FAILED), or
// one of the program's own below.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// The program's own reasons (the system's error numbers are positive).
inline constexpr int kWhyRefused = 0;         // the device library refused the start
inline constexpr int kWhyStreamEnded = -1;    // the video stream the file records ended
inline constexpr int kWhyFolderNotMade = -2;  // the file's folder cannot be made

// Texts: the three sentences (Y the channel, X the reason) and the reasons.
enum : int {
    kTextRecordingStopped = 3130,
    kTextRecordingNotStarted = 3131,
    kTextSnapshotNotSaved = 3132,
    kTextWhyDiskFull = 3133,
    kTextWhyReadOnly = 3134,
    kTextWhyNoPermission = 3135,
    kTextWhyNoFolder = 3136,
    kTextWhyStreamEnded = 3137,
    kTextWhySystem = 3138,  // X the system's error number and its own text
    kTextWhyRefused = 3139,
    kTextRecordingLost = 3165,  // the file was written and is gone (its folder, its disk)
    kTextListOfTwo = 3166,      // "X, Y": channels told in one sentence
};

// The reason in words: a full disk (ENOSPC, EDQUOT, EFBIG), a read-only one (EROFS), no
// permission (EACCES, EPERM), a folder that is gone or cannot be made (ENOENT, ENOTDIR,
// kWhyFolderNotMade), the stream's end, the library's refusal; any other number as itself.
std::string WriteFailureReason(int why);
// "Recording of <channel> stopped: <reason>." and the others of the enum.
std::string WriteFailureText(int text, const std::string& channel, int why);

// A channel's name as a notice shows it: a wrapped line never breaks it. Its characters are
// joined (U+2060, a word joiner, between each two; a space becomes a no-break space), as a
// line would otherwise break after its '-' or between two Chinese characters ("Cam2-" and
// "通道01" on two lines). Bytes that are not UTF-8 are kept as they are.
std::string UnbrokenName(const std::string& name);
// A notice's text as it reads: the joiners of UnbrokenName left out, its no-break spaces as
// spaces (what the log keeps of a notice).
std::string NoticeAsRead(const std::string& notice);

// Failures told together. Files that fail at once (four panes recording onto one disk that
// fills) are reported within a moment of each other; a notice each replaced the one before,
// and the operator read the last channel only. A failure that comes while the notice of
// earlier ones may still be up (kTogetherMs, as long as the notice pop-up stays) is told with
// them: one sentence per kind of failure (its text and reason) naming every channel it struck,
// the sentences of every kind still up in one notice. The owner's thread only (the GUI's).
class WriteFailureNotices {
public:
    static constexpr int64_t kTogetherMs = 5000;
    // The notice to show now that `channel` failed as `text` says for `why` (at now_ms); the
    // channels' names in it are unbroken (UnbrokenName).
    std::string Add(int text, const std::string& channel, int why, int64_t now_ms);

private:
    struct Kind {
        int text = 0, why = 0;
        std::vector<std::string> channels;
    };
    std::vector<Kind> kinds_;  // in the order they came; all since last_ms - kTogetherMs
    int64_t last_ms_ = 0;
};
