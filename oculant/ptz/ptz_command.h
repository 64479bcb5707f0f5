// The PTZ command record as the operator program fills it, its command codes,
// the pad's speed steps and what each device family serves of them (asked of
// the device access API).
//
// The record is the device access API's 44-byte PTZ command; this header
// names its words as the panels use them (`Valid` and `No` for presets,
// cruises and patterns) without the API header, so the panel logic can sit
// beside the device message records, whose header declares a record of the
// same name. ptz_mgr_link.cpp copies it into the API's record.
#pragma once

#include <cstdint>

namespace ptz {

enum PtzCommand : uint32_t {
    PTZ_CMD_STOP = 0,
    PTZ_CMD_AUTO_SCAN = 1,
    PTZ_CMD_LEFT = 2,
    PTZ_CMD_RIGHT = 3,
    PTZ_CMD_UP = 4,
    PTZ_CMD_DOWN = 5,
    PTZ_CMD_UP_LEFT = 6,
    PTZ_CMD_DOWN_LEFT = 7,
    PTZ_CMD_UP_RIGHT = 8,
    PTZ_CMD_DOWN_RIGHT = 9,
    PTZ_CMD_SET_PRESET = 10,
    PTZ_CMD_GOTO_PRESET = 11,
    PTZ_CMD_CLEAR_PRESET = 12,
    PTZ_CMD_ZOOM_IN = 13,
    PTZ_CMD_ZOOM_OUT = 14,
    PTZ_CMD_FOCUS_MINUS = 15,
    PTZ_CMD_FOCUS_PLUS = 16,
    PTZ_CMD_IRIS_MINUS = 17,
    PTZ_CMD_IRIS_PLUS = 18,
    PTZ_CMD_START_CRUISE = 23,
    PTZ_CMD_STOP_CRUISE = 24,
    PTZ_CMD_3D_POSITION = 25,
    PTZ_CMD_LEFT_LIMIT = 26,
    PTZ_CMD_RIGHT_LIMIT = 27,
    PTZ_CMD_RANDOM_SCAN = 28,
    PTZ_CMD_RUN_PATTERN = 29,
    PTZ_CMD_START_PATTERN_RECORD = 30,
    PTZ_CMD_STOP_PATTERN_RECORD = 31,
};

// Eleven words; every word a sender does not set stays zero.
struct PtzCmd {
    uint32_t Action = 0;
    uint32_t Flag = 0;
    uint32_t Speed = 0;
    uint32_t Valid = 0;  // XOffset of 3D positioning
    uint32_t No = 0;     // YOffset of 3D positioning
    char Name[24] = {};  // the panels leave it empty
};
static_assert(sizeof(PtzCmd) == 44);

// The pad's speed: eight steps, the slider's range. The record's Speed word
// is 0 to 100 on every family's path (the own protocol carries it as is,
// ONVIF takes a tenth as velocity, the Vyr SDK its low byte), so step s is
// sent as s * 100 / 8, rounded: 13, 25, 38, 50, 63, 75, 88, 100.
inline constexpr int kSpeedStepMin = 1, kSpeedStepMax = 8, kSpeedStepStart = 4;
uint32_t SpeedOfStep(int step);

// Parameters the panels read and write.
enum : uint32_t {
    kParamVideoEffect = 10,
    kParamPresetList = 28,
    kParamCruiseList = 29,
    kParamCruiseRoute = 30,
    kParamParkAction = 31,
    kParamTimedTasks = 32,
    kParamPtzConfig = 33,
    kParamPatternList = 50,
};

// What a device family serves of the panels' commands and parameters, by the
// device's log-in type (NET_CU_PROTOCOL_*): the device access API's family
// table answers (NET_CU_FAMILY_SERVES). An action or parameter a family
// refuses is disabled in the panel instead of being sent and failing.
bool ServesAction(int protocol, uint32_t action);
bool ServesParam(int protocol, uint32_t param_id);

// The stop sent when a press of `action` ends: {0, 0, speed} where the family
// takes the stop command, else the action itself with Flag 0 (ONVIF takes a
// stop only as the end of the move it names).
PtzCmd StopOf(int protocol, uint32_t action, uint32_t speed);

}  // namespace ptz
