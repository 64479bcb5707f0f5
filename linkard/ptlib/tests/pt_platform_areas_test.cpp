// Platform bodies of the area tree, roles, user areas, departments and users.
#include <gtest/gtest.h>

#include <string>

#include "pt_body_test_util.h"
#include "pt_platform_areas.h"
#include "pt_platform_users.h"

namespace {

using body_test::leaf;
using body_test::num;

// Gives n sibling items whose AreaIDs run from a0 to a(n-1), so a test can tell from an ID which
// list position an item came from. The inner leaf is passed on as markup, which makes AreaID a
// child element of the item.
std::string areas(int n, const std::string& item = "Area") {
    std::string out;
    for (int i = 0; i < n; ++i) out += leaf(item, leaf("AreaID", "a" + std::to_string(i)));
    return out;
}

// Count and the 64-slot array both bound the list. Count itself is stored and written back
// unchanged, even when it is larger than the number of items kept.
TEST(PlatformAreaBodies, ChildAreaListBoundedByCountAndCap) {
    // 70 items are sent with Count 70, six more than the array holds. Total is a separate number
    // and plays no part in the bound.
    auto p = body_test::parse<pt_msg_getchildarea_rsp>(
        pt_parse_msg_getchildarea_rsp,
        num("Total", 500) + num("Count", 70) + leaf("ChildAreas", areas(70)));
    EXPECT_EQ(p.body.Total, 500);
    EXPECT_EQ(p.body.Count, 70);
    // Index 63 is the last slot, so finding a63 there shows that the list was filled up to the cap
    // in document order.
    EXPECT_STREQ(p.body.ChildAreas[63].AreaID, "a63");
    std::string built = body_test::content(pt_build_msg_getchildarea_rsp, p);
    EXPECT_EQ(count_of(built, "<Area>"), 64u);
    // rfind with position 0 can match only at the start of the string, so a result of 0 means
    // "begins with". The first item also shows that fields absent from the input are written as
    // empty texts or 0.
    EXPECT_EQ(built.rfind("<Total>500</Total><Count>70</Count><ChildAreas><Area><AreaID>a0</AreaID>"
                          "<Name></Name><Principal></Principal><Phone></Phone><IsLeaf>0</IsLeaf>",
                          0),
              0u);

    // Each row gives the content, the Count expected after parsing and the AreaIDs expected in
    // slots 0 and 1. The rows pin down that the items are bounded by the Count read so far, that a
    // child with another name uses up a slot and leaves it empty, and that a negative Count does
    // not stop the list from being read.
    struct Case {
        std::string content;
        int32_t count;
        const char* first;
        const char* second;
    } cases[] = {
        {leaf("ChildAreas", areas(3)) + num("Count", 3), 3, "", ""},  // list before count
        {leaf("ChildAreas", areas(3)), 0, "", ""},                    // no count
        {num("Count", 2) + leaf("ChildAreas", leaf("X", leaf("AreaID", "x")) + areas(2)), 2, "",
         "a0"},
        {num("Count", -1) + leaf("ChildAreas", areas(2)), -1, "a0", "a1"},
    };
    for (const Case& c : cases) {
        auto r =
            body_test::parse<pt_msg_getchildarea_rsp>(pt_parse_msg_getchildarea_rsp, c.content);
        EXPECT_EQ(r.body.Count, c.count) << c.content;
        EXPECT_STREQ(r.body.ChildAreas[0].AreaID, c.first) << c.content;
        EXPECT_STREQ(r.body.ChildAreas[1].AreaID, c.second) << c.content;
        // Slot 2 is empty for a different reason in different rows: no count was known when the
        // list was read, Count 2 ended the list, or just two items were sent.
        EXPECT_STREQ(r.body.ChildAreas[2].AreaID, "") << c.content;
    }
}

// The root area and a child area list item share one record type and one text, while the answer
// describing a single area has a different set of elements.
TEST(PlatformAreaBodies, RootAreaIsOneItemAndTheDescriptionHasNoLeafFlag) {
    auto root = body_test::answer<pt_msg_getrootarea>("POST_MSG_GETROOTAREA");
    std::strcpy(root.body.AreaID, "0001");
    root.body.Devs = 5;
    auto list = body_test::make<pt_msg_getchildarea_rsp>("POST_MSG_GETCHILDAREA", true);
    list->body.Count = 1;
    // This plain assignment compiles only while the list item and the root body have compatible
    // types.
    list->body.ChildAreas[0] = root.body;
    std::string item = body_test::content(pt_build_msg_getrootarea, root);
    EXPECT_NE(
        body_test::content(pt_build_msg_getchildarea_rsp, *list).find("<Area>" + item + "</Area>"),
        std::string::npos);

    // Both texts are too long for their fields: 30 characters are cut to 23 and 100 to 63, which
    // leaves room for the terminator in 24 and 64 bytes. IsLeaf is sent although this body has no
    // such element, and parsing must still succeed.
    auto d = body_test::parse<pt_msg_getarea_rsp>(
        pt_parse_msg_getarea_rsp, leaf("AreaID", std::string(30, 'i')) + num("IsLeaf", 1) +
                                      leaf("Description", std::string(100, 'd')));
    EXPECT_EQ(std::strlen(d.body.AreaID), 23u);
    EXPECT_EQ(std::strlen(d.body.Description), 63u);
    EXPECT_EQ(body_test::content(pt_build_msg_getarea_rsp, d).find("IsLeaf"), std::string::npos);
}

TEST(PlatformRoleBodies, RolesPermissionsAndAreas) {
    // The record with just an ID is built here under the delete name, so one body type serves more
    // than one message.
    auto id = body_test::make<pt_msg_addrole_rsp>("POST_MSG_DELROLE", false);
    id->body.ID = 12;
    EXPECT_EQ(body_test::content(pt_build_msg_addrole_rsp, *id), "<ID>12</ID>");

    auto perm = body_test::make<pt_msg_getroleperm_rsp>("POST_MSG_SETROLEPERM", false);
    // The values are assigned by position, Role and then Permissions, so reordering the fields
    // would change the text. -1 shows that Permissions is written as a signed number.
    perm->body = {3, -1};
    EXPECT_EQ(body_test::content(pt_build_msg_getroleperm_rsp, *perm),
              "<Role>3</Role><Permissions>-1</Permissions>");
    body_test::expect_round_trip(pt_build_msg_getroleperm_rsp, pt_parse_msg_getroleperm_rsp, *perm);

    // The modify request is one role item; the add request lacks the ID.
    auto mod = body_test::make<pt_msg_modrole>("POST_MSG_MODROLE", false);
    mod->body = {7, "ops", 1, 2, 3};
    auto roles = body_test::make<pt_msg_getroles_rsp>("POST_MSG_GETROLES", true);
    roles->body.Count = 1;
    roles->body.Roles[0] = mod->body;
    const std::string role = body_test::content(pt_build_msg_modrole, *mod);
    EXPECT_EQ(role, "<ID>7</ID><Name>ops</Name><Type>1</Type><Style>2</Style><AltRoot>3</AltRoot>");
    // The closing Role tag is left out of the search, so this checks that the first item starts
    // with the same text as the modify request.
    EXPECT_NE(body_test::content(pt_build_msg_getroles_rsp, *roles).find("<Roles><Role>" + role),
              std::string::npos);
    auto add = body_test::make<pt_msg_addrole_req>("POST_MSG_ADDROLE", false);
    add->body = {"ops", 1, 2, 3};
    // Putting the ID element in front of the add request must give exactly the modify request,
    // which ties the order of the remaining elements in the two bodies together.
    EXPECT_EQ("<ID>7</ID>" + body_test::content(pt_build_msg_addrole_req, *add), role);

    auto set = body_test::make<pt_msg_setroleareas>("POST_MSG_SETROLEAREAS", false);
    set->body.Role = 3;
    set->body.Total = 9;
    set->body.Start = 4;
    // With Count 0 the list is written as a self-closed element, whatever Total and Start say.
    EXPECT_EQ(body_test::content(pt_build_msg_setroleareas, *set),
              "<Role>3</Role><Total>9</Total><Count>0</Count><Start>4</Start><Areas />");
    // A negative Count makes the builder write the full 64 slots, most of them empty here, just as
    // the parser reads on under a negative Count.
    set->body.Count = -1;
    EXPECT_EQ(count_of(body_test::content(pt_build_msg_setroleareas, *set), "<Area>"), 64u);
    // Zone is not the item name, so it takes slot 0 and leaves it empty, and a0 lands in slot 1.
    // Count 2 covers both positions.
    auto p = body_test::parse_request<pt_msg_setroleareas>(
        pt_parse_msg_setroleareas,
        num("Count", 2) + leaf("Areas", leaf("Zone", leaf("AreaID", "z")) + areas(1)));
    EXPECT_STREQ(p->body.Areas[0].AreaID, "");
    EXPECT_STREQ(p->body.Areas[1].AreaID, "a0");
}

TEST(PlatformUserAreaBodies, UserAreasAndDepartments) {
    auto p = body_test::parse<pt_msg_getuserareas_rsp>(
        pt_parse_msg_getuserareas_rsp, num("Count", 3) + leaf("ChildAreas", areas(5)));
    EXPECT_STREQ(p.body.ChildAreas[2].AreaID, "a2");
    EXPECT_STREQ(p.body.ChildAreas[3].AreaID, "");
    // The same elements in the other order: Count is still read as 3, but it comes too late for
    // the list, which stays empty.
    auto late = body_test::parse<pt_msg_getuserareas_rsp>(
        pt_parse_msg_getuserareas_rsp, leaf("ChildAreas", areas(5)) + num("Count", 3));
    EXPECT_EQ(late.body.Count, 3);
    EXPECT_STREQ(late.body.ChildAreas[0].AreaID, "");

    auto deps = body_test::make<pt_msg_getdepartments_rsp>("POST_MSG_GETDEPARTMENTS", true);
    EXPECT_EQ(body_test::content(pt_build_msg_getdepartments_rsp, *deps),
              "<Total>0</Total><Count>0</Count><Departments />");
    deps->body.Count = 100;
    EXPECT_EQ(count_of(body_test::content(pt_build_msg_getdepartments_rsp, *deps), "<Department>"),
              64u);

    // Description is sent before ID and Name is missing, so single fields, unlike lists, do not
    // depend on element order.
    auto mod = body_test::parse_request<pt_msg_moddepartment>(
        pt_parse_msg_moddepartment, leaf("Description", "night shift") + num("ID", 4));
    EXPECT_EQ(mod->body.ID, 4);
    EXPECT_STREQ(mod->body.Description, "night shift");
}

// Session occurs here at three levels: as a header element, as the name of a list item and as a
// text inside that item. The test checks that the header and the item each get their own value.
TEST(PlatformUserBodies, OnlineUsersCarryTheirOwnSession) {
    const std::string items =
        leaf("Session", leaf("Name", "ann") + leaf("Session", "item-session") + num("Type", 2) +
                            leaf("NATIP", std::string(128, 'n')));
    // The message is written out by hand because it needs a Session element next to Content.
    Tree top = load_text(std::string(kDecl) +
                         "<Message Name=\"N\" Type=\"RES\" Err=\"0\"><Session>hdr</Session>"
                         "<Content><Count>1</Count><Sessions>" +
                         items + "</Sessions></Content></Message>\n");
    auto r = body_test::make<pt_msg_getuseronlines_rsp>("x", true);
    ASSERT_EQ(pt_parse_msg_getuseronlines_rsp(&r->hdr, top.get()), 0);
    EXPECT_STREQ(r->hdr.session, "hdr");
    EXPECT_STREQ(r->body.Sessions[0].Session, "item-session");
    EXPECT_EQ(r->body.Sessions[0].Type, 2);
    EXPECT_EQ(r->hdr.is_rsp, 1);
    // 128 characters were sent and 127 are kept, with the last byte of the field left for the
    // terminator.
    EXPECT_EQ(std::strlen(r->body.Sessions[0].NATIP), 127u);
}

TEST(PlatformUserBodies, UsersAndPasswords) {
    std::string users;
    // Three users are sent but Count is 2, so the third must not reach the record. The
    // 45-character password is cut to 39.
    for (const char* n : {"a", "b", "c"})
        users += leaf("User", leaf("Name", n) + leaf("Passwd", std::string(45, 'p')));
    auto p = body_test::parse<pt_msg_getusers_rsp>(pt_parse_msg_getusers_rsp,
                                                   num("Count", 2) + leaf("Users", users));
    EXPECT_STREQ(p.body.Users[1].Name, "b");
    EXPECT_STREQ(p.body.Users[2].Name, "");
    EXPECT_EQ(std::string(p.body.Users[0].Passwd), std::string(39, 'p'));
    EXPECT_STREQ(p.body.Users[0].Email, "");

    auto add = body_test::make<pt_msg_adduser>("POST_MSG_ADDUSER", false);
    std::strcpy(add->body.Name, "ann");
    EXPECT_EQ(body_test::content(pt_build_msg_adduser, *add),
              "<Name>ann</Name><Passwd></Passwd><NickName></NickName><Sex>0</Sex><Rank>0</Rank>"
              "<Role>0</Role><Department>0</Department><State>0</State><CTime>0</CTime>"
              "<ExpireUtcTime>0</ExpireUtcTime><ShareCount>0</ShareCount>"
              "<Authorized>0</Authorized><Phone></Phone><Email></Email>"
              "<Description></Description>");

    // The two passwords test both sides of the limit: 39 characters fit unchanged, and 45 are cut
    // to 39.
    auto pw = body_test::parse_request<pt_msg_moduserpasswd>(
        pt_parse_msg_moduserpasswd,
        leaf("OldPasswd", std::string(39, 'o')) + leaf("NewPasswd", std::string(45, 'n')));
    EXPECT_EQ(std::string(pw->body.OldPasswd), std::string(39, 'o'));
    EXPECT_EQ(std::string(pw->body.NewPasswd), std::string(39, 'n'));
}

}  // namespace
