#include "ptz_panel_model.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>

#include "device_bounds.h"
#include "language.h"

namespace ptz {
namespace {

constexpr int kTextPreset = 66, kTextCruise = 67, kTextPoint = 99, kTextPattern = 957;
// Shown when a write needs the record first and it could not be read.
constexpr int kTextNotRead = 2812, kTextNameTooLong = 2813;

}  // namespace

std::string NumberedLabel(int text, int number) {
    return GetXmlString(text) + " " + std::to_string(number);
}

// ---- the shown channel -----------------------------------------------------

void CPtzPanelModel::SetDevChannel(int32_t dev, int32_t channel) {
    if (!dev || !channel) return;
    const bool changed = shown_.channel != channel || shown_.dev != dev;
    shown_ = {dev, channel};
    if (changed) {
        presets_.fill({});
        patterns_.fill({});
        RefreshPresets();
        RefreshPatterns();
        ReadEffect();
    }
    RefreshCruises();
}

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

bool CPtzPanelModel::ShownServes(uint32_t param) {
    if (!shown_.valid()) return true;
    const int protocol = link_.Protocol(shown_.dev);
    return protocol < 0 || ServesParam(protocol, param);
}

bool CPtzPanelModel::Target(PaneRef* to) { return link_.SelectedPane(to) && to->valid(); }

bool CPtzPanelModel::SendTo(const PaneRef& to, const PtzCmd& c) {
    // A family that does not serve the command gets nothing (its control is
    // disabled; this also covers a selection that changed since).
    if (!ServesAction(link_.Protocol(to.dev), c.Action)) return false;
    return link_.Send(to, c);
}

PtzCmd CPtzPanelModel::Numbered(uint32_t action, int number) const {
    PtzCmd c;
    c.Action = action;
    c.Valid = 1;
    c.No = uint32_t(number);
    return c;
}

// ---- pad -------------------------------------------------------------------

void CPtzPanelModel::SetSpeedStep(int step) {
    speed_step_ = std::clamp(step, kSpeedStepMin, kSpeedStepMax);
}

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

void CPtzPanelModel::PadEnd() {
    if (!move_.valid()) return;
    const Move m = move_;
    move_ = {};
    const PtzCmd stop = StopOf(m.protocol, m.action, Speed());
    if (ServesAction(m.protocol, stop.Action)) link_.Send(m.pane, stop);
}

void CPtzPanelModel::ToggleAutoScan() { AutoScan(false); }

void CPtzPanelModel::AutoScan(bool stop_is_stop_command) {
    PaneRef to;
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

void CPtzPanelModel::RefreshPresets() {
    presets_.fill({});
    if (!shown_.valid() || !ShownServes(kParamPresetList)) return;
    auto list = std::make_unique<_NET_DEV_PRESETSET_QUERY>();
    memset(list.get(), 0, sizeof *list);
    std::string why;
    if (!link_.Query(shown_, kParamPresetList, 0, list.get(), sizeof *list, &why)) return;
    for (uint32_t i = 0; i < PresetCountOf(*list); ++i) {
        const _NET_DEV_PTZ_ITEM& e = list->Presets[i];
        if (e.Valid && e.No >= 1 && e.No <= kPresetRows)
            presets_[size_t(e.No - 1)] = NumberedLabel(kTextPreset, e.No);
    }
}

void CPtzPanelModel::PresetCall(int row) {
    PaneRef to;
    if (row < 0 || row >= kPresetRows || !Target(&to)) return;
    PtzCmd c = Numbered(PTZ_CMD_GOTO_PRESET, row + 1);
    c.Speed = Speed();
    SendTo(to, c);
}

void CPtzPanelModel::PresetAdd(int row) {
    PaneRef to;
    if (row < 0 || row >= kPresetRows || !Target(&to)) return;
    if (SendTo(to, Numbered(PTZ_CMD_SET_PRESET, row + 1)) && to == shown_)
        presets_[size_t(row)] = NumberedLabel(kTextPoint, row + 1);
}

void CPtzPanelModel::PresetDelete(int row) {
    PaneRef to;
    if (row < 0 || row >= kPresetRows || !Target(&to)) return;
    if (SendTo(to, Numbered(PTZ_CMD_CLEAR_PRESET, row + 1)) && to == shown_)
        presets_[size_t(row)].clear();
}

void CPtzPanelModel::DomeMenu() {
    PaneRef to;
    if (Target(&to)) SendTo(to, Numbered(PTZ_CMD_GOTO_PRESET, kDomeMenuPreset));
}

// ---- cruises ---------------------------------------------------------------

void CPtzPanelModel::RefreshCruises() {
    cruises_.clear();
    int patterns = 0, cruises = 0;
    if (!shown_.valid()) return;
    link_.ListCounts(shown_.dev, &patterns, &cruises);
    if (!cruises || !ShownServes(kParamCruiseList)) return;
    _NET_DEV_CRUISEWAYSET_QUERY list{};
    std::string why;
    const bool read = link_.Query(shown_, kParamCruiseList, 0, &list, sizeof list, &why);
    // A failed read shows the numbers with empty names, never a device's zeros.
    for (uint32_t i = 0; i < uint32_t(kCruiseRows); ++i)
        cruises_.push_back(read && i < CruiseCountOf(list) ? DeviceText(list.Cruises[i].Name)
                                                           : std::string());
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
    patterns_.fill({});
    int patterns = 0, cruises = 0;
    if (!shown_.valid()) return;
    link_.ListCounts(shown_.dev, &patterns, &cruises);
    if (!patterns || !ShownServes(kParamPatternList)) return;
    _NET_DEV_PATTERNSET_QUERY list{};
    std::string why;
    if (!link_.Query(shown_, kParamPatternList, 0, &list, sizeof list, &why)) return;
    for (uint32_t i = 0; i < PatternCountOf(list); ++i) {
        const _NET_DEV_PTZ_ITEM& e = list.Patterns[i];
        if (e.Valid && e.No >= 1 && e.No <= kPatternRows)
            patterns_[size_t(e.No - 1)] = NumberedLabel(kTextPattern, e.No);
    }
}

void CPtzPanelModel::PatternRecord(int row) {
    if (recording_.pane.valid()) {
        // The stop goes to the pane and pattern the recording started with.
        const Recording r = recording_;
        recording_ = {};
        if (SendTo(r.pane, Numbered(PTZ_CMD_STOP_PATTERN_RECORD, r.row + 1)) && r.pane == shown_)
            patterns_[size_t(r.row)] = NumberedLabel(kTextPattern, r.row + 1);
        return;
    }
    PaneRef to;
    if (row < 0 || row >= kPatternRows || !Target(&to)) return;
    if (SendTo(to, Numbered(PTZ_CMD_START_PATTERN_RECORD, row + 1))) recording_ = {to, row};
}

void CPtzPanelModel::PatternRun(int row) {
    PaneRef to;
    if (recording_.pane.valid() || row < 0 || row >= kPatternRows || !Target(&to)) return;
    SendTo(to, Numbered(PTZ_CMD_RUN_PATTERN, row + 1));
}

void CPtzPanelModel::PatternAutoScan() { AutoScan(true); }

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
    effect_ = {};
    effect_loaded_ = false;
    effect_error_.clear();
    if (!ShownServes(kParamVideoEffect)) return;
    _NET_DEV_VIDEO_INPUT_EFFECT e{};
    if (link_.Query(shown_, kParamVideoEffect, 0, &e, sizeof e, &effect_error_)) {
        effect_ = e;
        effect_loaded_ = true;
    }
}

bool CPtzPanelModel::ApplyVideo(int bright, int contrast, int saturation, int hue,
                                std::string* why) {
    if (!shown_.valid()) return false;
    if (!effect_loaded_) ReadEffect();  // the fields not shown come from the device
    if (!effect_loaded_) {
        *why = GetXmlString(kTextNotRead) + (effect_error_.empty() ? "" : ": " + effect_error_);
        return false;
    }
    _NET_DEV_VIDEO_INPUT_EFFECT e = effect_;
    e.Bright = std::clamp(bright, 0, 255);
    e.Contrast = std::clamp(contrast, 0, 255);
    e.Saturation = std::clamp(saturation, 0, 255);
    e.Hue = std::clamp(hue, 0, 255);
    if (!link_.Set(shown_, kParamVideoEffect, 0, &e, sizeof e, why)) return false;
    effect_ = e;
    return true;
}

// ---- cruise route ----------------------------------------------------------

CCruiseRoute::CCruiseRoute(PtzLink& link, PaneRef channel, int cruise)
    : link_(link), channel_(channel), cruise_(cruise < 1 || cruise > 8 ? 1 : cruise) {
    auto list = std::make_unique<_NET_DEV_PRESETSET_QUERY>();
    memset(list.get(), 0, sizeof *list);
    std::string why;
    if (link_.Query(channel_, kParamPresetList, 0, list.get(), sizeof *list, &why))
        for (uint32_t i = 0; i < PresetCountOf(*list); ++i)
            if (list->Presets[i].Valid && list->Presets[i].No >= 1 &&
                list->Presets[i].No <= CPtzPanelModel::kPresetRows)
                presets_.push_back(list->Presets[i].No);
}

bool CCruiseRoute::Load(int cruise, std::string* why) {
    cruise_ = cruise < 1 || cruise > 8 ? 1 : cruise;
    _NET_DEV_CRUISEWAY way{};
    const bool read =
        link_.Query(channel_, kParamCruiseRoute, uint32_t(cruise_), &way, sizeof way, why);
    for (size_t i = 0; i < rows_.size(); ++i) {
        const _NET_DEV_CRUISE_STEP& s = way.Steps[i];
        CruiseStepRow& r = rows_[i];
        if (read && (s.Preset.Valid || (s.Preset.No >= 1 && s.Preset.No <= 255))) {
            r.used = true;
            r.preset = s.Preset.No >= 1 && s.Preset.No <= 255 ? s.Preset.No : 0;
            r.speed = std::min(s.Speed / 10, 10);
            r.dwell = s.Dwell;
        } else {
            r.used = false;
            r.preset = 0;
        }
    }
    name = read && way.Cruise.Valid ? DeviceText(way.Cruise.Name)
                                    : NumberedLabel(kTextCruise, cruise_);
    return read;
}

bool CCruiseRoute::Select(int cruise, std::string* why) {
    rows_.fill({});
    return Load(cruise, why);
}

bool CCruiseRoute::Save(std::string* why) {
    _NET_DEV_CRUISEWAY way{};
    if (name.size() >= sizeof way.Cruise.Name) {
        *why = GetXmlString(kTextNameTooLong);
        return false;
    }
    way.Cruise.Valid = 1;
    way.Cruise.No = cruise_;
    memcpy(way.Cruise.Name, name.data(), name.size());
    way.StepCount = 16;
    for (size_t i = 0; i < rows_.size(); ++i) {
        const CruiseStepRow& r = rows_[i];
        if (!r.used || r.preset < 1) continue;  // an unused step is written empty
        way.Steps[i].Preset.Valid = 1;
        way.Steps[i].Preset.No = r.preset;
        way.Steps[i].Speed = uint16_t(std::clamp(r.speed, 0, 10) * 10);
        way.Steps[i].Dwell = uint16_t(std::clamp(r.dwell, 0, 65535));
    }
    return link_.Set(channel_, kParamCruiseRoute, uint32_t(cruise_), &way, sizeof way, why);
}

}  // namespace ptz
