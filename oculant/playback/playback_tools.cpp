/*
 * Turns a pane state, a slider position or a client rectangle into what the tool bar has to show,
 * keeping nothing between calls. ToolEnabled refuses unknown states before it looks a control up
 * in the table. SpeedCode snaps by itself, so raw slider positions may be passed to it.
 * LayoutTools runs one x from the left edge and then jumps to the right end for the last four
 * buttons.
 */
#include "playback_tools.h"

#include <algorithm>

namespace playback {

namespace {

// The controls the states switch, and the states that switch each on.
struct Switched {
    int control;
    bool on[3];  // states 1, 2, 4 (state 0 turns every one off)
};
constexpr Switched kSwitched[] = {
    {kToolPlay, {true, false, true}},    {kToolPause, {false, true, false}},
    {kToolStop, {false, true, true}},    {kToolSnapshot, {false, true, true}},
    {kToolDownload, {true, true, true}}, {kToolClip, {false, true, true}},
    {kToolStep, {false, true, true}},    {kToolSpeed, {false, true, true}},
    {kToolSound, {false, true, true}},
};

}  // namespace

bool ToolStateKnown(int state) {
    return state == kStateNoRecords || state == kStateRecords || state == kStatePlaying ||
           state == kStatePaused;
}

bool ToolEnabled(int state, int control) {
    if (!ToolStateKnown(state)) return false;
    for (const Switched& s : kSwitched) {
        if (s.control != control) continue;
        if (state == kStateNoRecords) return false;
        // The states are 1, 2 and 4, so they are mapped to the columns by hand: paused (4) reads
        // column 2, where play is on and pause is off.
        return s.on[state == kStateRecords ? 0 : state == kStatePlaying ? 1 : 2];
    }
    return true;
}

// 34 gives 30, 35 gives 40, and 72 is first cut to 60.
int SnapSpeed(int position) {
    const int v = std::clamp(position, 0, 60);
    const int r = v % 10;
    return r < 5 ? v - r : v + 10 - r;
}

int SpeedCode(int position) { return 5 - (SnapSpeed(position) - kNormalSpeed) / 10; }

ToolLayout LayoutTools(const RECT& c, const std::map<int, std::pair<int, int>>& sizes) {
    ToolLayout out;
    auto size = [&](int id) {
        auto it = sizes.find(id);
        // A control without a size still gets a rectangle, an empty one.
        return it == sizes.end() ? std::pair<int, int>{0, 0} : it->second;
    };
    auto centred = [&](int h) { return c.top + (c.bottom - c.top - h) / 2; };
    auto place = [&](int id, int x, int y, int w, int h) {
        out.rects[id] = RECT{x, y, x + w, y + h};
    };
    int x = c.left + 10;
    auto [sw, sh] = size(kToolSound);
    place(kToolSound, x, centred(sh), sw, sh);
    x += sw;
    auto [vw, vh] = size(kToolVolume);
    place(kToolVolume, x, centred(vh), vw, vh);
    x += vw + 30;
    // All buttons share this top, taken from the play button's height.
    const int row_y = centred(size(kToolPlay).second);
    for (int id :
         {kToolPlay, kToolPause, kToolStop, kToolStep, kToolClip, kToolSnapshot, kToolDownload}) {
        auto [w, h] = size(id);
        place(id, x, row_y, w, h);
        x += w;
    }
    x += 30;
    const int speed_h = size(kToolSpeed).second;
    place(kToolSpeed, x, centred(speed_h), 250, speed_h);
    x += 250;
    // With left 0, right 1000 and x 600, 400 are free: the clock starts at 800 and the last
    // buttons at 680.
    if (c.right - x - c.left <= 320) {
        x = c.right - 120;
    } else {
        out.clock_shown = true;
        place(kToolClock, c.right - 200, 0, 200, c.bottom - c.top);
        x = c.right - 320;
    }
    for (int id : {kToolStopAll, kToolOnePane, kToolFourPanes, kToolFullScreen}) {
        auto [w, h] = size(id);
        place(id, x, row_y, w, h);
        x += w + 5;
    }
    return out;
}

}  // namespace playback
