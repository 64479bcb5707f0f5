#include "ptz_command.h"

#include <algorithm>

namespace ptz {
namespace {

constexpr uint64_t Bits(std::initializer_list<uint32_t> actions) {
    uint64_t m = 0;
    for (uint32_t a : actions) m |= uint64_t(1) << a;
    return m;
}
constexpr uint64_t Range(uint32_t from, uint32_t to) {
    uint64_t m = 0;
    for (uint32_t a = from; a <= to; ++a) m |= uint64_t(1) << a;
    return m;
}

struct FamilyPtz {
    int protocol;
    uint64_t actions;
    uint64_t params;  // bit per parameter id below 64
};

constexpr uint64_t kPanelParams =
    Bits({kParamVideoEffect, kParamPresetList, kParamCruiseList, kParamCruiseRoute,
          kParamParkAction, kParamTimedTasks, kParamPtzConfig, kParamPatternList});

// One row per family, as the device access API serves it.
constexpr FamilyPtz kFamilies[] = {
    // Own protocol: every command and parameter.
    {0, Range(0, 18) | Range(23, 31), kPanelParams},
    // ONVIF: continuous pan/tilt and zoom, the video-input effect.
    {1, Range(2, 9) | Bits({13, 14}), Bits({kParamVideoEffect})},
    // Vyr SDK: the mapped commands (no cruise or pattern), the video-input effect.
    {2, Range(0, 18) | Range(26, 28), Bits({kParamVideoEffect})},
    // Glink P2P: commands 0 to 18, no panel parameter.
    {3, Range(0, 18), 0},
    // TUTK P2P: no device.
    {4, 0, 0},
};

const FamilyPtz* FamilyOf(int protocol) {
    for (const FamilyPtz& f : kFamilies)
        if (f.protocol == protocol) return &f;
    return nullptr;
}

}  // namespace

uint32_t SpeedOfStep(int step) {
    step = std::clamp(step, kSpeedStepMin, kSpeedStepMax);
    return uint32_t((step * 100 + kSpeedStepMax / 2) / kSpeedStepMax);
}

bool ServesAction(int protocol, uint32_t action) {
    const FamilyPtz* f = FamilyOf(protocol);
    return f && action < 64 && (f->actions >> action) & 1;
}

bool ServesParam(int protocol, uint32_t param_id) {
    const FamilyPtz* f = FamilyOf(protocol);
    return f && param_id < 64 && (f->params >> param_id) & 1;
}

PtzCmd StopOf(int protocol, uint32_t action, uint32_t speed) {
    PtzCmd c;
    c.Action = ServesAction(protocol, PTZ_CMD_STOP) ? uint32_t(PTZ_CMD_STOP) : action;
    c.Flag = 0;
    c.Speed = speed;
    return c;
}

}  // namespace ptz
