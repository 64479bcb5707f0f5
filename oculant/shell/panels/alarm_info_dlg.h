// The alarm list panel at the bottom of the main frame: two tabbed lists, the
// first filled with a row per device alarm (newest on top), the second the
// local event list. A right click on a row offers to clear that list. The
// panel is never lower than its two tab buttons, nor than the list's header
// and three rows.
#pragma once

#include <array>
#include <deque>
#include <functional>
#include <mutex>
#include <string>

#include "ui/ui_window.h"

class CMyMenu;
class CPngButton;
class CSkinListCtrl;
class QPoint;

// One row of the local alarm log as the panel writes it.
struct AlarmLogRow {
    std::string device_name, device_address, area, time;
    int text_id = 0;  // the language text that tells the event
    int area_id = 0;  // the device's area, 0 not known
};

class CAlarmInfoDlg : public ui::Window {
public:
    enum : int {
        IDC_ALARM_LIST = 1014,
        IDC_LOCAL_LIST = 1015,
        IDC_TAB_ALARM = 1150,
        IDC_TAB_LOCAL = 1149,
        ID_CLEAR_LIST = 32892,
    };
    // Rows kept in the alarm list; the oldest go first beyond it.
    static constexpr int kDefaultRowCap = 2000;

    // add_log writes a row of the local alarm log (the database); it may be
    // empty where no database is open.
    CAlarmInfoDlg(ui::Window* parent, std::string skin_folder,
                  std::function<bool(const AlarmLogRow&)> add_log, int row_cap = kDefaultRowCap);
    ~CAlarmInfoDlg() override;

    // Any thread: the row is added on the GUI thread, after the call returns
    // when called from another thread (the caller never waits on the GUI).
    // Rows from other threads wait together and go in at one turn of the GUI
    // thread; of a burst larger than the cap only the newest cap rows are
    // shown (the others would fall off the list at once), numbered as if
    // they had been.
    void AddAlarmRow(const std::string& t1, const std::string& t2, const std::string& t3,
                     const std::string& t4, const std::string& t5, const std::string& t6);
    // GUI thread: adds a row with language text text_id as its type and writes
    // it to the local alarm log (with the area's id, 0 not known).
    void InsertAlarm(const std::string& device_name, const std::string& device_address,
                     const std::string& area, int area_id, const std::string& time, int text_id);

    CSkinListCtrl* AlarmList() const;
    CSkinListCtrl* LocalList() const;
    // Tab 1150 or 1149.
    void ShowTab(int tab);
    // A right click at a point of a list's viewport.
    void OnListContextMenu(int list_id, const QPoint& at);

    // Pops the context menu (tests answer without a screen).
    std::function<int(CMyMenu& menu, const QPoint& global)> track_menu;

    void on_size(int width, int height) override;

private:
    using RowTexts = std::array<std::string, 6>;
    void AddRow(const std::string* texts, size_t count);
    void AddWaitingRows();

    std::string skin_;
    std::function<bool(const AlarmLogRow&)> add_log_;
    int cap_;
    int numbered_ = 0;  // rows added since the last clearing (GUI thread)
    int clicked_row_ = -1, clicked_list_ = 0;
    std::mutex waiting_lock_;
    std::deque<RowTexts> waiting_;  // waiting_lock_: rows from other threads, oldest first
    int passed_over_ = 0;           // waiting_lock_: rows of a burst never shown
};
