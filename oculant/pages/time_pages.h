// The device's time entry (frame dialog 272): the NTP page (dialog 271,
// parameter 41) above the time page (dialog 258, parameter 3).
//
// The time page sets the device's clock once: to the computer's time (with
// the UTC offset in force now, daylight saving included) or to a date and
// time the operator enters. A device clock that does not read as a date is
// shown as unknown and is never written back.
#pragma once

#include <memory>

#include "param_page.h"
#include "pt_settings_link.h"

class QDateTime;

namespace pages {

// The device clock of a record as a date and time, or nothing when the
// record holds no valid one.
bool DeviceClockOf(const _NET_DEV_TIME_EX& t, QDateTime* out);

class CNTPDlg : public config::CParamPage {
public:
    enum : int {
        IDC_DST = 1459,
        IDC_ZONE = 1460,
        IDC_SERVER = 1054,
        IDC_INTERVAL = 1053,
        IDC_PLATFORM = 1879,
        IDC_NTP = 1880,
        IDC_REFRESH = 1771,
        IDC_SAVE = 1097,
    };
    CNTPDlg(config::ParamOwner& owner, ui::Window* parent);

protected:
    void AfterShow(const config::RecordBytes& record) override;
    config::Refusal CollectMore(config::RecordBytes& record) override;
    void AfterStatus(const config::PageStatus& status) override;

private:
    // The clock source checks exclude each other; the server settings follow
    // the NTP check.
    void SourceClicked(int id);
    void FollowNtp();
};

class CSysTimeDlg : public config::CParamPage {
public:
    enum : int {
        IDC_ZONE = 1365,
        IDC_DATETIME = 1366,
        IDC_COMPUTER = 1772,
        IDC_ENTERED = 1774,
        IDC_REFRESH = 1771,
        IDC_SAVE = 1097,
    };
    // Language text of the refusal of a save without a known clock.
    static constexpr int kTextEnterTime = 2318;
    static constexpr int kTextUnknown = 2319;
    static constexpr int kTextNoLocalTime = 2320;

    CSysTimeDlg(config::ParamOwner& owner, ui::Window* parent);

    // 0 the computer's time, 1 the time entered (the page starts with 1).
    int source() const { return source_; }
    void SetSource(int source);
    // The clock to send now: the computer's (the caller's `now`) or the one
    // entered; a refusal when there is none to send.
    config::Refusal BuildRecord(time_t now, _NET_DEV_TIME_EX* out) const;
    // Whether the page shows a device time (false: "unknown").
    bool ClockKnown() const;

protected:
    void AfterShow(const config::RecordBytes& record) override;
    config::Refusal CollectMore(config::RecordBytes& record) override;
    void AfterStatus(const config::PageStatus& status) override;
    std::string RefusalLine(const config::Refusal& refusal) const override;

private:
    int source_ = 1;
};

// The frame of the time entry: both pages, the NTP page first, and two
// commands over both: refresh both (1) and save both (2), each the NTP page's
// first.
class CSystemTimeFrameDlg : public ui::Window, public config::OpenablePage {
public:
    enum : int { IDC_REFRESH_BOTH = 1, IDC_SAVE_BOTH = 2 };
    static constexpr int kTextRefreshBoth = 3105;
    static constexpr int kTextSaveBoth = 3106;

    CSystemTimeFrameDlg(config::ParamOwner& owner, ui::Window* parent);
    ~CSystemTimeFrameDlg() override;
    void Open() override;
    void RefreshBoth();
    void SaveBoth();
    CNTPDlg& ntp() { return *ntp_; }
    CSysTimeDlg& time() { return *time_; }

private:
    std::unique_ptr<CNTPDlg> ntp_;
    std::unique_ptr<CSysTimeDlg> time_;
};

}  // namespace pages
