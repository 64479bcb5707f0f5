// The video input effect record (parameter 10) as the page tests read it:
// its six words. The record's own header cannot stand beside the device
// access API's (both name a PTZ record).
#pragma once

#include <array>
#include <cstdint>

namespace pagetest {

using EffectRec = std::array<int32_t, 6>;
enum EffectWord { kMode, kContrast, kBright, kHue, kSaturation, kSharpness };

}  // namespace pagetest
