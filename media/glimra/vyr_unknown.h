// The display library's reference-counted base: the one base of the media
// libraries (base/vyr_unknown.h); the count starts at 1 and the release that
// brings it to 0 deletes the object.
#pragma once

#include "base/vyr_unknown.h"

namespace glimra {

using base::IVyrUnknown;

}  // namespace glimra
