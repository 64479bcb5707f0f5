// What the PTZ panel does, without a screen: the pad's moves and speed, the
// preset, cruise and pattern lists with their commands, the cruise route
// editor's record and the video settings of a channel. The windows
// (ptz_wnd) show this model and hand it the operator's clicks.
//
// Two channels matter. The lists and the video settings show the channel last
// handed to SetDevChannel; PTZ commands go to the preview grid's selected
// pane at the moment of the click. A move and a pattern recording remember the
// pane they started on: their stop goes there, whatever is selected by then.
//
// Threads: the GUI thread only. The reads of a channel (presets, patterns,
// cruises, video settings) and the writes (video settings, the cruise route)
// run on the request worker and their answers come back on the GUI thread; an
// answer for a channel no longer shown is dropped, so a quick change of
// selection shows only the newest channel's lists, and a silent device holds
// the worker, never the window. Commands are queued (PtzLink::Send): a move
// and its stop keep their order, and a label that waits for its command's
// going out is set when that is told, on the GUI thread.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "base/alive.h"
#include "bodies/pt_settings_ptz.h"
#include "ptz_link.h"

namespace config {
class RequestRunner;
}

namespace ptz {

// Language texts the labels are made of ("%s %d").
std::string NumberedLabel(int text, int number);

class CPtzPanelModel {
public:
    static constexpr int kPresetRows = 255, kCruiseRows = 8, kPatternRows = 4;
    static constexpr uint32_t kDomeMenuPreset = 95;

    // Reads run on `runner` (the pages' request worker).
    CPtzPanelModel(PtzLink& link, config::RequestRunner& runner);
    ~CPtzPanelModel();

    // ---- the shown channel -------------------------------------------------
    // Hands the panel a channel: the preset and pattern lists and the video
    // settings are emptied and read again when it differs from the one shown;
    // the cruise list is read again always. A missing device or channel
    // changes nothing. The reads' answers come later (on_loaded).
    void SetDevChannel(int32_t dev, int32_t channel);
    // What an answer filled, for the windows to show it.
    enum class Loaded : uint8_t { kPresets, kPatterns, kCruises, kVideo, kVideoWritten };
    std::function<void(Loaded)> on_loaded;
    // Reads under way (answers of a channel left since count until they came).
    int reading() const { return reading_; }
    // Where the panel's requests run (the cruise route editor's too).
    config::RequestRunner& runner() { return runner_; }
    bool effect_reading() const { return effect_reading_; }
    PaneRef shown() const { return shown_; }
    // Protocol of the device a control acts on: the selected pane's (-1: none).
    int TargetProtocol();
    // Whether the panel's control for `action` / `param` can act on the
    // selected pane (false for a family that does not serve it).
    bool CanSend(uint32_t action);
    bool ShownServes(uint32_t param);

    // ---- pad ---------------------------------------------------------------
    int speed_step() const { return speed_step_; }
    void SetSpeedStep(int step);
    uint32_t Speed() const { return SpeedOfStep(speed_step_); }
    // A press on a button of the pad starts its move (0: a press away from the
    // moving buttons, sent as {0, 1, speed}); the end of the press (release,
    // pointer leaving, focus lost) stops it on the pane where it started.
    void PadPress(uint32_t action);
    void PadEnd();
    bool moving() const { return move_.valid(); }
    // The centre button: toggles the selected channel's auto scan.
    void ToggleAutoScan();

    // ---- presets -----------------------------------------------------------
    const std::string& preset_label(int row) const { return presets_.rows[size_t(row)]; }
    void PresetCall(int row);
    // Labels the row once the command went out (later, on_loaded(kPresets)).
    void PresetAdd(int row);
    void PresetDelete(int row);
    void DomeMenu();
    void RefreshPresets();

    // ---- cruises -----------------------------------------------------------
    const std::vector<std::string>& cruise_names() const { return cruises_; }
    void CruiseGo(int row);
    void CruiseStop(int row);
    void RefreshCruises();

    // ---- patterns and scans ------------------------------------------------
    const std::string& pattern_label(int row) const { return patterns_.rows[size_t(row)]; }
    bool recording() const { return recording_.pane.valid(); }
    // Starts recording the row's pattern, or ends the recording under way on
    // its own pane and pattern.
    void PatternRecord(int row);
    void PatternRun(int row);
    void PatternAutoScan();
    void RandomScan();
    void LeftLimit();
    void RightLimit();
    void RefreshPatterns();

    // ---- video settings ----------------------------------------------------
    // The shown channel's effect record, valid only after a read that worked.
    bool effect_loaded() const { return effect_loaded_; }
    const _NET_DEV_VIDEO_INPUT_EFFECT& effect() const { return effect_; }
    const std::string& effect_error() const { return effect_error_; }
    // Writes the four picture values to the channel they were read from,
    // keeping the fields the panel does not show; false (nothing sent) when the
    // record could not be read. The write runs on the request worker; its
    // answer comes as on_loaded(kVideoWritten) with video_write_error() ("" when
    // the device took it). Values given while a write is under way are written
    // once it answered, the last ones only (a dragged slider sends one write at
    // a time).
    bool ApplyVideo(int bright, int contrast, int saturation, int hue, std::string* why);
    bool video_writing() const { return video_writing_; }
    const std::string& video_write_error() const { return video_write_error_; }

private:
    // Reads `param` of the shown channel on the worker; `apply(ok, record,
    // why)` runs on the GUI thread when the answer came, unless another
    // channel is shown by then or the model is gone.
    template <class Record, class Apply>
    void ReadShown(uint32_t param, Apply apply);
    bool Target(PaneRef* to);
    // What to do on the GUI thread once a command went out, unless the model
    // is gone or another channel was shown meanwhile.
    using Then = std::function<void(CPtzPanelModel&)>;
    // Queues the command; false when nothing was queued (a family that does
    // not serve it, no log-in).
    bool SendTo(const PaneRef& to, const PtzCmd& c, Then then = nullptr);
    // A preset's label (set or cleared) once its command went out to the shown channel.
    Then LabelWhenSent(const PaneRef& to, int row, bool add);
    PtzCmd Numbered(uint32_t action, int number) const;
    void ReadEffect();
    void WriteVideo();
    void AutoScan(bool stop_is_stop_command);

    PtzLink& link_;
    config::RequestRunner& runner_;
    PaneRef shown_;
    uint64_t generation_ = 0;  // one more at each change of the shown channel
    int reading_ = 0;
    bool effect_reading_ = false;
    base::Alive<CPtzPanelModel> alive_{this};
    int speed_step_ = kSpeedStepStart;
    struct Move {
        PaneRef pane;
        uint32_t action = 0;
        int protocol = 0;
        bool valid() const { return pane.valid(); }
    } move_;
    struct Recording {
        PaneRef pane;
        int row = -1;
    } recording_;
    // A labelled list (presets, patterns): a row per number, and the labels
    // set or cleared while a read of the list was under way (its answer may
    // predate them, so they are laid over it again).
    template <size_t N>
    struct Labels {
        std::array<std::string, N> rows{};
        int reads = 0;
        std::vector<std::pair<int, std::string>> edits;
        void Clear();
        void Set(int row, std::string label);
        // The answer of a read: a label of `text` for each valid entry.
        void Answer(bool ok, uint32_t count, const _NET_DEV_PTZ_ITEM* items, int text);
    };
    Labels<kPresetRows> presets_;
    std::vector<std::string> cruises_ = std::vector<std::string>(kCruiseRows);
    Labels<kPatternRows> patterns_;
    _NET_DEV_VIDEO_INPUT_EFFECT effect_{};
    bool effect_loaded_ = false;
    std::string effect_error_;
    bool video_writing_ = false;
    bool video_pending_ = false;           // values came while a write was under way
    _NET_DEV_VIDEO_INPUT_EFFECT video_{};  // the values to write
    PaneRef video_to_;                     // the channel they go to
    std::string video_write_error_;
};

// The cruise route editor's record: read, the steps as rows, written back.
struct CruiseStepRow {
    bool used = false;
    int preset = 0;  // 1..255, 0 none
    int speed = 5;   // 0..10, sent times ten
    int dwell = 5;   // seconds
};

// Reads and writes run on the request worker; each tells its end to `done`
// on the GUI thread (not after the route is gone). One request at a time.
class CCruiseRoute {
public:
    using Done = std::function<void(bool ok, const std::string& why)>;
    CCruiseRoute(PtzLink& link, config::RequestRunner& runner, PaneRef channel, int cruise);
    ~CCruiseRoute();

    int cruise() const { return cruise_; }
    // The channel's valid presets, in list order (empty until ReadPresets came).
    const std::vector<int>& presets() const { return presets_; }
    std::array<CruiseStepRow, 16>& rows() { return rows_; }
    std::string name;
    bool busy() const { return busy_; }
    // Reads the channel's preset list (a failed read leaves it empty).
    void ReadPresets(Done done);
    // Reads cruise n (1..8); rows of an unused step keep their speed and dwell.
    void Load(int cruise, Done done);
    // Resets the rows and loads another cruise.
    void Select(int cruise, Done done);
    // Checks and writes the route: false (nothing sent) with the reason when a
    // value does not fit (the name's 23 bytes) or a request is under way;
    // else `done` tells whether the device took it.
    bool Save(std::string* why, Done done);

private:
    template <class Record, class Apply>
    void Read(uint32_t param, uint32_t index, Apply apply, Done done);

    PtzLink& link_;
    config::RequestRunner& runner_;
    PaneRef channel_;
    int cruise_ = 1;
    bool busy_ = false;
    std::vector<int> presets_;
    std::array<CruiseStepRow, 16> rows_{};
    base::Alive<CCruiseRoute> alive_{this};
};

}  // namespace ptz
