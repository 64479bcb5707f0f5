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
// every later text on screen. A text worded in one language is worded in the
// other, and both cloud error files know the same codes.
std::vector<xmldom::Element> shipped_strings(xmldom::Document& doc, const std::string& file) {
    EXPECT_TRUE(doc.load_file(std::string(OCULANT_DATA_DIR) + "/Language/" + file)) << file;
    return doc.elements_by_tag("string");
}

TEST(Language, ShippedFilesNumberTextsByPositionAndAgree) {
    xmldom::Document enu_doc, chs_doc;
    auto enu = shipped_strings(enu_doc, "ENU.xml"), chs = shipped_strings(chs_doc, "CHS.xml");
    ASSERT_FALSE(enu.empty());
    ASSERT_EQ(enu.size(), chs.size());
    for (size_t i = 0; i < enu.size(); ++i) {
        ASSERT_EQ(enu[i].attribute("id"), std::to_string(i)) << "ENU.xml";
        ASSERT_EQ(chs[i].attribute("id"), std::to_string(i)) << "CHS.xml";
        EXPECT_EQ(enu[i].text().empty(), chs[i].text().empty()) << "text " << i;
    }

    auto codes = [](const std::vector<xmldom::Element>& strings) {
        std::vector<std::string> out;
        for (const auto& e : strings) {
            std::string code;
            EXPECT_TRUE(e.first_attribute(&code));
            out.push_back(code);
        }
        return out;
    };
    xmldom::Document enu_err, chs_err;
    auto enu_codes = codes(shipped_strings(enu_err, "KiroErrCode_ENU.xml"));
    EXPECT_FALSE(enu_codes.empty());
    EXPECT_EQ(enu_codes, codes(shipped_strings(chs_err, "KiroErrCode_CHS.xml")));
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
// Every count text of one thing reads in the singular, in both languages; others and none in
// the plural; the mark is filled in each.
TEST(Language, CountsOfOneAreSingularInBothLanguages) {
    struct Row {
        int id;
        const char* one_enu;
        const char* two_enu;
        const char* one_chs;
    };
    const Row rows[] = {
        {1002, "Found 1 item.", "Found 2 items.", "共找到1条记录。"},
        {1106, "Found 1 file.", "Found 2 files.", "共找到1个文件。"},
        {2904, "Found 1 picture.", "Found 2 pictures.", "共找到 1 张图片。"},
        {2922, "Stopped: 1 row listed.", "Stopped: 2 rows listed.", "已停止：已列出 1 条。"},
        {1031, "Search finished, 1 device found.", "Search finished, 2 devices found.",
         "搜索结束，共找到1个设备。"},
    };
    for (const char* file : {"ENU.xml", "CHS.xml"}) {
        g_LanguageTable.clear();
        InitXmlString(std::string(OCULANT_DATA_DIR) + "/Language/" + file);
        const bool enu = std::string(file) == "ENU.xml";
        for (const Row& r : rows) {
            SCOPED_TRACE(std::string(file) + " text " + std::to_string(r.id));
            if (enu) {
                EXPECT_EQ(CountText(r.id, 1), r.one_enu);
                EXPECT_EQ(CountText(r.id, 2), r.two_enu);
                EXPECT_NE(CountText(r.id, 12).find("12 "), std::string::npos);  // the mark filled
            } else {
                EXPECT_EQ(CountText(r.id, 1), r.one_chs);
            }
        }
    }
}
#endif

}  // namespace
