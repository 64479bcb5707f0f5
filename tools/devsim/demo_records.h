// What the demo camera (the program devsim_server, as scripts/run starts it) reports before
// anyone changed it: an IP camera of one channel with a main and a second stream, an audio
// input, one alarm input and output, a PTZ head on its RS-485 port, one SD card, a wired and a
// wireless card, and every record a configuration page of such a camera reads, each with the
// values the pages' lists and ranges hold.
#pragma once

#include <ctime>
#include <vector>

#include "devsim.h"

namespace devsim {

// The device's configuration: one channel, a clock that runs.
Config DemoConfig();
// Stores the records in the device (before it starts).
void SeedDemoRecords(Device& dev);
// The camera's recordings of channel `channel` up to `now`: eight days (today's only up to
// now) of hourly scheduled recordings with two gaps in each day (08:00-08:30 and
// 13:00-14:00, local time), and ten-minute alarm recordings every three hours.
std::vector<Recording> DemoRecordings(int channel, time_t now);

}  // namespace devsim
