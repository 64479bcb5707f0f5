// What a look at a window on the screen would catch, as a test can check it:
// the window fits the screen; no two controls lie over each other; no control
// is cut off by the window or a box around it (a scroll area's view may hide
// part of its page: that part is scrolled to); no text is cut (labels, button
// and check box texts, group box titles, the current text of a drop-down
// list, tab titles, column titles, the rows of trees and lists); no edit box,
// number box or drop-down list is squashed below its least size.
//
// A control is a widget the operator reads or uses (buttons, labels, boxes,
// lists, sliders, a picture area without children); plain widgets, frames,
// group boxes, tab widgets and scroll areas are walked into. Widgets hidden,
// and windows of their own (pop-ups, balloons), are left out.
#pragma once

#include <QRect>
#include <string>
#include <vector>

class QMenu;
class QWidget;

namespace uitest {

// The property of a widget that draws nothing and lies over others by design (a
// splitter's grip over the panes' edges): no control.
inline constexpr char kDrawsNothing[] = "draws_nothing";

// The screen the program must fit (the smallest it supports).
inline const QRect kSmallScreen(0, 0, 1024, 768);

// Every finding, one line each ("" none), naming the controls by their class,
// control id and text.
std::vector<std::string> LayoutProblems(QWidget* window, const QRect& screen = kSmallScreen);

// The findings as one text for a test's failure message.
std::string JoinProblems(const std::vector<std::string>& problems);

// Lets the window's pending layouts and paints run until its controls keep
// their places for a few rounds in a row; false when they still move after
// `deadline_ms`.
bool Settle(QWidget* window, int deadline_ms = 10000);

// The window settled (a finding when it does not), a picture of its frame in OCULANT_SCREENSHOT_DIR
// as <name>_en.png or <name>_zh.png (language 1 English; nothing when the variable is unset), then
// its findings.
std::vector<std::string> ShootAndCheck(QWidget* window, const std::string& name, int language);

}  // namespace uitest
