/*
 * Describes the lift floor display, two larger floor records with server settings, and the watched
 * area as field tables. Two macros hold the entries that several floor tables share, so a change
 * to one of them reaches each table that expands it. The area tables nest points into polygons and
 * polygons into the area. The codecs at the end bind each record to its table.
 */
#include "pt_image_lift.h"

namespace {

using Lift = _NET_DEV_LIFT_FLOOR_CFG;
using Name = _NET_DEV_LIFT_FLOOR_NAME;
using Db = _NET_DEV_DB_LIFT_FLOOR_CFG;
using Ass = _NET_DEV_ASS_LIFT_FLOOR_CFG;
using Poly = _NET_DEV_LIFT_POLYGON;
using AreaCfg = _NET_DEV_ASS_LIFT_AREA_CFG;

// The elements are plain X and Y, while the members are flat in the floor record. Offsets
// therefore count from that record, and the "DisplayPos" group adds 0.
constexpr pt_field kPos[] = {
    PT_NUM(Lift, DisplayPosX, "X"),
    PT_NUM(Lift, DisplayPosY, "Y"),
};
constexpr pt_fields kPosFields = pt_make_fields(kPos);

constexpr pt_field kName[] = {PT_TEXT(Name, FloorName, "FloorName")};
constexpr pt_fields kNameFields = pt_make_fields(kName);

// The floor display heads all three floor records; the larger ones open it
// at their first byte, so one table serves them all.
#define LIFT_HEAD                                                                          \
    PT_NUM(Lift, FloorCount, "FloorCount"), PT_NUM(Lift, CurFloor, "CurFloor"),            \
        PT_GROUP("DisplayPos", 0, kPosFields), PT_NUM(Lift, DisplayColor, "DisplayColor"), \
        PT_COUNTED_LIST(Lift, Floor, FloorCount, "Floor", "Item", kNameFields)

// The head entries take their offsets from Lift even inside Db and Ass. CurFloor is at byte 4 in
// all three only while Lift comes first; a member placed before it would stop the build here.
static_assert(offsetof(Db, Lift) == 0 && offsetof(Ass, Lift) == 0);

constexpr pt_field kLift[] = {LIFT_HEAD};

// The server part common to both larger records.
#define LIFT_SERVER(T)                                                        \
    PT_B64(T, FloorHeight, "FloorHeight"), PT_TEXT(T, ServerIp, "ServerIp"),  \
        PT_NUM(T, ServerPort, "ServerPort"), PT_NUM(T, CorFloor, "CorFloor"), \
        PT_NUM(T, BaseHeigh, "BaseHeigh")

constexpr pt_field kDb[] = {
    LIFT_HEAD,
    LIFT_SERVER(Db),
    PT_NUM(Db, Offset, "Offset"),
};

constexpr pt_field kAss[] = {
    LIFT_HEAD,
    LIFT_SERVER(Ass),
    PT_TEXT(Ass, CenterIp1, "CenterIp1"),
    PT_TEXT(Ass, CenterIp2, "CenterIp2"),
    PT_NUM(Ass, CenterPort1, "CenterPort1"),
    PT_NUM(Ass, CenterPort2, "CenterPort2"),
    PT_NUM(Ass, Setdoortype, "Setdoortype"),
    PT_TEXT(Ass, ElavatorID, "ElavatorID"),
    PT_NUM(Ass, ReportTime, "ReportTime"),
};

#undef LIFT_SERVER
#undef LIFT_HEAD

// The point table is defined in another source file, so this constant table can refer to it but
// not read its value. Polygon[1].Points[2] lies at 16 + 20 + 4 + 2 * 4 = 48.
constexpr pt_field kPoly[] = {
    PT_NUM(Poly, Count, "Count"),
    PT_COUNTED_LIST(Poly, Points, Count, "Points", "Item", pt_image_point_fields),
};
constexpr pt_fields kPolyFields = pt_make_fields(kPoly);

constexpr pt_field kArea[] = {
    PT_NUM(AreaCfg, MaxWidth, "MaxWidth"),
    PT_NUM(AreaCfg, MaxHeight, "MaxHeight"),
    PT_NUM(AreaCfg, Count, "Count"),
    PT_NUM(AreaCfg, RectMask, "RectMask"),
    PT_COUNTED_LIST(AreaCfg, Polygon, Count, "Polygon", "Item", kPolyFields),
};
constexpr pt_fields kAreaFields = pt_make_fields(kArea);

// Enable stays outside the "Area" element, though the area's members follow it directly in the
// record. Their offsets count from the record's start, hence the group offset of 0.
constexpr pt_field kAreaCfg[] = {
    PT_NUM(AreaCfg, Enable, "Enable"),
    PT_GROUP("Area", 0, kAreaFields),
};

}  // namespace

PT_CODEC(net_dev_param_lift_floor_cfg, PT_DEVICE, Lift, kLift);
PT_CODEC(net_dev_param_db_lift_floor_cfg, PT_DEVICE, Db, kDb);
PT_CODEC(net_dev_param_ass_lift_floor_cfg, PT_DEVICE, Ass, kAss);
PT_CODEC(net_dev_param_ass_lift_area_cfg, PT_DEVICE, AreaCfg, kAreaCfg);
