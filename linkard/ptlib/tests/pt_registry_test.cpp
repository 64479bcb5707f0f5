// Registration, dispatch by name and by id and kind, and the table adapters.
#include "pt_registry.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "base/log_sink.h"
#include "pt_dev_login.h"
#include "pt_log.h"
#include "pt_test_util.h"

namespace {

// Fills the registry once per suite and adds one handler under a name too long to be stored whole.
// Tests share that registry and none of them removes an entry, so a test that registers more has
// to do so in a child process, as the death tests do.
class Registry : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        pt_register_handlers();
        // A handler whose message name is longer than a full name may be.
        static bool added = false;
        // The same class also serves as RegistryDeathTest, and this function runs once for each of
        // the two suites. Without the guard, the second run would register the name again, which
        // ends the process.
        if (!added) {
            pt_handler* h = pt_handler_register(PT_POST, "NET_DEV_MSG_TEST_WITH_A_LONG_NAME", 60001,
                                                pt_pack_table, pt_unpack_table);
            // Registration hands back the new entry with its bodies still to be set. Until both
            // are attached, the message can't be encoded or decoded through the table adapters.
            h->req = &pt_body_device_header;
            h->rsp = &pt_body_net_dev_msg_keepalive;
            added = true;
        }
    }
};

// Copies by the reported length and frees the library's buffer, so tests needn't care about
// ownership. A failed encoding gives an empty string.
std::string encode(const xml_msg* m) {
    int32_t len = 0;
    char* text = pt_encode_alloc(m, &len);
    std::string out = text != nullptr ? std::string(text, static_cast<size_t>(len)) : "";
    pt_encode_free(text);
    return out;
}

TEST_F(Registry, NameHash) {
    EXPECT_EQ(pt_name_hash(""), 0u);
    // Each step multiplies by 16 and adds the character: 97 * 16 + 98 = 1650, and 1650 * 16 + 99 =
    // 26499.
    EXPECT_EQ(pt_name_hash("abc"), 26499u);
    EXPECT_EQ(pt_name_hash("GET_NET_DEV_PARAM_VERSION"), 223589854u);
    EXPECT_EQ(pt_name_hash("GET_NET_DEV_PARAM_VERSION") & 255, 222u);
    // Bytes above 0x7F count as negative.
    EXPECT_EQ(pt_name_hash("\xC3"), 0x0FFFFF33u);
}

TEST_F(Registry, FindsByNameAndByIdAndKind) {
    const pt_handler* login = pt_handler_find_by_name("POST_NET_DEV_MSG_LOGIN");
    ASSERT_NE(login, nullptr);
    EXPECT_EQ(login->id, 1000);
    EXPECT_EQ(login->gset, PT_POST);
    EXPECT_EQ(pt_handler_find_by_id(1000, PT_POST), login);
    // The key is the pair of id and kind, so a known id under another kind finds nothing.
    EXPECT_EQ(pt_handler_find_by_id(1000, PT_SET), nullptr);
    EXPECT_EQ(pt_handler_find_by_name("POST_NET_DEV_MSG_LOGIn"), nullptr);
    const pt_handler* mdschg = pt_handler_find_by_id(341, PT_POST);
    ASSERT_NE(mdschg, nullptr);
    EXPECT_STREQ(mdschg->name, "POST_MSG_MDSCHG");
    const pt_handler* cut = pt_handler_find_by_id(60001, PT_POST);
    ASSERT_NE(cut, nullptr);
    // The full name has 38 characters, of which the entry keeps the first 31.
    EXPECT_STREQ(cut->name, "POST_NET_DEV_MSG_TEST_WITH_A_LO");
}

TEST_F(Registry, DecodesLogInRequestIntoItsRecord) {
    std::string text = message_doc("Name=\"POST_NET_DEV_MSG_LOGIN\" Type=\"REQ\"",
                                   "<User><UserName>admin</UserName><PassWord>pw</PassWord></User>"
                                   "<KeepAliveTime>30</KeepAliveTime>");
    // Session and Channel belong beside Content, not inside it, so they are inserted just ahead of
    // it.
    text.insert(text.find("<Content>"), "<Session>S1</Session><Channel>2</Channel>");
    // A value the decoder doesn't return here, so that the 0 expected below proves that err was
    // written.
    int32_t err = -99;
    xml_msg* m = pt_decode(text.c_str(), &err);
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(err, 0);
    EXPECT_EQ(m->param_id, 1000);
    EXPECT_EQ(m->gset, PT_POST);
    EXPECT_EQ(m->is_rsp, 0);
    EXPECT_EQ(m->channel, 2);
    EXPECT_STREQ(m->session, "S1");
    // Fatal, because the cast below reads the payload as this record.
    ASSERT_EQ(m->payload_size, sizeof(_NET_DEV_MSG_LOGIN_REQ));
    auto* req = static_cast<_NET_DEV_MSG_LOGIN_REQ*>(m->payload);
    EXPECT_STREQ(req->UserName, "admin");
    EXPECT_STREQ(req->PassWord, "pw");
    EXPECT_EQ(req->KeepAliveTime, 30);

    // And back: the same message encodes to the canonical text.
    EXPECT_EQ(encode(m),
              std::string(kDecl) +
                  "<Message\nName=\"POST_NET_DEV_MSG_LOGIN\" Type=\"REQ\"><Session>S1</Session>"
                  "<Channel>2</Channel><Content><User><UserName>admin</UserName>"
                  "<PassWord>pw</PassWord></User><KeepAliveTime>30</KeepAliveTime>"
                  "</Content></Message>\n");
    pt_xml_msg_free(m);
}

// Each case yields a null message, and err tells why: PT_E_NOT_MSG when the text isn't a usable
// message, 0 when it is one but no handler has its name. A caller must therefore test the pointer,
// as an err of 0 doesn't mean that a message came back.
TEST_F(Registry, DecodeOutcomes) {
    struct Case {
        std::string text;
        int32_t err;
    } cases[] = {
        {"<<<", PT_E_NOT_MSG},
        {"<Message Name=\"POST_NET_DEV_MSG_LOGIN\" Type=\"REQ\"/>", PT_E_NOT_MSG},
        {message_doc("Name=\"POST_NET_DEV_MSG_LOGIN\"", ""), PT_E_NOT_MSG},
        {std::string(kDecl) + "<Answer Name=\"POST_NET_DEV_MSG_LOGIN\" Type=\"REQ\"/>",
         PT_E_NOT_MSG},
        {message_doc("Name=\"POST_NET_DEV_MSG_NOTHING\" Type=\"REQ\"", ""), 0},
        {message_doc("Name=\"SET_NET_DEV_MSG_LOGIN\" Type=\"REQ\"", ""), 0},
    };
    for (const Case& c : cases) {
        int32_t err = -99;
        EXPECT_EQ(pt_decode(c.text.c_str(), &err), nullptr) << c.text;
        EXPECT_EQ(err, c.err) << c.text;
        // The error pointer is optional; leaving it out must not change the result.
        EXPECT_EQ(pt_decode(c.text.c_str(), nullptr), nullptr);
    }
    int32_t err = -99;
    EXPECT_EQ(pt_decode(nullptr, &err), nullptr);
    EXPECT_EQ(err, PT_E_NOT_MSG);
}

namespace {

// Failures of decode and encode that a peer or a caller can cause.
void fail_decode_and_encode() {
    pt_decode("no xml", nullptr);
    // The name is 47 characters long, but the log shows it cut to 31: the 17 of the prefix and 14
    // times Q.
    pt_decode(message_doc("Name=\"POST_NET_DEV_MSG_" + std::string(30, 'Q') + "\" Type=\"REQ\"", "")
                  .c_str(),
              nullptr);
    // Id 1014 exists as PT_POST but not as PT_SET. The buffer of 8 bytes is too small as well, yet
    // the missing handler is what gets reported, since it is looked up first.
    xml_msg* m = pt_xml_msg_new(1014, PT_SET, 0);
    char buf[8];
    pt_encode(m, buf, sizeof buf);
    pt_xml_msg_free(m);
}

}  // namespace

TEST_F(Registry, FailuresAreTold) {
    std::string err;
    pt_log_set_sink(base::make_log_sink([&](const base::LogRecord& r) {
        EXPECT_EQ(r.level, PT_LOG_ERROR);
        err += r.text;
    }));
    fail_decode_and_encode();
    // The sink holds a reference to the local err, so it has to be removed before the test
    // returns.
    pt_log_set_sink(nullptr);
    EXPECT_NE(err.find("<QivPtLib> preparse failed.\n"), std::string::npos) << err;
    EXPECT_NE(err.find("<QivPtLib> no message 'POST_NET_DEV_MSG_QQQQQQQQQQQQQQ' handler found.\n"),
              std::string::npos)
        << err;
    EXPECT_NE(err.find("<QivPtLib> no 'id-1014, gset-0' handler.\n"), std::string::npos) << err;
}

// Without a sink the failures are not written anywhere: the host's standard streams are its own.
TEST_F(Registry, FailuresWithoutASinkWriteNothingToTheStandardStreams) {
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    fail_decode_and_encode();
    std::string err = testing::internal::GetCapturedStderr();
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(err, "");
    EXPECT_EQ(out, "");
}

TEST_F(Registry, FailuresGoToTheInstalledSinkInstead) {
    std::vector<std::string> lines;
    pt_log_set_sink(base::make_log_sink([&](const base::LogRecord& r) {
        lines.push_back(r.text);
        EXPECT_STRNE(r.function, "");
    }));
    testing::internal::CaptureStderr();
    pt_decode("no xml", nullptr);
    std::string err = testing::internal::GetCapturedStderr();
    pt_log_set_sink(nullptr);
    EXPECT_EQ(err, "");
    // Comparing the whole list also shows that one failure gives exactly one record.
    EXPECT_EQ(lines, std::vector<std::string>{"<QivPtLib> preparse failed.\n"});
}

TEST_F(Registry, UncutLongNameReachesTheCutHandler) {
    std::string text =
        message_doc("Name=\"POST_NET_DEV_MSG_TEST_WITH_A_LONG_NAME\" Type=\"RES\" Err=\"6\"", "");
    xml_msg* m = pt_decode(text.c_str(), nullptr);
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->param_id, 60001);
    EXPECT_EQ(m->err, 6);
    // The document's name had 38 characters; encoding writes the stored one, so a long name comes
    // back shortened.
    std::string out = encode(m);
    EXPECT_NE(out.find("Name=\"POST_NET_DEV_MSG_TEST_WITH_A_LO\""), std::string::npos) << out;
    pt_xml_msg_free(m);
}

TEST_F(Registry, EncodeBufferAndHandlerChecks) {
    xml_msg* m = pt_xml_msg_new(1014, PT_POST, 0);
    const std::string expect = std::string(kDecl) +
                               "<Message\nName=\"POST_NET_DEV_MSG_KEEPALIVE\" Type=\"REQ\">"
                               "<Content></Content></Message>\n";
    const auto len = static_cast<int32_t>(expect.size());
    std::string buf(static_cast<size_t>(len) + 8, '#');
    // A buffer of exactly the text's length is refused although no terminator is written: one
    // spare byte is required. The next check shows that a refused call leaves the buffer
    // untouched.
    EXPECT_EQ(pt_encode(m, buf.data(), len), PT_E_TOO_SMALL);
    EXPECT_EQ(buf, std::string(buf.size(), '#'));
    EXPECT_EQ(pt_encode(m, buf.data(), len + 1), len);
    EXPECT_EQ(buf.substr(0, expect.size()), expect);
    EXPECT_EQ(buf[expect.size()], '#');  // no terminator written

    m->gset = PT_SET;
    EXPECT_EQ(pt_encode(m, buf.data(), len + 1), PT_E_NO_HANDLER);
    int32_t out_len = 0;
    // With no buffer to return, the error code arrives through the length argument.
    EXPECT_EQ(pt_encode_alloc(m, &out_len), nullptr);
    EXPECT_EQ(out_len, PT_E_NO_HANDLER);
    pt_xml_msg_free(m);
}

TEST_F(Registry, HeaderOnlyDirectionsCarryNoPayload) {
    struct Case {
        std::string text;
        int32_t id;
        uint32_t payload;
    } cases[] = {
        {message_doc("Name=\"POST_NET_DEV_MSG_KEEPALIVE\" Type=\"REQ\"", "<TimeEx/>"), 1014, 0},
        // An answer with an empty Content still gets a cleared record.
        {message_doc("Name=\"POST_NET_DEV_MSG_KEEPALIVE\" Type=\"RES\" Err=\"9\"", ""), 1014, 16},
        {message_doc("Name=\"POST_NET_DEV_MSG_PF_MDSUPDATE\" Type=\"REQ\"", ""), 1103, 0},
        {message_doc("Name=\"POST_NET_DEV_MSG_PF_MDSUPDATE\" Type=\"RES\"", ""), 1103, 0},
        {message_doc("Name=\"POST_MSG_MDSCHG\" Type=\"RES\"", "<null>QQ==</null>"), 341, 0},
    };
    for (const Case& c : cases) {
        xml_msg* m = pt_decode(c.text.c_str(), nullptr);
        ASSERT_NE(m, nullptr) << c.text;
        EXPECT_EQ(m->param_id, c.id);
        EXPECT_EQ(m->payload_size, c.payload) << c.text;
        EXPECT_EQ(m->payload == nullptr, c.payload == 0) << c.text;
        // Only the KEEPALIVE answer has a payload, hence the fixed 9. Its 16 bytes must all be
        // zero, because the empty Content set no field.
        if (m->payload != nullptr) {
            EXPECT_EQ(m->err, 9);
            const auto* bytes = static_cast<const uint8_t*>(m->payload);
            for (uint32_t i = 0; i < m->payload_size; ++i) EXPECT_EQ(bytes[i], 0);
        }
        pt_xml_msg_free(m);
    }
}

TEST_F(Registry, PackCopiesWhatThePayloadHolds) {
    xml_msg* m = pt_xml_msg_new(1000, PT_POST, 0);
    const char user[6] = "admin";  // shorter than the 52-byte record
    // Six bytes with the terminator; the fields beyond them are encoded as if the record were
    // zero, giving an empty PassWord and a KeepAliveTime of 0.
    pt_xml_msg_set_payload_copy(m, user, sizeof user);
    std::string out = encode(m);
    EXPECT_NE(out.find("<User><UserName>admin</UserName><PassWord></PassWord></User>"
                       "<KeepAliveTime>0</KeepAliveTime>"),
              std::string::npos)
        << out;

    // No payload, or an error answer: empty Content whatever the record holds.
    pt_xml_msg_set_payload_copy(m, nullptr, 0);
    EXPECT_NE(encode(m).find("<Content></Content>"), std::string::npos);
    m->is_rsp = 5;  // any non-zero value is a response
    // A non-zero err empties the Content even though the record below has a UserName.
    m->err = -3;
    _NET_DEV_MSG_LOGIN_RSP rsp{};
    std::strcpy(rsp.UserName, "u");
    pt_xml_msg_set_payload_copy(m, &rsp, sizeof rsp);
    out = encode(m);
    EXPECT_NE(out.find("Type=\"RES\" Err=\"-3\"><Content></Content>"), std::string::npos) << out;
    pt_xml_msg_free(m);
}

TEST_F(Registry, PlatformHeaderOnlyAnswerIsWrittenEmpty) {
    xml_msg* m = pt_xml_msg_new(341, PT_POST, 1);
    std::strcpy(m->dev, "D7");
    // The line break stands between Name and Type here, while the NET_DEV messages above have it
    // ahead of Name.
    EXPECT_EQ(encode(m),
              std::string(kDecl) +
                  "<Message Name=\"POST_MSG_MDSCHG\"\nType=\"RES\" Err=\"0\"><Dev>D7</Dev>"
                  "<Content></Content></Message>\n");
    pt_xml_msg_free(m);
}

using RegistryDeathTest = Registry;

// Each statement runs in a child process, so the registry of the test program stays as it was. The
// arguments cause one conflict at a time: a taken name with a free id, a taken id and kind with a
// free name, then a kind of 3 with both free.
TEST_F(RegistryDeathTest, ConflictsStopTheProcess) {
    EXPECT_EXIT(
        pt_handler_register(PT_POST, "NET_DEV_MSG_LOGIN", 59999, pt_pack_table, pt_unpack_table),
        ::testing::ExitedWithCode(255), "name already registered");
    EXPECT_EXIT(
        pt_handler_register(PT_POST, "NET_DEV_MSG_OTHER", 1000, pt_pack_table, pt_unpack_table),
        ::testing::ExitedWithCode(255), "id and kind already registered");
    EXPECT_EXIT(pt_handler_register(3, "NET_DEV_MSG_OTHER", 59998, pt_pack_table, pt_unpack_table),
                ::testing::ExitedWithCode(255), "unknown kind");
}

// The loop tops the table up from whatever count it starts with, and the printed 512 proves that
// the last entry was still accepted. Id 69999 and its name are unused, so the process ends because
// the table is full and not over a conflict.
TEST_F(RegistryDeathTest, TheTableHolds512Entries) {
    EXPECT_EXIT(
        {
            for (int id = 70000; pt_handler_count() < PT_MAX_HANDLERS; ++id)
                pt_handler_register(PT_GET, ("FILL_" + std::to_string(id)).c_str(), id,
                                    pt_pack_table, pt_unpack_table);
            fprintf(stderr, "filled %d\n", pt_handler_count());
            pt_handler_register(PT_GET, "ONE_MORE", 69999, pt_pack_table, pt_unpack_table);
        },
        ::testing::ExitedWithCode(255), "filled 512\n.*table is full");
}

}  // namespace
