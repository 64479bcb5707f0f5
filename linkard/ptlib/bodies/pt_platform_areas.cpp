/*
 * Maps the area, role, user-area and department bodies to their message names with constant tables
 * and binds each body to a codec at the end. Lists refer to a pt_fields object made from an entry
 * table. Several entry tables do double duty: they describe one row of a list and also serve as
 * the whole body of another message. Changing such a table therefore alters two messages, and the
 * structs on both sides have to keep the same layout.
 */
#include "pt_platform_areas.h"

constexpr pt_field kMsgGetareaReq[] = {
    PT_TEXT(pt_msg_getarea_req, AreaID, "AreaID"),
};

// Used for the rows of the child-area list and, unchanged, as the body of msg_getrootarea. A field
// added here shows up in both.
constexpr pt_field kAreaItem[] = {
    PT_TEXT(pt_area_item, AreaID, "AreaID"),
    PT_TEXT(pt_area_item, Name, "Name"),
    PT_TEXT(pt_area_item, Principal, "Principal"),
    PT_TEXT(pt_area_item, Phone, "Phone"),
    PT_NUM(pt_area_item, IsLeaf, "IsLeaf"),
    PT_NUM(pt_area_item, IsMP, "IsMP"),
    PT_NUM(pt_area_item, Devs, "Devs"),
    PT_NUM(pt_area_item, Onlines, "Onlines"),
};

const pt_fields pt_area_item_fields = pt_make_fields(kAreaItem);

// Not a superset of kAreaItem: it adds Address and Description but leaves out IsLeaf, IsMP, Devs
// and Onlines. Code that needs the counts has to take them from the item form.
constexpr pt_field kMsgGetareaRsp[] = {
    PT_TEXT(pt_msg_getarea_rsp, AreaID, "AreaID"),
    PT_TEXT(pt_msg_getarea_rsp, Name, "Name"),
    PT_TEXT(pt_msg_getarea_rsp, Principal, "Principal"),
    PT_TEXT(pt_msg_getarea_rsp, Phone, "Phone"),
    PT_TEXT(pt_msg_getarea_rsp, Address, "Address"),
    PT_TEXT(pt_msg_getarea_rsp, Description, "Description"),
};

constexpr pt_field kMsgGetchildareaReq[] = {
    PT_TEXT(pt_msg_getchildarea_req, AreaID, "AreaID"),
    PT_NUM(pt_msg_getchildarea_req, StartRow, "StartRow"),
    PT_NUM(pt_msg_getchildarea_req, PageSize, "PageSize"),
};

// ChildAreas uses as many rows as Count says. Total is an independent number, so a page of 20 out
// of 75 areas would have Count 20 and Total 75.
constexpr pt_field kMsgGetchildareaRsp[] = {
    PT_NUM(pt_msg_getchildarea_rsp, Total, "Total"),
    PT_NUM(pt_msg_getchildarea_rsp, Count, "Count"),
    PT_COUNTED_LIST(pt_msg_getchildarea_rsp, ChildAreas, Count, "ChildAreas", "Area",
                    pt_area_item_fields),
};

// Returns the ID that the add request does not carry, so the caller learns from here how to
// address the role later.
constexpr pt_field kMsgAddroleRsp[] = {
    PT_NUM(pt_msg_addrole_rsp, ID, "ID"),
};

// Doubles as the body of msg_modrole, where ID tells which role to change. A column added for
// display in the role list would also become part of that modify message.
constexpr pt_field kRoleItem[] = {
    PT_NUM(pt_role_item, ID, "ID"),           PT_TEXT(pt_role_item, Name, "Name"),
    PT_NUM(pt_role_item, Type, "Type"),       PT_NUM(pt_role_item, Style, "Style"),
    PT_NUM(pt_role_item, AltRoot, "AltRoot"),
};

const pt_fields pt_role_item_fields = pt_make_fields(kRoleItem);

// The role item without ID. A new role setting normally belongs in both tables, otherwise it could
// be changed later but not given at creation.
constexpr pt_field kMsgAddroleReq[] = {
    PT_TEXT(pt_msg_addrole_req, Name, "Name"),
    PT_NUM(pt_msg_addrole_req, Type, "Type"),
    PT_NUM(pt_msg_addrole_req, Style, "Style"),
    PT_NUM(pt_msg_addrole_req, AltRoot, "AltRoot"),
};

// The role is named "Role" here and in the tag response, but "RoleID" in the role-areas request.
// The strings are not interchangeable.
constexpr pt_field kMsgGetrolepermRsp[] = {
    PT_NUM(pt_msg_getroleperm_rsp, Role, "Role"),
    PT_NUM(pt_msg_getroleperm_rsp, Permissions, "Permissions"),
};

constexpr pt_field kMsgGetautoauthtagRsp[] = {
    PT_NUM(pt_msg_getautoauthtag_rsp, Role, "Role"),
    PT_NUM(pt_msg_getautoauthtag_rsp, AutoAuthAll, "AutoAuthAll"),
};

constexpr pt_field kMsgGetrolesRsp[] = {
    PT_NUM(pt_msg_getroles_rsp, Total, "Total"),
    PT_NUM(pt_msg_getroles_rsp, Count, "Count"),
    PT_COUNTED_LIST(pt_msg_getroles_rsp, Roles, Count, "Roles", "Role", pt_role_item_fields),
};

// HasPerm is particular to the role view; the user view further down has IsMP in its place. The
// entry also says "AreaName" where kAreaItem says "Name".
constexpr pt_field kRoleAreaItem[] = {
    PT_TEXT(pt_role_area_item, AreaID, "AreaID"),
    PT_TEXT(pt_role_area_item, AreaName, "AreaName"),
    PT_NUM(pt_role_area_item, HasPerm, "HasPerm"),
    PT_NUM(pt_role_area_item, IsLeaf, "IsLeaf"),
};

const pt_fields pt_role_area_item_fields = pt_make_fields(kRoleAreaItem);

constexpr pt_field kMsgGetroleareasReq[] = {
    PT_TEXT(pt_msg_getroleareas_req, AreaID, "AreaID"),
    PT_NUM(pt_msg_getroleareas_req, RoleID, "RoleID"),
    PT_NUM(pt_msg_getroleareas_req, StartRow, "StartRow"),
    PT_NUM(pt_msg_getroleareas_req, PageSize, "PageSize"),
};

// Uses the same "ChildAreas" and "Area" names as the plain child-area list, with different entry
// fields. The message name has to decide which codec reads it.
constexpr pt_field kMsgGetroleareasRsp[] = {
    PT_NUM(pt_msg_getroleareas_rsp, Total, "Total"),
    PT_NUM(pt_msg_getroleareas_rsp, Count, "Count"),
    PT_COUNTED_LIST(pt_msg_getroleareas_rsp, ChildAreas, Count, "ChildAreas", "Area",
                    pt_role_area_item_fields),
};

// A single id still gets its own struct and table, because a counted list describes its entries
// through a pt_fields object.
constexpr pt_field kAreaIdItem[] = {
    PT_TEXT(pt_area_id_item, AreaID, "AreaID"),
};

const pt_fields pt_area_id_item_fields = pt_make_fields(kAreaIdItem);

// Has Start beside Total and Count, which the list responses lack, so one body can carry part of a
// larger set. Only Count governs how many Areas entries are in use; Total and Start are plain
// numbers.
constexpr pt_field kMsgSetroleareas[] = {
    PT_NUM(pt_msg_setroleareas, Role, "Role"),
    PT_NUM(pt_msg_setroleareas, Total, "Total"),
    PT_NUM(pt_msg_setroleareas, Count, "Count"),
    PT_NUM(pt_msg_setroleareas, Start, "Start"),
    PT_COUNTED_LIST(pt_msg_setroleareas, Areas, Count, "Areas", "Area", pt_area_id_item_fields),
};

// Parallels the role-areas request, but selects by UserName, a text, instead of the numeric
// RoleID.
constexpr pt_field kMsgGetuserareasReq[] = {
    PT_TEXT(pt_msg_getuserareas_req, AreaID, "AreaID"),
    PT_TEXT(pt_msg_getuserareas_req, UserName, "UserName"),
    PT_NUM(pt_msg_getuserareas_req, StartRow, "StartRow"),
    PT_NUM(pt_msg_getuserareas_req, PageSize, "PageSize"),
};

constexpr pt_field kUserAreaItem[] = {
    PT_TEXT(pt_user_area_item, AreaID, "AreaID"),
    PT_TEXT(pt_user_area_item, AreaName, "AreaName"),
    PT_NUM(pt_user_area_item, IsLeaf, "IsLeaf"),
    PT_NUM(pt_user_area_item, IsMP, "IsMP"),
};

const pt_fields pt_user_area_item_fields = pt_make_fields(kUserAreaItem);

constexpr pt_field kMsgGetuserareasRsp[] = {
    PT_NUM(pt_msg_getuserareas_rsp, Total, "Total"),
    PT_NUM(pt_msg_getuserareas_rsp, Count, "Count"),
    PT_COUNTED_LIST(pt_msg_getuserareas_rsp, ChildAreas, Count, "ChildAreas", "Area",
                    pt_user_area_item_fields),
};

// Also the body of msg_moddepartment, with ID selecting the department. The add request below
// leaves ID out.
constexpr pt_field kDepartmentItem[] = {
    PT_NUM(pt_department_item, ID, "ID"),
    PT_TEXT(pt_department_item, Name, "Name"),
    PT_TEXT(pt_department_item, Description, "Description"),
};

const pt_fields pt_department_item_fields = pt_make_fields(kDepartmentItem);

constexpr pt_field kMsgAdddepartmentReq[] = {
    PT_TEXT(pt_msg_adddepartment_req, Name, "Name"),
    PT_TEXT(pt_msg_adddepartment_req, Description, "Description"),
};

constexpr pt_field kMsgGetdepartmentsRsp[] = {
    PT_NUM(pt_msg_getdepartments_rsp, Total, "Total"),
    PT_NUM(pt_msg_getdepartments_rsp, Count, "Count"),
    PT_COUNTED_LIST(pt_msg_getdepartments_rsp, Departments, Count, "Departments", "Department",
                    pt_department_item_fields),
};

constexpr pt_field kMsgGetrolesReq[] = {
    PT_NUM(pt_msg_getroles_req, StartRow, "StartRow"),
    PT_NUM(pt_msg_getroles_req, PageSize, "PageSize"),
};

// The struct and the table in each line have to agree, since the rows were written for a
// particular struct.
PT_CODEC(msg_getarea_req, PT_PLATFORM, pt_msg_getarea_req, kMsgGetareaReq);
// The rows of kAreaItem are written for pt_area_item, so pt_msg_getrootarea must be that type or
// share its layout. The same holds for msg_modrole with pt_role_item, the two area-root responses
// with their area items, and msg_moddepartment with pt_department_item.
PT_CODEC(msg_getrootarea, PT_PLATFORM, pt_msg_getrootarea, kAreaItem);
PT_CODEC(msg_getarea_rsp, PT_PLATFORM, pt_msg_getarea_rsp, kMsgGetareaRsp);
PT_CODEC(msg_getchildarea_req, PT_PLATFORM, pt_msg_getchildarea_req, kMsgGetchildareaReq);
PT_CODEC(msg_getchildarea_rsp, PT_PLATFORM, pt_msg_getchildarea_rsp, kMsgGetchildareaRsp);
PT_CODEC(msg_addrole_rsp, PT_PLATFORM, pt_msg_addrole_rsp, kMsgAddroleRsp);
PT_CODEC(msg_modrole, PT_PLATFORM, pt_msg_modrole, kRoleItem);
PT_CODEC(msg_addrole_req, PT_PLATFORM, pt_msg_addrole_req, kMsgAddroleReq);
PT_CODEC(msg_getroleperm_rsp, PT_PLATFORM, pt_msg_getroleperm_rsp, kMsgGetrolepermRsp);
PT_CODEC(msg_getautoauthtag_rsp, PT_PLATFORM, pt_msg_getautoauthtag_rsp, kMsgGetautoauthtagRsp);
PT_CODEC(msg_getroles_rsp, PT_PLATFORM, pt_msg_getroles_rsp, kMsgGetrolesRsp);
// The root comes back as a single bare item, without Total, Count or a list around it, unlike
// msg_getroleareas_rsp.
PT_CODEC(msg_getrolearearoot_rsp, PT_PLATFORM, pt_msg_getrolearearoot_rsp, kRoleAreaItem);
PT_CODEC(msg_getroleareas_req, PT_PLATFORM, pt_msg_getroleareas_req, kMsgGetroleareasReq);
PT_CODEC(msg_getroleareas_rsp, PT_PLATFORM, pt_msg_getroleareas_rsp, kMsgGetroleareasRsp);
PT_CODEC(msg_setroleareas, PT_PLATFORM, pt_msg_setroleareas, kMsgSetroleareas);
PT_CODEC(msg_getuserareas_req, PT_PLATFORM, pt_msg_getuserareas_req, kMsgGetuserareasReq);
PT_CODEC(msg_getuserarearoot_rsp, PT_PLATFORM, pt_msg_getuserarearoot_rsp, kUserAreaItem);
PT_CODEC(msg_getuserareas_rsp, PT_PLATFORM, pt_msg_getuserareas_rsp, kMsgGetuserareasRsp);
PT_CODEC(msg_moddepartment, PT_PLATFORM, pt_msg_moddepartment, kDepartmentItem);
PT_CODEC(msg_adddepartment_req, PT_PLATFORM, pt_msg_adddepartment_req, kMsgAdddepartmentReq);
PT_CODEC(msg_getdepartments_rsp, PT_PLATFORM, pt_msg_getdepartments_rsp, kMsgGetdepartmentsRsp);
PT_CODEC(msg_getroles_req, PT_PLATFORM, pt_msg_getroles_req, kMsgGetrolesReq);
