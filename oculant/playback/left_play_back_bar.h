// The playback search bar in the main window's left pane: the record type, the
// day (a month calendar) and the search button. A search has the selected
// playback pane take the channel selected in the device tree and search that
// channel's recordings of the day.
#pragma once

#include <ctime>
#include <functional>
#include <string>

#include "ui/ui_window.h"

class CCalendarWnd;

namespace playback {

class CLeftPlayBackBar : public ui::Window {
public:
    enum : int {
        IDC_TYPE = 1125,
        IDC_SECOND = 1127,
        IDC_SEARCH = 1128,
        IDC_TYPE_LABEL = 1144,
        IDC_SYNC = 1089,
        IDC_CALENDAR = 1924,
    };
    CLeftPlayBackBar(const std::string& skin_folder, ui::Window* parent);

    // The chosen record type (-1 all, 18 scheduled and manual, 236 alarm) and
    // the chosen day's local midnight.
    bool GetSearchCriteria(int* record_type, time_t* day) const;
    CCalendarWnd& calendar() { return *calendar_; }

    // The search button: the device tree's selection (device and channel ids;
    // false for none) and what to do with it.
    std::function<bool(int* dev_id, int* channel_id)> selected_channel;
    std::function<void(int dev_id, int channel_id)> search;
    void OnSearch();
    // While the selected pane searches the button reads Stop (and stops it).
    void SetSearching(bool searching);

    void on_size(int width, int height) override;
    void on_paint(QPainter& painter) override;

private:
    void SetSearchText(int text);
    CCalendarWnd* calendar_;
};

}  // namespace playback
