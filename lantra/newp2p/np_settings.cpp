#include "np_settings.h"

#include <cstdlib>
#include <fstream>

#include "base/xdg_folder.h"
#include "np_msg.h"

namespace np {

namespace {

std::string settings_path() {
    if (const char* p = getenv("NEWP2P_CONFIG"); p && *p) return p;
    const std::string config = base::xdg_folder(base::XdgFolder::config);
    return config.empty() ? config : config + "/QivDvrClient/newp2p.ini";
}

}  // namespace

bool load_settings(Settings* out) {
    std::string path = settings_path();
    if (path.empty()) return false;
    std::ifstream in(path);
    if (!in) return false;
    std::string line;
    while (std::getline(in, line)) {
        size_t eq = line.find('=');
        if (eq != std::string::npos) {
            std::string name = line.substr(0, eq);
            if (name == "platform_id") out->platform_id = line.substr(eq + 1);
            if (name == "key") out->key = line.substr(eq + 1);
        }
        wipe(line);
    }
    return !out->platform_id.empty() && !out->key.empty();
}

}  // namespace np
