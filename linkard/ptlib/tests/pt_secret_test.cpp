// Bodies that carry passwords are marked so the engine wipes their records
// and texts; a new codec with a password field that forgets the mark fails here.
#include <gtest/gtest.h>

#include <algorithm>

#include <cctype>
#include <cstring>
#include <set>
#include <string>

#include "pt_codec.h"
#include "pt_msg.h"
#include "pt_light_xml.h"
#include "pt_registry.h"

// Checks from two sides that bodies holding passwords are treated as secret. The first test walks
// the request and response of each table row, searches the field tree for password-like names and
// demands the secret mark. The other two decode real messages and look at the result: which
// release function the message gets, and what stays in the loader's buffer after the free. The
// tables are expanded twice, here to declare the bodies and below to collect their addresses, so a
// new table row is covered without touching the tests.
#define PT_ROW(kind, name, id, req, req_size, rsp, rsp_size) \
    extern const pt_body pt_body_##req;                      \
    extern const pt_body pt_body_##rsp;
#include "tables/device_msgs.def"
#include "tables/device_params.def"
#include "tables/platform_msgs.def"
#include "tables/platform_params.def"
#undef PT_ROW

namespace {

struct Row {
    const char* name;
    const pt_body* req;
    const pt_body* rsp;
};

// The bodies had to be declared outside the unnamed namespace, since an extern declared inside it
// would have internal linkage and name a different object.
const Row kRows[] = {
#define PT_ROW(kind, name, id, req, req_size, rsp, rsp_size) {name, &pt_body_##req, &pt_body_##rsp},
#include "tables/device_msgs.def"
#include "tables/device_params.def"
#include "tables/platform_msgs.def"
#include "tables/platform_params.def"
#undef PT_ROW
};

// Matching ignores case, so PassWord and UserPwd both hit. "auth" must be the whole name, or a
// name such as "author" would count too. The cast matters because tolower is undefined for
// negative char values.
bool names_password(const char* element) {
    std::string s(element ? element : "");
    for (char& c : s) c = char(std::tolower(static_cast<unsigned char>(c)));
    return s.find("password") != std::string::npos || s.find("pwd") != std::string::npos ||
           s.find("passwd") != std::string::npos || s == "auth";
}

// Searches depth first and stops at the first hit. Only text, base64 and hook fields are judged by
// name, but nested fields are searched whatever the kind of their parent. The nesting must be free
// of cycles for this to end.
bool carries_password(const pt_fields& fields) {
    for (uint32_t i = 0; i < fields.n; ++i) {
        const pt_field& f = fields.v[i];
        if ((f.kind == PT_TEXT || f.kind == PT_B64 || f.kind == PT_HOOK) && names_password(f.name))
            return true;
        if (f.sub != nullptr && carries_password(*f.sub)) return true;
    }
    return false;
}

TEST(SecretBodies, EveryBodyWithAPasswordFieldIsMarked) {
    std::set<std::string> unmarked, marked;
    for (const Row& row : kRows)
        for (const pt_body* b : {row.req, row.rsp}) {
            if (b->header_only) continue;
            bool has = carries_password(b->fields);
            // Sets keyed by stem list a body once, even when several rows share it.
            if (has && !b->secret) unmarked.insert(b->stem);
            if (has && b->secret) marked.insert(b->stem);
        }
    std::string list;
    for (auto& s : unmarked) list += s + " ";
    EXPECT_TRUE(unmarked.empty()) << "password bodies not marked secret: " << list;
    // An empty unmarked set would also result if names_password stopped matching anything, so
    // known bodies must turn up as found and marked.
    EXPECT_TRUE(marked.count("net_dev_msg_login_req"));
    EXPECT_TRUE(marked.count("net_dev_param_user_query"));
    // Platform bodies: user passwords, server and device credentials.
    for (const char* stem :
         {"msg_userlogin_req", "msg_getusers_rsp", "msg_adduser", "msg_moduserpasswd",
          "msg_getcmscfg", "msg_getrecoveryhost", "msg_sysdbbackup", "msg_adddev",
          "msg_getareadev_rsp", "msg_modagwdev", "msg_lookupagwdevs_rsp", "msg_getmapserver_rsp",
          "msg_childmclogin_req", "msg_getparentmccfg", "msg_getchildmcs_rsp"})
        EXPECT_TRUE(marked.count(stem)) << stem;
}

TEST(SecretBodies, DecodedPasswordPayloadIsReleasedByWiping) {
    pt_register_handlers();
    const char* user_table =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>"
        "<Message Version=\"1.0\" Name=\"POST_NET_DEV_MSG_LOGIN\" Type=\"REQ\" Session=\"\" "
        "Dev=\"\" Channel=\"0\" Err=\"0\"><Content><UserName>admin</UserName>"
        "<PassWord>s3cret</PassWord></Content></Message>";
    int32_t err = -1;
    xml_msg* msg = pt_decode(user_table, &err);
    ASSERT_NE(msg, nullptr) << err;
    // The pointer is compared before the free, because the message may not be read afterwards.
    EXPECT_EQ(msg->payload_release, pt_payload_free_wipe);
    pt_xml_msg_free(msg);

    const char* keepalive =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>"
        "<Message Version=\"1.0\" Name=\"POST_NET_DEV_MSG_KEEPALIVE\" Type=\"RES\" Session=\"\" "
        "Dev=\"\" Channel=\"0\" Err=\"0\"><Content><KeepAliveTime>10</KeepAliveTime>"
        "</Content></Message>";
    msg = pt_decode(keepalive, &err);
    ASSERT_NE(msg, nullptr) << err;
    // The counterpart without a password keeps the default release, so the check above can't pass
    // merely because every message is wiped.
    EXPECT_EQ(msg->payload_release, pt_payload_free_default);
    pt_xml_msg_free(msg);
}

// The quick loader keeps a decoded text's names and texts in a buffer of the
// thread: a password body's are wiped with its tree, others stay until the next.
TEST(SecretBodies, DecodeLeavesNoPasswordInTheLoadersBuffer) {
    pt_register_handlers();
    // Searches the raw bytes, not a C string, so a terminator between stored texts doesn't end the
    // search early.
    auto holds = [](const char* what) {
        const std::vector<char>& store = pt_decode_light_doc().store;
        return std::search(store.begin(), store.end(), what, what + std::strlen(what)) !=
               store.end();
    };
    const std::string head = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>";
    xml_msg* msg =
        pt_decode((head + "<Message Name=\"POST_NET_DEV_MSG_KEEPALIVE\" Type=\"RES\" "
                          "Err=\"0\"><Session>marker-1</Session><Content><KeepAliveTime>10"
                          "</KeepAliveTime></Content></Message>")
                      .c_str(),
                  nullptr);
    ASSERT_NE(msg, nullptr);
    pt_xml_msg_free(msg);
    // Proves that holds can find a text after the free; without it the two negative checks below
    // would mean little.
    EXPECT_TRUE(holds("marker-1"));  // the test sees what a decode leaves

    msg = pt_decode(
        (head + "<Message Name=\"POST_NET_DEV_MSG_LOGIN\" Type=\"REQ\"><Session>marker-2"
                "</Session><Content><UserName>admin</UserName><PassWord>s3cret-pw</PassWord>"
                "</Content></Message>")
            .c_str(),
        nullptr);
    ASSERT_NE(msg, nullptr);
    EXPECT_STREQ(msg->session, "marker-2");
    pt_xml_msg_free(msg);
    EXPECT_FALSE(holds("s3cret-pw"));
    // The session is no password, yet it must vanish too: the wipe covers the other texts of such
    // a message as well.
    EXPECT_FALSE(holds("marker-2"));
}

}  // namespace
