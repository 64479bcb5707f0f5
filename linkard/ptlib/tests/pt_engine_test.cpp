// The frame rules that every body codec shares, on a small codec that holds
// every field form, written once for both families.
#include <gtest/gtest.h>

#include <climits>
#include <cstring>

#include "pt_codec.h"
#include "pt_msg.h"
#include "pt_test_util.h"

namespace {

// Takes 12 bytes without a gap. The same item type serves the counted lists and the fixed list of
// Sample.
struct Item {
    int32_t No;
    char Tag[8];
};
struct Addr {
    char IpV4[16];
    char IpV6[48];
};
// Spare, Pad and Pad2 fill the places where alignment would otherwise leave gaps, for example Pad
// brings Ip to offset 28. The tests compare whole records with memcmp, and hidden padding would
// make that unreliable.
struct Sample {
    int32_t Num;
    uint16_t Year;
    uint8_t Month;
    // Has no entry in kSample, like Pad and Pad2: it is not written to the document and must be
    // zero after parsing.
    uint8_t Spare;
    char Name[16];
    uint8_t Res[3];
    uint8_t Pad;
    Addr Ip;
    int32_t Count;
    Item Items[4];
    // A 16-bit count, beside the 32-bit Count above, so that lists are tried with both widths.
    uint16_t PtCount;
    uint16_t Pad2;
    Item Pts[2];
    Item Fixed[2];
};
// The build and parse functions are handed only the address of hdr, so the body has to lie
// directly behind the header as it does here.
struct Record {
    pt_header hdr;
    Sample body;
};

constexpr pt_field kItem[] = {PT_NUM(Item, No, "No"), PT_TEXT(Item, Tag, "Tag")};
constexpr pt_fields kItemFields = pt_make_fields(kItem);
// The offsets are relative to Addr. The group entry in kSample adds the place of Ip within Sample.
constexpr pt_field kAddr[] = {PT_TEXT(Addr, IpV4, "IpV4"), PT_TEXT(Addr, IpV6, "IpV6")};
constexpr pt_fields kAddrFields = pt_make_fields(kAddr);
// The order of the entries is the order in which elements are written. A count stands before its
// list because the reader needs the count first: a list that comes ahead of its count is read as
// empty.
constexpr pt_field kSample[] = {
    PT_NUM(Sample, Num, "Num"),
    PT_NUM(Sample, Year, "Year"),
    PT_NUM(Sample, Month, "Month"),
    PT_TEXT(Sample, Name, "Name"),
    PT_B64(Sample, Res, "Res"),
    PT_GROUP("IPAddr", offsetof(Sample, Ip), kAddrFields),
    PT_NUM(Sample, Count, "Count"),
    PT_COUNTED_LIST(Sample, Items, Count, "Items", "Item", kItemFields),
    PT_NUM(Sample, PtCount, "PtCount"),
    PT_COUNTED_LIST(Sample, Pts, PtCount, "Pts", "Pt", kItemFields),
    PT_LIST(Sample, Fixed, "Fixed", "Item", kItemFields),
};

// A field written and read by hand: a pair of numbers as one "a,b" text.
struct Pair {
    int32_t A;
    int32_t B;
};
// Writes the pair as one V leaf inside an element with the field's name: {-2, 3} becomes
// <Pair><V>-2,3</V></Pair>. Returns 0, or -1 when the element or the leaf can't be made.
int build_pair(mxml_node_t* parent, const pt_field* f, const uint8_t* rec) {
    Pair p;
    // The record arrives as plain bytes, so the pair is copied out and not read through a cast
    // pointer.
    std::memcpy(&p, rec + f->offset, sizeof p);
    std::string text = std::to_string(p.A) + "," + std::to_string(p.B);
    mxml_node_t* e = pt_xml_new_element(parent, f->name);
    return e != nullptr && pt_xml_add_leaf(e, "V", text.c_str()) != nullptr ? 0 : -1;
}
// Reverse of build_pair. The element handed in is the field's own, and V is looked for among its
// direct children only.
void parse_pair(mxml_node_t* element, const pt_field* f, uint8_t* rec, pt_family family) {
    mxml_node_t* v = mxmlFindElement(element, element, "V", nullptr, nullptr, MXML_DESCEND_FIRST);
    const char* text = v != nullptr ? pt_xml_leaf_text(v) : nullptr;
    // Without a text the record is left alone, and the pair keeps the zeros that the parser put
    // there beforehand.
    if (text == nullptr) return;
    // Reading the number stops at the comma, so the whole text can be passed: "-2,3" gives -2. B
    // starts at 0 and keeps that when there is no comma, so "7" gives {7, 0}.
    Pair p{static_cast<int32_t>(pt_decimal(family, text)), 0};
    if (const char* comma = std::strchr(text, ','))
        p.B = static_cast<int32_t>(pt_decimal(family, comma + 1));
    std::memcpy(rec + f->offset, &p, sizeof p);
}
constexpr pt_field_hook kPairHook = {build_pair, parse_pair};
// The plain numbers on both sides of the pair show whether the hook keeps to its own bytes and its
// own place in the order.
struct Hooked {
    int32_t Before;
    Pair Both;
    int32_t After;
};
constexpr pt_field kHooked[] = {
    PT_NUM(Hooked, Before, "Before"),
    pt_field{.name = "Pair", .kind = PT_HOOK, .offset = offsetof(Hooked, Both), .hook = &kPairHook},
    PT_NUM(Hooked, After, "After"),
};

}  // namespace

// The macro supplies the pt_build_, pt_parse_ and pt_body_ names used below. Sample is registered
// once for each family with the same field table, so a difference between the two comes from the
// family alone.
PT_CODEC(test_sample_dev, PT_DEVICE, Sample, kSample);
PT_CODEC(test_hooked, PT_PLATFORM, Hooked, kHooked);
PT_CODEC(test_sample_pf, PT_PLATFORM, Sample, kSample);

namespace {

// Parses a whole document into a record of filler. The result code is not checked here: a test
// that cares about failure passes rc, the others see a failure in the fields.
Record parse(const std::string& text, pt_parse_fn fn = pt_parse_test_sample_dev,
             int* rc = nullptr) {
    Tree top = load_text(text);
    Record r;
    std::memset(&r, 0x5A, sizeof r);  // the parser must clear everything
    int res = fn(&r.hdr, top.get());
    if (rc != nullptr) *rc = res;
    return r;
}

// Wraps the text as the Content of an answer without Err, so the error code is 0 and the body is
// read. The default codec is the device one.
Record parse_content(const std::string& content, pt_parse_fn fn = pt_parse_test_sample_dev) {
    return parse(message_doc("Name=\"N\" Type=\"RES\"", content), fn);
}

// A record that must survive writing and reading unchanged. It holds edge values: the largest
// Year, a Month above 127, a Name with characters that XML must escape and a zero byte inside Res.
// Members that the document can't carry, such as Spare and the list slots beyond the counts, stay
// zero, because a parsed record has zeros there.
Record filled() {
    Record r{};
    std::strcpy(r.hdr.name, "POST_NET_DEV_MSG_TEST");
    r.hdr.is_rsp = 1;
    r.hdr.channel = 3;
    std::strcpy(r.hdr.session, "s");
    std::strcpy(r.hdr.dev, "d");
    r.body.Num = -5;
    r.body.Year = 65535;
    r.body.Month = 200;
    std::strcpy(r.body.Name, "a<b&c\"d>");
    r.body.Res[0] = 0x41;
    r.body.Res[2] = 0xFF;
    std::strcpy(r.body.Ip.IpV4, "10.0.0.1");
    std::strcpy(r.body.Ip.IpV6, "::1");
    r.body.Count = 2;
    r.body.Items[0] = {7, "x"};
    r.body.Items[1] = {-8, "y z"};
    r.body.PtCount = 1;
    r.body.Pts[0] = {9, "p"};
    // Slot 0 is left empty on purpose. The fixed list writes both of its slots, so this item must
    // come back in slot 1 and not move up.
    r.body.Fixed[1] = {4, "f"};
    return r;
}

// Checks the saved text as a whole, so the order of the elements and the wrapping count too.
TEST(Frame, WritesTheEnvelope) {
    // In the first two rows a nonzero err alone empties the Content; in the last two no_body does
    // it. Err is written for answers only: the request with err 3 shows none. Channels -1 and -7
    // give no Channel element, while 0 does, and an empty session or dev leaves out its element.
    struct Case {
        int32_t is_rsp, err, no_body;
        const char *session, *dev;
        int32_t channel;
        const char* second_line;
    } cases[] = {
        {0, 3, 0, "", "", -1,
         "Name=\"POST_NET_DEV_MSG_TEST\" Type=\"REQ\"><Content></Content></Message>\n"},
        {1, -7, 0, "", "", -7,
         "Name=\"POST_NET_DEV_MSG_TEST\" Type=\"RES\" Err=\"-7\"><Content></Content></Message>\n"},
        {1, 0, 1, "s1", "d1", 0,
         "Name=\"POST_NET_DEV_MSG_TEST\" Type=\"RES\" Err=\"0\"><Session>s1</Session><Dev>d1</Dev>"
         "<Channel>0</Channel><Content></Content></Message>\n"},
        {0, 0, 1, " a ", "", 12,
         "Name=\"POST_NET_DEV_MSG_TEST\" Type=\"REQ\"><Session> a </Session><Channel>12</Channel>"
         "<Content></Content></Message>\n"},
    };
    for (const Case& c : cases) {
        // Starts from a full body, so an empty Content comes from the header and not from a lack
        // of data.
        Record r = filled();
        r.hdr.is_rsp = c.is_rsp;
        r.hdr.err = c.err;
        r.hdr.no_body = c.no_body;
        std::strcpy(r.hdr.session, c.session);
        std::strcpy(r.hdr.dev, c.dev);
        r.hdr.channel = c.channel;
        // A value that is no valid outcome, so a result code that was not set can't pass for the 0
        // expected below.
        int rc = -99;
        EXPECT_EQ(build_text(pt_build_test_sample_dev, &r.hdr, &rc),
                  std::string(kDecl) + "<Message\n" + c.second_line);
        EXPECT_EQ(rc, 0);
    }
}

// Covers the defaults for missing parts and the values that are nearly right.
TEST(Frame, ReadsTheEnvelope) {
    const std::string name40(40, 'N');
    // Only the exact text RES marks an answer; "res" and "RES " count as requests. Err is taken
    // from a request as well. A missing or empty Channel gives -1, but "abc" gives 0. Of two
    // Session elements the last one wins, and one inside Content is not the header's. A name of 40
    // characters is cut to 31.
    struct Case {
        std::string text;
        int32_t is_rsp, err, channel;
        const char *name, *session;
    } cases[] = {
        {message_doc("Name=\"A\" Type=\"RES\" Err=\"-3\"", ""), 1, -3, -1, "A", ""},
        {message_doc("Name=\"A\" Type=\"res\"", ""), 0, 0, -1, "A", ""},
        {message_doc("Name=\"A\" Type=\"RES \"", ""), 0, 0, -1, "A", ""},
        {message_doc("Name=\"A\"", ""), 0, 0, -1, "A", ""},
        {message_doc("Name=\"A\" Type=\"REQ\" Err=\"5\"", ""), 0, 5, -1, "A", ""},
        {message_doc("Name=\"" + name40 + "\" Type=\"REQ\"", ""), 0, 0, -1,
         "NNNNNNNNNNNNNNNNNNNNNNNNNNNNNNN", ""},
        {std::string(kDecl) + "<Message Name=\"A\" Type=\"REQ\"><Channel>abc</Channel>"
                              "<Session> x </Session><Session>y</Session></Message>",
         0, 0, 0, "A", "y"},
        {std::string(kDecl) + "<Message Name=\"A\" Type=\"REQ\"><Channel></Channel>"
                              "<Session> x </Session></Message>",
         0, 0, -1, "A", " x "},
        {std::string(kDecl) + "<Message Name=\"A\" Type=\"REQ\"><Channel>-4</Channel>"
                              "<Content><Session>in</Session></Content></Message>",
         0, 0, -4, "A", ""},
    };
    for (const Case& c : cases) {
        Record r = parse(c.text);
        EXPECT_EQ(r.hdr.is_rsp, c.is_rsp) << c.text;
        EXPECT_EQ(r.hdr.err, c.err) << c.text;
        EXPECT_EQ(r.hdr.channel, c.channel) << c.text;
        // No document sets this flag. The record starts as filler, so 0 shows that the parser
        // cleared it.
        EXPECT_EQ(r.hdr.no_body, 0);
        EXPECT_STREQ(r.hdr.name, c.name) << c.text;
        EXPECT_STREQ(r.hdr.session, c.session) << c.text;
        EXPECT_STREQ(r.hdr.dev, "");
    }
}

// The root must be named Message and follow the declaration directly: another name, a missing
// declaration and a comment in between are each refused.
TEST(Frame, DocumentWithoutMessageRootIsNotASuccess) {
    for (const std::string& text :
         {std::string(kDecl) + "<Msg Name=\"A\" Type=\"RES\"/>",
          std::string("<Message Name=\"A\" Type=\"RES\"><Channel>1</Channel></Message>"),
          std::string(kDecl) + "<!-- x --><Message Name=\"A\" Type=\"RES\"/>"}) {
        // Starts at the success value, so the error code has to be delivered for the check to
        // pass.
        int rc = 0;
        Record r = parse(text, pt_parse_test_sample_dev, &rc);
        EXPECT_EQ(rc, PT_E_NOT_MSG) << text;
        // A refused document still resets the record: the channel gets its default of -1, and the
        // name and the body are emptied in spite of the filler.
        EXPECT_EQ(r.hdr.channel, -1);
        EXPECT_STREQ(r.hdr.name, "");
        EXPECT_EQ(r.body.Num, 0);
    }
    Record r;
    // A null tree is refused in the same way. The record is uninitialised here, so the header
    // values checked next must have been set by the call.
    EXPECT_EQ(pt_parse_test_sample_pf(&r.hdr, nullptr), PT_E_NOT_MSG);
    EXPECT_EQ(r.hdr.channel, -1);
    EXPECT_EQ(r.hdr.is_rsp, 0);
}

// Runs the same elements through both families, which differ in how they treat numbers beyond 32
// bits.
TEST(Frame, NumbersFollowTheFamilyRule) {
    // The device family keeps the low 32 bits, so 4294967295 becomes -1; the platform family stops
    // at the limits, so 99999999999 becomes INT32_MAX. Both then cut to the width of the field:
    // 70000 becomes 4464 in 16 bits and 300 becomes 44 in 8. Text behind the digits is ignored,
    // text without digits gives 0, and the last of repeated elements counts.
    struct Case {
        pt_parse_fn fn;
        const char* content;
        int32_t num;
        uint16_t year;
        uint8_t month;
    } cases[] = {
        {pt_parse_test_sample_dev, "<Num>4294967295</Num>", -1, 0, 0},
        {pt_parse_test_sample_dev, "<Num> 12abc</Num><Year>70000</Year><Month>-1</Month>", 12, 4464,
         255},
        {pt_parse_test_sample_dev, "<Num>abc</Num><Month>300</Month>", 0, 0, 44},
        {pt_parse_test_sample_dev, "<Num>+7</Num><Num>-2147483648</Num>", INT32_MIN, 0, 0},
        {pt_parse_test_sample_pf, "<Num>99999999999</Num><Month>300</Month>", INT32_MAX, 0, 44},
        {pt_parse_test_sample_pf, "<Num>-99999999999</Num>", INT32_MIN, 0, 0},
        {pt_parse_test_sample_pf, "<Num>\t-5 </Num>", -5, 0, 0},
        {pt_parse_test_sample_pf, "<Num></Num>", 0, 0, 0},
    };
    for (const Case& c : cases) {
        Record r = parse_content(c.content, c.fn);
        EXPECT_EQ(r.body.Num, c.num) << c.content;
        EXPECT_EQ(r.body.Year, c.year) << c.content;
        EXPECT_EQ(r.body.Month, c.month) << c.content;
    }
    Record r = filled();
    // The same bits as 4294967295, but the field is signed, so -1 is written. Year and Month are
    // unsigned and appear as 65535 and 200.
    r.body.Num = static_cast<int32_t>(4294967295u);
    std::string text = build_text(pt_build_test_sample_dev, &r.hdr);
    EXPECT_NE(text.find("<Num>-1</Num><Year>65535</Year><Month>200</Month>"), std::string::npos);
}

// Text that is too long is cut to fit, whereas bytes that are too long or malformed are dropped as
// a whole.
TEST(Frame, TextsAndByteArrays) {
    // Name has 16 bytes. Twenty characters are cut to 15 and a terminator; 17 bytes whose cut
    // would split a character keep only 14. Res takes up to 3 bytes: QUI= fills two and leaves the
    // third zero, while wrong padding, a foreign character or data behind the padding leaves it
    // zero throughout. An IpV4 outside its IPAddr group is not read.
    struct Case {
        const char* content;
        const char* name;
        uint8_t res[3];
        const char* ipv4;
    } cases[] = {
        {"<Name>0123456789abcdefghij</Name>", "0123456789abcde", {0, 0, 0}, ""},
        // Longer than the field: 14 bytes then a 2-byte character that does not fit
        {"<Name>0123456789abcd\xC3\xA9X</Name>", "0123456789abcd", {0, 0, 0}, ""},
        // A device's text of the field's width fills it whole, without a terminator
        {"<Name>0123456789abcd\xC3\xA9</Name>", "0123456789abcd\xC3\xA9", {0, 0, 0}, ""},
        {"<Name> a b </Name><Res>QQ==</Res>", " a b ", {0x41, 0, 0}, ""},
        {"<Res>QUI=</Res>", "", {0x41, 0x42, 0}, ""},
        {"<Res>QUJDRA==</Res>", "", {0, 0, 0}, ""},  // 4 bytes: too long
        {"<Res>QQ=</Res>", "", {0, 0, 0}, ""},
        {"<Res>Q!==</Res>", "", {0, 0, 0}, ""},
        {"<Res>QQ==QQ==</Res>", "", {0, 0, 0}, ""},
        {"<Res></Res><IPAddr><IpV4>192.168.100.200xx</IpV4></IPAddr>",
         "",
         {0, 0, 0},
         "192.168.100.200"},
        {"<IpV4>1.2.3.4</IpV4><IPAddr></IPAddr><IpV4>5.6.7.8</IpV4>", "", {0, 0, 0}, ""},
    };
    for (const Case& c : cases) {
        Record r = parse_content(c.content);
        // One of the texts fills the field without a terminator, so the length is bounded by the
        // field's size.
        EXPECT_EQ(std::string(r.body.Name, strnlen(r.body.Name, sizeof r.body.Name)), c.name)
            << c.content;
        EXPECT_EQ(std::memcmp(r.body.Res, c.res, 3), 0) << c.content;
        EXPECT_STREQ(r.body.Ip.IpV4, c.ipv4) << c.content;
    }
}

// The number of items read is limited by the count and by the four slots, while the count itself
// is stored as it was sent.
TEST(Frame, ListsAreBoundedByCountAndCapacity) {
    // A count of 100 fills four slots and stays 100. A list ahead of its count gives nothing. A
    // foreign element uses up a slot, so the item behind Other lands in slot 2. A second list
    // starts again at slot 0 and overwrites 1 with 9 but leaves the 2. Items nested inside an
    // item, or standing outside the list, are not taken.
    struct Case {
        const char* content;
        int32_t count;
        int32_t nos[4];
    } cases[] = {
        {"<Count>3</Count><Items><Item><No>1</No></Item><Item><No>2</No></Item><Item><No>3</No>"
         "</Item><Item><No>4</No></Item><Item><No>5</No></Item></Items>",
         3,
         {1, 2, 3, 0}},
        {"<Count>100</Count><Items><Item><No>1</No></Item><Item><No>2</No></Item><Item><No>3</No>"
         "</Item><Item><No>4</No></Item><Item><No>5</No></Item></Items>",
         100,
         {1, 2, 3, 4}},
        {"<Items><Item><No>1</No></Item></Items><Count>2</Count>", 2, {0, 0, 0, 0}},
        {"<Count>3</Count><Items><Item><No>1</No></Item><Other/><Item><No>3</No></Item></Items>",
         3,
         {1, 0, 3, 0}},
        {"<Count>2</Count><Items><Item><No>1</No></Item><Item><No>2</No></Item></Items>"
         "<Items><Item><No>9</No></Item></Items>",
         2,
         {9, 2, 0, 0}},
        {"<Count>-1</Count><Items></Items><Item><No>1</No></Item>", -1, {0, 0, 0, 0}},
        {"<Count>1</Count><Items><Item><Items><Item><No>5</No></Item></Items></Item></Items>",
         1,
         {0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        Record r = parse_content(c.content);
        EXPECT_EQ(r.body.Count, c.count) << c.content;
        for (int i = 0; i < 4; ++i) EXPECT_EQ(r.body.Items[i].No, c.nos[i]) << c.content << i;
    }
    // 16-bit count, own item name; an uncounted list reads up to its capacity.
    Record r = parse_content(
        "<PtCount>65535</PtCount><Pts><Pt><No>1</No></Pt><Item><No>2</No></Item><Pt><No>3</No>"
        "</Pt></Pts><Fixed><Item><No>4</No></Item><Item><No>5</No></Item><Item><No>6</No></Item>"
        "</Fixed>");
    EXPECT_EQ(r.body.PtCount, 65535);
    EXPECT_EQ(r.body.Pts[0].No, 1);
    // The foreign Item used up slot 1 and left it zero, and the second Pt would need a third slot,
    // which Pts does not have.
    EXPECT_EQ(r.body.Pts[1].No, 0);
    EXPECT_EQ(r.body.Fixed[0].No, 4);
    EXPECT_EQ(r.body.Fixed[1].No, 5);
}

TEST(Frame, ListsWriteTheBoundedNumberOfItemsAndTheRawCount) {
    // A count of 9 is limited to the four slots, and -1 also writes four. The Count element still
    // shows 9 and -1.
    struct Case {
        int32_t count;
        size_t items;
    } cases[] = {{0, 0}, {2, 2}, {9, 4}, {-1, 4}};
    for (const Case& c : cases) {
        Record r = filled();
        r.body.Count = c.count;
        std::string text = build_text(pt_build_test_sample_dev, &r.hdr);
        EXPECT_NE(text.find("<Count>" + std::to_string(c.count) + "</Count>"), std::string::npos);
        // Fixed uses the element name Item too and writes both slots, so a count of 9 gives 4 + 2
        // = 6. The entries of Pts are named Pt and are not counted.
        EXPECT_EQ(count_of(text, "<Item>"), c.items + 2) << text;  // plus the two fixed slots
        if (c.items == 0) {
            // An empty list is still written as an element, not left out.
            EXPECT_NE(text.find("<Items />"), std::string::npos);
        }
    }
}

TEST(Frame, ElementOrderAndForeignElementsDoNotMatter) {
    Record in_order = parse_content(
        "<Num>1</Num><Year>2</Year><Month>3</Month><Name>n</Name><IPAddr><IpV4>a</IpV4>"
        "<IpV6>b</IpV6></IPAddr><Count>1</Count><Items><Item><No>4</No><Tag>t</Tag></Item>"
        "</Items>");
    // Count stays ahead of Items here, because that order does matter. The rest is moved around
    // and mixed with foreign elements and white space.
    Record shuffled = parse_content(
        "<X>9</X><Count>1</Count><Name>n</Name><Items><Item><Tag>t</Tag><Zz/><No>4</No></Item>"
        "</Items><IPAddr><IpV6>b</IpV6><Foo>1</Foo><IpV4>a</IpV4></IPAddr><Month>3</Month>"
        "<Num>1</Num>\n  <Year>2</Year>");
    // Compares every byte, header included, so a foreign element that left a trace anywhere in the
    // record would show.
    EXPECT_EQ(std::memcmp(&in_order, &shuffled, sizeof in_order), 0);
}

// Writes and reads with the functions of the same family, and the result must equal the source
// byte for byte.
TEST(Frame, RoundTripsInBothFamilies) {
    struct Pair {
        pt_build_fn build;
        pt_parse_fn parse;
    } pairs[] = {{pt_build_test_sample_dev, pt_parse_test_sample_dev},
                 {pt_build_test_sample_pf, pt_parse_test_sample_pf}};
    for (const Pair& p : pairs) {
        Record r = filled();
        Record back = parse(build_text(p.build, &r.hdr), p.parse);
        EXPECT_EQ(std::memcmp(&r, &back, sizeof r), 0);
    }
}

// The encoder writes the text without a tree; it must be what Mini-XML
// saves for the tree, byte for byte, whatever the record holds.
TEST(Frame, TextPathMatchesTheSavedTree) {
    // A fixed seed makes each run produce the same records, so a failing round number can be
    // reproduced.
    uint32_t seed = 12345;
    // A linear congruential generator that wraps at 32 bits. The low 8 bits are dropped because
    // they repeat quickly; the lowest one merely alternates.
    auto next = [&seed] {
        seed = seed * 1103515245u + 12345u;
        return seed >> 8;
    };
    // Holds characters that XML escapes, control characters and the bytes of multi-byte
    // characters. Bytes are picked one at a time, so broken sequences occur as well.
    const char alphabet[] = "aZ09 &<>\"'=/\x01\t\n\xC3\xA9\xE4\xB8\xAD";
    auto random_text = [&](char* field, size_t size) {
        size_t n = next() % size;  // sometimes a full, unterminated field
        // The size of the alphabet includes its terminator, and the subtraction keeps that from
        // being picked.
        for (size_t i = 0; i < n; ++i) field[i] = alphabet[next() % (sizeof alphabet - 1)];
        if (n < size) field[n] = '\0';
    };
    for (int round = 0; round < 400; ++round) {
        Record r{};
        auto* bytes = reinterpret_cast<uint8_t*>(&r.body);
        // Fills the body with raw bytes before some fields get better values. IpV6 and the tags of
        // Pts and Fixed keep them, so those texts may hold any byte and may lack a terminator.
        for (size_t i = 0; i < sizeof r.body; ++i) bytes[i] = static_cast<uint8_t>(next());
        // Gives -1 to 5 for four slots, so negative, fitting and excessive counts all occur.
        // PtCount below gets 0 to 3 for two slots.
        r.body.Count = static_cast<int32_t>(next() % 7) - 1;
        r.body.PtCount = static_cast<uint16_t>(next() % 4);
        random_text(r.body.Name, sizeof r.body.Name);
        random_text(r.body.Ip.IpV4, sizeof r.body.Ip.IpV4);
        for (Item& it : r.body.Items) random_text(it.Tag, sizeof it.Tag);
        size_t name_len = 1 + next() % 31;
        for (size_t i = 0; i < name_len; ++i) r.hdr.name[i] = "ABCDEFGH_&\"<"[next() % 12];
        // Gives 0, 1 or 2, so a nonzero flag other than 1 is tried too.
        r.hdr.is_rsp = static_cast<int32_t>(next() % 3);
        // Zero in about three of four rounds. An error empties the Content, and with frequent
        // errors the body fields would hardly be compared.
        r.hdr.err = next() % 4 == 0 ? static_cast<int32_t>(next()) : 0;
        r.hdr.no_body = next() % 5 == 0;
        r.hdr.channel = static_cast<int32_t>(next() % 5) - 2;
        if (next() % 2) random_text(r.hdr.session, 32);
        if (next() % 2) random_text(r.hdr.dev, 32);
        const pt_body* bodies[] = {&pt_body_test_sample_dev, &pt_body_device_header,
                                   &pt_body_platform_header};
        // The body description changes between rounds, so the two paths are compared for more than
        // the sample codec.
        const pt_body* body = bodies[next() % 3];
        pt_text_buffer text;
        ASSERT_EQ(pt_body_build_text(body, text, &r.hdr, bytes), 0);
        // The tree needs the XML declaration as its root, with the message built below it, to save
        // as a complete document.
        Tree top(mxmlNewElement(nullptr, pt_xml_declaration));
        ASSERT_EQ(pt_body_build_split(body, top.get(), &r.hdr, bytes), 0);
        int32_t len = 0;
        char* saved = pt_xml_to_string(top.get(), &len);
        ASSERT_NE(saved, nullptr);
        // The saved text is taken with its reported length, so the comparison covers its full
        // extent.
        EXPECT_EQ(text, std::string(saved, static_cast<size_t>(len))) << "round " << round;
        free(saved);
    }
}

// The hook builds tree nodes, yet the text path has to produce the same output for it as for the
// built-in field kinds.
TEST(Frame, HookFieldsTakePartInBothPaths) {
    // Same layout as Record, with the hooked body. Only r is zeroed; back must be filled
    // completely by the parser for the final memcmp to hold.
    struct {
        pt_header hdr;
        Hooked body;
    } r{}, back;
    std::strcpy(r.hdr.name, "POST_MSG_HOOK_TEST");
    r.hdr.channel = -1;
    r.body = {1, {-2, 3}, 4};
    std::string tree_text = build_text(pt_build_test_hooked, &r.hdr);
    EXPECT_NE(tree_text.find("<Before>1</Before><Pair><V>-2,3</V></Pair><After>4</After>"),
              std::string::npos)
        << tree_text;
    pt_text_buffer text;
    ASSERT_EQ(pt_body_build_text(&pt_body_test_hooked, text, &r.hdr,
                                 reinterpret_cast<const uint8_t*>(&r.body)),
              0);
    // Both paths must agree before the text is parsed back, so the round trip below stands for
    // either of them.
    EXPECT_EQ(text, tree_text);
    Tree top = load_text(text);
    ASSERT_EQ(pt_parse_test_hooked(&back.hdr, top.get()), 0);
    EXPECT_EQ(std::memcmp(&r, &back, sizeof r), 0);
}

// The record has a full body and is an answer, so Err is written and comes back as 5, while the
// body comes back as zeros in place of the filler.
TEST(Frame, ErrorAnswerCarriesNoBody) {
    Record r = filled();
    r.hdr.err = 5;
    Record back = parse(build_text(pt_build_test_sample_pf, &r.hdr), pt_parse_test_sample_pf);
    EXPECT_EQ(back.hdr.err, 5);
    Sample zero{};
    EXPECT_EQ(std::memcmp(&back.body, &zero, sizeof zero), 0);
}

}  // namespace
