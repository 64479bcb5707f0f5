// The main window's layout: twenty entries of the layout file (SkinAlterLini/Login.ini in the
// module folder, section "POSITION", keys BTN<n>ID, ...WIDTH, ...HEIGHT, ...TOP, ...BOTTOM,
// ...RIGHT, ...LEFT, ...LAYOUT for n = 1..20) in units of a 1920-pixel-wide design, scaled by
// the control's width alone (vertical values too): value * (width * 100) / 1920 / 100.
//
// Values are integers read as a profile file reads them (leading digits, else 0); a value
// outside 0..kLayoutMax is clamped to it, so a bad file can place a child badly but never
// overflow or give a negative size. Edges that are missing (<= 0) are derived from the
// other edge and the width or height: layout 0 is anchored at the left, layout 2 at the
// right (its derived width is positive), any other layout uses the four edges as they are.
#pragma once

#include <array>
#include <string>

#include "base/kv_file.h"

namespace plugra {

inline constexpr int kLayoutEntries = 20;
inline constexpr int kLayoutMax = 4 * 1920;

// Layout kinds: which child an entry places.
enum LayoutKind {
    kKindLiveView = 1,
    kKindTopTool = 2,
    kKindLeftTool = 3,
    kKindRightTool = 4,
    kKindPlayTool = 5,
    kKindTimeBar = 6,
    kKindSlider = 7,
    kKindMultiView = 9,
    kKindPlaybackTools = 10,
    kKindPlaybackTimeLine = 11,
};

struct LayoutEntry {
    int id = 0, width = 0, height = 0, top = 0, bottom = 0, right = 0, left = 0, layout = 0;
};

struct LayoutRect {
    int left = 0, top = 0, right = 0, bottom = 0;
    int width() const { return right - left; }
    int height() const { return bottom - top; }
    bool operator==(const LayoutRect&) const = default;
};

using LayoutTable = std::array<LayoutEntry, kLayoutEntries>;

// The entries of a parsed file (all zero where the file says nothing).
LayoutTable ReadLayout(const base::KvText& text);
// The layout file of a module folder; all zero when it is missing or unreadable.
LayoutTable ReadLayoutFile(const std::string& module_folder);
int ScaleLayout(int value, int control_width);
// The entry's rectangle in a control of that width (never a negative width or height).
LayoutRect EntryRect(const LayoutEntry& e, int control_width);

}  // namespace plugra
