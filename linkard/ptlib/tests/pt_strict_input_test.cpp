// Input the decoder refuses outright: an Err that is not a 32-bit decimal
// number (it decides success) and elements with more attributes than any
// message carries (Mini-XML's cost grows with their square).
#include <gtest/gtest.h>

#include <sys/mman.h>
#include <unistd.h>

#include <climits>
#include <cstring>
#include <string>

#include "pt_header.h"
#include "pt_msg.h"
#include "pt_registry.h"

namespace {

const char kDecl[] = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>";

std::string answer(const char* name, const std::string& attrs) {
    return std::string(kDecl) + "<Message Name=\"" + name + "\" Type=\"RES\"" + attrs + " />";
}

}  // namespace

TEST(StrictInput, ErrIsA32BitDecimalInBothFamilies) {
    pt_register_handlers();
    struct Case {
        const char* err;
        bool ok;
        int32_t value;
    } cases[] = {
        {"0", true, 0},
        {"-9", true, -9},
        {"2147483647", true, INT32_MAX},
        {"-2147483648", true, INT32_MIN},
        {"0000000001", true, 1},
        {"2147483648", false, 0},
        {"-2147483649", false, 0},
        {"4294967295", false, 0},
        {"00000000001", false, 0},  // more digits than any int32 needs
        {"", false, 0},
        {"-", false, 0},
        {"abc", false, 0},
        {"1x", false, 0},
        {" 1", false, 0},
        {"1 ", false, 0},
        {"+1", false, 0},
    };
    // One device and one platform message: the families read numbers differently
    // elsewhere, but not Err.
    for (const char* name : {"POST_NET_DEV_MSG_PF_MDSUPDATE", "POST_MSG_MDSCHG"}) {
        for (const Case& c : cases) {
            std::string text = answer(name, std::string(" Err=\"") + c.err + "\"");
            int32_t err = 99;
            xml_msg* m = pt_decode(text.c_str(), &err);
            EXPECT_EQ(m != nullptr, c.ok) << name << " Err=\"" << c.err << '"';
            EXPECT_EQ(err, c.ok ? 0 : PT_E_BAD_ERR) << name << " Err=\"" << c.err << '"';
            if (m) {
                EXPECT_EQ(m->err, c.value);
                pt_xml_msg_free(m);
            }
        }
    }
}

TEST(StrictInput, ElementsWithTooManyAttributesDoNotLoad) {
    auto attrs = [](int n, const char* value) {
        std::string s;
        for (int i = 0; i < n; ++i) s += " a" + std::to_string(i) + "=\"" + value + "\"";
        return s;
    };
    struct Case {
        std::string text;
        bool loads;
    } cases[] = {
        {"<A" + attrs(PT_XML_MAX_ATTRS, "v") + " />", true},
        {"<A" + attrs(PT_XML_MAX_ATTRS + 1, "v") + " />", false},
        {"<A><B" + attrs(PT_XML_MAX_ATTRS + 1, "v") + " /></A>", false},  // nested too
        {"<A" + attrs(PT_XML_MAX_ATTRS, "v") + "><B" + attrs(PT_XML_MAX_ATTRS, "v") + " /></A>",
         true},                                         // counted per element
        {"<A" + attrs(2, "==========") + " />", true},  // '=' inside values
        {"<A a='=====' b=\"'\" />", true},
        {"<A><!-- " + std::string(200, '=') + " --></A>", true},
        {"<A><![CDATA[" + std::string(200, '=') + "]]></A>", true},
    };
    for (const Case& c : cases) {
        mxml_node_t* top = pt_xml_load(c.text.c_str());
        EXPECT_EQ(top != nullptr, c.loads) << c.text.substr(0, 80);
        if (top) mxmlDelete(top);
    }
}

// A text whose bytes FE FF make Mini-XML read it as UTF-16 must not be read past
// its terminator: the text ends right before a page that may not be read.
TEST(StrictInput, AByteOrderMarkInTheTextIsNotReadPastItsEnd) {
    pt_register_handlers();
    const long page = sysconf(_SC_PAGESIZE);
    void* map = mmap(nullptr, static_cast<size_t>(2 * page), PROT_READ | PROT_WRITE,
                     MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(map, MAP_FAILED);
    char* guard = static_cast<char*>(map) + page;
    ASSERT_EQ(mprotect(guard, static_cast<size_t>(page), PROT_NONE), 0);
    for (const std::string& text :
         {std::string("<?xml a\xff\xfe"),
          std::string("<?xml version=\"1.0\"?><Message Name=\"\xfe\xff")}) {
        char* at = guard - text.size() - 1;
        std::memcpy(at, text.c_str(), text.size() + 1);
        int32_t err = 0;
        EXPECT_EQ(pt_decode_quiet(at, &err), nullptr);
        EXPECT_EQ(pt_xml_load(at), nullptr);
    }
    munmap(map, static_cast<size_t>(2 * page));
}
