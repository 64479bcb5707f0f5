// The player's language table: texts found by a key, loaded from a small XML
// file beside the program (Language/Player_CHS.xml or Player_ENU.xml). Each
// element "string", wherever it stands, is one entry: its first attribute's
// value is the key, its text the value; the first value of a key stays.
#pragma once

#include <map>
#include <string>

namespace revidor {

class CPlayerLanguage {
public:
    // The file of a language flag: 0 Chinese, any other English.
    static std::string FilePath(const std::string& program_folder, int flag);
    // Fills the table from the file; an unreadable file or an element without
    // attributes ends the loading there (entries before it stay). False then.
    bool Load(const std::string& path);
    // The text of the key, or "" when the table lacks it.
    std::string Get(const std::string& key) const;
    size_t size() const { return table_.size(); }

private:
    std::map<std::string, std::string> table_;
};

}  // namespace revidor
