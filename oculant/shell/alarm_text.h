// The texts of one device alarm as the alarm list and the local alarm log
// show them. Pure functions over the language table; any thread.
#pragma once

#include <cstdint>
#include <string>

// What the alarm list needs of one queued device alarm.
struct AlarmEvent {
    int channel = 0;
    int kind = 0;       // 0 alarm, 1 device exception
    int type = 0;       // alarm or exception type number
    int state = 0;      // 0 begins, 1 ends
    uint32_t time = 0;  // seconds since 1970, as the device sent it
    int sub_code = 0;
    int device_id = 0;
};

// The device's rows as the database gave them (empty texts when unreadable).
struct AlarmSource {
    std::string device_name, device_address, area_name;
};

struct AlarmRowTexts {
    std::string device;  // device name followed by "-<channel text><channel>"
    std::string address, area, time, type, detail;
    int log_text_id = 0;  // the type number, the text number of the log row
};

// Type 5: sub-codes 0–4; type 6: sub-codes 1–15; else "".
std::string GetAlarmDetailText(int type, int sub_code);
// The event's own time as local time, "%Y-%m-%d %H:%M:%S".
std::string FormatAlarmTime(uint32_t seconds);
// The six list texts and the log row of one event. The detail column repeats
// the type text when the event has no detail.
AlarmRowTexts MakeAlarmRow(const AlarmEvent& event, const AlarmSource& source);
