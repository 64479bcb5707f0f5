/*
 * Reads queued device alarms into records, looks up the texts of an alarm's device in the
 * database, and passes finished alarms to the panel, the local log and the live view.
 * PanelAlarmSink keeps state between calls: Deliver hands on the panel row at once but only
 * collects the log row and the pane mark, and EndBatch writes these out and empties both lists. A
 * run of Deliver calls must therefore end with EndBatch, or with Dropped, which calls it.
 */
#include "device_alarms.h"

#include <algorithm>
#include <ctime>

#include "base/byte_reader.h"
#include "dev_data_agent.h"
#include "device_obj_mgr.h"
#include "language.h"
#include "log/log_tool.h"

namespace app {

AlarmRecord ToAlarmRecord(const _alarm_info_t& a) {
    AlarmRecord r;
    r.channel = a.Channel;
    r.kind = a.AlarmType;
    r.type = a.AlarmSubType;
    // Two states are kept: action 0 stays 0, and another value, say 2, becomes 1.
    r.state = a.Action == 0 ? 0 : 1;
    r.time = a.Time;
    // The detail kind is the first little-endian word of the data block.
    r.sub_code = int(base::le32(a.Data));
    r.device_id = a.DevID;
    return r;
}

AlarmBatch ManagerAlarmSource::Take(size_t most) {
    AlarmBatch out;
    const std::list<_alarm_info_t> taken = TakeQueuedAlarms(most, &out.dropped);
    out.records.reserve(taken.size());
    for (const _alarm_info_t& a : taken) out.records.push_back(ToAlarmRecord(a));
    return out;
}

DeviceTexts DatabaseDirectory::Describe(int device_id) {
    DeviceTexts t;
    DeviceData d;
    // An unknown device gives back the default texts; one whose area cannot be read keeps its name
    // and address without an area.
    if (!agent_.GetDeviceDataFromID(device_id, d)) return t;
    t.name = d.ServerName;
    t.address = d.DevIP;
    AreaData area;
    if (agent_.GetAreaDataFromID(d.AreaID, area)) {
        t.area = area.AreaName;
        t.area_id = d.AreaID;
    }
    return t;
}

namespace {

LocalLogData LogRow(const std::string& device, const std::string& address, const std::string& area,
                    int area_id, const std::string& time, int text_id) {
    LocalLogData log;
    log.DeviceName = device;
    log.DeviceIP = address;
    log.Area = area;
    log.AreaID = area_id;
    log.Time = time;
    log.Info = text_id;
    return log;
}

}  // namespace

bool WriteAlarmLog(CDevDataAgent& agent, const std::string& device, const std::string& address,
                   const std::string& area, int area_id, const std::string& time, int text_id) {
    return agent.AddLocalAlarmLog(LogRow(device, address, area, area_id, time, text_id));
}

void PanelAlarmSink::Deliver(AlarmEvent e) {
    // One entry per device, its last state winning: if device 7 begins and then ends, marks_ holds
    // just (7, false).
    auto mark = std::find_if(marks_.begin(), marks_.end(),
                             [&](const auto& m) { return m.first == e.device_id; });
    if (mark == marks_.end())
        marks_.emplace_back(e.device_id, e.begins);
    else
        mark->second = e.begins;
    if (add_row_) add_row_(e);
    rows_.push_back(LogRow(e.device, e.address, e.area, e.area_id, e.time, e.type_number));
    if (sound_) sound_();
}

void PanelAlarmSink::EndBatch() {
    agent_.AddLocalAlarmLogs(rows_);
    rows_.clear();
    if (mark_pane_)
        for (const auto& [device, begins] : marks_) mark_pane_(device, begins);
    marks_.clear();
}

void PanelAlarmSink::Dropped(uint64_t count) {
    // Rows already collected are written first, so the count row follows them in the log.
    EndBatch();
    LogTool::WriteLogEx(0, 3, "PanelAlarmSink::Dropped", __LINE__,
                        "%llu alarms dropped: more came than could be written",
                        static_cast<unsigned long long>(count));
    AlarmEvent e;
    std::string what = GetXmlString(kTextDroppedCount);
    const size_t at = what.find("%1");
    if (at != std::string::npos) what.replace(at, 2, std::to_string(count));
    e.device = what;
    e.time = FormatAlarmTime(uint32_t(time(nullptr)));
    e.type = e.detail = GetXmlString(kTextDropped);
    e.type_number = kTextDropped;
    if (add_row_) add_row_(e);
    // Written directly: a row put in rows_ would wait for the next EndBatch.
    WriteAlarmLog(agent_, e.device, e.address, e.area, e.area_id, e.time, e.type_number);
}

}  // namespace app
