/*
 * Joins the control to its main window in both directions. MainDlgWindow pairs a CtrlMainOwner
 * with a CMainDlg and forwards the control's calls to the dialog, while the dialog asks the owner
 * for the control's values. Those values are a copy that refresh() takes on the GUI thread, so a
 * worker thread reads the copy under mutex_ and not the control's own members. The window and pane
 * maps live beside that copy and survive a refresh. plugra_use_main_dlg() has to run before the
 * control makes its main window, or the control falls back to its plain one.
 */
#include "main_window_link.h"

#include <QWidget>

#include "base/log_sink.h"
#include "base/secret_wipe.h"
#include "plugra_live.h"
#include "plugra_remote_playback.h"
#include "storage_folder.h"
#include "view_dlgs.h"

namespace plugra {

namespace {

// The main window behind the control's seam.
class MainDlgWindow : public PlugraMainWindow {
public:
    MainDlgWindow(CPlugraCtrl& ctrl, ui::Window* parent, const std::string& module_folder)
        : owner_(ctrl, module_folder), dlg_(&owner_, parent) {
        // The snapshot holds only its defaults until this call, so it comes before InitWindow().
        // The constructor of dlg_ has already run by now and could only have read those defaults.
        owner_.refresh();
        dlg_.InitWindow();
        if (dlg_.MultiView()) dlg_.MultiView()->FillPanes();
        dlg_.widget()->setGeometry(0, 0, parent->widget()->width(), parent->widget()->height());
        dlg_.LayoutChildren();
        dlg_.show();
    }
    // Plays stop here while both members still exist. RetireMain() has already stopped them on its
    // path, so this is then a second call.
    ~MainDlgWindow() override { dlg_.StopAllPlay(); }
    void SetP2PType(int type) override { dlg_.SetP2PType(type); }
    void ResizeMultiView(int w, int h) override { dlg_.ResizeMultiView(w, h); }
    void PtzControl(int command) override { dlg_.PtzControl(command); }
    void StopAllPlay() override { dlg_.StopAllPlay(); }
    // Despite the name, the position stays at 0,0 and only the size changes. OnSize() calls
    // Refresh() first, so the layout reads the new width and height.
    void MoveTo(int w, int h) override {
        dlg_.widget()->setGeometry(0, 0, w, h);
        dlg_.LayoutChildren();
    }
    NativeWindow* LiveVideoWindow() const override { return dlg_.LiveVideoWnd(); }
    void Refresh() override { owner_.refresh(); }
    // The dialog keeps the handle as an int. A handle above 0x7FFFFFFF turns negative there, and
    // the cast in DirectHandle() restores it: 0x80000001 becomes -2147483647 and back. The control
    // takes 0 to mean that no stream is held.
    void SetDirectHandle(uint32_t h) override { dlg_.SetDirectHandle(int(h)); }
    uint32_t DirectHandle() const override { return uint32_t(dlg_.DirectHandle()); }
    void SetLivePlay(p2p_handle_t* h) override { dlg_.SetLiveHandle(h); }
    p2p_handle_t* LivePlay() const override { return dlg_.LiveHandle(); }
    CMainDlg* Dlg() const override { return const_cast<CMainDlg*>(&dlg_); }
    CtrlMainOwner* Link() const override { return const_cast<CtrlMainOwner*>(&owner_); }
    bool InModal() const override { return dlg_.InModal(); }
    void CloseModals() override { dlg_.CloseModal(); }

private:
    // owner_ must stay declared before dlg_: the dialog is built with a pointer to it and, as
    // members go in reverse order, is destroyed first.
    CtrlMainOwner owner_;
    CMainDlg dlg_;
};

}  // namespace

// The window handle is taken once here, so OwnerWindow() needs neither the lock nor the control.
CtrlMainOwner::CtrlMainOwner(CPlugraCtrl& ctrl, std::string module_folder)
    : ctrl_(ctrl), module_folder_(std::move(module_folder)), owner_window_(ctrl.handle()) {}

// The copy is built before the lock is taken, so readers wait only for the swap and never see half
// of an update.
void CtrlMainOwner::refresh() {
    Snapshot s;
    s.play_type = ctrl_.m_nPlayType;
    s.multi_play_type = ctrl_.m_nMultiPlayType;
    s.width = ctrl_.m_nWidth;
    s.height = ctrl_.m_nHeight;
    s.lang = ctrl_.m_nLangType;
    s.play_started = ctrl_.m_bPlayStarted != 0;
    s.auto_play = {ctrl_.m_strAutoPlayIp, ctrl_.m_nHttpPort, ctrl_.m_nRtspPort,
                   ctrl_.m_strAutoPlayUser, ctrl_.m_strAutoPlayPwd};
    s.image_name = ctrl_.m_strImageName;
    s.storage = {ctrl_.storage_folder().Dir(), ctrl_.storage_folder().Files()};
    s.selected_serial = ctrl_.m_strSelectSn;
    s.local_file = ctrl_.LocalRecordFile();
    s.search_channel = ctrl_.m_SearchParam.channel;
    s.search_video_type = ctrl_.m_SearchParam.video_type;
    s.search_stream = ctrl_.m_SearchParam.stream;
    s.mix_channel_id = ctrl_.m_nMixChannelId;
    s.mix_stream_id = ctrl_.m_nMixStreamId;
    s.mix_total = ctrl_.m_nMixTotal;
    std::lock_guard lock(mutex_);
    // The old password is wiped first, because the assignment below would drop its text without
    // clearing it.
    base::wipe(snap_.auto_play.password);
    snap_ = std::move(s);
}

HWND CtrlMainOwner::OwnerWindow() const { return owner_window_; }

// Each getter returns a copy, made before the lock is released, so a later refresh() cannot change
// what the caller holds.
#define PLUGRA_SNAP(type, name, field) \
    type CtrlMainOwner::name() const { \
        std::lock_guard lock(mutex_);  \
        return snap_.field;            \
    }
PLUGRA_SNAP(int, PlayType, play_type)
PLUGRA_SNAP(int, MultiPlayType, multi_play_type)
PLUGRA_SNAP(int, ControlWidth, width)
PLUGRA_SNAP(int, ControlHeight, height)
PLUGRA_SNAP(AutoPlayValues, AutoPlay, auto_play)
PLUGRA_SNAP(std::string, ImageName, image_name)
PLUGRA_SNAP(StoragePlace, StorageFolder, storage)
PLUGRA_SNAP(int, LanguageType, lang)
PLUGRA_SNAP(std::string, SelectedSerial, selected_serial)
PLUGRA_SNAP(bool, PlayStarted, play_started)
PLUGRA_SNAP(std::string, LocalRecordFile, local_file)
#undef PLUGRA_SNAP

p2p_handle_t* CtrlMainOwner::P2PHandle() const { return plugra_p2p_handle(); }

// The file and line logged are those of this function, not of the caller.
void CtrlMainOwner::Log(const std::string& line) const {
    plugra_log().Write(1, "CMainDlg", __FILE__, __LINE__, line.c_str());
}

std::array<uint8_t, 3> CtrlMainOwner::StreamOffer() const {
    std::lock_guard lock(mutex_);
    return offer_;
}
void CtrlMainOwner::set_offer(const std::array<uint8_t, 3>& offer) {
    std::lock_guard lock(mutex_);
    offer_ = offer;
}

// For an unknown window the outputs keep their old values, so the result must be checked first. A
// null output is skipped.
bool CtrlMainOwner::WindowChannel(HWND window, int* channel, int* stream) const {
    std::lock_guard lock(mutex_);
    auto it = window_channel_.find(window);
    if (it == window_channel_.end()) return false;
    if (channel) *channel = it->second.first;
    if (stream) *stream = it->second.second;
    return true;
}
// Changes only an entry that exists: {3, 0} with stream 2 becomes {3, 2}, while an unknown window
// is not added. SetWindowChannel() is the one that adds.
void CtrlMainOwner::SetWindowStream(HWND window, int stream) {
    std::lock_guard lock(mutex_);
    auto it = window_channel_.find(window);
    if (it != window_channel_.end()) it->second.second = stream;
}
bool CtrlMainOwner::PaneChannel(int pane, int* channel) const {
    std::lock_guard lock(mutex_);
    auto it = pane_channel_.find(pane);
    if (it == pane_channel_.end()) return false;
    if (channel) *channel = it->second;
    return true;
}
// The map is keyed by pane, so finding a channel means walking it. Several panes may hold the same
// channel.
bool CtrlMainOwner::ChannelInPanes(int channel) const {
    std::lock_guard lock(mutex_);
    for (const auto& [pane, c] : pane_channel_)
        if (c == channel) return true;
    return false;
}
void CtrlMainOwner::SetPaneChannel(int pane, int channel) {
    std::lock_guard lock(mutex_);
    pane_channel_[pane] = channel;
}
void CtrlMainOwner::ErasePaneChannel(int pane) {
    std::lock_guard lock(mutex_);
    pane_channel_.erase(pane);
}
bool CtrlMainOwner::PaneDevice(int pane, std::string* device) const {
    std::lock_guard lock(mutex_);
    auto it = pane_device_.find(pane);
    if (it == pane_device_.end()) return false;
    if (device) *device = it->second;
    return true;
}
bool CtrlMainOwner::DeviceInPanes(const std::string& device) const {
    std::lock_guard lock(mutex_);
    for (const auto& [pane, d] : pane_device_)
        if (d == device) return true;
    return false;
}
void CtrlMainOwner::SetPaneDevice(int pane, const std::string& device) {
    std::lock_guard lock(mutex_);
    pane_device_[pane] = device;
}
void CtrlMainOwner::ErasePaneDevice(int pane) {
    std::lock_guard lock(mutex_);
    pane_device_.erase(pane);
}
// One lock covers all three maps, so no reader finds one emptied and another still filled. The
// stream offer, the current stream and the snapshot stay.
void CtrlMainOwner::clear_maps() {
    std::lock_guard lock(mutex_);
    window_channel_.clear();
    pane_channel_.clear();
    pane_device_.clear();
}

// The three values come from one snapshot, which separate getters could not promise if a refresh()
// ran between them.
void CtrlMainOwner::MixingParams(int* channel_id, int* stream_id, int* total_channels) const {
    std::lock_guard lock(mutex_);
    if (channel_id) *channel_id = snap_.mix_channel_id;
    if (stream_id) *stream_id = snap_.mix_stream_id;
    if (total_channels) *total_channels = snap_.mix_total;
}

void CtrlMainOwner::SetWindowChannel(HWND window, int channel, int stream) {
    std::lock_guard lock(mutex_);
    window_channel_[window] = {channel, stream};
}
void CtrlMainOwner::EraseWindow(HWND window) {
    std::lock_guard lock(mutex_);
    window_channel_.erase(window);
}
// The order follows the window handles, not the order of adding. The handles are left out, and a
// channel shown in two windows appears twice.
std::vector<std::pair<int, int>> CtrlMainOwner::WindowChannels() const {
    std::lock_guard lock(mutex_);
    std::vector<std::pair<int, int>> out;
    for (const auto& [w, cs] : window_channel_) out.push_back(cs);
    return out;
}

// Hands out only part of the control's search parameters; the date is not in the snapshot.
void CtrlMainOwner::SearchCriteria(int* channel, int* video_type, int* stream_id) const {
    std::lock_guard lock(mutex_);
    if (channel) *channel = snap_.search_channel;
    if (video_type) *video_type = snap_.search_video_type;
    if (stream_id) *stream_id = snap_.search_stream;
}

// These calls reach the control directly, without a post or a lock, so they belong on the GUI
// thread.
void CtrlMainOwner::OnRemoteSeekDone() { ctrl_.OnRemoteSeekDone(); }
void CtrlMainOwner::SetPlayingRecord(int index) { ctrl_.SetPlayingRecord(index); }
void CtrlMainOwner::StopPlaybackTimer() { ctrl_.StopPlaybackTimer(); }
void CtrlMainOwner::SetCurrentPlaybackTime(const PlugraTime& t) {
    ctrl_.SetCurrentPlaybackTime(MakeLocalTime(t.year, t.month, t.day, t.hour, t.minute, t.second));
}

// The single view's P2P start runs the control's AutoPlay on its GUI thread.
// The tool bar's play in P2P live mode starts as the page's AutoPlay does, on the GUI thread.
void CtrlMainOwner::StartLivePlay() {
    // The call is queued and captures nothing of this object. AutoPlay() uses the control's values
    // at the time it runs, and the caller is not told whether a play started.
    plugra::on_control(owner_window_, [](CPlugraCtrl& c) { c.AutoPlay(); });
}

void plugra_use_main_dlg(std::string module_folder) {
    // The factory is shared by all controls, and setting it again affects only main windows made
    // later. The widget and both types passed in go unused: the parent comes from ctrl.window(),
    // and InitModule() sets the P2P type afterwards.
    CPlugraCtrl::set_main_window_factory([module_folder](CPlugraCtrl& ctrl, QWidget*, int,
                                                         int) -> std::unique_ptr<PlugraMainWindow> {
        return std::make_unique<MainDlgWindow>(ctrl, ctrl.window(), module_folder);
    });
}

}  // namespace plugra
