// The envelope as written (byte for byte) and as accepted, and the header-only
// codecs of both families.
#include <gtest/gtest.h>

#include <cstring>

#include "pt_header.h"
#include "pt_msg.h"
#include "pt_test_util.h"

namespace {

// Pins the text around a message body in both directions: the builders of the two families must
// produce exact bytes, and the readers and the pre-parser must take or refuse given documents. The
// helper starts from a zeroed record, so session and dev stay empty and are left out of the text
// unless a test fills them. Tests change single header fields and compare texts, or load a
// document and read it into a record. The last one serializes a bare tree at lengths around 4096.
pt_header_only header(const char* name, int32_t is_rsp, int32_t err, int32_t channel) {
    pt_header_only r{};
    std::strcpy(r.hdr.name, name);
    r.hdr.is_rsp = is_rsp;
    r.hdr.err = err;
    r.hdr.channel = channel;
    r.hdr.no_body = 1;
    return r;
}

TEST(Envelope, GoldenTexts) {
    // Channel 0 is a real value and is written, while the -1 of the answer below leaves the
    // element out. A request has no Err attribute; an answer carries it even when it is 0.
    pt_header_only req = header("GET_NET_DEV_PARAM_VERSION", 0, 0, 0);
    EXPECT_EQ(build_text(pt_build_device_header, &req.hdr),
              "<?xml version=\"1.0\" encoding=\"UTF-8\"?><Message\n"
              "Name=\"GET_NET_DEV_PARAM_VERSION\" Type=\"REQ\"><Channel>0</Channel>"
              "<Content></Content></Message>\n");

    pt_header_only rsp = header("SET_NET_DEV_PARAM_VERSION", 1, 0, -1);
    std::strcpy(rsp.hdr.session, "a&b<c>\"d'");
    std::strcpy(rsp.hdr.dev, "dev 1");
    EXPECT_EQ(build_text(pt_build_device_header, &rsp.hdr),
              "<?xml version=\"1.0\" encoding=\"UTF-8\"?><Message\n"
              "Name=\"SET_NET_DEV_PARAM_VERSION\" Type=\"RES\" Err=\"0\">"
              "<Session>a&amp;b&lt;c&gt;&quot;d'</Session><Dev>dev 1</Dev>"
              "<Content></Content></Message>\n");
}

TEST(Envelope, HeaderOnlyBuildersDifferOnlyInContent) {
    pt_header_only r = header("POST_NET_DEV_MSG_PF_MDSUPDATE", 0, 0, -1);
    // With no_body cleared and err 0, the device builder drops Content and closes Message at once,
    // but the platform builder still writes the empty pair. The 0x41 in spare shows up in neither
    // text.
    r.hdr.no_body = 0;
    r.spare[0] = 0x41;
    EXPECT_EQ(
        build_text(pt_build_device_header, &r.hdr),
        std::string(kDecl) + "<Message\nName=\"POST_NET_DEV_MSG_PF_MDSUPDATE\" Type=\"REQ\" />\n");
    EXPECT_EQ(build_text(pt_build_platform_header, &r.hdr),
              std::string(kDecl) +
                  "<Message\nName=\"POST_NET_DEV_MSG_PF_MDSUPDATE\" Type=\"REQ\">"
                  "<Content></Content></Message>\n");
    r.hdr.err = 4;
    EXPECT_NE(build_text(pt_build_device_header, &r.hdr).find("<Content></Content>"),
              std::string::npos);
}

TEST(Envelope, PlatformHeaderReaderTakesTheNullByte) {
    struct Case {
        const char* content;
        uint8_t byte;
    } cases[] = {{"", 0},
                 {"<null>QQ==</null>", 0x41},
                 {"<null>QUI=</null>", 0},
                 {"<null>QUJD</null>", 0},
                 {"<null>Q$==</null>", 0},
                 {"<x><null>QQ==</null></x>", 0}};
    // QQ== decodes to the single byte 0x41 and is taken. QUI= and QUJD give two and three bytes,
    // Q$== is not valid base64, and the last null element is not a direct child of Content, so
    // spare[0] ends as 0.
    for (const Case& c : cases) {
        Tree top =
            load_text(message_doc("Name=\"POST_MSG_MDSCHG\" Type=\"RES\" Err=\"2\"", c.content));
        pt_header_only r;
        // The fill proves that the reader sets these fields itself: an untouched spare[1] would
        // still hold 0x77.
        std::memset(&r, 0x77, sizeof r);
        EXPECT_EQ(pt_parse_platform_header(&r.hdr, top.get()), 0);
        EXPECT_EQ(r.spare[0], c.byte) << c.content;
        EXPECT_EQ(r.spare[1], 0);
        EXPECT_EQ(r.hdr.err, 2);
        EXPECT_EQ(r.hdr.is_rsp, 1);
        EXPECT_EQ(r.hdr.channel, -1);
    }
    // The device reader ignores Content.
    Tree top = load_text(message_doc("Name=\"A\" Type=\"REQ\"", "<null>QQ==</null>"));
    pt_header_only r;
    EXPECT_EQ(pt_parse_device_header(&r.hdr, top.get()), 0);
    EXPECT_EQ(r.spare[0], 0);
}

// Type is compared with its case: "res" passes but counts as a request. A missing declaration, or
// a comment between it and Message, is refused.
TEST(Envelope, PreparseAcceptsOnlyMessageDocumentsWithNameAndType) {
    struct Case {
        std::string text;
        int rc;
        const char* name;
        int32_t is_rsp;
    } cases[] = {
        {message_doc("Name=\"GET_X\" Type=\"RES\"", ""), 0, "GET_X", 1},
        {message_doc("Name=\"GET_X\" Type=\"res\"", ""), 0, "GET_X", 0},
        {message_doc("Name=\"" + std::string(40, 'L') + "\" Type=\"REQ\"", ""), 0,
         "LLLLLLLLLLLLLLLLLLLLLLLLLLLLLLL", 0},
        {"<Message Name=\"GET_X\" Type=\"RES\"><Content></Content></Message>", PT_E_NOT_MSG, "", 0},
        {message_doc("Name=\"GET_X\"", ""), PT_E_NOT_MSG, "", 0},
        {message_doc("Name=\"\" Type=\"REQ\"", ""), PT_E_NOT_MSG, "", 0},
        {message_doc("Type=\"REQ\"", ""), PT_E_NOT_MSG, "", 0},
        {std::string(kDecl) + "<message Name=\"A\" Type=\"REQ\"/>", PT_E_NOT_MSG, "", 0},
        {std::string(kDecl) + "<!-- c --><Message Name=\"A\" Type=\"REQ\"/>", PT_E_NOT_MSG, "", 0},
        {std::string(kDecl) + "<Message Name=\"A\" Type=\"REQ\"></Msg>", PT_E_NOT_MSG, "", 0},
        {"not xml at all", PT_E_NOT_MSG, "", 0},
        {"<z?xml vei\"=osr n.0\" Na\"\nType=\"RES\" E>\n", PT_E_NOT_MSG, "", 0},
        {"<Message Name=\"A\" Type=\"REQ\"/>\n<Message Name=\"B\" Type=\"REQ\"/>", PT_E_NOT_MSG, "",
         0},
        {"", PT_E_NOT_MSG, "", 0},
    };
    for (const Case& c : cases) {
        char name[32];
        // The fill makes a refusal prove that it stores an empty string. A 40-letter name keeps 31
        // letters plus the terminator.
        std::memset(name, 'Z', sizeof name);
        int32_t is_rsp = 7;
        EXPECT_EQ(pt_preparse(c.text.c_str(), name, &is_rsp), c.rc) << c.text;
        EXPECT_STREQ(name, c.name) << c.text;
        if (c.rc == 0) {
            EXPECT_EQ(is_rsp, c.is_rsp) << c.text;
        }
    }
}

TEST(Envelope, TextsOnBothSidesOfTheStackBuffer) {
    // Declaration (38) + "<Message>" (9) + text + "</Message>\n" (11).
    for (int total : {4094, 4095, 4096, 4097, 20000}) {
        Tree top(mxmlNewElement(nullptr, pt_xml_declaration));
        mxml_node_t* m = mxmlNewElement(top.get(), "Message");
        // For a total of 4096 the body has 4096 - 58 = 4038 letters. A text of 4095 fills 4096
        // bytes once its terminator is counted.
        std::string body(static_cast<size_t>(total - 58), 'x');
        mxmlNewText(m, 0, body.c_str());
        int32_t len = 0;
        char* text = pt_xml_to_string(top.get(), &len);
        ASSERT_NE(text, nullptr);
        EXPECT_EQ(len, total);
        EXPECT_EQ(std::string(text), std::string(kDecl) + "<Message>" + body + "</Message>\n");
        // The caller owns the returned string at every length and releases it with free.
        free(text);
    }
}

}  // namespace
