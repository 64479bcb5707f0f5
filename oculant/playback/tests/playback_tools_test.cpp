// The playback tool bar's rules: the controls each state enables, the speed
// slider's stops and the device's speed for them, and the layout.
#include <gtest/gtest.h>

#include "playback_tools.h"

namespace playback {
namespace {

TEST(PlaybackTools, StatesEnableTheirControls) {
    const int controls[] = {kToolPlay, kToolPause, kToolStop,  kToolSnapshot, kToolDownload,
                            kToolClip, kToolStep,  kToolSpeed, kToolSound};
    struct Case {
        int state;
        bool on[9];
    } cases[] = {
        {kStateNoRecords, {false, false, false, false, false, false, false, false, false}},
        {kStateRecords, {true, false, false, false, true, false, false, false, false}},
        {kStatePlaying, {false, true, true, true, true, true, true, true, true}},
        {kStatePaused, {true, false, true, true, true, true, true, true, true}},
    };
    for (const Case& c : cases)
        for (int k = 0; k < 9; ++k)
            EXPECT_EQ(ToolEnabled(c.state, controls[k]), c.on[k]) << c.state << " " << controls[k];
    // The others stay enabled in every state; a state that is none of the four changes nothing.
    for (int state : {0, 1, 2, 4})
        for (int id : {kToolStopAll, kToolOnePane, kToolFourPanes, kToolFullScreen, kToolVolume})
            EXPECT_TRUE(ToolEnabled(state, id));
    EXPECT_FALSE(ToolStateKnown(3));
    EXPECT_FALSE(ToolEnabled(3, kToolStopAll));
}

TEST(PlaybackTools, SpeedSnapsToTensAndMapsToTheDeviceSpeed) {
    struct Case {
        int position, snapped, code;
    } cases[] = {{34, 30, 5}, {35, 40, 4}, {60, 60, 2}, {0, 0, 8},  {4, 0, 8},
                 {5, 10, 7},  {24, 20, 6}, {45, 50, 3}, {-3, 0, 8}, {99, 60, 2}};
    for (const Case& c : cases) {
        EXPECT_EQ(SnapSpeed(c.position), c.snapped) << c.position;
        EXPECT_EQ(SpeedCode(c.position), c.code) << c.position;
    }
}

TEST(PlaybackTools, LayoutHidesTheClockWhenNarrow) {
    std::map<int, std::pair<int, int>> sizes;
    for (int id :
         {kToolSound, kToolPlay, kToolPause, kToolStop, kToolStep, kToolClip, kToolSnapshot,
          kToolDownload, kToolStopAll, kToolOnePane, kToolFourPanes, kToolFullScreen})
        sizes[id] = {26, 26};
    sizes[kToolVolume] = {80, 20};
    sizes[kToolSpeed] = {250, 20};
    struct Case {
        int width;
        bool clock;
        int right_start;
    } cases[] = {{1700, true, 1700 - 320}, {900, false, 900 - 120}};
    for (const Case& c : cases) {
        const ToolLayout l = LayoutTools(RECT{0, 0, c.width, 38}, sizes);
        EXPECT_EQ(l.clock_shown, c.clock) << c.width;
        EXPECT_EQ(l.rects.count(kToolClock), c.clock ? 1u : 0u);
        EXPECT_EQ(l.rects.at(kToolStopAll).left, c.right_start);
        EXPECT_EQ(l.rects.at(kToolOnePane).left, c.right_start + 31);
        EXPECT_EQ(l.rects.at(kToolFullScreen).left, c.right_start + 3 * 31);
        // Sound at 10, the volume beside it, the row 30 further, the speed after the row.
        EXPECT_EQ(l.rects.at(kToolSound).left, 10);
        EXPECT_EQ(l.rects.at(kToolVolume).left, 36);
        EXPECT_EQ(l.rects.at(kToolPlay).left, 36 + 80 + 30);
        EXPECT_EQ(l.rects.at(kToolDownload).left, 146 + 6 * 26);
        EXPECT_EQ(l.rects.at(kToolSpeed).left, 146 + 7 * 26 + 30);
        EXPECT_EQ(l.rects.at(kToolSpeed).right - l.rects.at(kToolSpeed).left, 250);
        EXPECT_EQ(l.rects.at(kToolPlay).top, (38 - 26) / 2);
        EXPECT_EQ(l.rects.at(kToolVolume).top, (38 - 20) / 2);
    }
    // The clock fills the bar's height at its right end.
    const ToolLayout wide = LayoutTools(RECT{0, 0, 1700, 38}, sizes);
    EXPECT_EQ(wide.rects.at(kToolClock).left, 1500);
    EXPECT_EQ(wide.rects.at(kToolClock).bottom, 38);
}

}  // namespace
}  // namespace playback
