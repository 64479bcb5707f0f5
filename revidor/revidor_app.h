// The player's start-up: the command line, the language table, the single
// instance and the hand-over of a second start's file to the running player.
#pragma once

#include <string>
#include <vector>

namespace revidor {

class CPlayerLanguage;

// The folder of the running program, with its trailing "/".
std::string GetProgramFolder();

// The player's language of a flag (0 Chinese, other English): its table from the
// program folder's file, and the toolkit's own texts (standard buttons, file
// dialogs) in the same language. Once the application object exists.
void LoadLanguage(CPlayerLanguage& table, const std::string& program_folder, int flag);

// A second start: hands `path` (made absolute) to the running player under
// either of its titles. True when the running player took it.
bool HandToRunningPlayer(const std::string& path);

// The whole program; returns the exit code.
int RunPlayer(int argc, char** argv);

}  // namespace revidor
