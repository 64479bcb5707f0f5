/*
 * Turns the operator's clicks into PTZ commands for the selected pane and holds the lists and
 * picture values of the shown channel; a second class edits one cruise route. Reads and writes
 * take the same path: the link prepares the request on the caller's thread, the runner executes it
 * into a shared Answer, and a callback guarded by alive_ hands the result to the object.
 * SetDevChannel raises generation_ before it starts the new reads, which is how answers for the
 * former channel are recognised and dropped. Commands pass through SendTo, which checks the
 * device's protocol; the pad's stop goes to the link directly.
 */
#include "ptz_panel_model.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>

#include "device_bounds.h"
#include "language.h"
#include "request_runner.h"

namespace ptz {
namespace {

// Rows filled from a device's preset list use text 66, while a row labelled after PresetAdd uses
// text 99, so the same preset can change its wording at the next read.
constexpr int kTextPreset = 66, kTextCruise = 67, kTextPoint = 99, kTextPattern = 957;
// Shown when a write needs the record first and it could not be read.
constexpr int kTextNotRead = 2812, kTextNameTooLong = 2813;

}  // namespace

std::string NumberedLabel(int text, int number) {
    return GetXmlString(text) + " " + std::to_string(number);
}

// ---- the shown channel -----------------------------------------------------

CPtzPanelModel::CPtzPanelModel(PtzLink& link, config::RequestRunner& runner)
    : link_(link), runner_(runner) {}

CPtzPanelModel::~CPtzPanelModel() = default;

// The worker's function holds just the prepared read and the shared answer, so it touches no
// member of the model. Everything that changes the model happens in the guarded callback.
template <class Record, class Apply>
void CPtzPanelModel::ReadShown(uint32_t param, Apply apply) {
    struct Answer {
        Record record{};
        bool ok = false;
        std::string why;
    };
    // Heap records: the preset list is 8 KiB.
    auto answer = std::make_shared<Answer>();
    // The channel is taken from shown_ here, before the request is queued; a later SetDevChannel
    // does not redirect a read that is already waiting.
    ParamRead read = link_.PrepareQuery(shown_, param, 0);
    ++reading_;
    runner_.Run(
        [read = std::move(read), answer] {
            answer->ok = read(&answer->record, sizeof answer->record, &answer->why);
        },
        alive_.guard(
            [generation = generation_, answer, apply = std::move(apply)](CPtzPanelModel& m) {
                // Counted down before the generation check, so that reading() gets back to 0 even
                // when the answer itself is dropped.
                --m.reading_;
                // The channel left since: its answer is not this channel's.
                if (generation != m.generation_) return;
                apply(answer->ok, answer->record, answer->why);
            }));
}

// A zero device or channel leaves the former channel shown. Otherwise shown_ and generation_ must
// be set before the reads start, because ReadShown takes both at its call.
void CPtzPanelModel::SetDevChannel(int32_t dev, int32_t channel) {
    if (!dev || !channel) return;
    const bool changed = shown_.channel != channel || shown_.dev != dev;
    shown_ = {dev, channel};
    if (changed) {
        ++generation_;
        // Assigning a fresh list also resets its reads counter and edits. The dropped answers of
        // the former channel never reach Labels::Answer, so a counter left standing would not come
        // down to 0 again.
        presets_ = {};
        patterns_ = {};
        RefreshPresets();
        RefreshPatterns();
        ReadEffect();
    }
    RefreshCruises();
}

// Asks about the selected pane, which can be another channel than shown_. The -1 is what CanSend
// takes as "no pane".
int CPtzPanelModel::TargetProtocol() {
    PaneRef p;
    if (!link_.SelectedPane(&p)) return -1;
    return link_.Protocol(p.dev);
}

bool CPtzPanelModel::CanSend(uint32_t action) {
    const int protocol = TargetProtocol();
    // Without a selected channel the controls stay usable and send nothing.
    return protocol < 0 || ServesAction(protocol, action);
}

// Judges the shown channel, unlike CanSend, which judges the selected pane. No channel and a
// negative protocol both count as served.
bool CPtzPanelModel::ShownServes(uint32_t param) {
    if (!shown_.valid()) return true;
    const int protocol = link_.Protocol(shown_.dev);
    return protocol < 0 || ServesParam(protocol, param);
}

// The link can report a pane whose ids are not both usable, so the result needs valid() as well;
// callers send nothing on false.
bool CPtzPanelModel::Target(PaneRef* to) { return link_.SelectedPane(to) && to->valid(); }

// The return value tells that the command was queued, not that it went out. What depends on the
// going out belongs in `then`, which runs later and just on success.
bool CPtzPanelModel::SendTo(const PaneRef& to, const PtzCmd& c, Then then) {
    // A family that does not serve the command gets nothing (its control is
    // disabled; this also covers a selection that changed since).
    if (!ServesAction(link_.Protocol(to.dev), c.Action)) return false;
    std::function<void(bool)> sent;
    if (then)
        sent = alive_.guard(
            [generation = generation_, then = std::move(then)](CPtzPanelModel& m, bool ok) {
                // Another channel shown since: its lists are being read again.
                if (ok && m.generation_ == generation) then(m);
            });
    return link_.Send(to, c, std::move(sent));
}

// Device numbers start at 1 and rows at 0, so callers pass row + 1: row 4 becomes number 5. Speed
// is left alone; PresetCall sets it afterwards.
PtzCmd CPtzPanelModel::Numbered(uint32_t action, int number) const {
    PtzCmd c;
    c.Action = action;
    c.Valid = 1;
    c.No = uint32_t(number);
    return c;
}

// ---- pad -------------------------------------------------------------------

void CPtzPanelModel::SetSpeedStep(int step) {
    // Keeps the step within the slider's range, since Speed() converts it without a check of its
    // own.
    speed_step_ = std::clamp(step, kSpeedStepMin, kSpeedStepMax);
}

// The move is remembered only if its command was queued, so PadEnd sends no stop for a press that
// sent nothing. The protocol is kept with it, because the stop must suit the device that moves
// even if another pane is selected by then.
void CPtzPanelModel::PadPress(uint32_t action) {
    PadEnd();  // never two moves at once
    PaneRef to;
    if (!Target(&to)) return;
    PtzCmd c;
    c.Action = action;
    c.Flag = 1;
    c.Speed = Speed();
    if (SendTo(to, c)) move_ = {to, action, link_.Protocol(to.dev)};
}

// Several window events can end the same press. move_ is emptied before the stop is sent, so the
// first call sends the stop and the following ones return at once.
void CPtzPanelModel::PadEnd() {
    if (!move_.valid()) return;
    const Move m = move_;
    move_ = {};
    const PtzCmd stop = StopOf(m.protocol, m.action, Speed());
    // The check uses the protocol stored at the press; SendTo would ask the link for it again. No
    // report is wanted, hence the null callback.
    if (ServesAction(m.protocol, stop.Action)) link_.Send(m.pane, stop, nullptr);
}

void CPtzPanelModel::ToggleAutoScan() { AutoScan(false); }

// Toggles the channel's flag and sends the new state. With the flag at 0 both callers send the
// auto scan command with Flag 1. With the flag at 1 the pad sends the auto scan command with Flag
// 0, and the pattern panel sends the stop command.
void CPtzPanelModel::AutoScan(bool stop_is_stop_command) {
    PaneRef to;
    // The family is checked before the flag is touched, so a device without auto scan does not
    // have its flag turned over.
    if (!Target(&to) || !ServesAction(link_.Protocol(to.dev), PTZ_CMD_AUTO_SCAN)) return;
    int32_t* flag = link_.ScanFlag(to.channel, false);
    if (!flag) return;
    *flag = *flag ? 0 : 1;
    PtzCmd c;
    // The pad switches the scan with {1, flag}; the pattern panel stops it
    // with the stop command {0, 0}.
    c.Action =
        stop_is_stop_command && !*flag ? uint32_t(PTZ_CMD_STOP) : uint32_t(PTZ_CMD_AUTO_SCAN);
    c.Flag = uint32_t(*flag);
    c.Speed = Speed();
    SendTo(to, c);
}

// ---- presets ---------------------------------------------------------------

template <size_t N>
void CPtzPanelModel::Labels<N>::Clear() {
    // Empties the labels only. reads and edits stay, because Answer calls this and then lays the
    // edits over the new rows.
    rows.fill({});
}

template <size_t N>
void CPtzPanelModel::Labels<N>::Set(int row, std::string label) {
    rows[size_t(row)] = std::move(label);
    // While a read is under way the label is also kept in edits; with no read pending there is
    // nothing that could overwrite it.
    if (reads) edits.emplace_back(row, rows[size_t(row)]);
}

// Rebuilds the rows from the device's list and then replays the edits in their order, so the last
// one for a row wins. If preset 5 was added during the read, edits holds row 4 and its label
// survives a list that lacks it. A failed read leaves just the edits.
template <size_t N>
void CPtzPanelModel::Labels<N>::Answer(bool ok, uint32_t count, const _NET_DEV_PTZ_ITEM* items,
                                       int text) {
    Clear();
    // An entry is placed by its number, not by its position: No 5 fills row 4. Numbers outside
    // 1..N are skipped, so a pattern list with N = 4 ignores No 5.
    for (uint32_t i = 0; ok && i < count; ++i)
        if (items[i].Valid && items[i].No >= 1 && size_t(items[i].No) <= N)
            rows[size_t(items[i].No - 1)] = NumberedLabel(text, items[i].No);
    for (const auto& [row, label] : edits) rows[size_t(row)] = label;
    // With two reads outstanding the edits are kept for the second answer, which may predate them
    // too.
    if (--reads == 0) edits.clear();
}

// The old labels go at once, so the list is blank until the answer comes or if the family does not
// serve it.
void CPtzPanelModel::RefreshPresets() {
    presets_.Clear();
    if (!shown_.valid() || !ShownServes(kParamPresetList)) return;
    // Pairs with the countdown in Labels::Answer and must come before the read is queued, so that
    // edits are recorded from now on.
    ++presets_.reads;
    ReadShown<_NET_DEV_PRESETSET_QUERY>(
        kParamPresetList,
        [this](bool ok, const _NET_DEV_PRESETSET_QUERY& list, const std::string&) {
            presets_.Answer(ok, PresetCountOf(list), list.Presets, kTextPreset);
            if (on_loaded) on_loaded(Loaded::kPresets);
        });
}

// Row -1 is what the list panel gives without a selection, and it sends nothing. The call carries
// the pad's speed.
void CPtzPanelModel::PresetCall(int row) {
    PaneRef to;
    if (row < 0 || row >= kPresetRows || !Target(&to)) return;
    PtzCmd c = Numbered(PTZ_CMD_GOTO_PRESET, row + 1);
    c.Speed = Speed();
    SendTo(to, c);
}

// Gives no follow-up when the command goes to a pane other than the shown channel: the labels on
// view belong to another device then. The command itself is still sent.
CPtzPanelModel::Then CPtzPanelModel::LabelWhenSent(const PaneRef& to, int row, bool add) {
    if (to != shown_) return nullptr;
    return [row, add](CPtzPanelModel& m) {
        m.presets_.Set(row, add ? NumberedLabel(kTextPoint, row + 1) : std::string());
        if (m.on_loaded) m.on_loaded(Loaded::kPresets);
    };
}

void CPtzPanelModel::PresetAdd(int row) {
    PaneRef to;
    if (row < 0 || row >= kPresetRows || !Target(&to)) return;
    SendTo(to, Numbered(PTZ_CMD_SET_PRESET, row + 1), LabelWhenSent(to, row, true));
}

void CPtzPanelModel::PresetDelete(int row) {
    PaneRef to;
    if (row < 0 || row >= kPresetRows || !Target(&to)) return;
    SendTo(to, Numbered(PTZ_CMD_CLEAR_PRESET, row + 1), LabelWhenSent(to, row, false));
}

// A preset call with the fixed number 95, independent of the selected row and without the pad's
// speed.
void CPtzPanelModel::DomeMenu() {
    PaneRef to;
    if (Target(&to)) SendTo(to, Numbered(PTZ_CMD_GOTO_PRESET, kDomeMenuPreset));
}

// ---- cruises ---------------------------------------------------------------

void CPtzPanelModel::RefreshCruises() {
    // The list has no rows from here until the answer, and keeps none when the device reports no
    // cruises or does not serve the list.
    cruises_.clear();
    int patterns = 0, cruises = 0;
    if (!shown_.valid()) return;
    link_.ListCounts(shown_.dev, &patterns, &cruises);
    if (!cruises || !ShownServes(kParamCruiseList)) return;
    ReadShown<_NET_DEV_CRUISEWAYSET_QUERY>(
        kParamCruiseList,
        [this](bool ok, const _NET_DEV_CRUISEWAYSET_QUERY& list, const std::string&) {
            // A failed read shows the numbers with empty names, never a device's zeros.
            cruises_.clear();
            // Fills eight rows whatever the device reports, so that row + 1 stays the cruise
            // number. With a count of 3, rows 3 to 7 get empty names.
            for (uint32_t i = 0; i < uint32_t(kCruiseRows); ++i)
                cruises_.push_back(ok && i < CruiseCountOf(list) ? DeviceText(list.Cruises[i].Name)
                                                                 : std::string());
            if (on_loaded) on_loaded(Loaded::kCruises);
        });
}

void CPtzPanelModel::CruiseGo(int row) {
    PaneRef to;
    if (row >= 0 && row < kCruiseRows && Target(&to))
        SendTo(to, Numbered(PTZ_CMD_START_CRUISE, row + 1));
}

void CPtzPanelModel::CruiseStop(int row) {
    PaneRef to;
    if (row >= 0 && row < kCruiseRows && Target(&to))
        SendTo(to, Numbered(PTZ_CMD_STOP_CRUISE, row + 1));
}

// ---- patterns and scans ----------------------------------------------------

void CPtzPanelModel::RefreshPatterns() {
    // As with the presets the labels go first; a device that reports no patterns is not asked for
    // the list.
    patterns_.Clear();
    int patterns = 0, cruises = 0;
    if (!shown_.valid()) return;
    link_.ListCounts(shown_.dev, &patterns, &cruises);
    if (!patterns || !ShownServes(kParamPatternList)) return;
    ++patterns_.reads;
    ReadShown<_NET_DEV_PATTERNSET_QUERY>(
        kParamPatternList,
        [this](bool ok, const _NET_DEV_PATTERNSET_QUERY& list, const std::string&) {
            patterns_.Answer(ok, PatternCountOf(list), list.Patterns, kTextPattern);
            if (on_loaded) on_loaded(Loaded::kPatterns);
        });
}

// Acts as a switch: while a recording runs, the next call ends it and ignores `row`; otherwise it
// starts one on the selected pane.
void CPtzPanelModel::PatternRecord(int row) {
    if (recording_.pane.valid()) {
        // The stop goes to the pane and pattern the recording started with.
        const Recording r = recording_;
        // Cleared before the stop is queued, so recording() is already false when the button's
        // handler asks right after this call.
        recording_ = {};
        Then label;
        if (r.pane == shown_)
            label = [row = r.row](CPtzPanelModel& m) {
                m.patterns_.Set(row, NumberedLabel(kTextPattern, row + 1));
                if (m.on_loaded) m.on_loaded(Loaded::kPatterns);
            };
        SendTo(r.pane, Numbered(PTZ_CMD_STOP_PATTERN_RECORD, r.row + 1), std::move(label));
        return;
    }
    PaneRef to;
    if (row < 0 || row >= kPatternRows || !Target(&to)) return;
    // A start that was not queued leaves recording_ empty, so the next click tries to start again.
    if (SendTo(to, Numbered(PTZ_CMD_START_PATTERN_RECORD, row + 1))) recording_ = {to, row};
}

// Refused while a recording is under way, on whichever pane that runs.
void CPtzPanelModel::PatternRun(int row) {
    PaneRef to;
    if (recording_.pane.valid() || row < 0 || row >= kPatternRows || !Target(&to)) return;
    SendTo(to, Numbered(PTZ_CMD_RUN_PATTERN, row + 1));
}

void CPtzPanelModel::PatternAutoScan() { AutoScan(true); }

// The channel's flag decides: 0 becomes 1 and starts the scan with Flag 1, 1 becomes 0 and sends
// the stop command. As in AutoScan, the family is checked before the flag changes.
void CPtzPanelModel::RandomScan() {
    PaneRef to;
    if (!Target(&to) || !ServesAction(link_.Protocol(to.dev), PTZ_CMD_RANDOM_SCAN)) return;
    int32_t* flag = link_.ScanFlag(to.channel, true);
    if (!flag) return;
    PtzCmd c;
    c.Speed = Speed();
    if (*flag) {
        *flag = 0;
        c.Action = PTZ_CMD_STOP;
    } else {
        *flag = 1;
        c.Action = PTZ_CMD_RANDOM_SCAN;
        c.Flag = 1;
    }
    SendTo(to, c);
}

void CPtzPanelModel::LeftLimit() {
    PaneRef to;
    PtzCmd c;
    c.Action = PTZ_CMD_LEFT_LIMIT;
    if (Target(&to)) SendTo(to, c);
}

void CPtzPanelModel::RightLimit() {
    PaneRef to;
    PtzCmd c;
    c.Action = PTZ_CMD_RIGHT_LIMIT;
    if (Target(&to)) SendTo(to, c);
}

// ---- video settings --------------------------------------------------------

void CPtzPanelModel::ReadEffect() {
    // Everything is reset before the check below, so for a family without this record the model
    // reports not loaded, not reading and no error.
    effect_ = {};
    effect_loaded_ = false;
    effect_error_.clear();
    effect_reading_ = false;
    if (!ShownServes(kParamVideoEffect)) return;
    effect_reading_ = true;
    ReadShown<_NET_DEV_VIDEO_INPUT_EFFECT>(
        kParamVideoEffect,
        [this](bool ok, const _NET_DEV_VIDEO_INPUT_EFFECT& e, const std::string& why) {
            effect_reading_ = false;
            effect_loaded_ = ok;
            effect_ = ok ? e : _NET_DEV_VIDEO_INPUT_EFFECT{};
            effect_error_ = ok ? std::string() : why;
            if (on_loaded) on_loaded(Loaded::kVideo);
        });
}

// Returns true for values that were sent or are waiting, false when nothing will be written.
// Without a shown channel `why` is left as it was.
bool CPtzPanelModel::ApplyVideo(int bright, int contrast, int saturation, int hue,
                                std::string* why) {
    if (!shown_.valid()) return false;
    // The fields not shown come from the device: without its record nothing
    // is written (the sliders stay disabled until it came).
    if (!effect_loaded_) {
        *why = GetXmlString(kTextNotRead) + (effect_error_.empty() ? "" : ": " + effect_error_);
        return false;
    }
    // Starts from the record last read or written, then replaces the four picture values, each
    // held to 0..255 (300 becomes 255).
    video_ = effect_;
    video_.Bright = std::clamp(bright, 0, 255);
    video_.Contrast = std::clamp(contrast, 0, 255);
    video_.Saturation = std::clamp(saturation, 0, 255);
    video_.Hue = std::clamp(hue, 0, 255);
    video_to_ = shown_;
    // One write runs at a time. If two more sets of values come during it, the second replaces the
    // first in video_ and only that one is written afterwards.
    if (video_writing_) {
        video_pending_ = true;  // written when the write under way answered
        return true;
    }
    WriteVideo();
    return true;
}

void CPtzPanelModel::WriteVideo() {
    video_writing_ = true;
    video_pending_ = false;
    // Copies of the values and the channel, because ApplyVideo may change video_ and video_to_
    // while this write is under way.
    const _NET_DEV_VIDEO_INPUT_EFFECT e = video_;
    const PaneRef to = video_to_;
    ParamWrite write = link_.PrepareSet(to, kParamVideoEffect, 0, &e, sizeof e);
    struct Answer {
        bool ok = false;
        std::string why;
    };
    auto answer = std::make_shared<Answer>();
    runner_.Run([write = std::move(write), answer] { answer->ok = write(&answer->why); },
                alive_.guard([answer, e, to](CPtzPanelModel& m) {
                    // There is no generation check here: the flag must be cleared even if another
                    // channel is shown by now, or later values would wait forever.
                    m.video_writing_ = false;
                    m.video_write_error_ = answer->ok ? std::string() : answer->why;
                    // The record the device holds now, while that channel is shown.
                    if (answer->ok && to == m.shown_) m.effect_ = e;
                    if (m.on_loaded) m.on_loaded(Loaded::kVideoWritten);
                    // Only the last values given meanwhile, to the channel they were for.
                    if (m.video_pending_) m.WriteVideo();
                }));
}

// ---- cruise route ----------------------------------------------------------

CCruiseRoute::CCruiseRoute(PtzLink& link, config::RequestRunner& runner, PaneRef channel,
                           int cruise)
    : link_(link),
      runner_(runner),
      channel_(channel),
      cruise_(cruise < 1 || cruise > 8 ? 1 : cruise) {}

CCruiseRoute::~CCruiseRoute() = default;

// Works like ReadShown but needs no generation, since a route keeps its channel for life.
template <class Record, class Apply>
void CCruiseRoute::Read(uint32_t param, uint32_t index, Apply apply, Done done) {
    struct Answer {
        Record record{};
        bool ok = false;
        std::string why;
    };
    // Heap records: the preset list is 8 KiB.
    auto answer = std::make_shared<Answer>();
    ParamRead read = link_.PrepareQuery(channel_, param, index);
    busy_ = true;
    runner_.Run(
        [read = std::move(read), answer] {
            answer->ok = read(&answer->record, sizeof answer->record, &answer->why);
        },
        alive_.guard([answer, apply = std::move(apply), done = std::move(done)](CCruiseRoute& r) {
            // Cleared before `done` runs, so that `done` may start the next request; the editor
            // loads the route from the end of the preset read.
            r.busy_ = false;
            apply(r, answer->ok, answer->record);
            if (done) done(answer->ok, answer->why);
        }));
}

void CCruiseRoute::ReadPresets(Done done) {
    Read<_NET_DEV_PRESETSET_QUERY>(
        kParamPresetList, 0,
        [](CCruiseRoute& r, bool ok, const _NET_DEV_PRESETSET_QUERY& list) {
            // Keeps the numbers that fit a preset row (1..255) in the device's order. After a
            // failed read the list stays empty.
            r.presets_.clear();
            for (uint32_t i = 0; ok && i < PresetCountOf(list); ++i)
                if (list.Presets[i].Valid && list.Presets[i].No >= 1 &&
                    list.Presets[i].No <= CPtzPanelModel::kPresetRows)
                    r.presets_.push_back(list.Presets[i].No);
        },
        std::move(done));
}

void CCruiseRoute::Load(int cruise, Done done) {
    // A number outside 1..8 becomes 1. This covers the editor opened without a selected row, which
    // passes 0.
    cruise_ = cruise < 1 || cruise > 8 ? 1 : cruise;
    Read<_NET_DEV_CRUISEWAY>(
        kParamCruiseRoute, uint32_t(cruise_),
        [n = cruise_](CCruiseRoute& r, bool read, const _NET_DEV_CRUISEWAY& way) {
            // Only the rows and the name are left alone in this case; Read still calls `done`.
            if (n != r.cruise_) return;  // another cruise was chosen meanwhile
            for (size_t i = 0; i < r.rows_.size(); ++i) {
                const _NET_DEV_CRUISE_STEP& s = way.Steps[i];
                CruiseStepRow& row = r.rows_[i];
                // A step counts as used if it is marked valid or has a number in 1..255. One
                // marked valid with a number out of range is shown as used with preset 0.
                if (read && (s.Preset.Valid || (s.Preset.No >= 1 && s.Preset.No <= 255))) {
                    row.used = true;
                    row.preset = s.Preset.No >= 1 && s.Preset.No <= 255 ? s.Preset.No : 0;
                    // The device's speed is ten times the row's, and the division drops the rest:
                    // 70 gives 7, 45 gives 4, and anything above 100 is held at 10.
                    row.speed = std::min(s.Speed / 10, 10);
                    row.dwell = s.Dwell;
                } else {
                    row.used = false;
                    row.preset = 0;
                }
            }
            r.name = read && way.Cruise.Valid ? DeviceText(way.Cruise.Name)
                                              : NumberedLabel(kTextCruise, r.cruise_);
        },
        std::move(done));
}

void CCruiseRoute::Select(int cruise, Done done) {
    // Load keeps speed and dwell of unused steps, so without this the former cruise's values would
    // show up in the new one.
    rows_.fill({});
    Load(cruise, std::move(done));
}

bool CCruiseRoute::Save(std::string* why, Done done) {
    _NET_DEV_CRUISEWAY way{};
    // The length counts bytes, not characters, and must leave room for the closing zero. The
    // record starts zeroed, so the copy below needs no terminator of its own.
    if (name.size() >= sizeof way.Cruise.Name) {
        *why = GetXmlString(kTextNameTooLong);
        return false;
    }
    if (busy_) return false;
    way.Cruise.Valid = 1;
    way.Cruise.No = cruise_;
    memcpy(way.Cruise.Name, name.data(), name.size());
    // All sixteen steps are sent at their own positions; a gap between used steps stays a gap.
    way.StepCount = 16;
    for (size_t i = 0; i < rows_.size(); ++i) {
        const CruiseStepRow& r = rows_[i];
        if (!r.used || r.preset < 1) continue;  // an unused step is written empty
        way.Steps[i].Preset.Valid = 1;
        way.Steps[i].Preset.No = r.preset;
        // The reverse of Load: step 7 is written as 70. Both values are clamped before the cast so
        // that they cannot wrap in 16 bits.
        way.Steps[i].Speed = uint16_t(std::clamp(r.speed, 0, 10) * 10);
        way.Steps[i].Dwell = uint16_t(std::clamp(r.dwell, 0, 65535));
    }
    ParamWrite write =
        link_.PrepareSet(channel_, kParamCruiseRoute, uint32_t(cruise_), &way, sizeof way);
    struct Answer {
        bool ok = false;
        std::string why;
    };
    auto answer = std::make_shared<Answer>();
    busy_ = true;
    runner_.Run([write = std::move(write), answer] { answer->ok = write(&answer->why); },
                alive_.guard([answer, done = std::move(done)](CCruiseRoute& r) {
                    r.busy_ = false;
                    if (done) done(answer->ok, answer->why);
                }));
    return true;
}

}  // namespace ptz
