#include "np_settings.h"

#include <cstdlib>

#include "base/kv_file.h"
#include "base/xdg_folder.h"
#include "np_log.h"
#include "np_msg.h"

namespace np {

namespace {

constexpr size_t kMaxSettings = 64 * 1024;

std::string settings_path() {
    if (const char* p = getenv("NEWP2P_CONFIG"); p && *p) return p;
    const std::string config = base::xdg_folder(base::XdgFolder::config);
    return config.empty() ? config : config + "/QivDvrClient/newp2p.ini";
}

// Every value of the file is wiped once read: the key is a secret.
void wipe_values(base::KvText& text) {
    for (base::KvLine& line : text.lines) wipe(line.value);
}

}  // namespace

bool load_settings(Settings* out) {
    const std::string path = settings_path();
    if (path.empty()) {
        NP_LOG(kLogError, "no newp2p settings: neither NEWP2P_CONFIG nor a home folder is set");
        return false;
    }
    base::KvText text;
    switch (base::kv_read_file(path, &text, kMaxSettings)) {
        case base::KvRead::Ok:
            break;
        case base::KvRead::Open:
            NP_LOG(kLogError, "newp2p settings %s: cannot be read", path.c_str());
            return false;
        case base::KvRead::TooLong:
            NP_LOG(kLogError, "newp2p settings %s: larger than %zu bytes", path.c_str(),
                   kMaxSettings);
            return false;
    }
    // A line that is not name=value is named and passed over, as the lines of unknown names.
    for (int number : text.bad_lines)
        NP_LOG(kLogError, "newp2p settings %s: line %d is not name=value", path.c_str(), number);
    Settings s;
    // Names are taken whatever section holds them; the last one counts.
    for (const base::KvLine& line : text.lines) {
        if (line.key == "platform_id") s.platform_id = line.value;
        if (line.key == "key") {
            wipe(s.key);
            s.key = line.value;
        }
    }
    wipe_values(text);
    if (s.platform_id.empty())
        NP_LOG(kLogError, "newp2p settings %s: no value for platform_id", path.c_str());
    if (s.key.empty()) NP_LOG(kLogError, "newp2p settings %s: no value for key", path.c_str());
    if (s.platform_id.empty() || s.key.empty()) {
        wipe(s.key);
        return false;
    }
    *out = s;
    wipe(s.key);
    return true;
}

}  // namespace np
