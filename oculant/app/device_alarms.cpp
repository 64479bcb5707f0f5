#include "device_alarms.h"

#include "base/byte_reader.h"
#include "dev_data_agent.h"
#include "device_obj_mgr.h"

namespace app {

AlarmRecord ToAlarmRecord(const _alarm_info_t& a) {
    AlarmRecord r;
    r.channel = a.Channel;
    r.kind = a.AlarmType;
    r.type = a.AlarmSubType;
    r.state = a.Action == 0 ? 0 : 1;
    r.time = a.Time;
    // The detail kind is the first little-endian word of the data block.
    r.sub_code = int(base::le32(a.Data));
    r.device_id = a.DevID;
    return r;
}

std::vector<AlarmRecord> ManagerAlarmSource::TakeAll() {
    const std::list<_alarm_info_t> taken = TakeQueuedAlarms();
    std::vector<AlarmRecord> out;
    out.reserve(taken.size());
    for (const _alarm_info_t& a : taken) out.push_back(ToAlarmRecord(a));
    return out;
}

DeviceTexts DatabaseDirectory::Describe(int device_id) {
    DeviceTexts t;
    DeviceData d;
    if (!agent_.GetDeviceDataFromID(device_id, d)) return t;
    t.name = d.ServerName;
    t.address = d.DevIP;
    AreaData area;
    if (agent_.GetAreaDataFromID(d.AreaID, area)) t.area = area.AreaName;
    return t;
}

bool WriteAlarmLog(CDevDataAgent& agent, const std::string& device, const std::string& address,
                   const std::string& area, const std::string& time, int text_id) {
    LocalLogData log;
    log.DeviceName = device;
    log.DeviceIP = address;
    log.Area = area;
    log.Time = time;
    log.Info = text_id;
    return agent.AddLocalAlarmLog(log);
}

void PanelAlarmSink::Deliver(AlarmEvent e) {
    if (mark_pane_) mark_pane_(e.device_id, e.begins);
    if (add_row_) add_row_(e);
    WriteAlarmLog(agent_, e.device, e.address, e.area, e.time, e.type_number);
    if (sound_) sound_();
}

}  // namespace app
