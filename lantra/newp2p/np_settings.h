// The newp2p client's settings, read from `newp2p.ini` in the configuration folder
// ($XDG_CONFIG_HOME/QivDvrClient, else ~/.config/QivDvrClient) or from the file NEWP2P_CONFIG
// names: `platform_id=` (the platform's id on its P2P servers) and `key=` (the client's
// platform key, which its log-in proves), read by the base library's key=value reader (blanks
// around names and values, CR LF line ends, comments and sections are taken). The key is never
// logged; what is wrong with a file is logged with its path.
#pragma once

#include <string>

namespace np {

struct Settings {
    std::string platform_id;
    std::string key;
};

// False (logged) when the file cannot be read or lacks a value.
bool load_settings(Settings* out);

}  // namespace np
