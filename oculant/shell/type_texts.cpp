/*
 * Maps type numbers to display texts by table lookup, and alarm and resolution texts back to
 * numbers by a linear search. The two alarm functions share their tables, so a number and its text
 * stay paired in both directions.
 */
#include "type_texts.h"

#include <iterator>

#include "language.h"

namespace {

// Alarm types 0–4 are language texts; 5 and 6 are fixed names.
const int kAlarmTexts[] = {190, 438, 730, 417, 731};
// Numbered on from kAlarmTexts: the 5 in both alarm functions is that table's length and has to
// grow with it. Type 6 reads entry 1, "PEA_OSC".
const char* const kAlarmNames[] = {"AVD", "PEA_OSC"};

}  // namespace

std::string GetDevTypeString(int type) {
    static const char* const names[] = {"DVR",    "NVR",        "IPC",      "DEC",
                                        "IPDome", "Integrated", "NetInteg", "Encoder"};
    return type >= 0 && type < int(std::size(names)) ? names[type] : "BUTT";
}

std::string GetAlarmTypeString(int type) {
    if (type >= 0 && type < int(std::size(kAlarmTexts))) return GetXmlString(kAlarmTexts[type]);
    if (type >= 5 && type < 5 + int(std::size(kAlarmNames))) return kAlarmNames[type - 5];
    return {};
}

int ParseAlarmTypeString(const std::string& text) {
    // The texts are fetched at each call, so the match follows the language table as it is now; of
    // two equal texts the lower number wins.
    for (int i = 0; i < int(std::size(kAlarmTexts)); ++i)
        if (text == GetXmlString(kAlarmTexts[i])) return i;
    for (int i = 0; i < int(std::size(kAlarmNames)); ++i)
        if (text == kAlarmNames[i]) return 5 + i;
    return 9;
}

std::string GetExceptionTypeString(int type) {
    static const char* const texts[] = {"没有硬盘", "硬盘满", "硬盘错误", "网络异常", "IP冲突"};
    return type >= 0 && type < int(std::size(texts)) ? texts[type] : "其他";
}

int ParseVgaResolution(const std::string& text) {
    static const char* const modes[] = {"1024x768 60HZ", "1280x1024 60HZ", "1440x900 60HZ",
                                        "1280x720 50HZ", "1280x720 60HZ",  "1920x1080 50HZ",
                                        "1920x1080 60HZ"};
    for (int i = 0; i < int(std::size(modes)); ++i)
        if (text == modes[i]) return i;
    return 7;
}
