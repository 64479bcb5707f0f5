// Nimbra's log outlet. Lines name the command and the failure, never a
// password, a session key or an answer's content. Without an installed sink
// lines are dropped (a library writes nothing to the standard streams).
#pragma once

#include "base/log_sink.h"

namespace nimbra {

base::LogOutlet& log_outlet();
void log_line(const char* function, const char* text);

}  // namespace nimbra
