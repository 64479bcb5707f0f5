// The serial port record of the message core. Its header also declares a PTZ
// record of its own that clashes with the device API's, so it is read into a
// namespace of its own and only the serial record is taken out of it.
#pragma once

#include "pt_codec.h"

namespace ptbody {
#include "bodies/pt_control_ptz_encode.h"
}
using ptbody::_NET_DEV_SERIAL_CFG;
