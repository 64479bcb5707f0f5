/*
 * Turns the layout file into rectangles for the main window's children. ReadLayoutFile parses the
 * file and hands it to ReadLayout, which reads each number through profile_int; EntryRect then
 * scales one entry to the control's width and fills in missing edges. No state is kept between
 * calls.
 */
#include "main_layout.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>

namespace plugra {

namespace {

// A profile integer: optional sign and leading digits; anything else reads as 0. Clamped.
int profile_int(const base::KvText& text, const std::string& key) {
    const std::string* v = text.find(key, "POSITION");
    if (!v) return 0;
    const char* p = v->c_str();
    bool negative = *p == '-';
    if (*p == '-' || *p == '+') ++p;
    // The loop stops once n passes kLayoutMax, at 76809 at most, so a long run of digits cannot
    // overflow; the clamp then brings it to 7680 and a negative number to 0.
    int64_t n = 0;
    while (*p >= '0' && *p <= '9' && n <= kLayoutMax) n = n * 10 + (*p++ - '0');
    if (negative) n = -n;
    return int(std::clamp<int64_t>(n, 0, kLayoutMax));
}

}  // namespace

LayoutTable ReadLayout(const base::KvText& text) {
    LayoutTable t{};
    for (int n = 1; n <= kLayoutEntries; ++n) {
        const std::string b = "BTN" + std::to_string(n);
        LayoutEntry& e = t[size_t(n - 1)];
        e.id = profile_int(text, b + "ID");
        e.width = profile_int(text, b + "WIDTH");
        e.height = profile_int(text, b + "HEIGHT");
        e.top = profile_int(text, b + "TOP");
        e.bottom = profile_int(text, b + "BOTTOM");
        e.right = profile_int(text, b + "RIGHT");
        e.left = profile_int(text, b + "LEFT");
        e.layout = profile_int(text, b + "LAYOUT");
    }
    return t;
}

LayoutTable ReadLayoutFile(const std::string& module_folder) {
    base::KvText text;
    if (base::kv_read_file(module_folder + "/SkinAlterLini/Login.ini", &text, 1 << 16) !=
        base::KvRead::Ok)
        return LayoutTable{};
    return ReadLayout(text);
}

int ScaleLayout(int value, int control_width) {
    // The product needs 64 bits, as 7680 * 6553600 is past int. A value of 40 at width 960 gives
    // 40 * 96000 / 1920 / 100 = 20.
    int64_t w = std::clamp(control_width, 0, 1 << 16);
    return int(int64_t(value) * (w * 100) / 1920 / 100);
}

LayoutRect EntryRect(const LayoutEntry& e, int control_width) {
    auto s = [&](int v) { return ScaleLayout(v, control_width); };
    LayoutRect r{s(e.left), s(e.top), s(e.right), s(e.bottom)};
    if (e.layout == 0 || e.layout == 2) {
        if (r.bottom <= 0) r.bottom = r.top + s(e.height);
        if (e.layout == 0) {
            if (r.right <= 0) r.right = r.left + s(e.width);
            if (r.left <= 0) r.left = r.right - s(e.width);
        } else {
            // Anchored at the right: a missing left edge lies a width left of the right one.
            if (r.left <= 0) r.left = r.right - s(e.width);
            if (r.right <= 0) r.right = r.left + s(e.width);
        }
        // Tests the unscaled top, so a top of 1 that scales to 0 still counts as given. With
        // bottom 1080 and height 80 at width 960, top becomes 540 - 40 = 500.
        if (e.top < 1) r.top = r.bottom - s(e.height);
    }
    r.right = std::max(r.right, r.left);
    r.bottom = std::max(r.bottom, r.top);
    return r;
}

}  // namespace plugra
