/*
 * Opens a recording by trying three ways in order, a running player, a newly started one and the
 * desktop's handler, and returns the first that worked.
 */
#include "player_handover.h"

#include "ipc/copy_data.h"
#include "local_paths.h"

namespace files {
namespace {

// The running player's window titles (English, Chinese).
constexpr const char* kPlayerTitles[] = {"DUROrazer", "ZODido"};

// The first window title that can be reached decides: if it answers 0, the other is not tried. The
// path goes without a terminating zero.
bool SendToPlayer(const std::string& path) {
    for (const char* title : kPlayerTitles) {
        intptr_t answer = 0;
        if (ipc::send_copy_data(title, 0, path.data(), uint32_t(path.size()), &answer))
            return answer != 0;
    }
    return false;
}

}  // namespace

PlayerStart PlayerStart::System() {
    PlayerStart p;
    p.send = &SendToPlayer;
    p.spawn = &SpawnDetached;
    p.desktop = &OpenWithDesktop;
    return p;
}

HandOver OpenInLocalPlayer(const std::string& path, int language, const std::string& program_folder,
                           const PlayerStart& how) {
    if (path.empty()) return HandOver::None;
    if (how.send && how.send(path)) return HandOver::Sent;
    // `program_folder` must end with '/', as the name is appended directly.
    if (how.spawn && how.spawn({program_folder + "revidor", path, language == 0 ? "0" : "1"}))
        return HandOver::Started;
    if (how.desktop && how.desktop(path)) return HandOver::Desktop;
    return HandOver::None;
}

}  // namespace files
