// Per body: a golden build, a hand-made document showing its quirk, a round trip.
#include <gtest/gtest.h>

#include <cstring>

#include "pt_dev_login.h"
#include "pt_dev_param_index.h"
#include "pt_body_test_util.h"

namespace {

using body_test::answer;
using body_test::expect_round_trip;
using body_test::parse;
using body_test::Rec;

// Takes the record made for an answer and clears is_rsp, so the builder writes Type="REQ" and no
// Err attribute.
template <class Body>
Rec<Body> request(const char* name) {
    Rec<Body> r = answer<Body>(name);
    r.hdr.is_rsp = 0;
    return r;
}

// Puts the expected content into the full document text. The type argument is raw attribute text,
// so answers add their Err there. The comparison is exact: the line break after Message and the
// one at the end count too.
std::string wrap(const char* name, const char* type, const std::string& content) {
    return std::string(kDecl) + "<Message\nName=\"" + name + "\" " + type + "><Content>" + content +
           "</Content></Message>\n";
}

TEST(LoginBody, Request) {
    auto r = request<_NET_DEV_MSG_LOGIN_REQ>("POST_NET_DEV_MSG_LOGIN");
    std::strcpy(r.body.UserName, "admin");
    std::strcpy(r.body.PassWord, "");
    r.body.KeepAliveTime = 20;
    EXPECT_EQ(build_text(pt_build_net_dev_msg_login_req, &r.hdr),
              wrap("POST_NET_DEV_MSG_LOGIN", "Type=\"REQ\"",
                   "<User><UserName>admin</UserName><PassWord></PassWord></User>"
                   "<KeepAliveTime>20</KeepAliveTime>"));
    expect_round_trip(pt_build_net_dev_msg_login_req, pt_parse_net_dev_msg_login_req, r);

    // Names only count inside User; a second User fills what it holds.
    auto p = parse<_NET_DEV_MSG_LOGIN_REQ>(
        pt_parse_net_dev_msg_login_req,
        "<UserName>outside</UserName><User><UserName>" + std::string(40, 'u') +
            "</UserName><PassWord>" + std::string(20, 'p') +
            "</PassWord></User>"
            "<User><PassWord>second</PassWord></User><KeepAliveTime>30s</KeepAliveTime>"
            "<User><KeepAliveTime>5</KeepAliveTime></User>");
    // The 40 letters are cut to 31, which leaves room for the terminator. The name outside User is
    // ignored, and the second User has no UserName, so the first one's value stays.
    EXPECT_EQ(std::string(p.body.UserName), std::string(31, 'u'));
    EXPECT_STREQ(p.body.PassWord, "second");
    // Reading stops at the first character that is not a digit, so 30s gives 30. This field
    // belongs directly under Content, so the 5 inside the later User does not replace it.
    EXPECT_EQ(p.body.KeepAliveTime, 30);
}

TEST(LoginBody, Answer) {
    auto r = answer<_NET_DEV_MSG_LOGIN_RSP>("POST_NET_DEV_MSG_LOGIN");
    std::strcpy(r.body.UserName, "op");
    std::strcpy(r.body.PassWord, "x");
    // The rights are signed: -1 must come out as -1, while 0x7FFF comes out as 32767.
    r.body.LocalRight = -1;
    r.body.RemoteRight = 0x7FFF;
    r.body.Reserve = 3;
    EXPECT_EQ(build_text(pt_build_net_dev_msg_login_rsp, &r.hdr),
              wrap("POST_NET_DEV_MSG_LOGIN", "Type=\"RES\" Err=\"0\"",
                   "<UserInfo><UserName>op</UserName><PassWord>x</PassWord>"
                   "<LocalRight>-1</LocalRight><RemoteRight>32767</RemoteRight>"
                   "<Reserve>3</Reserve></UserInfo>"));
    expect_round_trip(pt_build_net_dev_msg_login_rsp, pt_parse_net_dev_msg_login_rsp, r);

    // Only direct children of UserInfo count, in whatever order they come: the 9 before it is
    // skipped, and the RemoteRight inside Extra leaves the field at 0.
    auto p = parse<_NET_DEV_MSG_LOGIN_RSP>(
        pt_parse_net_dev_msg_login_rsp,
        "<LocalRight>9</LocalRight><UserInfo><Reserve>4</Reserve><LocalRight>7</LocalRight>"
        "<Extra><RemoteRight>1</RemoteRight></Extra></UserInfo>");
    EXPECT_EQ(p.body.LocalRight, 7);
    EXPECT_EQ(p.body.RemoteRight, 0);
    EXPECT_EQ(p.body.Reserve, 4);
}

TEST(KeepAliveBody, Answer) {
    auto r = answer<_NET_DEV_MSG_KEEPALIVE_RSP>("POST_NET_DEV_MSG_KEEPALIVE");
    // Filled by position, so the values must follow the order of the struct's fields, which here
    // is also the order of the elements in the text: zone first, milliseconds last.
    r.body = {-480, 2026, 12, 16, 20, 59, 58, 3, 999};
    EXPECT_EQ(build_text(pt_build_net_dev_msg_keepalive, &r.hdr),
              wrap("POST_NET_DEV_MSG_KEEPALIVE", "Type=\"RES\" Err=\"0\"",
                   "<TimeEx><Zone>-480</Zone><Year>2026</Year><Month>12</Month><Date>16</Date>"
                   "<Hour>20</Hour><Minute>59</Minute><Second>58</Second><Day>3</Day>"
                   "<MilliSec>999</MilliSec></TimeEx>"));
    expect_round_trip(pt_build_net_dev_msg_keepalive, pt_parse_net_dev_msg_keepalive, r);

    auto p = parse<_NET_DEV_MSG_KEEPALIVE_RSP>(
        pt_parse_net_dev_msg_keepalive,
        "<TimeEx><Second>7</Second><Year>70000</Year><Month>300</Month><Zone>8</Zone></TimeEx>");
    // Numbers too large for a field keep their low bits: 70000 - 65536 = 4464 in the 16-bit year
    // and 300 - 256 = 44 in the 8-bit month.
    EXPECT_EQ(p.body.Year, 4464);
    EXPECT_EQ(p.body.Month, 44);
    EXPECT_EQ(p.body.Second, 7);
    EXPECT_EQ(p.body.Zone, 8);
    // An element missing from the text leaves its field at zero.
    EXPECT_EQ(p.body.MilliSec, 0);
}

TEST(ParamIndexBody, WritesTheChildTheIdNames) {
    // Index shares its 32 bits with the AlarmSource pair: the type is the low half, the number the
    // high half. So 2 | (5 << 16) is written as type 2 and number 5, and -1 as 65535 twice, while
    // id 34 writes the same -1 as one signed number.
    struct Case {
        int32_t id;
        int32_t index;
        const char* param;
    } cases[] = {
        {20, 1, "<Param><AlarmInNo>1</AlarmInNo></Param>"},
        {21, 2, "<Param><AlarmOutNo>2</AlarmOutNo></Param>"},
        {23, 2 | (5 << 16),
         "<Param><AlarmSource><AlarmType>2</AlarmType><AlarmNo>5</AlarmNo>"
         "</AlarmSource></Param>"},
        {23, -1,
         "<Param><AlarmSource><AlarmType>65535</AlarmType><AlarmNo>65535</AlarmNo>"
         "</AlarmSource></Param>"},
        {30, 3, "<Param><CruiseNo>3</CruiseNo></Param>"},
        {34, -1, "<Param><SerialNo>-1</SerialNo></Param>"},
        {17, 3, "<Param />"},
    };
    for (const Case& c : cases) {
        // The message name stays the same for every case, so the child under Param can only be
        // chosen by ParamId.
        auto r = request<_NET_DEV_PARAM_INDEX>("GET_NET_DEV_PARAM_ALARM_JOINT");
        r.body.ParamId = c.id;
        r.body.Index = c.index;
        EXPECT_EQ(build_text(pt_build_net_dev_param_alarmin_alarm_req, &r.hdr),
                  wrap("GET_NET_DEV_PARAM_ALARM_JOINT", "Type=\"REQ\"",
                       "<ParamId>" + std::to_string(c.id) + "</ParamId>" + c.param));
        // Id 17 writes an empty Param, so its index of 3 is not in the text and could not be read
        // back.
        if (c.id != 17)
            expect_round_trip(pt_build_net_dev_param_alarmin_alarm_req,
                              pt_parse_net_dev_param_alarmin_alarm_req, r);
    }
    auto r = request<_NET_DEV_PARAM_INDEX>("GET_NET_DEV_PARAM_CRUISEWAY");
    r.body.ParamId = 30;
    // With no_body set the builder must leave Content empty, even though ParamId holds a value.
    r.hdr.no_body = 1;
    EXPECT_EQ(build_text(pt_build_net_dev_param_alarmin_alarm_req, &r.hdr),
              wrap("GET_NET_DEV_PARAM_CRUISEWAY", "Type=\"REQ\"", ""));
}

TEST(ParamIndexBody, ReadsEveryChildWhateverTheId) {
    // The parser stores whichever child it finds, without looking at ParamId, and later children
    // overwrite the shared bits. In the third case SerialNo 65537 (0x10001) replaces the earlier
    // number 9 and sets both halves to 1, then AlarmType 2 changes only the low half, which leaves
    // 2 and 1. The last case stays at zero because CruiseNo is outside Param and AlarmType is not
    // inside AlarmSource.
    struct Case {
        const char* content;
        int32_t id;
        uint16_t type, no;
    } cases[] = {
        {"<ParamId>20</ParamId><Param><CruiseNo>4</CruiseNo></Param>", 20, 4, 0},
        {"<ParamId>23</ParamId><Param><AlarmSource><AlarmType>70000</AlarmType></AlarmSource>"
         "</Param>",
         23, 4464, 0},
        {"<Param><AlarmSource><AlarmNo>9</AlarmNo></AlarmSource><SerialNo>65537</SerialNo>"
         "<AlarmSource><AlarmType>2</AlarmType></AlarmSource></Param>",
         0, 2, 1},
        {"<CruiseNo>4</CruiseNo><Param><AlarmType>3</AlarmType></Param>", 0, 0, 0},
    };
    for (const Case& c : cases) {
        auto p = parse<_NET_DEV_PARAM_INDEX>(pt_parse_net_dev_param_alarmin_alarm_req, c.content);
        EXPECT_EQ(p.body.ParamId, c.id) << c.content;
        EXPECT_EQ(p.body.AlarmSource.AlarmType, c.type) << c.content;
        // The type is cut to 16 bits before it is stored, so 70000 gives 4464 and nothing spills
        // into the number beside it.
        EXPECT_EQ(p.body.AlarmSource.AlarmNo, c.no) << c.content;
    }
}

}  // namespace
