/*
 * Ties the search bar, the device manager and the main frame's callbacks to the playback work
 * area, and gives the host plain functions to reach it. The bar is made first, since the work
 * area's hooks refer to it; MakePlaybackView then sets callbacks in the bar that refer back to the
 * work area's model. The hooks read the settings at each call, so a changed folder or clip length
 * counts from the next call on.
 */
#include "playback_view.h"

#include <QWidget>

#include "left_play_back_bar.h"
#include "local_device_obj_mgr.h"
#include "local_paths.h"
#include "play_back_mng_dlg.h"
#include "shell_util.h"
#include "system_config.h"

namespace playback {

// The deletes stand here because the header only declares the two classes, and deleting an
// incomplete type would not run its destructor properly.
void PlaybackViewDeleter::operator()(CPlayBackMngDlg* view) const { delete view; }
void SearchBarDeleter::operator()(CLeftPlayBackBar* bar) const { delete bar; }

SearchBarPtr MakeSearchBar(ui::Window* parent) {
    return SearchBarPtr(new CLeftPlayBackBar(AppConfig().ProgramFolder + "Skin/", parent));
}

PlaybackViewPtr MakePlaybackView(CLocalDeviceObjMgr& mgr, CLeftPlayBackBar& bar, ui::Window* parent,
                                 PlaybackHost host) {
    CPlayBackMng::Hooks hooks;
    // The bar is held by reference, so it must live as long as these hooks can be called.
    hooks.search_criteria = [&bar](int* type, time_t* day) {
        return bar.GetSearchCriteria(type, day);
    };
    hooks.notice = host.notice;
    hooks.file_notice = host.file_notice;
    hooks.failures = host.failures;
    hooks.show_left_view = host.show_left_view;
    hooks.left_view_shown = host.left_view_shown;
    hooks.download_folder = [] { return AppendBackslash(AppConfig().DownloadRecord); };
    hooks.requests = host.requests;
    hooks.selected_searching = [&bar](bool searching) { bar.SetSearching(searching); };
    // Snapshots and clips go where the local settings say, per device and channel.
    auto file = [&mgr, notice = host.notice](bool clip) {
        // The outer function is called once for snapshots and once for clips and returns the path
        // function for that kind. An empty path means that the manager did not find the device or
        // the channel.
        return [&mgr, clip, notice](int32_t dev, int32_t channel) -> std::string {
            const _SERVER_INFO__* d = mgr.FindDevice(dev);
            const _CHANNEL_INFO__* c = mgr.FindChannel(channel);
            if (!d || !c) return {};
            CSystemConfig& config = AppConfig();
            LocalPathEnv env = LocalPathEnv::System(config);
            // The record disk's room (its switch, or that no disk has room) is told.
            env.notice = notice;
            return clip ? GetLocalRecordFilePath(config, env, d->ServerName, c->ChIndex)
                        : GetCaptureFilePath(config, env, d->ServerName, c->ChIndex);
        };
    };
    hooks.capture_file = file(false);
    hooks.clip_file = file(true);
    hooks.clip_minutes = [] { return AppConfig().SwitchTime; };
    PlaybackViewPtr view(
        new CPlayBackMngDlg(mgr, std::move(hooks), AppConfig().ProgramFolder + "Skin/", parent));
    bar.selected_channel = host.selected_channel;
    // This plain pointer does not keep the model alive: bar.search must not be called once the
    // view is gone.
    CPlayBackMng* model = &view->model();
    // The bar's button stops the selected pane's search while one runs.
    bar.search = [model](int dev, int channel) {
        // The selected pane is asked for at the click, so the button follows a changed selection.
        if (model->Searching(model->selected()))
            model->StopSearch(model->selected());
        else
            model->SearchSelected(dev, channel);
    };
    return view;
}

QWidget* PlaybackWidget(CPlayBackMngDlg& view) { return view.widget(); }
QWidget* SearchBarWidget(CLeftPlayBackBar& bar) { return bar.widget(); }

int PaneAt(CPlayBackMngDlg& view, const QPoint& global) {
    // The screen point is turned into one of the work area's own, which the model's pane lookup
    // takes.
    const QPoint at = view.widget()->mapFromGlobal(global);
    return view.model().PaneFromPoint(at.x(), at.y());
}

void SelectPane(CPlayBackMngDlg& view, int pane) { view.model().SelectPane(pane); }

void SetWndChannel(CPlayBackMngDlg& view, int pane, int dev_id, int channel_id) {
    view.model().SetWndChannel(pane, dev_id, channel_id);
}

}  // namespace playback
