#include "xmldom/xml_dom.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <fstream>
#include <sstream>

namespace {

TEST(XmlDom, FindsElementsInDocumentOrderAndReadsWholeText) {
    xmldom::Document d;
    ASSERT_TRUE(
        d.load_text("<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<a><string>x  y</string>"
                    "<b><string id=\"7\">in <i>ner</i> &amp; more</string></b><string/></a>"));
    auto all = d.elements_by_tag("string");
    ASSERT_EQ(all.size(), 3u);
    EXPECT_EQ(all[0].text(), "x  y");
    EXPECT_EQ(all[1].text(), "in ner & more");
    EXPECT_EQ(all[2].text(), "");
    std::string v;
    EXPECT_TRUE(all[1].first_attribute(&v));
    EXPECT_EQ(v, "7");
    EXPECT_FALSE(all[0].first_attribute(&v));
    EXPECT_FALSE(d.first_by_tag("missing"));
    EXPECT_EQ(d.first_by_tag("string").text(), "x  y");
}

TEST(XmlDom, RefusesBrokenInput) {
    xmldom::Document d;
    for (const char* bad : {"", "<a>", "<a></b>", "just text", "<a x=\"1></a>"})
        EXPECT_FALSE(d.load_text(bad)) << bad;
    EXPECT_FALSE(d.load_file("/nonexistent/file.xml"));
    EXPECT_FALSE(d.root());

    // Nesting deep enough to exhaust the parser's stack is refused; markup
    // inside comments, CDATA and attribute values does not count as nesting.
    auto nested = [](int levels, const std::string& inner) {
        std::string s;
        for (int i = 0; i < levels; ++i) s += "<a>";
        s += inner;
        for (int i = 0; i < levels; ++i) s += "</a>";
        return s;
    };
    EXPECT_FALSE(d.load_text(nested(200000, "")));
    std::string noise;
    for (int i = 0; i < 1000; ++i) noise += "<b>";
    ASSERT_TRUE(d.load_text(nested(
        100, "<!--" + noise + "--><![CDATA[" + noise + "]]><c v=\"" + noise + "\" w='>'/>")));
    EXPECT_EQ(d.elements_by_tag("a").size(), 100u);
    EXPECT_EQ(d.first_by_tag("c").attribute("w"), ">");
}

TEST(XmlDom, LimitsOfASmallFileAreCheckedBeforeParsingAndSayWhichOneFailed) {
    const std::string path = testing::TempDir() + "/xmldom_limits_" + std::to_string(getpid());
    auto repeat = [](const std::string& part, size_t n) {
        std::string s;
        for (size_t i = 0; i < n; ++i) s += part;
        return s;
    };
    const xmldom::Limits small = xmldom::kSmallFileLimits;
    struct Case {
        const char* what;
        std::string text;
        const char* error;  // "" when it loads
    };
    const Case cases[] = {
        {"at the byte limit", "<a><!--" + std::string(small.max_bytes - 14, 'x') + "--></a>", ""},
        {"one byte over", "<a><!--" + std::string(small.max_bytes - 13, 'x') + "--></a>",
         "file too large: 1048577 bytes, at most 1048576"},
        {"at the depth limit", repeat("<a>", small.max_depth) + repeat("</a>", small.max_depth),
         ""},
        {"one level deeper",
         repeat("<a>", small.max_depth + 1) + repeat("</a>", small.max_depth + 1),
         "elements nested deeper than 32 levels"},
        {"at the element limit", "<r>" + repeat("<e/>", small.max_elements - 1) + "</r>", ""},
        {"one element more", "<r>" + repeat("<e/>", small.max_elements) + "</r>",
         "more than 20000 elements"},
        {"broken", "<a><b></a>", "not well-formed XML"},
    };
    for (const Case& c : cases) {
        std::ofstream(path, std::ios::binary | std::ios::trunc) << c.text;
        xmldom::Document d;
        EXPECT_EQ(d.load_file(path, small), *c.error == 0) << c.what;
        EXPECT_EQ(d.error().rfind(c.error, 0), 0u) << c.what << ": " << d.error();
        // Without limits of its own a load takes what the suite's files may hold.
        if (*c.error && std::string(c.what) != "broken") {
            EXPECT_TRUE(d.load_file(path)) << c.what;
        }
    }
    std::remove(path.c_str());
    xmldom::Document d;
    EXPECT_FALSE(d.load_file("/nonexistent/file.xml", small));
    EXPECT_EQ(d.error(), "cannot open the file");
}

TEST(XmlDom, RefusesTextThatIsNotUtf8) {
    // The parser would take each of these; it skips a lead byte's whole length
    // unseen, so a lead byte near the end made it read past the text.
    xmldom::Document d;
    for (const char* bad : {"<a>\xC3(</a>", "<a v=\"\xE4\xB8\">x</a>", "<a>\xED\xA0\x80</a>",
                            "<a>\xFF</a>", "<a>x</a>\xF2"}) {
        EXPECT_FALSE(d.load_text(bad)) << bad;
        EXPECT_FALSE(d.root());
    }
    ASSERT_TRUE(d.load_text("<a>\xC3\xA9\xE4\xB8\xAD</a>"));
    EXPECT_EQ(d.root().text(), "\xC3\xA9\xE4\xB8\xAD");

    // A file is held to the same rule.
    char path[] = "/tmp/xmldom-utf8-XXXXXX";
    int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    const char bytes[] = "<a>\xC3(</a>";
    ASSERT_EQ(write(fd, bytes, sizeof bytes - 1), ssize_t(sizeof bytes - 1));
    close(fd);
    EXPECT_FALSE(d.load_file(path));
    unlink(path);
}

// Only a regular file is read: a pipe at the name (which would block the open until a writer
// came), a folder or a device is refused at once.
TEST(XmlDom, AFileThatIsNoRegularFileIsRefusedAtOnce) {
    const std::string pipe = testing::TempDir() + "/xmldom-pipe-" + std::to_string(getpid());
    ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
    for (const std::string& path : {pipe, testing::TempDir(), std::string("/dev/null")}) {
        SCOPED_TRACE(path);
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            xmldom::Document d;
            _exit(!d.load_file(path) && d.error() == "not a regular file" ? 0 : 1);
        }
        int status = 0;
        bool ended = false;
        for (int i = 0; i < 2500 && !ended; ++i) {
            ended = waitpid(child, &status, WNOHANG) == child;
            if (!ended) usleep(2000);
        }
        if (!ended) {
            // Lets a blocked open go on, so that the child can be reaped.
            const int w = open(path.c_str(), O_WRONLY | O_NONBLOCK);
            kill(child, SIGKILL);
            waitpid(child, &status, 0);
            if (w >= 0) close(w);
        }
        EXPECT_TRUE(ended) << "the load waited";
        EXPECT_TRUE(ended && WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    unlink(pipe.c_str());
}

TEST(XmlDom, SaveKeepsLayoutAndEditsAndIsAtomic) {
    std::string path = testing::TempDir() + "/xmldom_save.xml";
    const std::string original =
        "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<Config>\n\t<SYS>\n\t\t<A>1</A>\n\t</SYS>\n"
        "\t<!-- note -->\n\t<Disk Count=\"2\">D:E:</Disk>\n</Config>";
    xmldom::Document d;
    ASSERT_TRUE(d.load_text(original));
    ASSERT_TRUE(d.save_file(path));
    std::ifstream f(path);
    std::stringstream s;
    s << f.rdbuf();
    EXPECT_EQ(s.str(), original);

    d.first_by_tag("A").set_text("中文 <&>");
    auto sys = d.first_by_tag("SYS");
    sys.append_element("B").set_text("2");
    sys.append_text("\n\t");
    d.first_by_tag("Disk").set_attribute("Count", "1");
    ASSERT_TRUE(d.save_file(path));
    xmldom::Document back;
    ASSERT_TRUE(back.load_file(path));
    EXPECT_EQ(back.first_by_tag("A").text(), "中文 <&>");
    EXPECT_EQ(back.first_by_tag("B").text(), "2");
    EXPECT_EQ(back.first_by_tag("Disk").attribute("Count"), "1");

    // A folder in the way of the file: the save fails and leaves no temporary.
    std::string blocked = testing::TempDir() + "/xmldom_blocked";
    mkdir(blocked.c_str(), 0700);
    std::ofstream(blocked + "/keep") << "x";
    EXPECT_FALSE(d.save_file(blocked));
    struct stat st;
    EXPECT_EQ(stat((blocked + "/keep").c_str(), &st), 0);
    EXPECT_NE(stat((blocked + ".tmp" + std::to_string(getpid())).c_str(), &st), 0);
}

// Crafted texts that hide deep nesting from a check that reads markup otherwise than the
// parser does: each wraps 100,000 nested elements (the parser's recursion overflows the stack
// at about 36,000) in a construct the parser reads to another end than a plain tag scan would.
// Each must be refused for its depth, never handed to the parser.
struct Crafted {
    const char* name;
    std::string head;  // before the root element
    std::string top;   // the root's first content, before the nesting
    std::string tail;  // the root's last content, after the nesting
};

std::string deep(const Crafted& c, int levels) {
    std::string s = c.head + "<r>" + c.top;
    for (int i = 0; i < levels; ++i) s += "<a>";
    for (int i = 0; i < levels; ++i) s += "</a>";
    return s + c.tail + "</r>";
}

void PrintTo(const Crafted& c, std::ostream* os) { *os << c.name; }

class XmlDomCrafted : public testing::TestWithParam<Crafted> {};

TEST_P(XmlDomCrafted, DeepNestingIsRefusedWhateverHidesIt) {
    const Crafted& c = GetParam();
    xmldom::Document d;
    // The construct itself loads when shallow: its refusal is for the depth alone.
    ASSERT_TRUE(d.load_text(deep(c, 3))) << d.error();
    EXPECT_EQ(d.elements_by_tag("a").size(), 3u);
    EXPECT_FALSE(d.load_text(deep(c, 100000)));
    EXPECT_EQ(d.error(), "elements nested deeper than 256 levels");
}

const Crafted kCrafted[] = {
    // The parser ends "<!...>" and "<?...>" (but the declaration) at the first '>': quotes
    // inside them quote nothing.
    {"QuoteInADoctype", "<!DOCTYPE r \"x>", "", "\"y"},
    {"QuoteNeverClosedInADoctype", "<!DOCTYPE r 'x>", "", ""},
    {"QuoteInAProcessingInstruction", "<?style \"x?>", "", "\"y"},
    {"QuoteInADoctypeInsideTheRoot", "", "<!ELEMENT a \"x>", "\"y"},
    // '<' before anything that begins no name is such a construct too.
    {"QuoteAfterALoneLessThan", "", "< \"x>", "\"y"},
    {"QuoteAfterLessThanAndADigit", "", "<1 \"x>", "\"y"},
    // The declaration reads its version, encoding and standalone fields as attributes and
    // walks over anything else to the next space or '>'.
    {"QuotedFieldOfADeclarationThatIsNoAttribute", "<?xml version=\"1.0\" x=\"a>", "", "\"y"},
    {"DeclarationValueHoldingAQuotedTag", "<?xml version=\"a><b c='\"?>", "", "'y"},
    {"DeclarationFieldBehindAByteOrderMark", "<?xml \xEF\xBB\xBFversion=\"x><b c='\"?>", "", "'y"},
    {"DeclarationNamedInCapitals", "<?XML Version=\"a><b c='\" ?>", "", "'y"},
    // The parser reads "&#x...;" and "&#...;" to the next ';' whose digits run back to the
    // 'x' or '#': quotes and '<' inside it are no markup.
    {"QuoteInsideAHexReferenceInAValue", "", "<v w=\"&#x\"x1;\">", "</v>\"y"},
    {"QuoteInsideADecimalReferenceInAValue", "", "<v w='&#3'#3;'>", "</v>'y"},
    {"CommentInsideAHexReferenceInText", "", "&#x<!--x1;", "-->"},
    {"CdataInsideADecimalReferenceInText", "", "&#1<![CDATA[#2;", "]]>"},
};

INSTANTIATE_TEST_SUITE_P(Cases, XmlDomCrafted, testing::ValuesIn(kCrafted),
                         [](const testing::TestParamInfo<Crafted>& i) { return i.param.name; });

// Markup the check cannot read to its end is refused by it, with where it began.
TEST(XmlDom, MarkupThatDoesNotEndIsRefusedByTheCheck) {
    const char* const texts[] = {"<r><!-- x</r>",        "<r><![CDATA[ x</r>",   "<r><!DOCTYPE x",
                                 "<r><a b=\"x></a></r>", "<r><?xml version=\"1", "<r>&#x12"};
    for (const char* t : texts) {
        xmldom::Document d;
        EXPECT_FALSE(d.load_text(t)) << t;
        EXPECT_EQ(d.error(), "markup that does not end, at byte 3") << t;
    }
    // And so is what the parser would refuse there: a reference of other digits, a declaration
    // field without its value.
    for (const char* t : {"<r>&#x1g;</r>", "<r>&#1x;</r>", "<r><?xml version ?></r>"}) {
        xmldom::Document d;
        EXPECT_FALSE(d.load_text(t)) << t;
        EXPECT_EQ(d.error(), "markup the parser cannot read, at byte 3") << t;
    }
}

}  // namespace
