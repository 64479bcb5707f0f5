// Lift floor bodies: the floor list, the two larger floor records and the
// lift's area of polygons.
#include "pt_image_lift.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>

#include "pt_body_test_util.h"

namespace {

using namespace body_test;

// Sets only the shared floor part and relies on the caller's record being zero elsewhere, since
// strcpy does not clear the bytes behind a name. Its values and kHead describe the same record, so
// the two must be changed together.
void floors(_NET_DEV_LIFT_FLOOR_CFG& l) {
    l.FloorCount = 3;
    l.CurFloor = 1;
    l.DisplayPosX = 704;
    l.DisplayPosY = 576;
    l.DisplayColor = 0xFF8000;
    std::strcpy(l.Floor[0].FloorName, "B1");
    std::strcpy(l.Floor[1].FloorName, "1F");
    std::strcpy(l.Floor[2].FloorName, "2F");
}

// The text expected for floors(). DisplayPosX and DisplayPosY are flat in the struct but grouped
// as DisplayPos here, and 0xFF8000 is written in decimal: 255 * 65536 + 32768 = 16744448. The two
// larger records start with the same text, so their tests append only their own members.
const std::string kHead =
    num("FloorCount", 3) + num("CurFloor", 1) + leaf("DisplayPos", num("X", 704) + num("Y", 576)) +
    num("DisplayColor", 16744448) +
    leaf("Floor", leaf("Item", leaf("FloorName", "B1")) + leaf("Item", leaf("FloorName", "1F")) +
                      leaf("Item", leaf("FloorName", "2F")));

TEST(LiftFloorBodies, FloorListAndTheLargerRecords) {
    auto r = answer<_NET_DEV_LIFT_FLOOR_CFG>("GET_NET_DEV_PARAM_LIFT_FLOOR_CF");
    floors(r.body);
    EXPECT_EQ(content(pt_build_net_dev_param_lift_floor_cfg, r), kHead);
    expect_round_trip(pt_build_net_dev_param_lift_floor_cfg, pt_parse_net_dev_param_lift_floor_cfg,
                      r);
    // The remaining slots are filled so that a count above the array size has 256 distinct names
    // to carry.
    for (int i = 3; i < 256; ++i) std::snprintf(r.body.Floor[i].FloorName, 16, "F%d", i);
    // Count 300 must be held to the 256 slots that exist. Count 0 gives an empty Floor element and
    // is not sent round, because the filled names would be lost on the way.
    for (uint32_t count : {0u, 300u}) {
        r.body.FloorCount = count;
        std::string text = content(pt_build_net_dev_param_lift_floor_cfg, r);
        EXPECT_EQ(count_of(text, "<FloorName>"), count == 0 ? 0u : 256u);
        if (count == 0) {
            EXPECT_NE(text.find("<Floor />"), std::string::npos) << text;
        } else {
            expect_round_trip(pt_build_net_dev_param_lift_floor_cfg,
                              pt_parse_net_dev_param_lift_floor_cfg, r);
        }
    }

    // The floor part is embedded as Lift, but its members are written directly at the top level
    // with no element around them.
    auto db = answer<_NET_DEV_DB_LIFT_FLOOR_CFG>("GET_NET_DEV_PARAM_DB_LIFT_FLOOR");
    floors(db.body.Lift);
    db.body.FloorHeight[0] = 0xFF;
    std::strcpy(db.body.ServerIp, "10.1.1.1");
    db.body.ServerPort = 9000;
    db.body.CorFloor = -1;
    db.body.BaseHeigh = 300;
    db.body.Offset = 12;
    // FloorHeight has 1024 bytes, which is 341 groups of three and one byte over, so 342 * 4 =
    // 1368 characters ending in two pads. The leading FF 00 encodes as /w, and the zeros behind it
    // as A.
    std::string b64 = "/w" + std::string(1364, 'A') + "==";
    EXPECT_EQ(content(pt_build_net_dev_param_db_lift_floor_cfg, db),
              kHead + leaf("FloorHeight", b64) + leaf("ServerIp", "10.1.1.1") +
                  num("ServerPort", 9000) + num("CorFloor", -1) + num("BaseHeigh", 300) +
                  num("Offset", 12));
    expect_round_trip(pt_build_net_dev_param_db_lift_floor_cfg,
                      pt_parse_net_dev_param_db_lift_floor_cfg, db);

    // This record shares the floor part, FloorHeight and the server members, then goes on with its
    // own members where the other has Offset. FloorHeight is all zero here, hence 1366 A
    // characters and two pads.
    auto ass = answer<_NET_DEV_ASS_LIFT_FLOOR_CFG>("GET_NET_DEV_PARAM_ASS_LIFT_FLOO");
    floors(ass.body.Lift);
    std::strcpy(ass.body.ServerIp, "10.1.1.1");
    ass.body.ServerPort = 1;
    ass.body.CorFloor = 2;
    ass.body.BaseHeigh = 3;
    std::strcpy(ass.body.CenterIp1, "10.2.2.2");
    std::strcpy(ass.body.CenterIp2, "10.3.3.3");
    ass.body.CenterPort1 = 4;
    ass.body.CenterPort2 = 5;
    ass.body.Setdoortype = 6;
    std::strcpy(ass.body.ElavatorID, "lift-7");
    ass.body.ReportTime = 60;
    EXPECT_EQ(content(pt_build_net_dev_param_ass_lift_floor_cfg, ass),
              kHead + leaf("FloorHeight", std::string(1366, 'A') + "==") +
                  leaf("ServerIp", "10.1.1.1") + num("ServerPort", 1) + num("CorFloor", 2) +
                  num("BaseHeigh", 3) + leaf("CenterIp1", "10.2.2.2") +
                  leaf("CenterIp2", "10.3.3.3") + num("CenterPort1", 4) + num("CenterPort2", 5) +
                  num("Setdoortype", 6) + leaf("ElavatorID", "lift-7") + num("ReportTime", 60));
    expect_round_trip(pt_build_net_dev_param_ass_lift_floor_cfg,
                      pt_parse_net_dev_param_ass_lift_floor_cfg, ass);
}

TEST(LiftFloorBodies, ReadsFloorsAfterTheirCountAndCutsTexts) {
    // FloorCount comes first and admits three children. The Other element takes slot 0 and leaves
    // its name empty, so the Items land in slots 1 and 2. The 20-character name is cut to 15,
    // leaving room for the terminator in the 16-byte field.
    auto p = parse<_NET_DEV_LIFT_FLOOR_CFG>(
        pt_parse_net_dev_param_lift_floor_cfg,
        num("FloorCount", 3) +
            leaf("Floor", "<Other/>" + leaf("Item", leaf("FloorName", std::string(20, 'f'))) +
                              leaf("Item", leaf("FloorName", "2F"))));
    EXPECT_STREQ(p.body.Floor[0].FloorName, "");
    EXPECT_EQ(std::string(p.body.Floor[1].FloorName), std::string(15, 'f'));
    EXPECT_STREQ(p.body.Floor[2].FloorName, "2F");

    // With the list ahead of its count, FloorCount is still 0 when Floor is read, so no name is
    // taken. The count itself is stored afterwards.
    p = parse<_NET_DEV_LIFT_FLOOR_CFG>(
        pt_parse_net_dev_param_lift_floor_cfg,
        leaf("Floor", leaf("Item", leaf("FloorName", "B1"))) + num("FloorCount", 1));
    EXPECT_EQ(p.body.FloorCount, 1u);
    EXPECT_STREQ(p.body.Floor[0].FloorName, "");

    // 1025 bytes do not fit; 10 bytes fill the start.
    auto a =
        parse<_NET_DEV_ASS_LIFT_FLOOR_CFG>(pt_parse_net_dev_param_ass_lift_floor_cfg,
                                           leaf("FloorHeight", std::string(1364, 'A') + "AAA=") +
                                               leaf("ElavatorID", std::string(40, 'e')));
    // Binary and text members treat excess differently: FloorHeight is refused as a whole, while
    // ElavatorID is cut to the 31 characters that fit in front of its terminator.
    EXPECT_EQ(a.body.FloorHeight[0], 0);
    EXPECT_EQ(std::string(a.body.ElavatorID), std::string(31, 'e'));
    auto d = parse<_NET_DEV_DB_LIFT_FLOOR_CFG>(pt_parse_net_dev_param_db_lift_floor_cfg,
                                               leaf("FloorHeight", "AQIDBAUGBwgJCg=="));
    // The text decodes to the bytes 1 to 10. A shorter array is accepted, and the bytes from index
    // 10 on stay zero.
    EXPECT_EQ(d.body.FloorHeight[0], 1);
    EXPECT_EQ(d.body.FloorHeight[9], 10);
    EXPECT_EQ(d.body.FloorHeight[10], 0);
}

// Two counts are nested here: the area's Count limits the polygons and each polygon's own Count
// limits its points.
TEST(LiftAreaBody, PolygonsBelowTheirCounts) {
    auto r = answer<_NET_DEV_ASS_LIFT_AREA_CFG>("GET_NET_DEV_PARAM_ASS_LIFT_AREA");
    r.body.Enable = 1;
    r.body.MaxWidth = 704;
    r.body.MaxHeight = 576;
    r.body.Count = 1;
    r.body.RectMask = 3;
    r.body.Polygon[0].Count = 2;
    r.body.Polygon[0].Points[0] = {1, 2};
    r.body.Polygon[0].Points[1] = {3, 4};
    EXPECT_EQ(
        content(pt_build_net_dev_param_ass_lift_area_cfg, r),
        num("Enable", 1) +
            leaf("Area",
                 num("MaxWidth", 704) + num("MaxHeight", 576) + num("Count", 1) +
                     num("RectMask", 3) +
                     leaf("Polygon",
                          leaf("Item",
                               num("Count", 2) +
                                   leaf("Points", leaf("Item", num("X", 1) + num("Y", 2)) +
                                                      leaf("Item", num("X", 3) + num("Y", 4)))))));
    // Both counts exceed their arrays, 5 against three polygons and 6 against four points. The
    // builder must stop at the array ends, which gives 3 * 4 = 12 X elements, while the round trip
    // still expects the counts 5 and 6 back. Filling each point makes the comparison cover the
    // whole arrays.
    r.body.Count = 5;
    for (auto& poly : r.body.Polygon) {
        poly.Count = 6;
        for (auto& pt : poly.Points) pt = {9, 8};
    }
    std::string text = content(pt_build_net_dev_param_ass_lift_area_cfg, r);
    EXPECT_EQ(count_of(text, "<Points>"), 3u);
    EXPECT_EQ(count_of(text, "<X>"), 12u);
    expect_round_trip(pt_build_net_dev_param_ass_lift_area_cfg,
                      pt_parse_net_dev_param_ass_lift_area_cfg, r);

    // The outer Count precedes Polygon, so the Item is read, but inside it Points comes ahead of
    // its own Count. That count is still 0 at this moment, so the point is skipped and X stays 0.
    auto p = parse<_NET_DEV_ASS_LIFT_AREA_CFG>(
        pt_parse_net_dev_param_ass_lift_area_cfg,
        leaf("Area", num("Count", 1) +
                         leaf("Polygon", leaf("Item", leaf("Points", leaf("Item", num("X", 5))) +
                                                          num("Count", 1)))));
    EXPECT_EQ(p.body.Polygon[0].Count, 1u);
    EXPECT_EQ(p.body.Polygon[0].Points[0].X, 0);
}

}  // namespace
