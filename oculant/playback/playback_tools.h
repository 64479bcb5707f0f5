// The playback tool bar's rules without a screen: which controls each state
// enables, where the speed slider snaps and which speed the device is given
// for it, and where the controls sit.
#pragma once

#include <map>

#include "gdi/gdi.h"  // RECT

namespace playback {

// Controls of the playback tool bar.
enum ToolId : int {
    kToolFullScreen = 1019,
    kToolVolume = 1026,
    kToolSound = 1031,
    kToolPause = 1032,
    kToolPlay = 1033,
    kToolStop = 1034,
    kToolStep = 1035,
    kToolStopAll = 1036,
    kToolSnapshot = 1037,
    kToolDownload = 1038,
    kToolClip = 1039,
    kToolOnePane = 1041,
    kToolFourPanes = 1042,
    kToolSpeed = 1052,
    kToolClock = 32932,
};

// Tool bar states: the selected pane has no records, has records and does not
// play, plays, is paused.
enum ToolState : int {
    kStateNoRecords = 0,
    kStateRecords = 1,
    kStatePlaying = 2,
    kStatePaused = 4
};

// Whether a control is enabled in a state (controls the states leave alone
// are always enabled); false for a state that is none of the four.
bool ToolEnabled(int state, int control);
bool ToolStateKnown(int state);

// The speed slider (0..60) stops at tens: a release at v goes to the nearest
// ten, a five going up.
int SnapSpeed(int position);
// The speed code of the device access API for a snapped position: 0 is an
// eighth of the normal speed, 30 normal, 60 eight times (codes 8 .. 2, 5 normal).
int SpeedCode(int position);
inline constexpr int kNormalSpeed = 30;

// Where the tool bar's controls go in a client rectangle, from their sizes
// (width and height by control id). The clock is placed only when shown.
struct ToolLayout {
    std::map<int, RECT> rects;
    bool clock_shown = false;
};
ToolLayout LayoutTools(const RECT& client, const std::map<int, std::pair<int, int>>& sizes);

}  // namespace playback
