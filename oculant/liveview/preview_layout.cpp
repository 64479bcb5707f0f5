/*
 * Loads and saves the split layout of the live view as three elements of a small XML document.
 * Reading fills the caller's struct with defaults first and replaces them only once count and
 * variant pass IsSplitLayout, so a false return still leaves a usable layout. Saving loads the
 * existing document again and changes just those three texts. The pane list travels as one string
 * that FormatBindings builds and ParseBindings takes apart.
 */
#include "preview_layout.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include "base/pending_file.h"
#include "log/log_tool.h"
#include "shell_util.h"
#include "xmldom/xml_dom.h"

namespace {

const char kCountTag[] = "PreviewWndSpliter";
const char kVariantTag[] = "PreWndSpType";
const char kBindingsTag[] = "PreviewWndInfo";

// atoi without its undefined overflow: digits past int's range saturate.
int ToInt(const std::string& text) {
    // strtoll stops at the first character that is no digit and gives 0 when there is no number,
    // so empty or foreign text reads as 0.
    long long v = std::strtoll(text.c_str(), nullptr, 10);
    if (v > INT32_MAX) return INT32_MAX;
    if (v < INT32_MIN) return INT32_MIN;
    return int(v);
}

void LogLayout(const char* function, const std::string& what) {
    LogTool::WriteLog(0, 4, function, __LINE__, "%s", what.c_str());
}

}  // namespace

bool IsSplitLayout(int count, int variant) {
    switch (count) {
        case 1:
        case 4:
        case 6:
        case 8:
        case 9:
        case 14:
        case 16:
        case 25:
        case 36:
        case 49:
        case 64:
            return variant == 0;
        case 10:
        case 13:
            return variant == 0 || variant == 1;
        default:
            return false;
    }
}

std::string GetPreviewStrategyPath() {
    std::string dir = GetAppDataDir();
    if (dir.empty()) return {};
    dir += "QivDvrClient/";
    if (!IsDirExist(dir)) CreateMultiDir(dir.c_str());
    return dir + "PreviewStrategy.xml";
}

std::vector<PaneBinding> ParseBindings(const std::string& text) {
    std::vector<PaneBinding> out;
    size_t s = 0;
    while (out.size() < size_t(kPaneCount) && s < text.size()) {
        size_t close = text.find(')', s);
        if (close == std::string::npos) break;
        // The character at s (normally "(") opens the group.
        std::string group = text.substr(s + 1, close > s ? close - s - 1 : 0);
        PaneBinding b;
        size_t c1 = group.find(',');
        b.DevID = ToInt(group.substr(0, c1));
        if (c1 != std::string::npos) {
            size_t c2 = group.find(',', c1 + 1);
            // Without a second comma c2 is npos, which makes substr take the rest of the group.
            b.ChannelID = ToInt(group.substr(c1 + 1, c2 == std::string::npos ? c2 : c2 - c1 - 1));
            if (c2 != std::string::npos) b.Reserved = ToInt(group.substr(c2 + 1));
        }
        out.push_back(b);
        s = close + 1;
    }
    return out;
}

std::string FormatBindings(const std::vector<PaneBinding>& bindings) {
    std::string out;
    // Three ints of at most 11 characters, two commas, two brackets and the terminator need 38
    // bytes.
    char group[48];
    for (const PaneBinding& b : bindings) {
        std::snprintf(group, sizeof group, "(%d,%d,%d)", b.DevID, b.ChannelID, b.Reserved);
        out += group;
    }
    return out;
}

bool ReadPreviewLayout(const std::string& path, PreviewLayout* out) {
    // The defaults remember the panes of the page too, or a fresh install
    // would never keep a channel until the split changes.
    *out = PreviewLayout{};
    out->bindings.assign(size_t(out->count), PaneBinding{});
    xmldom::Document doc;
    if (path.empty() || !doc.load_file(path, xmldom::kSmallFileLimits)) {
        LogLayout("CVideoMngDlg::InitPreviewStrategy",
                  "layout file not loaded: " + path + ": " + doc.error());
        return false;
    }
    xmldom::Element count = doc.first_by_tag(kCountTag);
    xmldom::Element variant = doc.first_by_tag(kVariantTag);
    if (!count || !variant) {
        LogLayout("CVideoMngDlg::InitPreviewStrategy", "layout elements missing: " + path);
        return false;
    }
    int n = ToInt(count.text());
    int v = ToInt(variant.text());
    // Text without a number also lands here as 0. The variant must still suit 4 panes: count 0
    // with variant 1 is rejected below.
    if (n < 1) n = 4;
    if (!IsSplitLayout(n, v)) {
        // A layout the chooser cannot show would leave the grid without panes.
        LogLayout("CVideoMngDlg::InitPreviewStrategy", "unknown layout in " + path);
        return false;
    }
    out->count = n;
    out->variant = v;
    out->bindings.clear();
    // The parsed list is neither padded nor cut to n, so its size can differ from count; check it
    // before indexing by pane.
    if (xmldom::Element info = doc.first_by_tag(kBindingsTag))
        out->bindings = ParseBindings(info.text());
    else
        out->bindings.assign(size_t(n), PaneBinding{});
    return true;
}

bool SavePreviewLayout(const std::string& path, const PreviewLayout& layout, int* error) {
    // Set up front so that the early returns carry a number. It stays EIO on success too, so the
    // return value decides, not *error.
    if (error) *error = EIO;
    if (path.empty()) return false;
    xmldom::Document doc;
    if (!doc.load_file(path, xmldom::kSmallFileLimits)) {
        if (IsFileExist(path)) {
            // Unreadable (broken, too large, too deep): keep the bytes for
            // whoever wants them, start afresh.
            const std::string why = doc.error();
            // An empty result means the move failed; the save then stops, leaving the old file
            // under its name. An earlier ".broken" file is replaced.
            if (base::move_file(path, path + ".broken", base::OnTaken::replace).empty()) {
                if (error && errno) *error = errno;
                LogLayout("CVideoMngDlg::SavePreviewStrategy",
                          "unreadable layout file kept, not replaced: " + why);
                return false;
            }
            LogLayout("CVideoMngDlg::SavePreviewStrategy",
                      "unreadable layout file moved to " + path + ".broken: " + why);
        }
        if (!doc.load_text("<?xml version=\"1.0\" encoding=\"utf-8\"?><PreviewStrategy/>"))
            return false;
    }
    xmldom::Element root = doc.root();
    if (!root) return false;
    // Reusing the first element with the tag, wherever it sits, avoids duplicates; a new one goes
    // under the root.
    auto element = [&](const char* tag) {
        xmldom::Element e = doc.first_by_tag(tag);
        return e ? e : root.append_element(tag);
    };
    element(kCountTag).set_text(std::to_string(layout.count));
    element(kVariantTag).set_text(std::to_string(layout.variant));
    element(kBindingsTag).set_text(FormatBindings(layout.bindings));
    // Cleared so that a number left by an earlier call is not reported as the reason; if the save
    // sets none, EIO stands.
    errno = 0;
    if (!doc.save_file(path)) {
        if (error && errno) *error = errno;
        LogLayout("CVideoMngDlg::SavePreviewStrategy", "layout file not written: " + path);
        return false;
    }
    return true;
}
