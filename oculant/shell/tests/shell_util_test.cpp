/*
 * Runs the shell's free helper functions against tables of inputs and against real files,
 * comparing each result with a literal expectation. The text checks and formatters need no setup.
 * The folder test works below a directory of its own, and for some steps it changes the working
 * directory and the environment, which belong to the whole process, so the order of its lines
 * matters. The XML test feeds one loader first from memory and then from disk.
 */
#include "shell_util.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>

#include "base/testing/run_dir.h"
#include "xmldom/xml_dom.h"

namespace {

TEST(ShellUtil, FormChecks) {
    struct {
        const char* text;
        bool ip, domain, email;
    } cases[] = {
        {"0.0.0.0", true, false, false},
        {"255.255.255.255", true, false, false},
        {"192.168.1.10", true, false, false},
        {"256.1.1.1", false, false, false},
        {"01.2.3.4", false, false, false},
        {"1.2.3", false, false, false},
        {"1.2.3.4 ", false, false, false},
        {"www.example.com", false, true, false},
        {"cam-1.site.com.cn", false, true, false},
        {"example.c", false, false, false},
        {"user.name@mail.com", false, false, true},
        {"a_b-c@box.com.cn", false, false, true},
        {"user@mail.com.", false, false, false},
        {"user@mail.c", false, false, false},
        {"user@Mail.com", false, false, false},
        {"", false, false, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(IsValidIP(c.text), c.ip) << c.text;
        EXPECT_EQ(IsValidDomain(c.text), c.domain) << c.text;
        EXPECT_EQ(IsValidEmail(c.text), c.email) << c.text;
    }
    EXPECT_FALSE(IsValidIP(nullptr));

    // A pasted text of edit-box length is refused, not matched to a stack overflow.
    std::string huge(100000, 'a');
    std::string huge_email = huge + "@mail.com", huge_domain = huge + ".site.com";
    EXPECT_FALSE(IsValidEmail(huge_email.c_str()));
    EXPECT_FALSE(IsValidDomain(huge_domain.c_str()));
    EXPECT_FALSE(IsValidIP(huge.c_str()));

    // The empty text counts as alphanumeric but not as digits. For mobile numbers, one leading 0
    // is accepted ("013812345678") and a leading extra 1 is not. "1065551234" passes while the
    // bare "106555" fails, so that prefix needs digits after it.
    struct {
        const char* text;
        int digits, mobile, alnum;
    } texts[] = {
        {"", 0, 0, 1},
        {"12a", 0, 0, 1},
        {"13812345678", 1, 1, 1},
        {"013812345678", 1, 1, 1},
        {"113812345678", 1, 0, 1},
        {"12012345678", 1, 0, 1},
        {"15912345678", 1, 1, 1},
        {"17012345678", 1, 0, 1},
        {"1065551234", 1, 1, 1},
        {"106555", 1, 0, 1},
        {"abc_1", 0, 0, 0},
        {"_abc", 0, 0, 0},
        {"Admin123", 0, 0, 1},
    };
    for (const auto& t : texts) {
        EXPECT_EQ(IsDigitString(t.text), t.digits) << t.text;
        EXPECT_EQ(IsMobileNumber(t.text), t.mobile) << t.text;
        EXPECT_EQ(IsAlphaNumericText(t.text), t.alnum) << t.text;
    }
    // Null differs from the empty text here: the alphanumeric check gives 0 for null but 1 for "".
    EXPECT_EQ(IsDigitString(nullptr), 0);
    EXPECT_EQ(IsAlphaNumericText(nullptr), 0);
}

TEST(ShellUtil, SizeTextsAndCopies) {
    // The unit is chosen from the byte count before rounding. 0x3FFFFFFF is one byte short of 1
    // GB, so it stays in MB and rounds up to "1024.00 MB"; INT32_MAX is just under 2 GB and shows
    // as "2.00 GB". Negative counts stay in bytes.
    struct {
        int32_t bytes;
        const char* text;
    } sizes[] = {{0, "0 Byte"},
                 {1023, "1023 Byte"},
                 {-5, "-5 Byte"},
                 {1024, "1.00 KB"},
                 {1536, "1.50 KB"},
                 {1048576, "1.00 MB"},
                 {0x3FFFFFFF, "1024.00 MB"},
                 {1073741824, "1.00 GB"},
                 {INT32_MAX, "2.00 GB"}};
    for (const auto& s : sizes) EXPECT_EQ(FormatSizeText(s.bytes), s.text) << s.bytes;

    char buf[6] = "xxxxx";
    // With a size of 0 there is no room even for the terminator, so the buffer must stay
    // untouched.
    SafeStrCopy(buf, 0, "abc");
    EXPECT_STREQ(buf, "xxxxx");
    SafeStrCopy(buf, sizeof buf, "abcdefgh");
    EXPECT_STREQ(buf, "abcde");
    // Each of the two Chinese characters takes three bytes. Six places less the terminator leave
    // five: "ab" plus the first character fill them, and the second is dropped whole.
    SafeStrCopy(buf, sizeof buf, "ab中文");  // no half character at the end
    EXPECT_STREQ(buf, "ab中");
    SafeStrCopy(buf, sizeof buf, nullptr);
    EXPECT_STREQ(buf, "");
    // These bytes all look like the inside of a UTF-8 character. Stepping back to a character
    // start would find none and empty the text, so the plain cut at five bytes is expected.
    SafeStrCopy(buf, sizeof buf, "\xA1\xA1\xA1\xA1\xA1\xA1\xA1");  // not UTF-8: kept byte-wise
    EXPECT_STREQ(buf, "\xA1\xA1\xA1\xA1\xA1");

    int y, mo, d, h, mi, s;
    ASSERT_TRUE(SplitLocalTime(0, &y, &mo, &d, &h, &mi, &s));
    // Time 0 is still 1969 in zones west of UTC, so either year is right. The largest 64-bit time
    // has a year that no int can hold and must be reported as a failure.
    EXPECT_TRUE(y == 1970 || y == 1969);
    EXPECT_FALSE(SplitLocalTime(INT64_MAX, &y, &mo, &d, &h, &mi, &s));
}

TEST(ShellUtil, FilesAndFolders) {
    // Empty at the start: a folder named by the process id may be a killed run's.
    std::string base = base::testing::run_dir(testing::TempDir(), "shellutil").string();
    std::string deep = base + "/a b/c/d";
    EXPECT_FALSE(IsDirExist(""));
    EXPECT_TRUE(IsDirExist("/"));
    EXPECT_FALSE(IsDirExist(deep));
    ASSERT_TRUE(CreateMultiDir(deep.c_str()));
    EXPECT_TRUE(IsDirExist(deep));
    EXPECT_TRUE(IsDirExist(deep + "/"));
    EXPECT_FALSE(IsFileExist(deep));
    std::ofstream(deep + "/f.txt") << "x";
    EXPECT_TRUE(IsFileExist(deep + "/f.txt"));
    EXPECT_FALSE(IsDirExist(deep + "/f.txt"));
    // A regular file stands where a parent folder is needed, so nothing can be created below it.
    EXPECT_FALSE(CreateMultiDir((deep + "/f.txt/sub").c_str()));
    EXPECT_FALSE(CreateMultiDir(nullptr));

    // A relative path creates its first folder too.
    char cwd[4096];
    ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
    ASSERT_EQ(chdir(base.c_str()), 0);
    // The result is kept in a variable and checked only after the old working directory is back,
    // since later code may depend on that directory.
    bool relative = CreateMultiDir("rel/x");
    ASSERT_EQ(chdir(cwd), 0);
    EXPECT_TRUE(relative);
    EXPECT_TRUE(IsDirExist(base + "/rel/x"));

    EXPECT_EQ(GetParentDir("/a/b/c.txt"), "/a/b");
    EXPECT_EQ(GetParentDir("c.txt"), "");
    EXPECT_EQ(AppendBackslash("/a"), "/a/");
    EXPECT_EQ(AppendBackslash("/a/"), "/a/");
    // An empty path stays empty; adding the separator would turn it into the root folder.
    EXPECT_EQ(AppendBackslash(""), "");
    EXPECT_EQ(GetModuleDir().back(), '/');
    EXPECT_EQ(GetModuleDir(), GetAppDirectory());
    // This ties the test to the name of its own executable, so renaming the test target means
    // changing this line too.
    EXPECT_TRUE(IsFileExist(GetModuleDir() + "oculant_shell_tests"));

    std::string saved = getenv("XDG_CONFIG_HOME") ? getenv("XDG_CONFIG_HOME") : "";
    setenv("XDG_CONFIG_HOME", "/cfg/home", 1);
    EXPECT_EQ(GetAppDataDir(), "/cfg/home/");
    // Without XDG_CONFIG_HOME the folder comes from HOME with "/.config/" added.
    unsetenv("XDG_CONFIG_HOME");
    setenv("HOME", "/home/op", 1);
    EXPECT_EQ(GetAppDataDir(), "/home/op/.config/");
    if (!saved.empty()) setenv("XDG_CONFIG_HOME", saved.c_str(), 1);
}

TEST(ShellUtil, XmlLoadingFromTextAndFile) {
    xmldom::Document d;
    // The last argument says whether the text is the XML itself (false) or the path of a file
    // (true).
    EXPECT_TRUE(LoadXmlDocument(d, "<a><b>1</b></a>", false));
    EXPECT_EQ(d.first_by_tag("b").text(), "1");
    EXPECT_FALSE(LoadXmlDocument(d, "<a><b>1</a>", false));
    EXPECT_FALSE(LoadXmlDocument(d, "/nonexistent.xml", true));
    // An entity declaration is not expanded from outside.
    std::string path = testing::TempDir() + "/ext.xml";
    std::ofstream(path) << "<!DOCTYPE a [<!ENTITY x SYSTEM \"file:///etc/passwd\">]><a>&x;</a>";
    // Refusing the document and loading it without the entity's content are both accepted; only
    // text from the named file in the result is a failure.
    if (LoadXmlDocument(d, path, true)) {
        EXPECT_EQ(d.first_by_tag("a").text().find("root:"), std::string::npos);
    }
}

}  // namespace
