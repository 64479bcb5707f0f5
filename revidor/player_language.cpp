/*
 * Picks a language file, reads its entries into a map and answers lookups from that.
 */
#include "player_language.h"

#include "xmldom/xml_dom.h"

namespace revidor {

std::string CPlayerLanguage::FilePath(const std::string& program_folder, int flag) {
    // No separator is added, so program_folder must end in a slash.
    return program_folder + (flag == 0 ? "Language/Player_CHS.xml" : "Language/Player_ENU.xml");
}

bool CPlayerLanguage::Load(const std::string& path) {
    xmldom::Document doc;
    if (!doc.load_file(path)) return false;
    for (const xmldom::Element& e : doc.elements_by_tag("string")) {
        std::string key;
        if (!e.first_attribute(&key)) return false;
        // emplace keeps existing keys, so a second Load replaces none.
        table_.emplace(key, e.text());
    }
    return true;
}

std::string CPlayerLanguage::Get(const std::string& key) const {
    auto it = table_.find(key);
    return it == table_.end() ? std::string() : it->second;
}

}  // namespace revidor
