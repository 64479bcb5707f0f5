// Bodies of the platform messages: the area tree, roles with their permissions and areas, user
// areas, departments, and the paged list request.
#pragma once

#include <cstddef>
#include <cstdint>

#include "pt_codec.h"

// Each AreaID in these bodies is 24 bytes wide, counting any terminator, so a wider id means
// changing all of them together.
struct pt_msg_getarea_req {
    char AreaID[24];
};
// The char arrays here have lengths divisible by four and the numbers are int32_t, so no padding
// appears and a size is the plain sum of its members. The checks catch a changed width, but
// swapping two members of equal size passes unnoticed.
static_assert(sizeof(pt_msg_getarea_req) == 24);

// Serves both as a list entry and, through the alias below, as the whole getrootarea body, so a
// member added here changes both messages. The size is 24 + 3 * 32 + 4 * 4 = 136.
struct pt_area_item {
    char AreaID[24];
    char Name[32];
    char Principal[32];
    char Phone[32];
    int32_t IsLeaf;
    int32_t IsMP;
    int32_t Devs;
    int32_t Onlines;
};
static_assert(sizeof(pt_area_item) == 136);

using pt_msg_getrootarea = pt_area_item;

struct pt_msg_getarea_rsp {
    char AreaID[24];
    char Name[32];
    char Principal[32];
    char Phone[32];
    char Address[64];
    char Description[64];
};
static_assert(sizeof(pt_msg_getarea_rsp) == 248);

struct pt_msg_getchildarea_req {
    char AreaID[24];
    int32_t StartRow;
    int32_t PageSize;
};
static_assert(sizeof(pt_msg_getchildarea_req) == 32);

// Count must stay within 0 to 64, because ChildAreas ends there; Total is not bound by the array.
// The size is 8 + 64 * 136 = 8712.
struct pt_msg_getchildarea_rsp {
    int32_t Total;
    int32_t Count;
    pt_area_item ChildAreas[64];
};
static_assert(sizeof(pt_msg_getchildarea_rsp) == 8712);

struct pt_msg_addrole_rsp {
    int32_t ID;
};
static_assert(sizeof(pt_msg_addrole_rsp) == 4);

// Also the modrole body through the alias below, where ID says which role is meant.
struct pt_role_item {
    int32_t ID;
    char Name[32];
    int32_t Type;
    int32_t Style;
    int32_t AltRoot;
};
static_assert(sizeof(pt_role_item) == 48);

using pt_msg_modrole = pt_role_item;

// Matches pt_role_item without ID, hence 44 bytes against 48; the id comes back in
// pt_msg_addrole_rsp. A new role property belongs in both structs.
struct pt_msg_addrole_req {
    char Name[32];
    int32_t Type;
    int32_t Style;
    int32_t AltRoot;
};
static_assert(sizeof(pt_msg_addrole_req) == 44);

struct pt_msg_getroleperm_rsp {
    int32_t Role;
    int32_t Permissions;
};
static_assert(sizeof(pt_msg_getroleperm_rsp) == 8);

struct pt_msg_getautoauthtag_rsp {
    int32_t Role;
    int32_t AutoAuthAll;
};
static_assert(sizeof(pt_msg_getautoauthtag_rsp) == 8);

struct pt_msg_getroles_rsp {
    int32_t Total;
    int32_t Count;
    pt_role_item Roles[64];
};
static_assert(sizeof(pt_msg_getroles_rsp) == 3080);

// Has the same 64-byte size as pt_user_area_item but different trailing members, so the size check
// cannot tell the two apart.
struct pt_role_area_item {
    char AreaID[24];
    char AreaName[32];
    int32_t HasPerm;
    int32_t IsLeaf;
};
static_assert(sizeof(pt_role_area_item) == 64);

using pt_msg_getrolearearoot_rsp = pt_role_area_item;

struct pt_msg_getroleareas_req {
    char AreaID[24];
    int32_t RoleID;
    int32_t StartRow;
    int32_t PageSize;
};
static_assert(sizeof(pt_msg_getroleareas_req) == 36);

struct pt_msg_getroleareas_rsp {
    int32_t Total;
    int32_t Count;
    pt_role_area_item ChildAreas[64];
};
static_assert(sizeof(pt_msg_getroleareas_rsp) == 4104);

// Wraps a single id in a struct so that Areas can be described by an entry table, like the other
// lists.
struct pt_area_id_item {
    char AreaID[24];
};
static_assert(sizeof(pt_area_id_item) == 24);

// One body holds at most 64 ids, so a set of 150 needs at least three, for example 64 + 64 + 22.
// Total and Start travel beside Count for that reason.
struct pt_msg_setroleareas {
    int32_t Role;
    int32_t Total;
    int32_t Count;
    int32_t Start;
    pt_area_id_item Areas[64];
};
static_assert(sizeof(pt_msg_setroleareas) == 1552);

struct pt_msg_getuserareas_req {
    char AreaID[24];
    char UserName[32];
    int32_t StartRow;
    int32_t PageSize;
};
static_assert(sizeof(pt_msg_getuserareas_req) == 64);

struct pt_user_area_item {
    char AreaID[24];
    char AreaName[32];
    int32_t IsLeaf;
    int32_t IsMP;
};
static_assert(sizeof(pt_user_area_item) == 64);

using pt_msg_getuserarearoot_rsp = pt_user_area_item;

struct pt_msg_getuserareas_rsp {
    int32_t Total;
    int32_t Count;
    pt_user_area_item ChildAreas[64];
};
static_assert(sizeof(pt_msg_getuserareas_rsp) == 4104);

struct pt_department_item {
    int32_t ID;
    char Name[32];
    char Description[64];
};
static_assert(sizeof(pt_department_item) == 100);

using pt_msg_moddepartment = pt_department_item;

// Matches pt_department_item without ID, 96 bytes against 100, so keep the shared members in step.
struct pt_msg_adddepartment_req {
    char Name[32];
    char Description[64];
};
static_assert(sizeof(pt_msg_adddepartment_req) == 96);

struct pt_msg_getdepartments_rsp {
    int32_t Total;
    int32_t Count;
    pt_department_item Departments[64];
};
static_assert(sizeof(pt_msg_getdepartments_rsp) == 6408);

struct pt_msg_getroles_req {
    int32_t StartRow;
    int32_t PageSize;
};
static_assert(sizeof(pt_msg_getroles_req) == 8);

// A const object at namespace scope has internal linkage unless declared extern, so these
// declarations are what let other source files share the entry tables.
extern const pt_fields pt_area_item_fields;
extern const pt_fields pt_role_item_fields;
extern const pt_fields pt_role_area_item_fields;
extern const pt_fields pt_area_id_item_fields;
extern const pt_fields pt_user_area_item_fields;
extern const pt_fields pt_department_item_fields;

// Messages whose struct is only an alias, such as msg_getrootarea and msg_modrole, still get a
// codec of their own.
PT_DECLARE_CODEC(msg_getarea_req);
PT_DECLARE_CODEC(msg_getrootarea);
PT_DECLARE_CODEC(msg_getarea_rsp);
PT_DECLARE_CODEC(msg_getchildarea_req);
PT_DECLARE_CODEC(msg_getchildarea_rsp);
PT_DECLARE_CODEC(msg_addrole_rsp);
PT_DECLARE_CODEC(msg_modrole);
PT_DECLARE_CODEC(msg_addrole_req);
PT_DECLARE_CODEC(msg_getroleperm_rsp);
PT_DECLARE_CODEC(msg_getautoauthtag_rsp);
PT_DECLARE_CODEC(msg_getroles_rsp);
PT_DECLARE_CODEC(msg_getrolearearoot_rsp);
PT_DECLARE_CODEC(msg_getroleareas_req);
PT_DECLARE_CODEC(msg_getroleareas_rsp);
PT_DECLARE_CODEC(msg_setroleareas);
PT_DECLARE_CODEC(msg_getuserareas_req);
PT_DECLARE_CODEC(msg_getuserarearoot_rsp);
PT_DECLARE_CODEC(msg_getuserareas_rsp);
PT_DECLARE_CODEC(msg_moddepartment);
PT_DECLARE_CODEC(msg_adddepartment_req);
PT_DECLARE_CODEC(msg_getdepartments_rsp);
PT_DECLARE_CODEC(msg_getroles_req);
