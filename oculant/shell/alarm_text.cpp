/*
 * Builds the display texts of one alarm event from the language table. MakeAlarmRow puts device,
 * address, area, time, type and detail together, taking the time from FormatAlarmTime and the
 * detail from GetAlarmDetailText, whose empty result means there is no detail.
 */
#include "alarm_text.h"

#include <cstdio>
#include <ctime>
#include <iterator>

#include "language.h"
#include "type_texts.h"

std::string GetAlarmDetailText(int type, int sub_code) {
    if (type == 5 && sub_code >= 0 && sub_code <= 4) return GetXmlString(1033 + sub_code);
    static const int kRuleTexts[] = {1039, 1046, 1047, 1059, 1060, 1061, 1078, 1079,
                                     1080, 1081, 1082, 1083, 1084, 1085, 1086};
    // Sub-codes start at 1 here, so sub-code 3 reads index 2 and gives text 1047.
    if (type == 6 && sub_code >= 1 && sub_code <= int(std::size(kRuleTexts)))
        return GetXmlString(kRuleTexts[sub_code - 1]);
    return {};
}

std::string FormatAlarmTime(uint32_t seconds) {
    const time_t t = time_t(seconds);
    struct tm tm {};
    localtime_r(&t, &tm);
    char buf[32];
    strftime(buf, sizeof buf, "%Y-%m-%d %H:%M:%S", &tm);
    return buf;
}

AlarmRowTexts MakeAlarmRow(const AlarmEvent& e, const AlarmSource& s) {
    AlarmRowTexts r;
    r.device = s.device_name + "-" + GetXmlString(48) + std::to_string(e.channel);
    r.address = s.device_address;
    r.area = s.area_name;
    // Always the event's own time: a device that left the manager meanwhile
    // still raised the alarm at that moment.
    r.time = FormatAlarmTime(e.time);
    if (e.kind == 0)
        r.type = GetAlarmTypeString(e.type);
    else if (e.kind == 1)
        r.type = GetExceptionTypeString(e.type);
    r.type += "   " + GetXmlString(e.state == 0 ? 1088 : 1089);
    r.detail = GetAlarmDetailText(e.type, e.sub_code);
    // Must follow the begin or end suffix above, so the repeated type text carries it too.
    if (r.detail.empty()) r.detail = r.type;
    r.log_text_id = e.type;
    return r;
}
