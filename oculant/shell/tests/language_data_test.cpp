#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "language.h"
#include "system_config.h"
#include "xmldom/xml_dom.h"

namespace {

#ifdef OCULANT_DATA_DIR
// Every text number the program uses has a wording in both languages.
std::vector<int> used_numbers() {
    std::ifstream f(OCULANT_SHELL_TEST_DIR "/text_numbers.txt");
    std::vector<int> out;
    std::string line;
    while (std::getline(f, line))
        if (!line.empty() && line[0] != '#') out.push_back(std::stoi(line));
    return out;
}

TEST(Language, ShippedFilesWordEveryUsedText) {
    auto numbers = used_numbers();
    ASSERT_GT(numbers.size(), 400u);
    size_t entries = 0;
    for (const char* file : {"ENU.xml", "CHS.xml"}) {
        g_LanguageTable.clear();
        InitXmlString(std::string(OCULANT_DATA_DIR) + "/Language/" + file);
        ASSERT_FALSE(g_LanguageTable.empty()) << file;
        // Both files number their texts alike.
        if (entries) {
            EXPECT_EQ(g_LanguageTable.size(), entries) << file;
        }
        entries = g_LanguageTable.size();
        for (int n : numbers) {
            std::string t = GetXmlString(n);
            EXPECT_FALSE(t.empty() || t == " ") << file << " text " << n;
        }
    }
}

// Texts are looked up by position; the id each entry carries must say the same,
// so an entry added or dropped in the middle shows here instead of shifting
// every later text on screen.
TEST(Language, ShippedFilesNumberTextsByPosition) {
    for (const char* file : {"ENU.xml", "CHS.xml"}) {
        xmldom::Document doc;
        ASSERT_TRUE(doc.load_file(std::string(OCULANT_DATA_DIR) + "/Language/" + file)) << file;
        auto strings = doc.elements_by_tag("string");
        ASSERT_FALSE(strings.empty()) << file;
        for (size_t i = 0; i < strings.size(); ++i)
            ASSERT_EQ(strings[i].attribute("id"), std::to_string(i)) << file;
    }
}

TEST(Language, ShippedCloudErrorFilesMatch) {
    CSystemConfig& c = AppConfig();
    std::string saved = c.ProgramFolder;
    c.ProgramFolder = std::string(OCULANT_DATA_DIR) + "/";
    c.Language = 1;
    std::string enu = GetKiroErrorCodeMsg(0);
    c.Language = 0;
    std::string chs = GetKiroErrorCodeMsg(0);
    c.ProgramFolder = saved;
    EXPECT_FALSE(enu.empty());
    EXPECT_FALSE(chs.empty());
    EXPECT_NE(enu, chs);
}
#endif

}  // namespace
