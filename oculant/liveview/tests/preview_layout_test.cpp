/*
 * Checks how a pane layout (pane count, variant, one binding per pane) is turned into text, stored
 * in an XML file and read back. The parsing and formatting tests work on strings alone. The file
 * tests write a document into a private folder, call ReadPreviewLayout or SavePreviewLayout on it,
 * then look at the result, the bytes on disk and what else lies in the folder. Two rules run
 * through them: a failed read leaves the default four unbound panes, and a save that fails leaves
 * the old file unchanged.
 */
#include "preview_layout.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include <unistd.h>

#include "base/testing/file_size_limit.h"

namespace fs = std::filesystem;

namespace {

// Gives each test its own folder, named by process id and test name, so tests running in parallel
// processes don't meet. The folder holds nothing else at the start, which lets tests count its
// entries to find leftovers.
class LayoutFile : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = fs::temp_directory_path() /
               ("liveview_layout_" + std::to_string(::getpid()) + "_" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // Process ids are reused, so a folder left by a run that was killed could carry this name.
        fs::remove_all(dir_);
        fs::create_directories(dir_);
        path_ = (dir_ / "PreviewStrategy.xml").string();
    }
    // Runs after a failed ASSERT too, so an aborted test still removes its folder.
    void TearDown() override { fs::remove_all(dir_); }
    // The stream is a temporary: it is flushed and closed at the end of the statement, before a
    // test reads the file. Earlier content is truncated.
    void Write(const std::string& text) { std::ofstream(path_) << text; }
    // Gives the raw bytes, or an empty string when the file can't be opened.
    std::string Read() const {
        std::ifstream in(path_);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    fs::path dir_;
    std::string path_;
};

std::string Doc(const std::string& count, const std::string& variant, const char* info) {
    std::string d = "<Cfg><PreviewWndSpliter>" + count + "</PreviewWndSpliter><PreWndSpType>" +
                    variant + "</PreWndSpType>";
    // Null leaves the element out, while "" writes it empty. The reader tells these apart: one
    // unbound entry per pane for the first, no entries for the second.
    if (info) d += std::string("<PreviewWndInfo>") + info + "</PreviewWndInfo>";
    return d + "</Cfg>";
}

}  // namespace

TEST(PreviewBindings, GroupsAreReadInOrderAndTrailingTextIgnored) {
    struct Case {
        const char* text;
        std::vector<PaneBinding> want;
    } cases[] = {
        {"(5,7,0)(5,8,0)", {{5, 7, 0}, {5, 8, 0}}},
        {"(3,12,9)(0,0,0)tail", {{3, 12, 9}, {0, 0, 0}}},
        {"", {}},
        {"(1,2,3", {}},                        // no closing bracket: no group
        {"(4)(6,7)", {{4, 0, 0}, {6, 7, 0}}},  // missing fields read 0
        {"(99999999999,-5,1)", {{INT32_MAX, -5, 1}}},
    };
    // A number too large stops at the limit and doesn't wrap: 99999999999 reads as 2147483647,
    // while the -5 beside it is kept.
    for (const Case& c : cases) EXPECT_EQ(ParseBindings(c.text), c.want) << c.text;
}

TEST(PreviewBindings, AtMostOneGroupPerPane) {
    std::string text;
    for (int i = 0; i < 100; ++i) text += "(1,1,0)";
    EXPECT_EQ(ParseBindings(text).size(), size_t(kPaneCount));
}

TEST(PreviewBindings, FormatReadsBack) {
    std::vector<PaneBinding> b = {{3, 12, 0}, {3, 13, 7}, {0, 0, 0}};
    // Groups follow each other without a separator, and an unbound pane is still written as
    // (0,0,0). Dropping it would move the later bindings to other panes.
    EXPECT_EQ(FormatBindings(b), "(3,12,0)(3,13,7)(0,0,0)");
    EXPECT_EQ(ParseBindings(FormatBindings(b)), b);
}

TEST_F(LayoutFile, ReadsCountVariantAndBindings) {
    struct Case {
        std::string count, variant;
        const char* info;
        bool ok;
        int want_count, want_variant;
        size_t want_bindings;
    } cases[] = {
        {"16", "0", "(1,2,0)", true, 16, 0, 1},
        {"10", "1", "", true, 10, 1, 0},     // present but empty: no entry
        {"9", "0", nullptr, true, 9, 0, 9},  // absent: one unbound entry per pane
        {"0", "0", nullptr, true, 4, 0, 4},
        {"-3", "0", nullptr, true, 4, 0, 4},
        {"", "", nullptr, true, 4, 0, 4},
        {"7", "0", "(1,2,0)", false, 4, 0, 4},  // no such layout: defaults
        {"10", "5", "(1,2,0)", false, 4, 0, 4},
        {"16", "1", "(1,2,0)", false, 4, 0, 4},
    };
    // A count that is empty, zero or negative becomes 4 and the read still succeeds. A positive
    // count or a variant without a layout fails the read and drops the file's bindings too: 7 with
    // (1,2,0) gives four unbound panes.
    for (const Case& c : cases) {
        Write(Doc(c.count, c.variant, c.info));
        PreviewLayout l;
        // A value no case expects, so a read that left the count untouched would show.
        l.count = 99;
        EXPECT_EQ(ReadPreviewLayout(path_, &l), c.ok) << c.count << "/" << c.variant;
        EXPECT_EQ(l.count, c.want_count) << c.count;
        EXPECT_EQ(l.variant, c.want_variant) << c.count;
        EXPECT_EQ(l.bindings.size(), c.want_bindings) << c.count;
    }
}

TEST_F(LayoutFile, MissingBrokenOrForeignFileGivesDefaults) {
    const char* bodies[] = {nullptr, "<Cfg><PreviewWndSpliter>9</Pre", "\x01\x02\xff\xfe",
                            "<Other><Name>x</Name></Other>",
                            "<Cfg><PreWndSpType>1</PreWndSpType></Cfg>"};
    // The last body is well-formed but has no count element, and that alone fails the read; an
    // empty count element, as tested above, does not.
    for (const char* body : bodies) {
        fs::remove(path_);
        if (body) Write(body);
        PreviewLayout l;
        // Start from values other than the defaults, to prove that a failed read resets the
        // layout.
        l.count = 16;
        l.bindings.push_back({1, 1, 0});
        EXPECT_FALSE(ReadPreviewLayout(path_, &l));
        EXPECT_EQ(l.count, 4);
        EXPECT_EQ(l.variant, 0);
        EXPECT_EQ(l.bindings, std::vector<PaneBinding>(4));
    }
}

TEST_F(LayoutFile, FirstSaveCreatesTheFile) {
    ASSERT_FALSE(fs::exists(path_));
    PreviewLayout l{9, 0, {{3, 12, 0}, {0, 0, 0}}};
    ASSERT_TRUE(SavePreviewLayout(path_, l));
    PreviewLayout back;
    ASSERT_TRUE(ReadPreviewLayout(path_, &back));
    EXPECT_EQ(back.count, 9);
    // Two bindings saved for nine panes come back as two: a short list is not padded.
    EXPECT_EQ(back.bindings, l.bindings);
    // Nothing but the file itself is left in the folder.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir_), fs::directory_iterator()), 1);
}

TEST_F(LayoutFile, SaveKeepsForeignContentAndAddsMissingElements) {
    // The root has another name and lacks the count and binding elements. The save must add these,
    // change the variant from 0 to 1 and leave Keep alone.
    Write("<Root><Keep a=\"1\">me</Keep><PreWndSpType>0</PreWndSpType></Root>");
    ASSERT_TRUE(SavePreviewLayout(path_, PreviewLayout{13, 1, {{1, 2, 5}}}));
    std::string text = Read();
    EXPECT_NE(text.find("<Keep a=\"1\">me</Keep>"), std::string::npos) << text;
    PreviewLayout back;
    ASSERT_TRUE(ReadPreviewLayout(path_, &back));
    EXPECT_EQ(back.count, 13);
    EXPECT_EQ(back.variant, 1);
    EXPECT_EQ(back.bindings, (std::vector<PaneBinding>{{1, 2, 5}}));
}

TEST_F(LayoutFile, UnreadableFileIsMovedAsideNotLost) {
    Write("<Cfg><PreviewWndSpliter>9");
    ASSERT_TRUE(SavePreviewLayout(path_, PreviewLayout{4, 0, {}}));
    std::ifstream aside(path_ + ".broken");
    // The extra parentheses keep this from being parsed as a function declaration.
    std::string kept((std::istreambuf_iterator<char>(aside)), std::istreambuf_iterator<char>());
    EXPECT_EQ(kept, "<Cfg><PreviewWndSpliter>9");
    PreviewLayout back;
    EXPECT_TRUE(ReadPreviewLayout(path_, &back));
}

// A save brings a new file in under the name (temporary file, rename): a
// link to the old file keeps the old bytes. Written in place, a reader or a
// crash half way would meet a half-written file.
TEST_F(LayoutFile, SaveReplacesTheFileWholeAndNeverWritesIntoIt) {
    Write(Doc("9", "0", "(1,2,0)"));
    const std::string before = Read();
    const std::string old = (dir_ / "old").string();
    // The second name refers to the same file on disk, so a write in place would show through it.
    ASSERT_EQ(::link(path_.c_str(), old.c_str()), 0);
    ASSERT_TRUE(SavePreviewLayout(path_, PreviewLayout{16, 0, {{5, 6, 0}}}));
    std::ifstream in(old);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), before);
    // The count was 2 after the link; a renamed-in file has only its own name.
    EXPECT_NE(fs::hard_link_count(path_), 2u);
    PreviewLayout back;
    ASSERT_TRUE(ReadPreviewLayout(path_, &back));
    EXPECT_EQ(back.count, 16);
    EXPECT_EQ(back.bindings, (std::vector<PaneBinding>{{5, 6, 0}}));
    // No temporary is left beside them.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir_), fs::directory_iterator()), 2);
}

// A save cut short midway (a full disk; here a file-size limit below the new file's size)
// fails and leaves the old file as it was, with no temporary beside it.
TEST_F(LayoutFile, ASaveCutShortMidwayLeavesTheFileAsItWas) {
    Write(Doc("9", "0", "(1,2,0)"));
    const std::string before = Read();
    // The old file is 121 bytes, which becomes the limit. Bindings take seven characters each, so
    // eighteen of them already exceed it.
    const PreviewLayout full{64, 0, std::vector<PaneBinding>(kPaneCount, PaneBinding{5, 6, 0})};
    EXPECT_EQ(base::testing::with_file_size_limit(before.size(),
                                                  [&] { return SavePreviewLayout(path_, full); }),
              0);
    EXPECT_EQ(Read(), before);
    EXPECT_EQ(std::distance(fs::directory_iterator(dir_), fs::directory_iterator()), 1);
    // Saving the same layout now succeeds, so the limit caused the failure above.
    ASSERT_TRUE(SavePreviewLayout(path_, full));  // with room it is saved
    EXPECT_GT(Read().size(), before.size());
}

// A file far larger, deeper or fuller than a layout can be is not parsed: the
// grid starts with the defaults, and the next save keeps the file aside.
TEST_F(LayoutFile, AFileTooLargeDeepOrFullIsNotReadAndIsKeptAside) {
    auto repeat = [](const std::string& part, int n) {
        std::string s;
        for (int i = 0; i < n; ++i) s += part;
        return s;
    };
    const std::string valid = Doc("9", "0", "(1,2,0)");
    // Cuts off the 5 characters of <Cfg> and the 6 of </Cfg>, 11 together.
    const std::string body = valid.substr(5, valid.size() - 11);  // inside <Cfg>
    // Each text is well-formed and holds a valid layout, so only its size (a 2 MiB comment), depth
    // (40 nested elements) or number of elements (30000) can get it refused.
    const std::string cases[] = {
        "<Cfg>" + body + "<!--" + std::string(2 << 20, 'x') + "--></Cfg>",
        "<Cfg>" + body + repeat("<d>", 40) + repeat("</d>", 40) + "</Cfg>",
        "<Cfg>" + body + repeat("<e/>", 30000) + "</Cfg>",
    };
    for (const std::string& text : cases) {
        // Otherwise the copy kept in the previous round could pass for this one's.
        fs::remove(path_ + ".broken");
        Write(text);
        PreviewLayout l;
        EXPECT_FALSE(ReadPreviewLayout(path_, &l)) << text.size();
        EXPECT_EQ(l.count, 4);
        EXPECT_EQ(l.bindings, std::vector<PaneBinding>(4));
        ASSERT_TRUE(SavePreviewLayout(path_, PreviewLayout{9, 0, {{3, 4, 0}}}));
        std::ifstream aside(path_ + ".broken");
        // A plain comparison, so that a mismatch doesn't print megabytes of text.
        EXPECT_TRUE(std::string(std::istreambuf_iterator<char>(aside), {}) == text)
            << "the file was not kept whole";
        ASSERT_TRUE(ReadPreviewLayout(path_, &l));
        EXPECT_EQ(l.bindings, (std::vector<PaneBinding>{{3, 4, 0}}));
    }
    // The same content within the limits is read.
    Write(valid);
    PreviewLayout l;
    EXPECT_TRUE(ReadPreviewLayout(path_, &l));
    EXPECT_EQ(l.count, 9);
}

TEST_F(LayoutFile, UnwritableFolderFailsAndLeavesTheFile) {
    Write(Doc("9", "0", "(1,2,0)"));
    std::string before = Read();
    // Without write permission on the folder, no file can be created in it or renamed; the layout
    // can still be read.
    fs::permissions(dir_, fs::perms::owner_read | fs::perms::owner_exec);
    bool saved = SavePreviewLayout(path_, PreviewLayout{16, 0, {}});
    // Restored before the skip and the checks, since TearDown needs write permission to empty the
    // folder.
    fs::permissions(dir_, fs::perms::owner_all);
    if (::geteuid() == 0) GTEST_SKIP() << "root writes anywhere";
    EXPECT_FALSE(saved);
    EXPECT_EQ(Read(), before);
}

TEST(PreviewLayoutTable, ChooserLayouts) {
    int offered = 0;
    // Both ranges reach past the valid values, so a layout accepted just outside them would raise
    // the sum.
    for (int n = 0; n <= 65; ++n)
        for (int v = -1; v <= 2; ++v) offered += IsSplitLayout(n, v);
    EXPECT_EQ(offered, 15);  // the split chooser's fifteen buttons
    // The total alone would miss one layout swapped for another; 13 has a second variant, 14 does
    // not.
    EXPECT_TRUE(IsSplitLayout(13, 1));
    EXPECT_FALSE(IsSplitLayout(14, 1));
}
