// The device's maintenance page (dialog 224): shut down, reboot and factory
// settings (each asked first), pixel and iris calibration followed until the
// device reports an outcome, the firmware upgrade with its progress, and the
// automatic reboot (parameter 64, the page's record).
//
// Upgrade: the file is checked before anything is sent (a readable regular
// file, not empty, small enough for the transfer's 32-bit size), the
// operator confirms, the progress is shown; a file the library cannot open,
// a refused start and a failure the device reports end the running state
// with the reason. Progress reaches the page as posted messages to its
// window, so a page closed meanwhile is never called; closing it stops the
// upgrade.
#pragma once

#include <string>

#include "base/alive.h"
#include "param_page.h"

namespace pages {

// Why a firmware file cannot be sent (a language text), or 0.
int CheckFirmwareFile(const std::string& path);

// What an upgrade failure (the library's NET_CU_UPGRADE_* code) was, in words;
// a code of no known cause gives the number.
std::string UpgradeFailureText(int32_t code);

// One poll of a calibration: the language text to show (0: leave the text)
// and whether the polling ends.
struct CalibrationStep {
    int text;
    bool done;
};
// kind 0 pixel, 1 iris; state: the device state's value; elapsed_ms since
// the calibration started.
CalibrationStep StepOfCalibration(int kind, uint32_t state, uint32_t elapsed_ms);

class CSysMainteUpdateDlg : public config::CParamPage {
public:
    enum : int {
        IDC_SHUTDOWN = 1704,
        IDC_REBOOT = 1705,
        IDC_FACTORY = 1706,
        IDC_PIXEL = 1707,
        IDC_IRIS = 1708,
        IDC_PIXEL_STATUS = 1950,
        IDC_IRIS_STATUS = 1951,
        IDC_PATH = 1049,
        IDC_CHOOSE = 1157,
        IDC_PROGRESS = 1158,
        IDC_START = 1133,
        IDC_STOP = 1027,
        IDC_UPGRADE_STATUS = 1952,
        IDC_AUTO = 2108,
        IDC_DAY = 1032,
        IDC_TIME = 1366,
        IDC_REFRESH = 1540,
        IDC_SAVE = 1541,
    };
    enum : int { kTimerPixel = 1, kTimerIris = 2, kPollMs = 3000, kCalibrationMs = 45000 };
    // Language texts of the upgrade's own messages.
    enum : int {
        kTextFileUnreadable = 2322,
        kTextFileEmpty = 2323,
        kTextFileTooLarge = 2324,
        kTextConfirmUpgrade = 2325,  // "%1" the file
        kTextIrisButton = 2326,
        kTextPixelRunning = 2327,
        kTextIrisRunning = 2328,
        kTextUpgradeStopped = 3110,
        // The causes of a failure, in the order of the library's codes.
        kTextUpgradeLost = 3111,
        kTextUpgradeNoConnection = 3112,
        kTextUpgradeSilent = 3113,
        kTextUpgradeFileUnreadable = 3114,
        kTextUpgradeRefused = 3115,       // "%1" the device's result
        kTextUpgradeDeviceFailed = 3116,  // "%1" the device's value
    };

    CSysMainteUpdateDlg(config::ParamOwner& owner, ui::Window* parent);
    ~CSysMainteUpdateDlg() override;

    // The file chooser (tests answer it without a screen): the chosen path or "".
    std::function<std::string()> choose_file;

    void ChooseFile();
    void SetFile(const std::string& path);
    void StartUpgrade();
    // Ends the upgrade running now (the page's end: done, failed or closed).
    void StopUpgrade();
    // The Stop button: ends the upgrade and says it was stopped.
    void StopByOperator();
    bool upgrading() const { return upgrade_ != 0; }
    // The upgrade's last words (a reason or the end), "" while none.
    std::string upgrade_text() const;
    int progress() const;

    // Shut down (1), reboot (2), factory settings (3): asked first.
    void Command(int command);
    void StartCalibration(int kind);
    bool calibrating(int kind) const { return kind == 0 ? pixel_.running : iris_.running; }

    intptr_t window_proc(uint32_t msg, uintptr_t wparam, intptr_t lparam) override;

protected:
    void AfterShow(const config::RecordBytes& record) override;
    config::Refusal CollectMore(config::RecordBytes& record) override;
    void AfterStatus(const config::PageStatus& status) override;

private:
    struct Calibration {
        bool running = false;
        bool polling = false;  // a state request is under way
        uint64_t started_ms = 0;
    };
    void Poll(int kind);
    void FollowAuto();
    void UpgradeEnded(int text, const std::string& detail);
    static void StopOnWorker(config::DeviceLink& link, config::RequestRunner& runner,
                             NET_CU_HANDLE upgrade);
    void ShowUpgradeText(const std::string& text);

    std::string path_;
    NET_CU_HANDLE upgrade_ = 0;
    bool starting_ = false;  // the start request is under way
    int early_end_ = 0;      // an end heard while starting (its text)
    std::string early_detail_;
    Calibration pixel_, iris_;
    base::Alive<CSysMainteUpdateDlg> alive_{this};
};

}  // namespace pages
