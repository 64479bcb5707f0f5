/*
 * Tests loading the language table from XML, looking texts up by position, choosing the file for a
 * language setting, and the texts built on top: cloud errors, search refusals and filled marks.
 * InitXmlString fills the global g_LanguageTable, which GetXmlString, QueryErrorText and
 * FilledText then read, so each test loads its own table first. The cloud error lookup takes a
 * file path instead and does not need that table.
 */
#include "language.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

#include "system_config.h"

namespace {

// The process id in the name keeps parallel runs apart. The stream is a temporary, so the file is
// flushed and closed before the path is returned.
std::string write_file(const std::string& name, const std::string& text) {
    std::string path = testing::TempDir() + "/" + std::to_string(getpid()) + "_" + name;
    std::ofstream(path) << text;
    return path;
}

// Counts UTF-8 characters by skipping continuation bytes (10xxxxxx): the three bytes of "字" count
// as one.
size_t chars(const std::string& s) {
    size_t n = 0;
    for (unsigned char c : s) n += (c & 0xC0) != 0x80;
    return n;
}

TEST(Language, TableFromStringElementsInDocumentOrder) {
    InitXmlString(write_file("three.xml",
                             "<?xml version=\"1.0\" encoding=\"utf-8\"?><Language>"
                             "<string id=\"0\">Title</string><group><string>Nested</string>"
                             "</group><string>A <b>bold</b> word</string></Language>"));
    // Three string elements give four entries: an empty one closes the table. Number 3 therefore
    // yields "", while numbers outside the table yield a single space.
    ASSERT_EQ(g_LanguageTable.size(), 4u);
    EXPECT_EQ(GetXmlString(0), "Title");
    EXPECT_EQ(GetXmlString(1), "Nested");
    EXPECT_EQ(GetXmlString(2), "A bold word");
    EXPECT_EQ(GetXmlString(3), "");
    EXPECT_EQ(GetXmlString(4), " ");
    EXPECT_EQ(GetXmlString(-1), " ");

    std::string ascii(300, 'a'), chinese;
    for (int i = 0; i < 300; ++i) chinese += "字";
    InitXmlString(write_file(
        "long.xml", "<L><string>" + ascii + "</string><string>" + chinese + "</string></L>"));
    EXPECT_EQ(GetXmlString(0), std::string(255, 'a'));
    // The cap of 255 counts characters, not bytes; here it keeps 765 bytes.
    EXPECT_EQ(chars(GetXmlString(1)), 255u);
    EXPECT_EQ(GetXmlString(1).substr(0, 3), "字");

    // Emptied first, so that texts of the previous load cannot be mistaken for texts from the
    // broken file.
    g_LanguageTable.clear();
    InitXmlString(write_file("broken.xml", "<L><string>x</L>"));
    EXPECT_TRUE(g_LanguageTable.empty());
    InitXmlString("");
    EXPECT_EQ(GetXmlString(0), " ");
}

TEST(Language, FilePathsFollowTheLanguageSetting) {
    EXPECT_EQ(GetLanguageFilePath("/opt/p/", 0), "/opt/p/Language/CHS.xml");
    EXPECT_EQ(GetLanguageFilePath("/opt/p/", 1), "/opt/p/Language/ENU.xml");
    EXPECT_EQ(GetLanguageFilePath("/opt/p/", 2), "");
    EXPECT_EQ(GetLanguageFilePath("/opt/p/", 1, "KiroErrCode_"),
              "/opt/p/Language/KiroErrCode_ENU.xml");
}

// The code is taken from an element's first attribute whatever its name, the first match wins over
// a later duplicate, and 10 must not match 1001 by its beginning.
TEST(Language, CloudErrorTexts) {
    std::string path = write_file("kiro.xml",
                                  "<Errors><string code=\"1001\">first</string>"
                                  "<string c=\"-1\">minus</string>"
                                  "<string code=\"1001\">second</string>"
                                  "<string code=\"1002\">中文</string></Errors>");
    EXPECT_EQ(GetKiroErrorCodeMsgFrom(path, 1001), "first");
    EXPECT_EQ(GetKiroErrorCodeMsgFrom(path, -1), "minus");
    EXPECT_EQ(GetKiroErrorCodeMsgFrom(path, 1002), "中文");
    EXPECT_EQ(GetKiroErrorCodeMsgFrom(path, 10), "");
    EXPECT_EQ(GetKiroErrorCodeMsgFrom("/nonexistent.xml", 1001), "");
    // An element without attribute ends the search.
    std::string bad =
        write_file("kiro_bad.xml", "<E><string>none</string><string code=\"5\">five</string></E>");
    EXPECT_EQ(GetKiroErrorCodeMsgFrom(bad, 5), "");
}

}  // namespace

// A refused record or picture search: the code's own text where there is one, else the
// general text with the code.
TEST(Language, SearchRefusalTexts) {
    InitXmlString(std::string(OCULANT_DATA_DIR) + "/Language/ENU.xml");
    const struct {
        int code, text;
    } cases[] = {{1, 1019}, {18, 991}, {19, 992}, {20, 993}, {21, 994}};
    // Codes 18 to 21 map to 991 to 994 in step; code 1 has its own number, and 7 falls back to the
    // general text 1018.
    for (const auto& c : cases) EXPECT_EQ(QueryErrorText(c.code), GetXmlString(c.text)) << c.code;
    EXPECT_EQ(QueryErrorText(7), GetXmlString(1018) + " 7");
    // Guards against the comparison above passing on two empty texts.
    EXPECT_FALSE(GetXmlString(991).empty());
    // Loading an empty path leaves no texts behind for later tests.
    InitXmlString("");
}

// Marks in a text: every one of each letter, and a value that holds a mark
// letter itself stays as it is.
TEST(Language, FilledTexts) {
    InitXmlString(std::string(OCULANT_DATA_DIR) + "/Language/ENU.xml");
    EXPECT_EQ(FilledText(2909, {{'X', "3"}, {'Y', "1"}, {'Z', "4"}}),
              "Downloaded: 3, failed: 1, selected: 4");
    EXPECT_EQ(FilledText(2919, {{'X', "Y X"}}), "Download failed: Y X");
    EXPECT_EQ(FilledText(1002, {}), GetXmlString(1002));
    InitXmlString("");
}
