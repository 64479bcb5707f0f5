// The player's start-up: the command line, the language table, the single
// instance and the hand-over of a second start's file to the running player.
#pragma once

#include <string>
#include <vector>

namespace revidor {

// The folder of the running program, with its trailing "/".
std::string GetProgramFolder();

// A second start: hands `path` (made absolute) to the running player under
// either of its titles. True when the running player took it.
bool HandToRunningPlayer(const std::string& path);

// The whole program; returns the exit code.
int RunPlayer(int argc, char** argv);

}  // namespace revidor
