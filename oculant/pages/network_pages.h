// The pages of the remaining network and system entries of the device
// container: serial ports, platform, PPPoE, e-mail, UPnP, DDNS, ONVIF, Wi-Fi,
// NVR channels and lift floors. The program adds them to the registry its
// containers use, beside the system pages.
#pragma once

#include "param_owner.h"

namespace pages {

void AddNetworkPages(config::PageRegistry& registry);

}  // namespace pages
