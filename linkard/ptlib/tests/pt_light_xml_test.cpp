// The quick loader against Mini-XML's tree: every registered body, filled and
// encoded, decodes to the same message both ways, and so does every edit of
// those texts (white space, entities, comments, quotes, cuts, stray bytes).
// Texts outside the plain form must be left to the tree.
#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "pt_body_test_util.h"
#include "pt_light_xml.h"
#include "pt_registry.h"

namespace {

// Owns the decoded message and frees it on leaving the scope, also when an ASSERT returns early. A
// copy would free the same message twice. The odd starting err makes it show when only one of the
// two decoders sets the code.
struct Decoded {
    xml_msg* msg = nullptr;
    int32_t err = 12345;
    ~Decoded() {
        if (msg != nullptr) pt_xml_msg_free(msg);
    }
};

// The two decodes of `text` give the same outcome, field for field, and the same
// given map.
void expect_same_decode(const std::string& text) {
    Decoded quick, tree;
    quick.msg = pt_decode_quiet(text.c_str(), &quick.err);
    tree.msg = pt_decode_tree(text.c_str(), &tree.err);
    // One decoder accepting what the other refuses is the worst mismatch, and the fields can be
    // compared only if both messages exist. The ASSERT leaves this function alone, so the caller's
    // loop goes on with its next text.
    ASSERT_EQ(quick.msg == nullptr, tree.msg == nullptr) << text;
    EXPECT_EQ(quick.err, tree.err) << text;
    // Both decoders refused the text with the error codes compared above, so there is nothing more
    // to look at.
    if (quick.msg == nullptr) return;
    const xml_msg& a = *quick.msg;
    const xml_msg& b = *tree.msg;
    EXPECT_EQ(a.param_id, b.param_id);
    EXPECT_EQ(a.gset, b.gset);
    EXPECT_EQ(a.is_rsp, b.is_rsp);
    EXPECT_EQ(a.err, b.err);
    // The whole arrays are compared, so bytes behind the terminator must agree too.
    EXPECT_EQ(std::memcmp(a.session, b.session, sizeof a.session), 0);
    EXPECT_EQ(std::memcmp(a.dev, b.dev, sizeof a.dev), 0);
    EXPECT_EQ(a.channel, b.channel);
    EXPECT_EQ(a.payload_release, b.payload_release);
    // The sizes must match before the memcmp below, which uses the size of the first message for
    // both buffers.
    ASSERT_EQ(a.payload_size, b.payload_size);
    ASSERT_EQ(a.payload == nullptr, b.payload == nullptr);
    if (a.payload != nullptr) {
        EXPECT_EQ(std::memcmp(a.payload, b.payload, a.payload_size), 0) << text;
    }
    ASSERT_EQ(a.given == nullptr, b.given == nullptr) << text;
    if (a.given != nullptr) {
        // The given map is compared over payload_size bytes, so it has to be at least as long as
        // the record.
        EXPECT_EQ(std::memcmp(a.given, b.given, a.payload_size), 0) << text;
    }
}

// The text is owned, while body points to a description held by the handler and must not be freed
// here.
struct Sample {
    std::string text;
    const pt_body* body;
};

// Every registered direction of every message, its record filled with printable
// texts (ASCII, or also UTF-8 of two to four bytes a character) and every kind of
// number, as the encoder writes it.
std::vector<Sample> encoded_samples(bool ascii = true) {
    // The handlers have to be registered before the lookups below can find them.
    pt_register_handlers();
    std::vector<Sample> out;
    // Ids without a handler are skipped. A message with an id of 2000 or more would not be
    // sampled, so the bound must grow with the ids.
    for (int32_t id = 0; id < 2000; ++id) {
        for (int32_t gset : {PT_SET, PT_GET, PT_POST}) {
            const pt_handler* h = pt_handler_find_by_id(id, gset);
            if (h == nullptr) continue;
            for (int32_t rsp = 0; rsp < 2; ++rsp) {
                const pt_body* body = rsp != 0 ? h->rsp : h->req;
                if (body == nullptr) continue;
                xml_msg* msg = pt_xml_msg_new(id, gset, rsp);
                // The session and device texts hold characters that XML reserves, so the header is
                // tested for escaping as well as the body.
                std::strcpy(msg->session, "S&1");
                std::strcpy(msg->dev, "dev<2>");
                // The channel runs through -1, 0 and 1: id 1014 is divisible by 3 and gets -1, the
                // value a new message starts with.
                msg->channel = id % 3 - 1;
                std::vector<uint8_t> rec(body->size, 0);
                // The seed depends only on the id and the direction, so each run gives the same
                // records and a failure can be repeated. Request and answer of one id get
                // different seeds.
                body_test::Filler(static_cast<uint32_t>(id * 7 + rsp), ascii)
                    .fill(body->fields, rec.data(), id % 3);
                pt_xml_msg_set_payload_copy(msg, rec.data(), body->size);
                int32_t length = 0;
                char* text = pt_encode_alloc(msg, &length);
                // A record that cannot be encoded adds no sample. The string takes its length from
                // the encoder and does not search for a terminator.
                if (text != nullptr) out.push_back({std::string(text, size_t(length)), body});
                pt_encode_free(text);
                pt_xml_msg_free(msg);
            }
        }
    }
    return out;
}

TEST(LightXml, EveryBodyDecodesAsThroughTheTree) {
    for (bool ascii : {true, false}) {
        const std::vector<Sample> samples = encoded_samples(ascii);
        // Guards against a test that passes because few or no bodies were registered.
        ASSERT_GT(samples.size(), 300u);
        // One document serves all the samples, so anything a load left behind from the text before
        // would show up in a later one.
        pt_light_doc doc;
        size_t quick = 0;
        for (const Sample& s : samples) {
            SCOPED_TRACE(s.body->stem);
            // The encoder's texts are of the plain form where they hold no control
            // character (a body whose blocks overlap can show one block's bytes as
            // another's text; the filler's texts are whole characters).
            bool printable = true;
            for (char c : s.text)
                printable =
                    printable && c != 0x7F && (static_cast<unsigned char>(c) >= 0x20 || c == '\n');
            // The check goes both ways: the loader must take each printable text and must leave
            // the others to the tree.
            const bool taken = pt_light_load(doc, s.text.c_str());
            EXPECT_EQ(taken, printable) << s.text;
            quick += taken ? 1 : 0;
            expect_same_decode(s.text);
        }
        // Keeps the comparison meaningful: if the loader refused nearly everything, both decodes
        // would use the tree and agree trivially. For 400 samples at least 361 must be taken.
        EXPECT_GT(quick, samples.size() * 9 / 10);
    }
}

// Edits that keep a text loadable or break it in the ways peers do.
std::vector<std::string> edits_of(const std::string& text, uint32_t seed) {
    // A linear congruential generator, so the edits repeat from run to run. Its low bits have
    // short periods, which is why the lowest eight are dropped. It changes this function's own
    // copy of the seed, not the caller's.
    auto next = [&seed] {
        seed = seed * 1103515245u + 12345u;
        return seed >> 8;
    };
    // Apart from markup and entities, the list holds broken or unusual UTF-8: overlong forms, a
    // surrogate, a code point above U+10FFFF, a sequence cut short, a byte order mark and the
    // control character U+0085.
    static const char* const kInserts[] = {" ",
                                           "\n",
                                           "\r\n\t",
                                           "&amp;",
                                           "&lt;",
                                           "&gt;",
                                           "&quot;",
                                           "&apos;",
                                           "&#65;",
                                           "&#x42;",
                                           "&nbsp;",
                                           "&bogus;",
                                           "&",
                                           "<!-- c -->",
                                           "<![CDATA[x]]>",
                                           "<X/>",
                                           "<X />",
                                           "<X></X>",
                                           "<X>1</X>",
                                           "</X>",
                                           "<",
                                           ">",
                                           "\"",
                                           "'",
                                           "\x01",
                                           "\x7F",
                                           "\xC3\xA9",
                                           "\xFF",
                                           "=",
                                           "/",
                                           "<?pi?>",
                                           "<X a=\"1\"/>",
                                           "\xEF\xBB\xBF",
                                           "\xC0\x80",
                                           "\xED\xA0\x80",
                                           "\xF4\x90\x80\x80",
                                           "\xE4\xB8",
                                           "\xF0\x9F\x98\x80",
                                           "\xC2\x85",
                                           "\xE0\x80\x80"};
    std::vector<std::string> out;
    for (int k = 0; k < 12; ++k) {
        // Each variant starts from the unchanged text, so it differs from the sample by one edit
        // only.
        std::string t = text;
        // The position may equal the length, which insert, erase and resize all accept. It then
        // means the end of the text, and only the byte replacement below has to exclude it.
        const size_t at = next() % (t.size() + 1);
        // Two of the five outcomes insert, so insertions are about twice as frequent as each other
        // kind of edit.
        switch (next() % 5) {
            case 0:
            case 1:
                t.insert(at, kInserts[next() % (sizeof kInserts / sizeof *kInserts)]);
                break;
            case 2:
                t.erase(at, 1 + next() % 8);
                break;
            case 3:
                t.resize(at);
                break;
            default:
                // The new byte can be zero. The decoders get a C string, so such a text ends for
                // them at this place.
                if (at < t.size()) t[at] = static_cast<char>(next());
                break;
        }
        out.push_back(t);
    }
    return out;
}

void quiet(const char*) {}

TEST(LightXml, EditedTextsDecodeAsThroughTheTree) {
    mxmlSetErrorCallback(quiet);  // most edits break the text on purpose
    const std::vector<Sample> samples = encoded_samples();
    // The seed moves on with each sample, so the edits differ from one sample to the next.
    uint32_t seed = 1;
    for (const Sample& s : samples) {
        SCOPED_TRACE(s.body->stem);
        for (const std::string& t : edits_of(s.text, seed++)) expect_same_decode(t);
    }
    // Gives Mini-XML its default error reporting back for later tests. A failed ASSERT in
    // expect_same_decode returns only from that function, so this line is still reached.
    mxmlSetErrorCallback(nullptr);
}

TEST(LightXml, TakesThePlainFormOnly) {
    const std::string head = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>";
    // quick tells whether the loader itself must take the text. A false is no decoding error as
    // such: these texts go to the tree, and the loop checks that both ways of decoding still
    // agree.
    struct Case {
        std::string text;
        bool quick;
    };
    const Case cases[] = {
        {head + "<Message Name=\"A\" Type=\"REQ\"><Content><X>1</X></Content></Message>\n", true},
        {head +
             "\n<Message\n Name=\"A&amp;\"  Type=\"RES\" Err=\"0\" >\n <Content>\n  <X>a&lt;b</X>"
             "\n  <Y />\n </Content>\n</Message>\n\n",
         true},
        {head + "<Message Name=\"A\" Type=\"REQ\"/>", true},
        {"<Message Name=\"A\" Type=\"REQ\"></Message>", false},  // no declaration
        {head + "<Other Name=\"A\" Type=\"REQ\"></Other>", false},
        {head + "<Message Name='A' Type=\"REQ\"></Message>", false},
        {head + "<Message Name=\"A\" Name=\"B\"></Message>", false},
        {head + "<Message Name=\"A\"Type=\"REQ\"></Message>", false},
        {head + "<Message Name=\"A\"><X a=\"1\"></X></Message>", false},
        {head + "<Message Name=\"A\"><X>&#65;</X></Message>", false},
        {head + "<Message Name=\"\xE4\xB8\xAD\"><X>\xC3\xA9\xF0\x9F\x98\x80</X></Message>", true},
        {head + "<Message Name=\"A\"><X>\xC0\x80</X></Message>", false},  // overlong
        {head + "<Message Name=\"A\"><X>\xE0\x80\x80</X></Message>", false},
        {head + "<Message Name=\"A\"><X>\xF0\x80\x80\x80</X></Message>", false},
        {head + "<Message Name=\"A\"><X>\xED\xA0\x80</X></Message>", false},       // surrogate
        {head + "<Message Name=\"A\"><X>a\xEF\xBB\xBF\x62</X></Message>", false},  // U+FEFF
        {head + "<Message Name=\"A\"><X>\xE4\xB8</X></Message>", false},           // cut short
        {head + "<Message Name=\"A\"><X\xC3\xA9>1</X\xC3\xA9></Message>", false},
        {head + "<Message Name=\"A\"><X><!-- c --></X></Message>", false},
        {head + "<Message Name=\"A\"><X></Y></Message>", false},
        {head + "<Message Name=\"A\"><X></X ></Message>", false},
        {head + "<Message Name=\"A\"></Message>x", false},
        {head + "<Message Name=\"A\"><X>", false},
    };
    pt_light_doc doc;
    for (const Case& c : cases) {
        EXPECT_EQ(pt_light_load(doc, c.text.c_str()), c.quick) << c.text;
        expect_same_decode(c.text);
    }
    // The leading text of an element, white space included, is what a field reads.
    ASSERT_TRUE(pt_light_load(doc, cases[1].text.c_str()));
    // The nodes stand in document order: Message is 0, Content 1, X 2 and Y 3. X has its entity
    // decoded to "a<b", the empty Y has a null text and not an empty one, and next holds the index
    // of the following sibling, so X points to 3.
    ASSERT_EQ(doc.nodes.size(), 4u);
    EXPECT_STREQ(doc.name, "A&");
    EXPECT_STREQ(doc.err, "0");
    EXPECT_STREQ(doc.nodes[1].name, "Content");
    EXPECT_STREQ(doc.nodes[1].text, "\n  ");
    EXPECT_STREQ(doc.nodes[2].text, "a<b");
    EXPECT_EQ(doc.nodes[3].text, nullptr);
    EXPECT_EQ(doc.nodes[2].next, 3);
}

// Elements nested deeper than the loader's stack are left to the tree.
TEST(LightXml, DeepNestingIsLeftToTheTree) {
    std::string text = "<?xml version=\"1.0\" encoding=\"UTF-8\"?><Message Name=\"A\">";
    // The tags are balanced, so the text is well formed and its depth, 40 elements inside Message,
    // is the only reason for the loader to refuse it.
    for (int i = 0; i < 40; ++i) text += "<X>";
    for (int i = 0; i < 40; ++i) text += "</X>";
    text += "</Message>";
    pt_light_doc doc;
    EXPECT_FALSE(pt_light_load(doc, text.c_str()));
    expect_same_decode(text);
}

}  // namespace
