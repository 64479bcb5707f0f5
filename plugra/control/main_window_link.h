// The control's side of the main window: CPlugraCtrl's values and maps as CMainDlgOwner hands
// them to the main window's worker threads, and the main window behind the control's
// PlugraMainWindow seam.
//
// Threads: the control refreshes the snapshot on its GUI thread after every member call
// (refresh()); the main window's threads read it and the shared maps through the owner
// interface. mutex_ guards the snapshot and the maps; nothing is called under it.
#pragma once

#include <array>
#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "main_dlg.h"
#include "plugra_ctrl.h"

namespace plugra {

class CtrlMainOwner : public CMainDlgOwner {
public:
    CtrlMainOwner(CPlugraCtrl& ctrl, std::string module_folder);

    // GUI thread: copies what the main window may read of the control.
    void refresh();

    HWND OwnerWindow() const override;
    std::string ModuleFolder() const override { return module_folder_; }
    int PlayType() const override;
    int MultiPlayType() const override;
    int ControlWidth() const override;
    int ControlHeight() const override;
    AutoPlayValues AutoPlay() const override;
    std::string ImageName() const override;
    std::string LocalRecordFile() const override;
    StoragePlace StorageFolder() const override;
    void Log(const std::string& line) const override;
    int LanguageType() const override;
    std::string SelectedSerial() const override;
    bool PlayStarted() const override;
    p2p_handle_t* P2PHandle() const override;
    int CurrentStream() const override { return stream_.load(); }
    void SetCurrentStream(int stream) override { stream_.store(stream); }
    std::array<uint8_t, 3> StreamOffer() const override;
    bool WindowChannel(HWND window, int* channel, int* stream) const override;
    void SetWindowStream(HWND window, int stream) override;
    bool PaneChannel(int pane, int* channel) const override;
    bool ChannelInPanes(int channel) const override;
    void SetPaneChannel(int pane, int channel) override;
    void ErasePaneChannel(int pane) override;
    bool PaneDevice(int pane, std::string* device) const override;
    bool DeviceInPanes(const std::string& device) const override;
    void SetPaneDevice(int pane, const std::string& device) override;
    void ErasePaneDevice(int pane) override;
    void MixingParams(int* channel_id, int* stream_id, int* total_channels) const override;
    void SearchCriteria(int* channel, int* video_type, int* stream_id) const override;
    void StartLivePlay() override;
    // The main window's remote-playback seeks (GUI thread) report to the control.
    void OnRemoteSeekDone() override;
    void SetPlayingRecord(int index) override;
    void StopPlaybackTimer() override;
    void SetCurrentPlaybackTime(const PlugraTime& time) override;
    void ModalLoop(bool entering) override { ctrl_.ModalLoop(entering); }

    void set_offer(const std::array<uint8_t, 3>& offer);
    void clear_maps();
    // The window-to-channel map of P2P live plays (channel from 0, stream), in map order.
    void SetWindowChannel(HWND window, int channel, int stream);
    void EraseWindow(HWND window);
    std::vector<std::pair<int, int>> WindowChannels() const;

private:
    CPlugraCtrl& ctrl_;
    const std::string module_folder_;
    HWND owner_window_;
    std::atomic<int> stream_{2};
    mutable std::mutex mutex_;
    struct Snapshot {
        int play_type = 0, multi_play_type = -1, width = 0, height = 0, lang = 0;
        int search_channel = 0, search_video_type = 0, search_stream = 0;
        int mix_channel_id = 0, mix_stream_id = 0, mix_total = 0;
        bool play_started = false;
        AutoPlayValues auto_play;
        std::string image_name, selected_serial, local_file;
        StoragePlace storage;
    } snap_;                                              // guarded by mutex_
    std::array<uint8_t, 3> offer_{};                      // guarded by mutex_
    std::map<HWND, std::pair<int, int>> window_channel_;  // guarded by mutex_
    std::map<int, int> pane_channel_;                     // guarded by mutex_
    std::map<int, std::string> pane_device_;              // guarded by mutex_
};

}  // namespace plugra
