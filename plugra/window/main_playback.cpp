/*
 * Joins the main window to its five playback children. Calls come in through CMainDlgPlayback and
 * are passed on to the child concerned; user actions go back through the callbacks set in the
 * constructor or, for picks on the time line, as a window message, after which PickedSpan tells
 * what lies under the pick. Panels owns the children, but the callbacks hold a bare pointer to the
 * main window, so that window must outlive them.
 */
#include "main_playback.h"

#include <QAbstractButton>
#include <cstring>

#include "calendar_dlg.h"
#include "playback_dialogs.h"

namespace plugra {

namespace {

PlugraTime time_of(const RecTime& t) {
    return {t.year, t.month, t.day, t.hour, t.minute, t.second, 0};
}

// Converts to the machine's local time. struct tm counts years from 1900 and months from 0, so 119
// and 1 become 2019 and 2.
PlugraTime local(time_t v) {
    struct tm tm {};
    localtime_r(&v, &tm);
    return {tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec, 0};
}

// The playback parts as children of the main window, wired to it.
class Panels : public CMainDlgPlayback {
public:
    explicit Panels(CMainDlg* main) {
        const std::string folder = main->Owner()->ModuleFolder();
        const int language = main->Owner()->LanguageType();
        time_bar_ = std::make_unique<TimeSliderDlg>(main, folder, language);
        slider_ = std::make_unique<CSlider>(main, folder);
        tools_ = std::make_unique<CDlgPlaybackPlayTools>(main);
        time_line_ = std::make_unique<CDlgPlaybackTimeSlider>(main, folder);
        calendar_ = std::make_unique<CCalendarDlg>(main, folder, language);
        time_bar_->SetCalendar(calendar_.get());
        // Picks on the time line come to the main window as WM_USER+400.
        time_line_->SetOwner(main->handle());
        slider_->on_seek = [main](int percent) { main->SeekLocalFile(percent); };
        tools_->on_capture = [main] { main->StartCapture(); };
        tools_->on_record = [main](bool on) {
            if (on)
                main->StartRecordThread();
            else
                main->StartStopRecordThread();
        };
        tools_->on_full_screen = [main] { main->OpenFullScreen(); };
        // The list names its element type because the five pointers differ in type and only share
        // the base ui::Window. All start hidden until the main window places them.
        for (ui::Window* w : std::initializer_list<ui::Window*>{
                 time_bar_.get(), slider_.get(), tools_.get(), time_line_.get(), calendar_.get()})
            w->show(false);
    }

    // The kinds 6, 7, 10 and 11 are the values of LayoutKind in main_layout.h. The pointers
    // returned stay owned by this object.
    ui::Window* Child(int kind) override {
        switch (kind) {
            case 0:
                return calendar_.get();
            case 6:
                return time_bar_.get();
            case 7:
                return slider_.get();
            case 10:
                return tools_.get();
            case 11:
                return time_line_.get();
            default:
                return nullptr;
        }
    }

    // Puts each button at a percentage of the bar's width: in a bar of 920 by 40, the capture
    // button goes to x = 920 * 7 / 100 = 64 and y = 20 - 15 = 5.
    void PlacePlaybackButtons(int width, int height) override {
        const std::pair<int, int> at[] = {
            {kIdToolNone, 1}, {kIdToolCapture, 7}, {kIdToolRecord, 13}, {kIdToolFullScreen, 90}};
        for (auto [id, percent] : at)
            if (QWidget* b = tools_->item(id)) b->move(width * percent / 100, height / 2 - 15);
    }

    // False means there is no time line at all. A pick outside every span still returns true, with
    // index -1 and the picked time set; the span fields then keep what the caller had in them.
    bool PickedSpan(TimelinePick* out) override {
        CVideoRecordTimeCtrl* line = time_line_->time_line();
        if (!line) return false;
        time_t t = 0;
        int index = -1;
        bool found = line->FindSpanAt(0, &t, &index);
        out->picked = local(t ? t : line->GetClickedTime());
        out->index = -1;
        if (!found) return true;
        // SpanAt sets picked to the span's start, so the time really picked is saved here and put
        // back afterwards.
        PlugraTime picked = out->picked;
        if (!SpanAt(index, out)) return true;
        out->picked = picked;
        return true;
    }

    // Leaves out untouched when it fails, which PickedSpan relies on to keep its picked time and
    // index -1.
    bool SpanAt(int index, TimelinePick* out) override {
        CVideoRecordTimeCtrl* line = time_line_->time_line();
        RecSpanBlock block{};
        if (!line || index < 0 || !line->GetSpan(&block, 0, index)) return false;
        // The record is copied out as raw bytes, so a change in the size of RecSpanBlock has to
        // stop the build here.
        static_assert(sizeof block == sizeof out->span);
        std::memcpy(out->span.data(), &block, sizeof block);
        out->index = index;
        out->span_start = time_of(block.start);
        out->span_end = time_of(block.end);
        out->picked = out->span_start;
        return true;
    }

    void SetMarker(int, int hour, int minute, int second) override {
        // The time line has one row: the day's.
        if (CVideoRecordTimeCtrl* line = time_line_->time_line())
            line->SetCurrentTime(0, hour, minute, second);
    }
    void RepaintTimeline() override {
        if (CVideoRecordTimeCtrl* line = time_line_->time_line()) line->update();
    }
    // The dialog's own flag is only read; ClearBeforeDay hides it behind cleared_before_day_. The
    // offset is not hidden and still comes from the dialog after a clear.
    bool BeforeDay() const override { return time_line_->before_day() && !cleared_before_day_; }
    int BeforeDayOffset() const override { return int(time_line_->before_offset()); }
    void ClearBeforeDay() override { cleared_before_day_ = true; }

    void SetPositionText(const std::string& text) override {
        slider_->set_item_text(kIdPosLabel, text);
    }
    void SetLengthText(const std::string& text) override {
        slider_->set_item_text(kIdLengthLabel, text);
    }
    void SetSliderPos(int percent) override { slider_->SetPos(percent); }
    void SetRecordText(const std::string& text) override { tools_->SetRecordText(text); }
    void SetRecordIdle() override { tools_->ShowRecordIdle(); }

private:
    std::unique_ptr<TimeSliderDlg> time_bar_;
    std::unique_ptr<CSlider> slider_;
    std::unique_ptr<CDlgPlaybackPlayTools> tools_;
    std::unique_ptr<CDlgPlaybackTimeSlider> time_line_;
    std::unique_ptr<CCalendarDlg> calendar_;
    bool cleared_before_day_ = false;
};

}  // namespace

std::unique_ptr<CMainDlgPlayback> MakePlaybackPanels(CMainDlg* main) {
    return std::make_unique<Panels>(main);
}

}  // namespace plugra
