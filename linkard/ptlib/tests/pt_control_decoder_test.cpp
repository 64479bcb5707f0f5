// Decoder screen, TV-wall and binding bodies.
#include "pt_control_decoder.h"

#include <gtest/gtest.h>

#include <string>

#include "pt_body_test_util.h"

namespace {

using body_test::post_doc;
using ScreenState = _NET_DEV_MSG_DEC_SCREEN_STATE_RSP;
using TvwPlay = _NET_DEV_MSG_DEC_TVW_PLAY;
using ModeRsp = _NET_DEV_MSG_DEC_DIVMODE_QUERY_RSP;

// Bodies of int32 fields only: the values go in field order.
template <class Body>
void check_flat(pt_build_fn build, pt_parse_fn parse, const char* name,
                std::initializer_list<int32_t> values, const std::string& content,
                const std::string& reordered) {
    // The name must fit the header's name field: init_record cuts it there, while post_doc would
    // expect the full name.
    auto r = body_test::make<Body>(name, false);
    static_assert(sizeof(Body) % 4 == 0);
    // Stops the check before the copy below could read past the values or leave a field unset.
    ASSERT_EQ(values.size(), sizeof(Body) / 4);
    std::memcpy(&r->body, values.begin(), sizeof(Body));
    EXPECT_EQ(body_test::golden(build, *r), post_doc(name, false, content)) << name;
    body_test::expect_round_trip(build, parse, *r);
    // The second text must give the same record as the values. It may leave out an element only
    // where the value is 0, as the first call in FlatRequests does with BeginNo.
    auto p = body_test::parse_request<Body>(parse, reordered);
    EXPECT_EQ(std::memcmp(&p->body, &r->body, sizeof(Body)), 0) << name;
}

TEST(DecoderBodies, FlatRequests) {
    check_flat<_NET_DEV_MSG_DEC_DIVMODE_QUERY_REQ>(
        pt_build_net_dev_msg_dec_divmode_query_req, pt_parse_net_dev_msg_dec_divmode_query_req,
        "POST_NET_DEV_MSG_DEC_DIVMODE_QU", {0, 32, 7},
        "<BeginNo>0</BeginNo><ReqCount>32</ReqCount><SessionId>7</SessionId>",
        "<SessionId>7</SessionId><ReqCount>32</ReqCount>");
    // The DivId of 9 is nested inside X, so the later direct child with 4 is the one that counts.
    check_flat<_NET_DEV_MSG_DEC_SCREEN_SETDIV_REQ>(
        pt_build_net_dev_msg_dec_screen_setdiv, pt_parse_net_dev_msg_dec_screen_setdiv,
        "POST_NET_DEV_MSG_DEC_SCREEN_SET", {4, 1}, "<DivId>4</DivId><DispChann>1</DispChann>",
        "<DispChann>1</DispChann><X><DivId>9</DivId></X><DivId>4</DivId>");
    // 4294967295 is 2^32 - 1, which a 32-bit signed field holds as -1.
    check_flat<_NET_DEV_MSG_DEC_SCREEN_ENTERFULL_REQ>(
        pt_build_net_dev_msg_dec_screen_enterfull, pt_parse_net_dev_msg_dec_screen_enterfull,
        "POST_NET_DEV_MSG_DEC_DIV_CLEAR", {-1, 2}, "<DivNo>-1</DivNo><DispChann>2</DispChann>",
        "<DivNo>4294967295</DivNo><DispChann>2</DispChann>");
    // White space before a number is skipped.
    check_flat<_NET_DEV_MSG_DEC_BIND_STATE_REQ>(
        pt_build_net_dev_msg_dec_bind_state_req, pt_parse_net_dev_msg_dec_bind_state_req,
        "POST_NET_DEV_MSG_DEC_BIND_STATE", {3}, "<Type>3</Type>", "<Type> 3</Type>");
}

// Number, action name, result and encoder channel all depend on n, so items that change places
// differ in the comparison. The Url holds an ampersand to make the builder escape it.
void fill_item(_NET_DEV_MSG_DEC_DIV_ITEM& d, int n) {
    d.No = n;
    d.Action = 1;
    std::snprintf(d.ActionName, sizeof d.ActionName, "act%d", n);
    d.Result = -n;
    std::strcpy(d.Encoder, "enc");
    d.EncChann = n + 1;
    d.Level = 2;
    std::strcpy(d.Url, "rtsp://10.0.0.5/s?a=1&b=2");
    d.Flag = 9;
}

// DivCount limits how many slots of DivInfo are written and read. The reader works through Content
// in document order, so the count must stand before the list to take effect.
TEST(DecoderBodies, ScreenStateGoldenAndCountBoundList) {
    auto a = body_test::make<ScreenState>("POST_NET_DEV_MSG_DEC_SCREEN_STA", true);
    a->body.DivId = 4;
    a->body.DivCount = 1;
    fill_item(a->body.DivInfo[0], 0);
    fill_item(a->body.DivInfo[1], 1);  // beyond the count: not written
    std::strcpy(a->body.FullScreenInfo.Encoder, "e");
    a->body.FullScreenInfo.EncChnn = 3;
    EXPECT_EQ(body_test::golden(pt_build_net_dev_msg_dec_screen_state, *a),
              post_doc("POST_NET_DEV_MSG_DEC_SCREEN_STA", true,
                       "<DivId>4</DivId><DivCount>1</DivCount><DivInfo><Item><No>0</No>"
                       "<Action>1</Action><ActionName>act0</ActionName><Result>0</Result>"
                       "<Encoder>enc</Encoder><EncChann>1</EncChann><Level>2</Level>"
                       "<Url>rtsp://10.0.0.5/s?a=1&amp;b=2</Url><Flag>9</Flag></Item></DivInfo>"
                       "<IsFullScreen>0</IsFullScreen><FullScreenInfo><Encoder>e</Encoder>"
                       "<EncChnn>3</EncChnn><Level>0</Level><Action>0</Action>"
                       "<ActionName></ActionName><Result>0</Result></FullScreenInfo>"));
    // The second item was never written, so it has to be cleared or the whole-body comparison
    // would fail.
    a->body.DivInfo[1] = {};
    body_test::expect_round_trip(pt_build_net_dev_msg_dec_screen_state,
                                 pt_parse_net_dev_msg_dec_screen_state, *a);

    // With a count of zero the list element is still written, but empty.
    a->body.DivCount = 0;
    a->body.DivInfo[0] = {};
    EXPECT_NE(body_test::golden(pt_build_net_dev_msg_dec_screen_state, *a)
                  .find("<DivCount>0</DivCount><DivInfo /><IsFullScreen>"),
              std::string::npos);

    // The second child is not an Item but still uses up a slot, so No 3 lands in slot 2 and slot 1
    // stays zero.
    const std::string five =
        "<DivInfo><Item><No>1</No></Item><Other><No>2</No></Other>"
        "<Item><No>3</No></Item><Item><No>4</No></Item>"
        "<Item><No>5</No></Item></DivInfo>";
    // With a count of 3, slots 0 to 2 are read and give 1, 0, 3. A count that is absent or comes
    // after the list is still 0 when the list is reached, so nothing is read. A count of -1 sets
    // no limit below the capacity, so all five children are read, and the -1 itself is kept.
    struct Case {
        std::string content;
        int32_t count;
        int32_t no[5];
    } cases[] = {
        {"<DivCount>3</DivCount>" + five, 3, {1, 0, 3, 0, 0}},
        {five + "<DivCount>3</DivCount>", 3, {0, 0, 0, 0, 0}},  // count not yet read
        {five, 0, {0, 0, 0, 0, 0}},
        {"<DivCount>-1</DivCount>" + five, -1, {1, 0, 3, 4, 5}},
        {"<DivCount>4</DivCount><FullScreenInfo><EncChann>5</EncChann></FullScreenInfo>" + five,
         4,
         {1, 0, 3, 4, 0}},
    };
    for (const Case& c : cases) {
        auto p =
            body_test::parse_request<ScreenState>(pt_parse_net_dev_msg_dec_screen_state, c.content);
        EXPECT_EQ(p->body.DivCount, c.count) << c.content;
        for (int i = 0; i < 5; ++i) EXPECT_EQ(p->body.DivInfo[i].No, c.no[i]) << c.content;
        // The field of this group is spelled EncChnn, so the EncChann in the last case matches
        // nothing.
        EXPECT_EQ(p->body.FullScreenInfo.EncChnn, 0);
    }
}

TEST(DecoderBodies, ListsAboveTheirCapacityKeepTheCount) {
    auto t = body_test::make<TvwPlay>("POST_NET_DEV_MSG_DEC_TVW_PLAY", false);
    t->body.Action = 2;
    std::strcpy(t->body.Name, "wall");
    // The list has 64 slots. A count of 100 writes all of them and no more, yet travels as 100 and
    // comes back unchanged.
    t->body.DivCount = 100;
    for (int i = 0; i < 64; ++i) fill_item(t->body.DivInfo[i], i);
    std::string text = body_test::golden(pt_build_net_dev_msg_dec_tvw_play, *t);
    const std::string head =
        std::string(kDecl) +
        "<Message\nName=\"POST_NET_DEV_MSG_DEC_TVW_PLAY\" Type=\"REQ\"><Content>"
        "<Action>2</Action><Name>wall</Name><Step>0</Step><DispChann>0</DispChann>"
        "<DivId>0</DivId><KeepOther>0</KeepOther><DivCount>100</DivCount><DivInfo>";
    EXPECT_EQ(text.substr(0, head.size()), head);
    // Slot 63 is the last; an item numbered 64 would mean the builder ran past the array.
    EXPECT_NE(text.find("<No>63</No>"), std::string::npos);
    EXPECT_EQ(text.find("<No>64</No>"), std::string::npos);
    body_test::expect_round_trip(pt_build_net_dev_msg_dec_tvw_play,
                                 pt_parse_net_dev_msg_dec_tvw_play, *t);

    auto m = body_test::make<ModeRsp>("POST_NET_DEV_MSG_DEC_DIVMODE_QU", true);
    // Session 7 with a total and an answer count of 40, both above the 32 slots of Items, so 32
    // items are expected: the one filled below and 31 empty ones.
    m->body = {7, 40, 40, {}};
    m->body.Items[0].DivId = 16;
    std::strcpy(m->body.Items[0].Name, "4x4");
    std::strcpy(m->body.Items[0].Desc, "sixteen");
    std::string items = "<Item><DivId>16</DivId><Name>4x4</Name><Desc>sixteen</Desc></Item>";
    for (int i = 1; i < 32; ++i) items += "<Item><DivId>0</DivId><Name></Name><Desc></Desc></Item>";
    EXPECT_EQ(body_test::golden(pt_build_net_dev_msg_dec_divmode_query_rsp, *m),
              post_doc("POST_NET_DEV_MSG_DEC_DIVMODE_QU", true,
                       "<SessionId>7</SessionId><TotalCount>40</TotalCount><RspCount>40</RspCount>"
                       "<Items>" +
                           items + "</Items>"));
    body_test::expect_round_trip(pt_build_net_dev_msg_dec_divmode_query_rsp,
                                 pt_parse_net_dev_msg_dec_divmode_query_rsp, *m);
}

TEST(DecoderBodies, Binding) {
    auto b = body_test::make<_NET_DEV_MSG_DEC_BIND_SET>("POST_NET_DEV_MSG_DEC_BIND_SET", false);
    b->body.Type = 1;
    b->body.Enable = 1;
    b->body.Channel = 2;
    b->body.Port = 65535;
    std::strcpy(b->body.IpV4, "10.0.0.9");
    // IpV4 and IpV6 lie directly in the body but are written inside an IPAddr group, and the three
    // reserved bytes appear as "AAAA" even when zero.
    EXPECT_EQ(body_test::golden(pt_build_net_dev_msg_dec_bind_set, *b),
              post_doc("POST_NET_DEV_MSG_DEC_BIND_SET", false,
                       "<Type>1</Type><Enable>1</Enable><Res>AAAA</Res><Channel>2</Channel>"
                       "<Port>65535</Port><IPAddr><IpV4>10.0.0.9</IpV4><IpV6></IpV6></IPAddr>"));
    // Setting the last reserved byte shows that all three are carried.
    b->body.Res[2] = 0xFE;
    std::strcpy(b->body.IpV6, "::1");
    body_test::expect_round_trip(pt_build_net_dev_msg_dec_bind_set,
                                 pt_parse_net_dev_msg_dec_bind_set, *b);

    auto p = body_test::parse_request<_NET_DEV_MSG_DEC_BIND_SET>(
        pt_parse_net_dev_msg_dec_bind_set,
        "<Enable>257</Enable><Port>70000</Port><Res>AQIDBAUG</Res><IpV4>1.2.3.4</IpV4>"
        "<IPAddr><IpV6>" +
            std::string(60, 'f') + "</IpV6></IPAddr>");
    // Enable keeps the low eight bits: 257 - 256 = 1.
    EXPECT_EQ(p->body.Enable, 1);
    // Port keeps the low 16 bits: 70000 - 65536 = 4464.
    EXPECT_EQ(p->body.Port, 4464);
    // Six decoded bytes do not fit the three of Res, so none of them is kept.
    EXPECT_EQ(p->body.Res[0], 0);
    // The address stood directly under Content; it counts only inside IPAddr, so the field is left
    // empty.
    EXPECT_STREQ(p->body.IpV4, "");
    // The 60 characters are cut to 47 and the terminator.
    EXPECT_EQ(std::string(p->body.IpV6), std::string(47, 'f'));
}

}  // namespace
