// Opening a local record in the local record-file player: a running player
// (of this user) is handed the path; else the player is started with the
// path and the program's language; a player that cannot be started leaves
// the file to the desktop's handler.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace files {

enum class HandOver { None, Sent, Started, Desktop };

struct PlayerStart {
    // Hands the path to a running player; true when one took it.
    std::function<bool(const std::string& path)> send;
    // Starts a program with an argument vector (never a shell); true when started.
    std::function<bool(const std::vector<std::string>& argv)> spawn;
    // Opens the path with the desktop's handler.
    std::function<bool(const std::string& path)> desktop;
    static PlayerStart System();
};

// `program_folder` holds the player ("revidor"); language 0 Chinese, 1 English.
HandOver OpenInLocalPlayer(const std::string& path, int language, const std::string& program_folder,
                           const PlayerStart& how);

}  // namespace files
