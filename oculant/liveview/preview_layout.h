// The live-view layout file: panes per page, layout variant and the channel
// each pane shows, so the grid comes back as it was left.
//
// Elements (found by tag anywhere in the document; other content survives a
// save): PreviewWndSpliter (count), PreWndSpType (variant), PreviewWndInfo
// ("(DevID,ChannelID,reserved)" per pane, concatenated).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct PaneBinding {
    int32_t DevID = 0;
    int32_t ChannelID = 0;
    int32_t Reserved = 0;  // carried through unchanged
    bool operator==(const PaneBinding&) const = default;
};

struct PreviewLayout {
    int count = 4;
    int variant = 0;
    std::vector<PaneBinding> bindings;
};

// The grid holds 64 panes; no file may give it more bindings than that.
inline constexpr int kPaneCount = 64;

// True for the counts and variants the split chooser offers.
bool IsSplitLayout(int count, int variant);

// <config folder>/QivDvrClient/PreviewStrategy.xml; the folder is made when
// missing. "" when the user's folder is unknown.
std::string GetPreviewStrategyPath();

// The groups of PreviewWndInfo. A group without its closing ")" ends the list;
// missing fields read 0; at most kPaneCount groups are kept.
std::vector<PaneBinding> ParseBindings(const std::string& text);
std::string FormatBindings(const std::vector<PaneBinding>& bindings);

// Reads the file into out. A file that is missing, broken or foreign leaves
// the defaults (4 panes, variant 0, four unbound entries) and returns false;
// a count or variant the chooser does not offer gives the defaults too.
// Without PreviewWndInfo the list holds one unbound entry per pane of the page.
bool ReadPreviewLayout(const std::string& path, PreviewLayout* out);

// Writes the layout, keeping the rest of an existing document. A missing file
// is created; an unreadable one is moved aside to "<path>.broken" first. The
// document reaches its name only whole (temporary file, then rename).
// *error: the system's error number when it was not written (EIO when none was given).
bool SavePreviewLayout(const std::string& path, const PreviewLayout& layout, int* error = nullptr);
