// User table bodies: one account, the table, a changed account and the
// delete / log-out body.
#include "pt_image_users.h"

#include <gtest/gtest.h>

#include <cstring>

#include "pt_body_test_util.h"

namespace {

using namespace body_test;

// RemoteRight 6 and Reserve 7 are fixed here and again in user_xml, so the two helpers must change
// together. Value initialisation clears the record first, which leaves zero bytes behind both
// strings.
_NET_DEV_USER_INFO user(const char* name, const char* pass, int32_t local) {
    _NET_DEV_USER_INFO u{};
    std::strcpy(u.UserName, name);
    std::strcpy(u.PassWord, pass);
    u.LocalRight = local;
    u.RemoteRight = 6;
    u.Reserve = 7;
    return u;
}

// The text expected for an account made by user() with the same arguments. The order of the
// elements is part of the expectation, since callers compare the whole string.
std::string user_xml(const char* name, const char* pass, int32_t local) {
    return leaf("UserName", name) + leaf("PassWord", pass) + num("LocalRight", local) +
           num("RemoteRight", 6) + num("Reserve", 7);
}

TEST(UserBodies, DeleteAndLogOutCarryNameAndPassword) {
    // Both messages share one record, one builder and one parser, so each step runs once for each
    // name.
    for (const char* name : {"SET_NET_DEV_PARAM_USER_DEL", "POST_NET_DEV_MSG_LOGOUT"}) {
        auto r = answer<_NET_DEV_USER_DEL>(name);
        // Clearing is_rsp turns the prepared answer into a request, which is why the attribute
        // expected below is Type="REQ".
        r.hdr.is_rsp = 0;
        std::strcpy(r.body.UserName, "guest");
        // The whole message is built here because the Name and Type attributes lie outside the
        // part that content() returns for the later comparisons.
        std::string text = build_text(pt_build_net_dev_param_user_del, &r.hdr);
        EXPECT_NE(text.find(std::string("Name=\"") + name + "\" Type=\"REQ\">"), std::string::npos)
            << text;
        // An empty password still travels as an empty element.
        EXPECT_EQ(content(pt_build_net_dev_param_user_del, r),
                  leaf("UserName", "guest") + leaf("PassWord", ""));
        // The ampersand and the less-than sign must be written as entities, and the round trip
        // below must turn them back into the same five characters.
        std::strcpy(r.body.PassWord, "p&ss<");
        EXPECT_EQ(content(pt_build_net_dev_param_user_del, r),
                  leaf("UserName", "guest") + leaf("PassWord", "p&amp;ss&lt;"));
        expect_round_trip(pt_build_net_dev_param_user_del, pt_parse_net_dev_param_user_del, r);
    }
}

TEST(UserBodies, AccountAndChangeBuildAndCutLongTexts) {
    auto a = answer<_NET_DEV_USER_INFO>("GET_NET_DEV_PARAM_USER_ADD");
    // A right of -1 shows that the value is written and read with its sign.
    a.body = user("admin", "secret", -1);
    EXPECT_EQ(content(pt_build_net_dev_param_user_add, a), user_xml("admin", "secret", -1));
    expect_round_trip(pt_build_net_dev_param_user_add, pt_parse_net_dev_param_user_add, a);

    // Each element tests one reading rule. 40 and 20 characters are cut to 31 and 15, leaving room
    // for the terminator. "abc" is no number and gives 0. Of two Reserve elements the later one
    // wins, so 2 replaces 1.
    auto p = parse<_NET_DEV_USER_INFO>(pt_parse_net_dev_param_user_add,
                                       leaf("UserName", std::string(40, 'u')) +
                                           leaf("PassWord", std::string(20, 'p')) +
                                           num("LocalRight", -1) + leaf("RemoteRight", "abc") +
                                           num("Reserve", 1) + num("Reserve", 2));
    EXPECT_EQ(std::string(p.body.UserName), std::string(31, 'u'));
    EXPECT_EQ(std::string(p.body.PassWord), std::string(15, 'p'));
    EXPECT_EQ(p.body.LocalRight, -1);
    EXPECT_EQ(p.body.RemoteRight, 0);
    EXPECT_EQ(p.body.Reserve, 2);

    // The change carries the old and the new account in one record, and each field gets its own
    // value so that a swapped pair would show in the text.
    auto m = answer<_NET_DEV_MODIFY_USER_CFG>("SET_NET_DEV_PARAM_MODIFY_USER_C");
    m.hdr.is_rsp = 0;
    std::strcpy(m.body.OldUserName, "old");
    std::strcpy(m.body.OldPassWord, "o1");
    std::strcpy(m.body.NewUserName, "new");
    std::strcpy(m.body.NewPassWord, "n1");
    m.body.LocalRight = 3;
    m.body.RemoteRight = -2;
    m.body.Reserve = 9;
    EXPECT_EQ(content(pt_build_net_dev_param_modify_user_cfg, m),
              leaf("OldUserName", "old") + leaf("OldPassWord", "o1") + leaf("NewUserName", "new") +
                  leaf("NewPassWord", "n1") + num("LocalRight", 3) + num("RemoteRight", -2) +
                  num("Reserve", 9));
    expect_round_trip(pt_build_net_dev_param_modify_user_cfg,
                      pt_parse_net_dev_param_modify_user_cfg, m);

    // UserName is not an element of this record and is passed over, so OldUserName stays empty.
    // The 17 characters of the new password are cut to 15.
    auto q = parse<_NET_DEV_MODIFY_USER_CFG>(
        pt_parse_net_dev_param_modify_user_cfg,
        leaf("NewPassWord", std::string(17, 'n')) + leaf("UserName", "ignored"));
    EXPECT_EQ(std::string(q.body.NewPassWord), std::string(15, 'n'));
    EXPECT_STREQ(q.body.OldUserName, "");
}

TEST(UserBodies, TableWritesItemsBelowCountAndCapacity) {
    auto r = answer<_NET_DEV_USERSET>("GET_NET_DEV_PARAM_USER_QUERY");
    // All 16 slots are filled, so an entry written beyond UserCount would appear in the text
    // instead of going unnoticed as an empty item.
    for (int i = 0; i < 16; ++i) r.body.Users[i] = user(("u" + std::to_string(i)).c_str(), "pw", i);
    r.body.UserCount = 2;
    EXPECT_EQ(content(pt_build_net_dev_param_user_query, r),
              num("UserCount", 2) + leaf("UserInfo", leaf("Item", user_xml("u0", "pw", 0)) +
                                                         leaf("Item", user_xml("u1", "pw", 1))));

    // The count is written as it stands while the items stop at 16: a count of 20 gives the text
    // "20" and 16 items. 0xFFFFFFFF is written as a signed number, hence "-1", and still gives 16
    // items.
    struct {
        uint32_t count;
        const char* written;
        size_t items;
    } cases[] = {{0, "0", 0}, {16, "16", 16}, {20, "20", 16}, {0xFFFFFFFFu, "-1", 16}};
    for (auto c : cases) {
        r.body.UserCount = c.count;
        std::string text = content(pt_build_net_dev_param_user_query, r);
        EXPECT_EQ(count_of(text, "<Item>"), c.items) << c.count;
        const std::string count = leaf("UserCount", c.written);
        EXPECT_EQ(text.substr(0, count.size()), count);
        // An empty table keeps its UserInfo element, written in the short form.
        if (c.count == 0) {
            EXPECT_NE(text.find("<UserInfo />"), std::string::npos) << text;
        }
        // Above the capacity the count comes back as sent and all 16 entries.
        if (c.items == 16) {
            // Only full tables are taken round. With a count of 0 the filled slots are not
            // written, so reading the text could not bring them back.
            expect_round_trip(pt_build_net_dev_param_user_query, pt_parse_net_dev_param_user_query,
                              r);
        }
    }
}

TEST(UserBodies, TableReadsSlotsByPositionUpToTheCountReadSoFar) {
    const std::string a = leaf("Item", user_xml("a", "1", 1));
    const std::string b = leaf("Item", user_xml("b", "2", 2));
    const std::string c = leaf("Item", user_xml("c", "3", 3));
    // Rows in turn: with a count of 2 the third item is dropped; an element of another name still
    // uses up its slot, so "c" lands in slot 2 and slot 1 stays empty; a count that follows the
    // list comes too late, as it is still 0 when the items are read; and -1 counts as a huge
    // unsigned number, which lets all three items in.
    struct Case {
        std::string content;
        uint32_t count;
        const char* names[3];
    } cases[] = {
        {num("UserCount", 2) + leaf("UserInfo", a + b + c), 2, {"a", "b", ""}},
        {num("UserCount", 3) + leaf("UserInfo", a + "<Entry>x</Entry>" + c), 3, {"a", "", "c"}},
        {leaf("UserInfo", a + b) + num("UserCount", 2), 2, {"", "", ""}},
        {num("UserCount", -1) + leaf("UserInfo", a + b + c), 0xFFFFFFFFu, {"a", "b", "c"}},
    };
    for (const Case& k : cases) {
        auto p = parse<_NET_DEV_USERSET>(pt_parse_net_dev_param_user_query, k.content);
        // The count is kept as received, even where fewer entries were stored.
        EXPECT_EQ(p.body.UserCount, k.count) << k.content;
        for (int i = 0; i < 3; ++i) EXPECT_STREQ(p.body.Users[i].UserName, k.names[i]) << i;
    }
}

}  // namespace
