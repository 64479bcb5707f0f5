// The pages of the system and network entries of the containers: version,
// general, time, device users, maintenance, Ethernet, ports, FTP and disks.
// The program adds them to the registry its containers use; pages of other
// entries add their own the same way.
#pragma once

#include "param_owner.h"

namespace pages {

void AddSystemPages(config::PageRegistry& registry);

}  // namespace pages
