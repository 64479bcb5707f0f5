// The pages of the alarm, encoding, snapshot and record entries of the
// containers: alarm inputs and outputs, video loss, motion, blind, linked
// and timed snapshots, recording and encoding.
#pragma once

#include "param_owner.h"

namespace pages {

void AddAlarmRecordPages(config::PageRegistry& registry);

}  // namespace pages
