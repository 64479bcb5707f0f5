// Display texts of device types, alarm types and device exceptions, and the
// numbers of the HDMI/VGA output resolutions. None of them fails: values and
// texts outside the tables map to a fixed fallback.
#pragma once

#include <string>

// 0 "DVR" … 7 "Encoder"; "BUTT" for any other type.
std::string GetDevTypeString(int type);
// Language texts 190, 438, 730, 417, 731 for 0–4, "AVD" 5, "PEA_OSC" 6, else "".
std::string GetAlarmTypeString(int type);
// The inverse of GetAlarmTypeString (exact comparison, in table order); 9 for
// any other text.
int ParseAlarmTypeString(const std::string& text);
// The fixed exception texts (the same in every language); "其他" for others.
std::string GetExceptionTypeString(int type);
// "1024x768 60HZ" 0 … "1920x1080 60HZ" 6 (exact comparison); 7 for others.
int ParseVgaResolution(const std::string& text);
