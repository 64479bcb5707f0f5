// The program's profile (window state and list layouts): sections of keys in
// an INI file under the user's config folder, in place of the registry.
#pragma once

#include <memory>
#include <string>

class QSettings;

namespace ui {

class Profile {
public:
    // config folder + "QivDvrClient/" + name + ".ini"
    explicit Profile(const std::string& name);
    ~Profile();

    int get_int(const std::string& section, const std::string& key, int def) const;
    std::string get_string(const std::string& section, const std::string& key,
                           const std::string& def) const;
    void write_int(const std::string& section, const std::string& key, int value);
    void write_string(const std::string& section, const std::string& key, const std::string& value);
    bool sync();
    std::string path() const;

private:
    std::unique_ptr<QSettings> settings_;
};

}  // namespace ui
