/*
 * Turns speed steps into percentages and asks the device family table what is served before
 * choosing a stop command.
 */
#include "ptz_command.h"

#include <algorithm>

#include "NET_CU_API.h"

namespace ptz {

uint32_t SpeedOfStep(int step) {
    step = std::clamp(step, kSpeedStepMin, kSpeedStepMax);
    // Adding half the divisor rounds: step 3 gives (300 + 4) / 8 = 38.
    return uint32_t((step * 100 + kSpeedStepMax / 2) / kSpeedStepMax);
}

bool ServesAction(int protocol, uint32_t action) {
    // The sign is tested first, since -1 cast to unsigned would be a huge family number.
    return protocol >= 0 && NET_CU_FAMILY_SERVES(uint32_t(protocol), NET_CU_SERVES_PTZ, action);
}

bool ServesParam(int protocol, uint32_t param_id) {
    return protocol >= 0 && NET_CU_FAMILY_SERVES(uint32_t(protocol), NET_CU_SERVES_PARAM, param_id);
}

PtzCmd StopOf(int protocol, uint32_t action, uint32_t speed) {
    PtzCmd c;
    c.Action = ServesAction(protocol, PTZ_CMD_STOP) ? uint32_t(PTZ_CMD_STOP) : action;
    c.Flag = 0;
    c.Speed = speed;
    return c;
}

}  // namespace ptz
