/*
 * Exports the library's calls for listing monitors and for making and driving display cards.
 * Listing runs enumeration passes over the current monitors; a rebuilding pass also stores records
 * in one shared table, which lookups by window and the default device choice read later, so
 * DisplayInit or DDGetMonitorInfo has to run before them. Cards come from two places: CreateCard
 * gives one to the caller, who closes it, while GetD3DDevice keeps its own in a cache that
 * DisplayUninit empties. The table and the cache each have their own lock, and the remaining card
 * calls pass straight to the card.
 */
#include "display_lib.h"

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>

#include "direct_d3d.h"
#include "direct_draw.h"
#include "direct_draw7.h"
#include "display_log.h"
#include "video_show.h"

// Callers read these records by byte offset, so a moved or resized field has to stop the build.
// The offsets also fix sizes: 28 to 44 leaves 16 bytes for deviceName, and 4 to 132 leaves 128
// bytes, or 64 UTF-16 units, for the channel's name.
static_assert(offsetof(ST_MONITOR_INFO, guid) == 8);
static_assert(offsetof(ST_MONITOR_INFO, index) == 24);
static_assert(offsetof(ST_MONITOR_INFO, deviceName) == 28);
static_assert(offsetof(ST_MONITOR_INFO, rcMonitor) == 44);
static_assert(offsetof(ST_DISPLAY_CHANNEL, deviceName) == 4);
static_assert(offsetof(ST_DISPLAY_CHANNEL, hasSettings) == 132);
static_assert(offsetof(ST_DISPLAY_CHANNEL, rcDisplay) == 136);

namespace glimra {

namespace {

struct DeviceNames {
    DisplayGuid guid;
    std::string driver;
};

// Storage for the enumeration's texts and GUIDs, kept stable across passes.
std::vector<DeviceNames>& device_names(size_t count) {
    static std::vector<DeviceNames> names;
    while (names.size() < count) {
        DeviceNames n{};
        size_t i = names.size();
        // The position goes into the first field and the last byte, so each device keeps its own
        // GUID from one pass to the next.
        n.guid = DisplayGuid{0x67685559u + uint32_t(i),
                             0x3106,
                             0x11d0,
                             {0xb9, 0x71, 0x00, 0xaa, 0x00, 0x34, 0x2f, uint8_t(i)}};
        // Names count from 1 while positions count from 0: position 0 is DISPLAY1.
        // display_settings relies on this when it turns a name back into a position.
        n.driver = "\\\\.\\DISPLAY" + std::to_string(i + 1);
        names.push_back(std::move(n));
    }
    return names;
}

// The current settings of a driver name: the primary monitor for the
// primary display driver ("display"), else the monitor the name numbers.
bool display_settings(const char* driver, window::Rect* out) {
    auto list = window::monitors();
    if (!driver || list.empty()) return false;
    if (std::strcmp(driver, "display") == 0) {
        // If no monitor is marked primary, the first one stands in for it.
        for (auto& m : list)
            if (m.primary) {
                *out = m.rect;
                return true;
            }
        *out = list.front().rect;
        return true;
    }
    const char* prefix = "\\\\.\\DISPLAY";
    if (std::strncmp(driver, prefix, std::strlen(prefix)) != 0) return false;
    // Text without digits gives 0 and is turned down with the other numbers below 1. DISPLAY2
    // passes with two monitors and picks list[1].
    long n = std::strtol(driver + std::strlen(prefix), nullptr, 10);
    if (n < 1 || size_t(n) > list.size()) return false;
    *out = list[size_t(n) - 1].rect;
    return true;
}

// Lines logged under these locks (an enumeration's, a device's making) wait until they are let
// go (LibraryLock).
struct MonitorTable {
    std::mutex mutex;
    ST_MONITOR_INFO records[kMaxMonitors];
    int count = 0;
    int reported = 0;  // devices the last pass reported, kept or not
    bool recording = false;
};

MonitorTable& table() {
    static MonitorTable t;
    return t;
}

IVideoShow* g_device_cache[kMaxMonitors];
std::mutex g_cache_mutex;

// One enumeration callback.
void on_device(const EnumeratedDevice& d, int* counter) {
    display_log("======%d===%s==%s==%d", int(reinterpret_cast<intptr_t>(d.guid)), d.description,
                d.driver ? d.driver : "", int(reinterpret_cast<intptr_t>(d.monitor)));
    MonitorTable& t = table();
    if (t.recording && t.count < kMaxMonitors) {
        window::Rect settings;
        bool have = display_settings(d.driver, &settings);
        // A null GUID marks the primary driver, which is kept even without settings. Another
        // device is dropped when its monitor cannot be found.
        if (have || !d.guid) {
            ST_MONITOR_INFO& r = t.records[t.count];
            std::memset(&r, 0, sizeof r);
            r.hMonitor = d.monitor;
            if (d.guid) r.guid = *d.guid;
            // The position in the pass, not in the table: a dropped device still uses up a number,
            // so index and record position can differ.
            r.index = *counter;
            // The record was zeroed and one byte is held back, so a long name is cut to 15
            // characters and still ends in a zero.
            if (d.driver) std::strncpy(r.deviceName, d.driver, sizeof r.deviceName - 1);
            if (have) {
                r.rcMonitor = RECT{settings.left, settings.top, settings.right, settings.bottom};
            } else {
                // The primary driver always counts: fall back to the screen's size.
                auto list = window::monitors();
                window::Rect s = list.empty() ? window::Rect{} : list.front().rect;
                r.rcMonitor = RECT{0, 0, s.width(), s.height()};
            }
            ++t.count;
        }
    }
    ++*counter;
}

// The counter must start at 0, since its final value is stored as the number of devices reported.
void run_pass(int* counter) {
    for (const auto& d : enumerate_devices()) on_device(d, counter);
    table().reported = *counter;
}

long rebuild_table() {
    MonitorTable& t = table();
    LibraryLock lock(t.mutex);
    t.recording = true;
    t.count = 0;
    int counter = 0;
    run_pass(&counter);
    auto t0 = std::chrono::steady_clock::now();
    // Tries again for about three seconds, pausing 100 ms after each pass. The table's lock is
    // held throughout, so other users of the table wait too. The counter restarts so that indexes
    // begin at 0 again.
    while (t.count == 0 && std::chrono::steady_clock::now() - t0 <= std::chrono::seconds(3)) {
        counter = 0;
        run_pass(&counter);
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    if (t.count == 0) return -1;
    t.recording = false;
    return 0;
}

// A pass that only counts (it appends only while a failed rebuild left the
// recording flag set).
int count_pass() {
    MonitorTable& t = table();
    LibraryLock lock(t.mutex);
    int counter = 0;
    run_pass(&counter);
    return counter;
}

}  // namespace

std::vector<EnumeratedDevice> enumerate_devices() {
    auto list = window::monitors();
    // Storage grows before pointers into it are taken, because growing may move the entries. For
    // the same reason, pointers from an earlier pass do not outlast a pass that finds more
    // monitors.
    auto& names = device_names(list.size());
    std::vector<EnumeratedDevice> out;
    out.push_back({nullptr, "Primary Display Driver", "display", nullptr});
    for (size_t i = 0; i < list.size(); ++i)
        out.push_back({&names[i].guid, names[i].driver.c_str(), names[i].driver.c_str(),
                       window::monitor_handle(i)});
    return out;
}

}  // namespace glimra

using namespace glimra;

GLIMRA_API long DisplayInit() { return rebuild_table(); }

// Destroy comes before Release so that the device is torn down even if someone else still holds a
// reference. Emptied slots let a later GetD3DDevice start afresh.
GLIMRA_API long DisplayUninit() {
    LibraryLock lock(g_cache_mutex);
    for (auto& slot : g_device_cache) {
        if (!slot) continue;
        slot->Destroy();
        slot->Release();
        slot = nullptr;
    }
    return 0;
}

// Counts the primary driver as a device of its own, so two monitors give 3 where GetScreenCount
// gives 2.
GLIMRA_API long GetCardCount() { return count_pass(); }

GLIMRA_API long GetScreenCount() { return long(window::monitors().size()); }

GLIMRA_API long GetScreenCountEx() { return long(window::monitors().size()); }

GLIMRA_API void GetScreenRect(long index, RECT* rect) {
    auto list = window::monitors();
    // A bad index leaves the caller's rectangle untouched, and no error is returned.
    if (!rect || index < 0 || size_t(index) >= list.size()) return;
    const window::Rect& r = list[size_t(index)].rect;
    *rect = RECT{r.left, r.top, r.right, r.bottom};
}

GLIMRA_API long DDGetMonitorInfo(ST_MONITOR_INFO* out, long max) {
    if (rebuild_table() != 0) return -1;
    // The rebuild has let go of the lock by now; it is taken again here to read the table.
    MonitorTable& t = table();
    LibraryLock lock(t.mutex);
    const int n = t.reported;
    if (out && max > 0)
        std::memcpy(out, t.records, sizeof(ST_MONITOR_INFO) * size_t(std::min<long>(max, n)));
    return n;
}

GLIMRA_API long GetDisplayChannelInfo(DisplayChannelCallback callback, void* user) {
    // The callback runs with no lock held, once per monitor. Its record is a local reused by the
    // next round, so a callback that needs it later has to copy it.
    if (!callback) return -1;
    auto list = window::monitors();
    long d = 0;
    for (; size_t(d) < list.size(); ++d) {
        ST_DISPLAY_CHANNEL rec;
        std::memset(&rec, 0, sizeof rec);
        rec.index = int32_t(d);
        const window::Rect& r = list[size_t(d)].rect;
        rec.rcDisplay = RECT{r.left, r.top, r.right, r.bottom};
        rec.hasSettings = 1;
        std::string name = "\\\\.\\DISPLAY" + std::to_string(d + 1);
        // Widens the ASCII name one character at a time; the zeroed record supplies the
        // terminator.
        for (size_t i = 0; i < name.size() && i < 32; ++i) rec.deviceName[i] = char16_t(name[i]);
        callback(&rec, user);
    }
    return d;
}

GLIMRA_API HMONITOR FindMonitorByWnd(HWND hwnd) { return window::monitor_from_window(hwnd, false); }

GLIMRA_API ST_MONITOR_INFO* FindMonitorByWndEx(HWND hwnd) {
    // Has to finish before the lock below is taken, because it locks the same mutex.
    int n = count_pass();
    HMONITOR m = window::monitor_from_window(hwnd, false);
    MonitorTable& t = table();
    LibraryLock lock(t.mutex);
    // The result points into the shared table, so the next rebuild may overwrite it; callers that
    // keep the data should copy it.
    for (int i = 0; i < n && i < t.count; ++i)
        if (t.records[i].hMonitor == m) return &t.records[i];
    return nullptr;
}

// There is no desktop icon list to refresh on this platform.
GLIMRA_API void RefreshDesktop() {}

GLIMRA_API void* GetD3DDevice(const ST_MONITOR_INFO* monitor) {
    ST_MONITOR_INFO first;
    if (!monitor) {
        MonitorTable& t = table();
        LibraryLock lock(t.mutex);
        if (t.count == 0) return nullptr;
        // Copied out under the lock, so a rebuild on another thread cannot change it while the
        // device is being made.
        first = t.records[0];
        monitor = &first;
    }
    // Enumeration positions can pass the cache's size; those get no device.
    if (monitor->index < 0 || monitor->index >= kMaxMonitors) return nullptr;
    // Held while the card is made, so two callers asking for the same monitor end up with one
    // card.
    LibraryLock lock(g_cache_mutex);
    IVideoShow*& slot = g_device_cache[monitor->index];
    // The first call's rectangle set the size; a later call with another rectangle gets the same
    // device.
    if (slot) return slot->GetDevice();
    auto* card = new (std::nothrow) CDirectD3D;
    if (!card) return nullptr;
    slot = card;
    // A failed device stays cached: later calls do not try again.
    const RECT& r = monitor->rcMonitor;
    card->InitDevice(monitor, r.right - r.left, r.bottom - r.top, nullptr);
    return card->GetDevice();
}

GLIMRA_API void* GetD3DDevice2(IVideoShow* card) { return card ? card->GetDevice() : nullptr; }

// The returned card belongs to the caller, who gives it back through CloseCard.
GLIMRA_API IVideoShow* CreateCard(const ST_MONITOR_INFO* monitor, long width, long height,
                                  long kind, long mode, HWND hwnd) {
    IVideoShow* card = nullptr;
    long r = -1;
    switch (kind) {
        case DISPLAY_KIND_DDRAW:
            card = new (std::nothrow) CDirectDraw;
            if (!card) return nullptr;
            // The mode is set before Create because the kind 0 card's surface format depends on
            // it; the kind 1 card ignores it.
            card->SetSurfaceFormat(mode);
            r = card->Create(monitor ? &monitor->guid : nullptr, width, height, hwnd);
            break;
        case DISPLAY_KIND_DDRAW7:
            card = new (std::nothrow) CDirectDraw7;
            if (!card) return nullptr;
            card->SetSurfaceFormat(mode);
            r = card->Create(monitor ? &monitor->guid : nullptr, width, height, hwnd);
            break;
        case DISPLAY_KIND_D3D:
            card = new (std::nothrow) CDirectD3D;
            if (!card) return nullptr;
            card->SetSurfaceFormat(mode);
            // This kind takes the whole monitor record, where the other two get just its GUID.
            r = card->InitDevice(monitor, width, height, hwnd);
            break;
        default:
            return nullptr;
    }
    // Any result but 0 is a failure, and the unfinished card is released before returning null.
    if (r == 0) return card;
    card->Release();
    return nullptr;
}

// The card must not be null here or in the calls below, which use it without a test.
GLIMRA_API long FillCard(IVideoShow* card, const void* picture, long length, RECT* const dst,
                         RECT* const src) {
    return card->Fill(picture, length, dst, src);
}

// There is no pitch argument here, and the kind 1 card answers -1: its planar pictures go through
// FillCardYUV2.
GLIMRA_API long FillCardYUV(IVideoShow* card, const unsigned char* y, const unsigned char* u,
                            const unsigned char* v, RECT* const dst, RECT* const src) {
    return card->FillYUV(y, u, v, dst, src);
}

GLIMRA_API long FillCardYUV2(IVideoShow* card, const unsigned char* y, const unsigned char* u,
                             const unsigned char* v, long pitch, RECT* const dst, RECT* const src) {
    return card->FillYUV2(y, u, v, pitch, dst, src);
}

GLIMRA_API long ShowCard(IVideoShow* card) { return card->Show(); }

// Gives up the caller's reference. A kind 1 fill in progress holds another, so the card outlives a
// close made from its overlay callback.
GLIMRA_API long CloseCard(IVideoShow* card) { return card->Release(); }

GLIMRA_API long SetCardSurfaceDC_CB(IVideoShow* card, DisplayOverlayCallback callback, void* user) {
    return card->SetSurfaceDC_CB(callback, user);
}

GLIMRA_API long ResetCard(IVideoShow* card) { return card->Reset(); }

GLIMRA_API long SetCardWnd(IVideoShow* card, HWND hwnd) { return card->SetWnd(hwnd); }

GLIMRA_API int RefreshCard(IVideoShow* card) { return card->Refresh(); }

GLIMRA_API long SetDigitalZoom(IVideoShow* card, RECT* const rect) {
    return card->SetDigitalZoom(rect);
}

GLIMRA_API unsigned long GetRateMode(IVideoShow* card) { return card->GetRateMode(); }

GLIMRA_API long SetRateMode(IVideoShow* card, unsigned long mode) {
    return card->SetRateMode(mode);
}

// With no callback, the caller is not told how the snapshot went. A 0 from a kind 1 card means the
// request was stored, not that a file exists.
GLIMRA_API long CaptureVideo(IVideoShow* card, const char* path) {
    return card->Capture(path, 0, nullptr, nullptr);
}

GLIMRA_API long CaptureVideo2(IVideoShow* card, const char* path, int type,
                              DisplaySnapshotCallback callback, void* user) {
    return card->Capture(path, type, callback, user);
}
