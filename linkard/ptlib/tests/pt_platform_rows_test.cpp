// Platform message rows through the registry: rows that share codecs unpack
// into the same records and differ only in the id the name selects; header
// only sides carry no payload; list answers install their whole record.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "pt_body_test_util.h"
#include "pt_control_platform_params.h"
#include "pt_platform_accounts.h"
#include "pt_platform_areas.h"
#include "pt_platform_devices.h"
#include "pt_platform_users.h"
#include "pt_registry.h"

namespace {

// Sends whole messages through the handler registry and checks what comes out. decode wraps
// content in a document, registers the handlers and returns the message that pt_decode builds; the
// tests then look at its id, payload size, payload bytes and release function. encode goes the
// other way, from a message to text. Msg owns each message and gives it back through
// pt_xml_msg_free, so payload pointers taken from a message are valid only while its Msg lives.
struct MsgDeleter {
    void operator()(xml_msg* m) const { pt_xml_msg_free(m); }
};
using Msg = std::unique_ptr<xml_msg, MsgDeleter>;

// Registering on each call lets a test run alone or in any order. err starts at -1, so the check
// passes only if pt_decode really reports 0. The check does not stop the test, which is why
// callers assert the returned pointer before using it.
Msg decode(const char* name, bool rsp, const std::string& content) {
    pt_register_handlers();
    int32_t err = -1;
    Msg m(pt_decode(body_test::post_doc(name, rsp, content).c_str(), &err));
    EXPECT_EQ(err, 0) << name;
    return m;
}

// Copies the text into a std::string before the buffer is released, using the reported length and
// not a terminator. A failed encode gives an empty string, so the searches in the tests fail
// instead of reading null.
std::string encode(const xml_msg* m) {
    int32_t len = 0;
    char* text = pt_encode_alloc(m, &len);
    std::string out = text != nullptr ? std::string(text, static_cast<size_t>(len)) : "";
    pt_encode_free(text);
    return out;
}

TEST(PlatformRows, SharedCodecsDifferOnlyInTheId) {
    const std::string user = "<Name>ann</Name><Passwd>pw</Passwd><Rank>3</Rank>";
    const std::string dev = "<DevID>d1</DevID>";
    const std::string file = "<FileName>f.db</FileName>";
    const std::string mds = "<MDSID>m1</MDSID>";
    const std::string id = "<ID>17</ID>";
    const std::string almsrc = "<ChannelID>c1</ChannelID><PolicyID>3</PolicyID>";
    const std::string hd = "<MSSID>m1</MSSID><GroupID>2</GroupID><HDID>5</HDID>";
    const std::string link =
        "<AlarmChannelID>a</AlarmChannelID><ChannelID>c</ChannelID><Level>2</Level>";
    const std::string mapchnl = "<MapID>m</MapID><ChannelID>c</ChannelID><X>4</X>";
    // One pair of message names that share a record: content points to one of the strings above,
    // which outlive the table, and size is the expected payload in bytes.
    struct Case {
        const char* a;
        int32_t a_id;
        const char* b;
        int32_t b_id;
        const std::string* content;
        uint32_t size;
    } cases[] = {
        {"POST_MSG_ADDUSER", 280, "POST_MSG_MODUSER", 282, &user, 268},
        {"POST_MSG_DELDEV", 292, "POST_MSG_GENDEVCHNLSNAME", 294, &dev, 24},
        {"POST_MSG_SYSDBRECOVERY", 210, "POST_MSG_SYSTEMUPDATE", 215, &file, 64},
        {"POST_MSG_SETMDSCFG", 252, "POST_MSG_DELMDS", 307, &mds, 24},
        {"POST_MSG_DELROLE", 266, "POST_MSG_DELDEPARTMENT", 277, &id, 4},
        {"POST_MSG_ADDALMSRC", 373, "POST_MSG_MODALMSRC", 375, &almsrc, 28},
        {"POST_MSG_ADDGROUPHD", 344, "POST_MSG_DELGROUPHD", 345, &hd, 32},
        {"POST_MSG_ADDALVIDEOCHNL", 377, "POST_MSG_MODALVIDEOCHNL", 379, &link, 64},
        {"POST_MSG_ADDMAPCHNL", 452, "POST_MSG_MODMAPCHNL", 454, &mapchnl, 60},
    };
    // Both names decode the same content, so only the id may differ. For example, "d1" under
    // POST_MSG_DELDEV gives id 292 and under POST_MSG_GENDEVCHNLSNAME id 294, each with the same
    // 24 bytes.
    for (const Case& c : cases) {
        Msg a = decode(c.a, false, *c.content);
        Msg b = decode(c.b, false, *c.content);
        ASSERT_TRUE(a && b) << c.a;
        EXPECT_EQ(a->param_id, c.a_id);
        EXPECT_EQ(b->param_id, c.b_id);
        EXPECT_EQ(a->gset, PT_POST);
        // Both sizes are asserted before memcmp, which would otherwise read past a shorter
        // payload.
        ASSERT_EQ(a->payload_size, c.size) << c.a;
        ASSERT_EQ(b->payload_size, c.size) << c.b;
        // This compares the whole record, including the bytes behind short strings, so unused
        // space must be filled the same way on each decode.
        EXPECT_EQ(std::memcmp(a->payload, b->payload, c.size), 0) << c.a;
        // Both answers are header only.
        Msg ra = decode(c.a, true, "");
        ASSERT_TRUE(ra);
        EXPECT_EQ(ra->payload, nullptr);
    }
    Msg u = decode("POST_MSG_MODUSER", false, user);
    ASSERT_TRUE(u);
    // The payload of a modify request is read as pt_msg_adduser because the two names share that
    // record.
    const auto* rec = static_cast<const pt_msg_adduser*>(u->payload);
    EXPECT_STREQ(rec->Name, "ann");
    EXPECT_EQ(rec->Rank, 3);
    EXPECT_EQ(u->payload_release, pt_payload_free_wipe);  // it carries a password
}

TEST(PlatformRows, UserDeviceRecordOnBothSides) {
    const std::string body = "<Name>u</Name><DevName>cam</DevName><HwID>h1</HwID>";
    // The answers to add and delete carry the same 96 byte record, so one cast serves both names.
    for (const char* name : {"POST_MSG_ADDUSERDEV", "POST_MSG_DELUSERDEV"}) {
        Msg rsp = decode(name, true, body);
        ASSERT_TRUE(rsp);
        ASSERT_EQ(rsp->payload_size, 96u) << name;
        EXPECT_STREQ(static_cast<const pt_msg_adduserdev*>(rsp->payload)->DevName, "cam");
    }
    Msg req = decode("POST_MSG_ADDUSERDEV", false, body);
    ASSERT_TRUE(req);
    EXPECT_EQ(req->payload_size, 96u);
    // The delete request is the exception: its record is 64 bytes, not 96. The record type depends
    // on the direction as well as the name, so reading this payload through the 96 byte type would
    // run past its end.
    Msg del = decode("POST_MSG_DELUSERDEV", false, "<Name>u</Name><HwID>h1</HwID>");
    ASSERT_TRUE(del);
    EXPECT_EQ(del->payload_size, 64u);
}

TEST(PlatformRows, KeepAliveAnswerIsTheSystemTimeRecord) {
    // The request is given a UTCTime on purpose: a header only side ignores content and leaves the
    // payload null instead of failing.
    Msg req = decode("POST_MSG_USERKEEPALIVE", false, "<UTCTime>5</UTCTime>");
    ASSERT_TRUE(req);
    EXPECT_EQ(req->payload, nullptr);
    EXPECT_EQ(req->param_id, 203);
    Msg rsp = decode("POST_MSG_USERKEEPALIVE", true,
                     "<UTCTime>1765900000</UTCTime><TimeZone>UTC+8</TimeZone>");
    ASSERT_TRUE(rsp);
    ASSERT_EQ(rsp->payload_size, sizeof(pt_param_systemtime));
    const auto* t = static_cast<const pt_param_systemtime*>(rsp->payload);
    EXPECT_EQ(t->UTCTime, 1765900000);
    EXPECT_STREQ(t->TimeZone, "UTC+8");

    // The same record answers the keep-alive and the system-time query; only
    // the name differs.
    Msg keep(pt_xml_msg_new(203, PT_POST, 1));
    Msg query(pt_xml_msg_new(102, PT_GET, 1));
    ASSERT_TRUE(keep && query);
    // t points into the payload of rsp, which stays alive to the end of the test, so both messages
    // are filled from the same bytes.
    ASSERT_EQ(pt_xml_msg_set_payload_copy(keep.get(), t, sizeof *t), 0);
    ASSERT_EQ(pt_xml_msg_set_payload_copy(query.get(), t, sizeof *t), 0);
    std::string a = encode(keep.get());
    std::string b = encode(query.get());
    EXPECT_NE(a.find("Name=\"POST_MSG_USERKEEPALIVE\""), std::string::npos) << a;
    EXPECT_NE(b.find("Name=\"GET_PARAM_SYSTEMTIME\""), std::string::npos) << b;
    // Cutting both texts at the Content tag leaves out the part in front, where the names differ,
    // so the rest must match to the last character.
    EXPECT_EQ(a.substr(a.find("<Content>")), b.substr(b.find("<Content>")));
    EXPECT_NE(a.find("<Content><UTCTime>1765900000</UTCTime><TimeZone>UTC+8</TimeZone>"),
              std::string::npos);
}

TEST(PlatformRows, DeviceListAnswersInstallTheWholeRecord) {
    for (const char* name : {"POST_MSG_GETAREADEV", "POST_MSG_LOOKUPDEV", "POST_MSG_GETMDSDEV",
                             "POST_MSG_LOOKUPMDSDEV"}) {
        // Even empty content gives a full size record with Count 0, so readers of these answers
        // get an empty list and not a null payload.
        Msg m = decode(name, true, "");
        ASSERT_TRUE(m) << name;
        EXPECT_EQ(m->payload_size, 38152u) << name;
        // The number pins the record's layout, while sizeof ties it to the type used in the cast
        // below; changing the struct breaks the first check.
        EXPECT_EQ(m->payload_size, sizeof(pt_msg_getareadev_rsp));
        EXPECT_EQ(static_cast<const pt_msg_getareadev_rsp*>(m->payload)->Count, 0);
    }
}

TEST(PlatformRows, HeaderOnlyRequestsWithABodyInTheAnswer) {
    for (const char* name : {"POST_MSG_GETMAPROOT", "POST_MSG_GETPARENTMCCFG"}) {
        // MapName is there to be ignored: neither request has a record to put it in.
        Msg req = decode(name, false, "<MapName>x</MapName>");
        ASSERT_TRUE(req) << name;
        EXPECT_EQ(req->payload, nullptr) << name;
        Msg rsp = decode(name, true, "");
        ASSERT_TRUE(rsp) << name;
        EXPECT_EQ(rsp->payload_size, 180u) << name;
    }
    // The parent configuration answer is the request of its change.
    const std::string cfg = "<CMSIP>10.0.0.9</CMSIP><Port>9000</Port><Auth>k</Auth>";
    // The same content is decoded once as an answer and once as a request, so a configuration that
    // was read can be sent back in the same record.
    Msg get = decode("POST_MSG_GETPARENTMCCFG", true, cfg);
    Msg set = decode("POST_MSG_SETPARENTMCCFG", false, cfg);
    ASSERT_TRUE(get && set);
    ASSERT_EQ(set->payload_size, 180u);
    // The 180 bytes of the answer were already checked in the loop above, and those of the request
    // just before, so the comparison stays inside both payloads.
    EXPECT_EQ(std::memcmp(get->payload, set->payload, 180), 0);
    // The record holds the Auth value, so it gets the same wiping release as the user record with
    // its password.
    EXPECT_EQ(set->payload_release, pt_payload_free_wipe);
}

TEST(PlatformRows, PagedRequestSharedByTheListQueries) {
    // The department query is read back through pt_msg_getroles_req, the paging record it shares.
    // StartRow 20 with PageSize 10 would be the third page when rows count from 0.
    Msg m =
        decode("POST_MSG_GETDEPARTMENTS", false, "<StartRow>20</StartRow><PageSize>10</PageSize>");
    ASSERT_TRUE(m);
    ASSERT_EQ(m->payload_size, sizeof(pt_msg_getroles_req));
    EXPECT_EQ(static_cast<const pt_msg_getroles_req*>(m->payload)->StartRow, 20);
    EXPECT_EQ(static_cast<const pt_msg_getroles_req*>(m->payload)->PageSize, 10);
}

TEST(PlatformRows, IdWithoutAMessageHasNoHandler) {
    pt_register_handlers();
    // Creating a message does not check its id, so 338 is accepted here and fails only when
    // encoded. The handlers are registered first, so the error concerns this id and not an empty
    // registry.
    Msg m(pt_xml_msg_new(338, PT_POST, 0));
    ASSERT_TRUE(m);
    char buf[512];
    EXPECT_EQ(pt_encode(m.get(), buf, sizeof buf), PT_E_NO_HANDLER);
}

}  // namespace
