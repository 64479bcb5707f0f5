/*
 * Runs a device's upkeep from one page: confirmed device commands, two calibrations, a firmware
 * upgrade and the automatic reboot record. Device calls go to the request worker, and their
 * results come back to the page through shared objects that either side may outlive. A calibration
 * is started once and then polled by a timer until its state or the time limit ends it. An upgrade
 * reports through window messages, which can arrive before the start call has returned its handle,
 * so starting_, upgrade_ and the early_ fields together tell which phase a message belongs to.
 */
#include "maintenance_page.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QCheckBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimeEdit>
#include <QVBoxLayout>

#include <array>
#include <chrono>
#include <cstring>
#include <climits>

#include "balloon_msg.h"
#include "language_text.h"
#include "log/log_tool.h"
#include "page_binder.h"
#include "pt_image_device.h"
#include "save_result.h"
#include "text_progress_ctrl.h"
#include "ui/file_dialogs.h"
#include "ui/ui_message_box.h"

namespace pages {
namespace {

constexpr int kTextPixelStatus = 1213, kTextIrisStatus = 1310, kTextPixelCalibration = 1017,
              kTextAutoMaintenance = 226, kTextWillShutDown = 1225, kTextWillRestart = 1224,
              kTextFactoryValues = 1211, kTextUpgradeFinished = 351;
constexpr int kTextDeviceMaintenance = 645, kTextUpgrade = 643, kTextBrowse = 642, kTextStop = 644,
              kTextFirmwareFile = 640, kTextProgress = 641, kTextTime = 637,
              kTextChooseUpgradeFile = 349, kTextContinue = 1212, kTextUpgrading = 356,
              kTextUpgradeFailed = 350;
using R = _NET_DEV_AUTO_REBOOT_CFG;
using M = CSysMainteUpdateDlg;

const config::FieldChoice kDays[] = {{236, nullptr, 0}, {237, nullptr, 1}, {238, nullptr, 2},
                                     {239, nullptr, 3}, {240, nullptr, 4}, {241, nullptr, 5},
                                     {242, nullptr, 6}, {232, nullptr, 7}};
// The record's Time is not in the table: AfterShow and CollectMore carry it, since it is shown as
// a clock time and stored as seconds.
const config::FieldSpec kFields[] = {
    CFG_CHECK(R, Enable, M::IDC_AUTO, 1322),
    CFG_CHOICE(R, WeekDay, M::IDC_DAY, 953, kDays),
};
const config::PageSpec kSpec{64, sizeof(R), kFields};

constexpr int kTextTip = 16, kTextPathTooLong = 1210, kTextNoRight = 2071;
// A calibration has one number for asking its state and another for starting it. The ranges
// overlap: 4 asks for the iris state but starts the pixel calibration.
constexpr uint32_t kStatePixel = 3, kStateIris = 4;
constexpr int32_t kCmdPixel = 4, kCmdIris = 5;
constexpr size_t kMaxPath = 259;  // the upgrade record's path field

// A steady clock, so setting the computer's time during a calibration neither shortens nor
// stretches its time limit. Good for differences only, not as a time of day.
uint64_t NowMs() {
    return uint64_t(std::chrono::duration_cast<std::chrono::milliseconds>(
                        std::chrono::steady_clock::now().time_since_epoch())
                        .count());
}

// Replaces the first %1 only; a text without the mark comes back unchanged.
std::string Fill(int text, const std::string& arg) {
    std::string t = GetXmlString(text);
    if (size_t at = t.find("%1"); at != std::string::npos) t.replace(at, 2, arg);
    return t;
}

}  // namespace

// Returns 0 for a usable file, otherwise the number of the text that says why not. A path of 259
// bytes passes, one of 260 is refused before the file is touched.
int CheckFirmwareFile(const std::string& path) {
    if (path.size() > kMaxPath) return kTextPathTooLong;
    // Without O_NONBLOCK, opening a named pipe that has no writer would hang the window; with it
    // the open returns and the regular file check below refuses the pipe.
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return M::kTextFileUnreadable;
    struct stat st {};
    const bool regular = fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
    char probe;
    // Opening can succeed where reading fails, so one byte is read as a trial. An empty file has
    // no byte to read and skips the trial, which lets it get its own text below.
    const bool readable = regular && (st.st_size == 0 || pread(fd, &probe, 1, 0) == 1);
    close(fd);
    if (!regular || !readable) return M::kTextFileUnreadable;
    if (st.st_size == 0) return M::kTextFileEmpty;
    // The largest size accepted is 4294967295 bytes; one byte more is refused.
    if (uint64_t(st.st_size) > UINT32_MAX) return M::kTextFileTooLarge;
    return 0;
}

// Relies on each calibration's four texts having consecutive numbers, the running text first. Iris
// state 2 gives 1310 + 2 = 1312 and ends the polling; pixel state 0 gives 1213 until the time
// limit, then 1216.
CalibrationStep StepOfCalibration(int kind, uint32_t state, uint32_t elapsed_ms) {
    // running, outcome 1, 2, 3 (also the time-out)
    const int base = kind == 0 ? kTextPixelStatus : kTextIrisStatus;
    switch (state) {
        case 0:
            return elapsed_ms < uint32_t(M::kCalibrationMs) ? CalibrationStep{base, false}
                                                            : CalibrationStep{base + 3, true};
        case 1:
        case 2:
        case 3:
            return {base + int(state), true};
        default:
            // Text 0 makes Poll leave the label as it is, and since the step is not done the timer
            // goes on.
            return {0, false};
    }
}

CSysMainteUpdateDlg::CSysMainteUpdateDlg(config::ParamOwner& owner, ui::Window* parent)
    : CParamPage(owner, parent, kSpec) {
    // Device commands with their notes.
    auto* device = new QGroupBox(Text(kTextDeviceMaintenance));
    auto* grid = new QGridLayout(device);
    int row = 0;
    for (auto [id, text, note] : {std::tuple{IDC_SHUTDOWN, 646, kTextWillShutDown},
                                  std::tuple{IDC_REBOOT, 647, kTextWillRestart},
                                  std::tuple{IDC_FACTORY, 648, kTextFactoryValues}}) {
        auto* b = new QPushButton(Text(text));
        add_item(id, b);
        auto* label = new QLabel(Text(note));
        label->setStyleSheet("color: #FF0000");
        grid->addWidget(b, row, 0);
        grid->addWidget(label, row++, 1);
        // The init-capture copies the id into the lambda; before C++20 a structured binding cannot
        // be captured by its plain name.
        on_command(id, [this, id = id] {
            Command(id == IDC_SHUTDOWN ? 1 : id == IDC_REBOOT ? 2 : 3);
        });
    }
    // The casts to int give both tuples the same type, which the braced list needs, as some of
    // these texts are enumerators and others int constants.
    for (auto [id, status, text, busy] :
         {std::tuple{IDC_PIXEL, IDC_PIXEL_STATUS, kTextPixelCalibration, int(kTextPixelRunning)},
          std::tuple{IDC_IRIS, IDC_IRIS_STATUS, int(kTextIrisButton), int(kTextIrisRunning)}}) {
        auto* b = new QPushButton(Text(text));
        add_item(id, b);
        auto* label = new QLabel(Text(busy));
        label->setStyleSheet("color: #FF0000");
        label->hide();
        add_item(status, label);
        grid->addWidget(b, row, 0);
        grid->addWidget(label, row++, 1);
        on_command(id, [this, id = id] { StartCalibration(id == IDC_PIXEL ? 0 : 1); });
    }
    grid->setColumnStretch(1, 1);
    content()->addWidget(device);

    // The firmware upgrade.
    auto* upgrade = new QGroupBox(Text(kTextUpgrade));
    auto* up = new QGridLayout(upgrade);
    auto* path = new QLineEdit;
    path->setReadOnly(true);
    add_item(IDC_PATH, path);
    auto* choose = new QPushButton(Text(kTextBrowse));
    add_item(IDC_CHOOSE, choose);
    auto* bar = new CTextProgressCtrl;
    // The colour is in COLORREF order, blue in the high byte: red 70, green 163, blue 255.
    bar->SendMessage(PBM_SETBARCOLOR, 0, (255 << 16) | (163 << 8) | 70);
    bar->SendMessage(PBM_SHOWPERCENT, 0);
    bar->setMinimumHeight(22);
    add_item(IDC_PROGRESS, bar);
    auto* start = new QPushButton(Text(kTextUpgrade));
    auto* stop = new QPushButton(Text(kTextStop));
    add_item(IDC_START, start);
    add_item(IDC_STOP, stop);
    auto* said = new QLabel;
    said->setWordWrap(true);
    add_item(IDC_UPGRADE_STATUS, said);
    up->addWidget(new QLabel(Text(kTextFirmwareFile)), 0, 0);
    up->addWidget(path, 0, 1);
    up->addWidget(choose, 0, 2);
    up->addWidget(new QLabel(Text(kTextProgress)), 1, 0);
    up->addWidget(bar, 1, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(start);
    buttons->addWidget(stop);
    up->addLayout(buttons, 1, 2);
    up->addWidget(said, 2, 1, 1, 2);
    content()->addWidget(upgrade);
    on_command(IDC_CHOOSE, [this] { ChooseFile(); });
    on_command(IDC_START, [this] { StartUpgrade(); });
    on_command(IDC_STOP, [this] { StopByOperator(); });
    // Stop needs a handle to work on, so it stays disabled until a start has returned one.
    enable_item(IDC_STOP, false);

    // The automatic reboot: the table's check and day, the time here.
    auto* time = new QTimeEdit;
    time->setDisplayFormat("HH:mm");
    add_item(IDC_TIME, time);
    // timeChanged also fires when AfterShow sets the time; the focus test lets an operator's
    // change through and leaves out one made by the program while the focus is elsewhere.
    QObject::connect(time, &QTimeEdit::timeChanged, time, [time] {
        if (time->hasFocus()) config::MarkEdited(time);
    });
    form()->addRow(new QLabel(Text(kTextTime)), time);
    TitleFields(kTextAutoMaintenance);
    // clicked comes from the operator, not from setChecked, so AfterShow calls FollowAuto itself
    // after loading a record.
    QObject::connect(item_as<QCheckBox>(IDC_AUTO), &QCheckBox::clicked, widget(),
                     [this] { FollowAuto(); });
    AddButtons(IDC_REFRESH, IDC_SAVE);
    choose_file = [this] {
        // A firmware file comes from the user's own files: the home folder.
        return ui::open_file_name(widget(), GetXmlString(kTextChooseUpgradeFile),
                                  "Update File (*.bin);;All Files (*)", {});
    };
}

CSysMainteUpdateDlg::~CSysMainteUpdateDlg() {
    // Covers an upgrade whose handle has arrived. While a start is still on the worker upgrade_ is
    // 0 and nothing is queued here; the start's own completion finds the page gone and stops it.
    StopOnWorker(owner().link(), owner().runner(), upgrade_);
}

// The library's stop may wait for the device (a Vyr upgrade's upload to a device that stopped
// reading): on the request worker, after the start it follows. The link and the worker are the
// program's: they outlive the page and its window.
void CSysMainteUpdateDlg::StopOnWorker(config::DeviceLink& link, config::RequestRunner& runner,
                                       NET_CU_HANDLE upgrade) {
    // Handle 0 means no upgrade and queues nothing. The lambda holds the link and the handle but
    // nothing of the page, so it may run after the page is destroyed.
    if (upgrade) runner.Run([&link, upgrade] { link.StopUpgrade(upgrade); }, {});
}

void CSysMainteUpdateDlg::AfterShow(const config::RecordBytes& record) {
    const int32_t seconds = record.as<R>().Time;
    auto* time = item_as<QTimeEdit>(IDC_TIME);
    // Seconds since midnight: 5430 gives hour 1 and 1830 / 60 = minute 30. A value outside 0 to
    // 86399 is shown as 00:00.
    time->setTime(seconds >= 0 && seconds < 86400 ? QTime(seconds / 3600, seconds % 3600 / 60)
                                                  : QTime(0, 0));
    // Has to follow setTime, which may itself have marked the control as edited through
    // timeChanged.
    config::ClearEdited(time);
    FollowAuto();
}

config::Refusal CSysMainteUpdateDlg::CollectMore(config::RecordBytes& record) {
    auto* time = item_as<QTimeEdit>(IDC_TIME);
    // An untouched time keeps the record's exact seconds. A stored 5445 is shown as 01:30, and
    // writing the control back would turn it into 5400.
    if (config::IsEdited(time))
        record.as<R>().Time = time->time().hour() * 3600 + time->time().minute() * 60;
    return {};
}

void CSysMainteUpdateDlg::FollowAuto() {
    // The day and time follow the check; Save stays usable, so switching the
    // automatic reboot off can be saved too.
    const bool usable = !controller().loaded().empty() && !controller().Busy();
    const bool on = item_as<QCheckBox>(IDC_AUTO)->isChecked();
    enable_item(IDC_DAY, usable && on);
    enable_item(IDC_TIME, usable && on);
}

// Whether the day and time are usable depends on the controller being busy, so it is worked out
// again at each status.
void CSysMainteUpdateDlg::AfterStatus(const config::PageStatus&) { FollowAuto(); }

// ---- device commands ------------------------------------------------------

void CSysMainteUpdateDlg::Command(int command) {
    // Commands are 1 shut down, 2 restart and 3 factory values. The red note beside the button
    // doubles as the first half of the question.
    const int note = command == 1   ? kTextWillShutDown
                     : command == 2 ? kTextWillRestart
                                    : kTextFactoryValues;
    const std::string question = GetXmlString(note) + ", " + GetXmlString(kTextContinue);
    if (ui::message_box(this, question, GetXmlString(kTextTip),
                        ui::MB_YESNOCANCEL | ui::MB_ICONQUESTION) != ui::IDYES)
        return;
    // Shared by the worker, which fills it, and the completion, which reads it; neither has to
    // outlive the other.
    auto answer = std::make_shared<config::Answer>();
    // Taken here, before queueing, so the command goes to the device that was chosen when the
    // operator confirmed it.
    const config::Target target = owner().target();
    config::DeviceLink& link = owner().link();
    owner().runner().Run(
        [answer, target, command, &link] { *answer = link.Control(target, command); },
        alive_.guard([answer](CSysMainteUpdateDlg& p) {
            // Success is silent; only a failed command brings up a message.
            if (answer->ok()) return;
            ui::message_box(&p, config::AnswerReason(*answer), GetXmlString(kTextTip),
                            ui::MB_OK | ui::MB_ICONWARNING);
        }));
}

// ---- calibrations -----------------------------------------------------------

void CSysMainteUpdateDlg::StartCalibration(int kind) {
    Calibration& c = kind == 0 ? pixel_ : iris_;
    const int status = kind == 0 ? IDC_PIXEL_STATUS : IDC_IRIS_STATUS;
    set_item_text(status, GetXmlString(kind == 0 ? kTextPixelRunning : kTextIrisRunning));
    item(status)->show();
    c.running = true;
    // The time limit counts from here, so pressing the button again during a run starts the count
    // anew.
    c.started_ms = NowMs();
    const config::Target target = owner().target();
    config::DeviceLink& link = owner().link();
    const int32_t command = kind == 0 ? kCmdPixel : kCmdIris;
    // The command's answer is dropped: the operator learns the outcome from the polled state, or
    // from the time limit if the state stays 0.
    owner().runner().Run([target, command, &link] { link.Control(target, command); }, nullptr);
    set_timer(kind == 0 ? kTimerPixel : kTimerIris, kPollMs);
}

void CSysMainteUpdateDlg::Poll(int kind) {
    Calibration& c = kind == 0 ? pixel_ : iris_;
    // One question at a time: ticks that come while an answer is still awaited are skipped, so a
    // slow device does not pile up requests on the worker.
    if (!c.running || c.polling) return;
    c.polling = true;
    auto buffer = std::make_shared<std::array<uint8_t, 896>>();
    // If the call writes nothing, the state reads as 0, which counts as still running until the
    // time limit.
    buffer->fill(0);
    const config::Target target = owner().target();
    config::DeviceLink& link = owner().link();
    const uint32_t type = kind == 0 ? kStatePixel : kStateIris;
    owner().runner().Run(
        [buffer, target, type, &link] { link.State(target, type, buffer->data()); },
        alive_.guard([buffer, kind](CSysMainteUpdateDlg& p) {
            Calibration& c = kind == 0 ? p.pixel_ : p.iris_;
            c.polling = false;
            if (!c.running) return;
            uint32_t state;  // the second word of the state answer
            // Copied by bytes because the buffer is a byte array, not an array of words.
            memcpy(&state, buffer->data() + 4, 4);
            const CalibrationStep step =
                StepOfCalibration(kind, state, uint32_t(NowMs() - c.started_ms));
            if (step.text)
                p.set_item_text(kind == 0 ? IDC_PIXEL_STATUS : IDC_IRIS_STATUS,
                                GetXmlString(step.text));
            if (step.done) {
                c.running = false;
                p.kill_timer(kind == 0 ? kTimerPixel : kTimerIris);
            }
        }));
}

// ---- upgrade -------------------------------------------------------------

std::string UpgradeFailureText(int32_t code) {
    // Codes with a text of their own are matched first and so win over the bands below.
    switch (code) {
        case NET_CU_UPGRADE_LOST:
            return GetXmlString(M::kTextUpgradeLost);
        case NET_CU_UPGRADE_NO_CONNECTION:
            return GetXmlString(M::kTextUpgradeNoConnection);
        case NET_CU_UPGRADE_SILENT:
            return GetXmlString(M::kTextUpgradeSilent);
        case NET_CU_UPGRADE_FILE_UNREADABLE:
            return GetXmlString(M::kTextUpgradeFileUnreadable);
        default:
            break;
    }
    // The device's own numbers, each in its band below the base.
    constexpr int32_t kBand = 1000;
    // Covers the base and the 999 numbers below it. The distance is shown as a positive number:
    // base - 5 gives "5".
    if (code <= NET_CU_UPGRADE_REFUSED && code > NET_CU_UPGRADE_REFUSED - kBand)
        return config::FillText(GetXmlString(M::kTextUpgradeRefused),
                                {std::to_string(NET_CU_UPGRADE_REFUSED - code)});
    // Here the number keeps its sign: base - 7 gives "-7".
    if (code <= NET_CU_UPGRADE_DEVICE_FAILED && code > NET_CU_UPGRADE_DEVICE_FAILED - kBand)
        return config::FillText(GetXmlString(M::kTextUpgradeDeviceFailed),
                                {std::to_string(code - NET_CU_UPGRADE_DEVICE_FAILED)});
    return std::to_string(code);
}

void CSysMainteUpdateDlg::ChooseFile() {
    const std::string chosen = choose_file ? choose_file() : std::string();
    // An empty answer means nothing was chosen, and the file picked earlier stays.
    if (!chosen.empty()) SetFile(chosen);
}

void CSysMainteUpdateDlg::SetFile(const std::string& path) {
    path_ = path;
    set_item_text(IDC_PATH, path);
}

std::string CSysMainteUpdateDlg::upgrade_text() const { return item_text(IDC_UPGRADE_STATUS); }

int CSysMainteUpdateDlg::progress() const {
    return int(item_as<CTextProgressCtrl>(IDC_PROGRESS)->SendMessage(PBM_GETPOS));
}

void CSysMainteUpdateDlg::ShowUpgradeText(const std::string& text) {
    set_item_text(IDC_UPGRADE_STATUS, text);
}

void CSysMainteUpdateDlg::StartUpgrade() {
    // While a start is on the worker upgrade_ is still 0; the disabled button is what holds off a
    // second start then.
    if (path_.empty() || upgrade_ || !item(IDC_START)->isEnabled()) return;
    CloseBalloonMsg();
    if (int why = CheckFirmwareFile(path_)) {
        ShowUpgradeText(GetXmlString(why));
        ShowBalloonMsg(GetXmlString(kTextTip), GetXmlString(why), item(IDC_PATH), widget(), 2, true,
                       0);
        return;
    }
    if (!owner().rights().Has(kRightUpgrade)) {
        ui::message_box(this, GetXmlString(kTextNoRight), GetXmlString(kTextTip),
                        ui::MB_OK | ui::MB_ICONWARNING);
        return;
    }
    if (ui::message_box(this, Fill(kTextConfirmUpgrade, path_), GetXmlString(kTextTip),
                        ui::MB_YESNO | ui::MB_ICONQUESTION) != ui::IDYES)
        return;
    auto* bar = item_as<CTextProgressCtrl>(IDC_PROGRESS);
    bar->SendMessage(PBM_SHOWPERCENT, 0);
    bar->SetWindowText("");
    bar->SendMessage(PBM_SETPOS, 0);
    ShowUpgradeText(GetXmlString(kTextUpgrading));
    enable_item(IDC_START, false);
    enable_item(IDC_CHOOSE, false);
    // Set before the request is queued, because progress and end messages may arrive before the
    // handle does. Clearing early_end_ keeps an earlier upgrade's end from being taken for this
    // one's.
    starting_ = true;
    early_end_ = 0;
    struct Started {
        config::Answer answer;
        NET_CU_HANDLE handle = 0;
    };
    auto started = std::make_shared<Started>();
    const config::Target target = owner().target();
    config::DeviceLink& link = owner().link();
    const std::string path = path_;
    const HWND notify = handle();
    config::RequestRunner& runner = owner().runner();
    runner.Run(
        [started, target, path, notify, &link] {
            started->answer = link.StartUpgrade(target, path, notify, &started->handle);
        },
        [started, alive = alive_.weak(), &link, &runner] {
            CSysMainteUpdateDlg* page = alive.get();
            if (!page) {
                StopOnWorker(link, runner, started->handle);  // the page went: so does its upgrade
                return;
            }
            CSysMainteUpdateDlg& p = *page;
            p.starting_ = false;
            // From here the messages act on upgrade_ directly. Any handle is stored before the
            // failure check, so UpgradeEnded can release it.
            p.upgrade_ = started->handle;
            if (!started->answer.ok() || !started->handle) {
                // The library could not open the file or the device refused:
                // no progress will ever come.
                p.UpgradeEnded(kTextUpgradeFailed, config::AnswerReason(started->answer));
                return;
            }
            // The transfer may have ended before the start was handed back.
            if (p.early_end_) {
                p.UpgradeEnded(p.early_end_, p.early_detail_);
                return;
            }
            p.enable_item(IDC_STOP, true);
        });
}

void CSysMainteUpdateDlg::UpgradeEnded(int text, const std::string& detail) {
    auto* bar = item_as<CTextProgressCtrl>(IDC_PROGRESS);
    // Read before StopUpgrade puts the bar back to 0; an upgrade that failed at 42 shows "(42%)"
    // after its text.
    const int reached = int(bar->SendMessage(PBM_GETPOS));
    bar->SendMessage(PBM_SHOWPERCENT, 0);
    bar->SetWindowText(text == kTextUpgradeFailed
                           ? GetXmlString(kTextUpgradeFailed) + "(" + std::to_string(reached) + "%)"
                           : GetXmlString(text));
    ShowUpgradeText(detail.empty() ? GetXmlString(text) : GetXmlString(text) + ": " + detail);
    // A finished or failed upgrade is stopped too, which gives its handle back to the library and
    // makes the buttons ready for another start.
    StopUpgrade();
}

void CSysMainteUpdateDlg::StopByOperator() {
    if (!upgrade_) return;
    StopUpgrade();
    auto* bar = item_as<CTextProgressCtrl>(IDC_PROGRESS);
    bar->SendMessage(PBM_SHOWPERCENT, 0);
    bar->SetWindowText(GetXmlString(kTextUpgradeStopped));
    ShowUpgradeText(GetXmlString(kTextUpgradeStopped));
}

void CSysMainteUpdateDlg::StopUpgrade() {
    // The exchange clears upgrade_ at once, so a second call queues nothing, and with starting_
    // also off, messages still on their way are ignored.
    StopOnWorker(owner().link(), owner().runner(), std::exchange(upgrade_, 0));
    starting_ = false;
    enable_item(IDC_START, true);
    enable_item(IDC_CHOOSE, true);
    enable_item(IDC_STOP, false);
    item_as<CTextProgressCtrl>(IDC_PROGRESS)->SendMessage(PBM_SETPOS, 0);
}

intptr_t CSysMainteUpdateDlg::window_proc(uint32_t msg, uintptr_t wparam, intptr_t lparam) {
    switch (msg) {
        case ui::WM_TIMER:
            if (wparam == kTimerPixel || wparam == kTimerIris) {
                Poll(wparam == kTimerPixel ? 0 : 1);
                return 0;
            }
            break;
        case config::WM_UPGRADE_PROGRESS:
            // Progress counts from the moment the start is queued; a late message after a stop
            // must not move the bar that was just reset.
            if (upgrade_ || starting_) {
                auto* bar = item_as<CTextProgressCtrl>(IDC_PROGRESS);
                bar->SetWindowText(GetXmlString(kTextUpgrading));
                bar->SendMessage(PBM_SHOWPERCENT, 1);
                bar->SendMessage(PBM_SETPOS, wparam);
            }
            return 0;
        case config::WM_UPGRADE_DONE:
            // No handle yet, so the end is only noted, and the start's completion shows it once it
            // has stored the handle.
            if (starting_) early_end_ = kTextUpgradeFinished, early_detail_.clear();
            if (upgrade_) UpgradeEnded(kTextUpgradeFinished, {});
            return 0;
        case config::WM_UPGRADE_FAILED:
            if (upgrade_ || starting_) {
                LogTool::WriteLogEx(0, 4, "CSysMainteUpdateDlg::WindowProc", __LINE__,
                                    "upgrade failed, error %d", int(int32_t(uint32_t(wparam))));
                // Noted during a start for its completion to show; with a handle present, the same
                // text is used at once below.
                early_end_ = kTextUpgradeFailed;
                // The code is taken from the low 32 bits of wparam and read as signed, so
                // 0xFFFFFFFF becomes -1.
                early_detail_ = UpgradeFailureText(int32_t(uint32_t(wparam)));
            }
            if (upgrade_) UpgradeEnded(kTextUpgradeFailed, early_detail_);
            return 0;
        default:
            break;
    }
    return CParamPage::window_proc(msg, wparam, lparam);
}

}  // namespace pages
