// A control for the main window's tests: the values the page would set, the maps the live
// plays would fill, and a window that records the events the main window posts to it. Also
// a module folder with the layout file and the button pictures.
#pragma once

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <string>

#include "main_dlg.h"
#include "window/testing/recording_window.h"

namespace plugra_test {

// A layout for a 1920-wide design: top panel, left and right panels, the video area (live
// view and multi-screen view), the play tool bar under it, the position slider, the playback
// tool bar and the playback time line.
inline const char* kLoginIni =
    "[POSITION]\n"
    "BTN1ID=2\nBTN1BOTTOM=60\nBTN1RIGHT=1920\nBTN1LAYOUT=1\n"
    "BTN2ID=3\nBTN2WIDTH=40\nBTN2TOP=60\nBTN2BOTTOM=1000\nBTN2LAYOUT=0\n"
    "BTN3ID=4\nBTN3WIDTH=40\nBTN3TOP=60\nBTN3BOTTOM=1000\nBTN3RIGHT=1920\nBTN3LAYOUT=2\n"
    "BTN4ID=1\nBTN4LEFT=40\nBTN4RIGHT=1880\nBTN4TOP=60\nBTN4BOTTOM=1000\nBTN4LAYOUT=1\n"
    "BTN5ID=9\nBTN5LEFT=40\nBTN5RIGHT=1880\nBTN5TOP=60\nBTN5BOTTOM=1000\nBTN5LAYOUT=1\n"
    "BTN6ID=5\nBTN6LEFT=40\nBTN6RIGHT=1880\nBTN6TOP=1000\nBTN6BOTTOM=1080\nBTN6LAYOUT=1\n"
    "BTN7ID=7\nBTN7LEFT=40\nBTN7RIGHT=1880\nBTN7TOP=1000\nBTN7BOTTOM=1040\nBTN7LAYOUT=1\n"
    "BTN8ID=10\nBTN8LEFT=40\nBTN8RIGHT=1880\nBTN8TOP=1000\nBTN8BOTTOM=1080\nBTN8LAYOUT=1\n"
    "BTN9ID=11\nBTN9LEFT=40\nBTN9RIGHT=1880\nBTN9TOP=820\nBTN9BOTTOM=1000\nBTN9LAYOUT=1\n";

// A fresh module folder (per process and name): the layout file and a link to the pictures.
inline std::string module_folder(const std::string& name, const char* ini = kLoginIni) {
    // The process id keeps test programs running side by side apart. Within one process the same
    // name gives the same folder again, with whatever its storage already holds, so a test that
    // counts files needs a name of its own, as "x_single0" and "x_single1" for the two languages.
    auto dir = std::filesystem::path(SUITE_BINARY_DIR) / "plugra_window_out" /
               std::to_string(getpid()) / name;
    std::filesystem::create_directories(dir / "SkinAlterLini");
    // A null ini leaves the folder without Login.ini, which is how the missing-file case is set
    // up. The unnamed stream closes at the end of the statement, so the text is on disk before the
    // path is returned.
    if (ini) std::ofstream(dir / "SkinAlterLini" / "Login.ini") << ini;
    // With an error code the link calls report a failure instead of throwing. A second call for
    // the same name finds the links already there and goes on.
    std::error_code ec;
    std::filesystem::create_directory_symlink(PLUGRA_DATA_DIR "/res", dir / "res", ec);
    // The playback parts' skin pictures.
    for (const char* skin : {"PlaySpeedChannel.bmp", "PlaySpeedThumb.bmp", "RecPlayCtr.bmp"})
        std::filesystem::create_symlink(std::string(PLUGRA_DATA_DIR "/../Skin/") + skin, dir / skin,
                                        ec);
    // Made up front because TestOwner points its storage here and tests walk it with a directory
    // iterator, which throws on a missing folder.
    std::filesystem::create_directories(dir / "storage");
    return dir.string();
}

// Tests write the public values directly, usually before the window is made, and the window reads
// them back through the overrides, which copy under the mutex. The window keeps a plain pointer to
// its owner, so the owner is declared first and outlives it.
class TestOwner : public plugra::CMainDlgOwner {
public:
    // The parameter is moved away first, so the storage path is built from the member. This relies
    // on folder_ being declared before storage_.
    explicit TestOwner(std::string folder)
        : folder_(std::move(folder)), storage_(folder_ + "/storage") {}

    // Mutable so that const getters can lock it, public so that a test can hold it while changing
    // a value during play. It is not recursive: a caller holding it must not call a method that
    // locks.
    mutable std::mutex mutex;
    // The default size is half the 1920-wide layout: the bottom edge 1080 scales to 1080 * 96000 /
    // 1920 / 100 = 540, exactly this height. A test that needs room below the bar raises the
    // height.
    int play_type = 0, multi_play_type = -1, width = 960, height = 540, language = 0;
    int current_stream = 2;
    std::array<uint8_t, 3> offer{1, 1, 1};
    plugra::AutoPlayValues auto_play;
    std::string image_name = "T", local_file;
    p2p_handle_t* p2p = nullptr;
    // The pair is channel, then stream.
    std::map<HWND, std::pair<int, int>> window_channel;
    std::map<int, int> pane_channel;
    std::map<int, std::string> pane_device;
    int live_starts = 0;
    std::shared_ptr<window::RecordingWindow> events =
        window::create<window::RecordingWindow>(window::Size{1, 1}, 1);

    // The storage folder, and the folder of this page's files in it (itself when none is set).
    std::string Storage() const { return StorageFolder().files; }
    // The second folder is relative to the first, and leaving it out clears an earlier one. Both
    // change under one lock, so a reader cannot get a new storage with an old subfolder.
    void SetStorage(std::string s, std::string files_folder = {}) {
        std::lock_guard<std::mutex> g(mutex);
        storage_ = std::move(s);
        files_folder_ = std::move(files_folder);
    }

    HWND OwnerWindow() const override { return events->handle(); }
    std::string ModuleFolder() const override { return folder_; }
    int PlayType() const override { return get(play_type); }
    int MultiPlayType() const override { return get(multi_play_type); }
    int ControlWidth() const override { return get(width); }
    int ControlHeight() const override { return get(height); }
    plugra::AutoPlayValues AutoPlay() const override {
        std::lock_guard<std::mutex> g(mutex);
        return auto_play;
    }
    std::string ImageName() const override {
        std::lock_guard<std::mutex> g(mutex);
        return image_name;
    }
    std::string LocalRecordFile() const override {
        std::lock_guard<std::mutex> g(mutex);
        return local_file;
    }
    plugra::StoragePlace StorageFolder() const override {
        std::lock_guard<std::mutex> g(mutex);
        // Storage "/a" with files folder "b" gives "/a" and "/a/b"; with none it gives "/a" twice.
        return {storage_, files_folder_.empty() ? storage_ : storage_ + "/" + files_folder_};
    }
    void Log(const std::string& line) const override {
        std::lock_guard<std::mutex> g(mutex);
        log_lines_.push_back(line);
    }
    // Returns a copy, so a test can walk it while further lines are logged.
    std::vector<std::string> LogLines() const {
        std::lock_guard<std::mutex> g(mutex);
        return log_lines_;
    }
    int LanguageType() const override { return get(language); }
    std::string SelectedSerial() const override { return "SN-1"; }
    bool PlayStarted() const override { return false; }
    p2p_handle_t* P2PHandle() const override {
        std::lock_guard<std::mutex> g(mutex);
        return p2p;
    }
    int CurrentStream() const override { return get(current_stream); }
    void SetCurrentStream(int stream) override { set(current_stream, stream); }
    std::array<uint8_t, 3> StreamOffer() const override {
        std::lock_guard<std::mutex> g(mutex);
        return offer;
    }
    // For an unknown window the outputs stay untouched, so the result must be checked before they
    // are used.
    bool WindowChannel(HWND w, int* channel, int* stream) const override {
        std::lock_guard<std::mutex> g(mutex);
        auto it = window_channel.find(w);
        if (it == window_channel.end()) return false;
        *channel = it->second.first;
        *stream = it->second.second;
        return true;
    }
    // Uses find because indexing would add an unknown window with channel 0, and WindowChannel
    // would then report it as playing.
    void SetWindowStream(HWND w, int stream) override {
        std::lock_guard<std::mutex> g(mutex);
        auto it = window_channel.find(w);
        if (it != window_channel.end()) it->second.second = stream;
    }
    bool PaneChannel(int pane, int* channel) const override {
        std::lock_guard<std::mutex> g(mutex);
        auto it = pane_channel.find(pane);
        if (it == pane_channel.end()) return false;
        *channel = it->second;
        return true;
    }
    // The map is keyed by pane, so the values are scanned; several panes may hold the same
    // channel.
    bool ChannelInPanes(int channel) const override {
        std::lock_guard<std::mutex> g(mutex);
        for (auto& [p, c] : pane_channel)
            if (c == channel) return true;
        return false;
    }
    void SetPaneChannel(int pane, int channel) override {
        std::lock_guard<std::mutex> g(mutex);
        pane_channel[pane] = channel;
    }
    // Leaves the pane's device entry alone; the two maps are changed independently.
    void ErasePaneChannel(int pane) override {
        std::lock_guard<std::mutex> g(mutex);
        pane_channel.erase(pane);
    }
    bool PaneDevice(int pane, std::string* device) const override {
        std::lock_guard<std::mutex> g(mutex);
        auto it = pane_device.find(pane);
        if (it == pane_device.end()) return false;
        *device = it->second;
        return true;
    }
    bool DeviceInPanes(const std::string& device) const override {
        std::lock_guard<std::mutex> g(mutex);
        for (auto& [p, d] : pane_device)
            if (d == device) return true;
        return false;
    }
    void SetPaneDevice(int pane, const std::string& device) override {
        std::lock_guard<std::mutex> g(mutex);
        pane_device[pane] = device;
    }
    void ErasePaneDevice(int pane) override {
        std::lock_guard<std::mutex> g(mutex);
        pane_device.erase(pane);
    }
    void MixingParams(int* id, int* stream, int* total) const override {
        *id = 0, *stream = 0, *total = 4;
    }
    void SearchCriteria(int* channel, int* video_type, int* stream_id) const override {
        *channel = 0, *video_type = 0, *stream_id = 0;
    }
    void StartLivePlay() override { set(live_starts, get(live_starts) + 1); }
    void OnRemoteSeekDone() override {}
    void SetPlayingRecord(int) override {}
    void StopPlaybackTimer() override {}
    void SetCurrentPlaybackTime(const plugra::PlugraTime&) override {}

    // Messages the main window posted to the control, as (number, wParam).
    std::vector<window::Message> Events() const { return events->messages(); }

private:
    // Takes a reference so that the member is read after the lock is taken; by value it would be
    // copied before.
    int get(const int& v) const {
        std::lock_guard<std::mutex> g(mutex);
        return v;
    }
    void set(int& v, int value) {
        std::lock_guard<std::mutex> g(mutex);
        v = value;
    }
    // Not changed after construction, so ModuleFolder reads it without the lock.
    std::string folder_;
    std::string storage_, files_folder_;          // mutex
    mutable std::vector<std::string> log_lines_;  // mutex
};

}  // namespace plugra_test
