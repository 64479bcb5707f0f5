/*
 * Describes the platform system messages as constant field tables and binds each whole-message
 * table to a codec. A table entry pairs a struct member with the name it has in the message, so
 * the codec macros receive data and no message needs conversion code of its own. Nested parts are
 * built from the inside out: an entry or section table is wrapped by pt_make_fields, the enclosing
 * table refers to the result, and only the outermost table reaches a PT_CODEC line at the end.
 * Tables must therefore stand above the ones that use them.
 */
#include "pt_platform_system.h"

// PT_TEXT is used for char array members and PT_NUM for int32_t members. The quoted string is the
// field's name in the message; it is spelled like the member here, but renaming the member does
// not change the string.
constexpr pt_field kMsgGetnextidReq[] = {
    PT_TEXT(pt_msg_getnextid_req, AreaID, "AreaID"),
    PT_NUM(pt_msg_getnextid_req, Type, "Type"),
};

constexpr pt_field kMsgGetnextidRsp[] = {
    PT_TEXT(pt_msg_getnextid_rsp, MCNum, "MCNum"),
    PT_NUM(pt_msg_getnextid_rsp, ID, "ID"),
};

// Holds a password, so it is bound with PT_SECRET_CODEC below instead of PT_CODEC.
constexpr pt_field kMsgGetrecoveryhost[] = {
    PT_TEXT(pt_msg_getrecoveryhost, Host, "Host"),
    PT_NUM(pt_msg_getrecoveryhost, Port, "Port"),
    PT_TEXT(pt_msg_getrecoveryhost, UserName, "UserName"),
    PT_TEXT(pt_msg_getrecoveryhost, Passwd, "Passwd"),
};

// Starts with the same four fields as kMsgGetrecoveryhost and adds the file name. The tables are
// separate because each takes its members from its own struct, so a change to the shared part has
// to be made in both.
constexpr pt_field kMsgSysdbbackup[] = {
    PT_TEXT(pt_msg_sysdbbackup, Host, "Host"),
    PT_NUM(pt_msg_sysdbbackup, Port, "Port"),
    PT_TEXT(pt_msg_sysdbbackup, UserName, "UserName"),
    PT_TEXT(pt_msg_sysdbbackup, Passwd, "Passwd"),
    PT_TEXT(pt_msg_sysdbbackup, FileName, "FileName"),
};

constexpr pt_field kMsgResourceupdated[] = {
    PT_NUM(pt_msg_resourceupdated, Resource, "Resource"),
};

constexpr pt_field kMsgSystemaudit[] = {
    PT_NUM(pt_msg_systemaudit, DevCount, "DevCount"),
    PT_NUM(pt_msg_systemaudit, AVCount, "AVCount"),
    PT_NUM(pt_msg_systemaudit, DSCount, "DSCount"),
    PT_NUM(pt_msg_systemaudit, AICount, "AICount"),
    PT_NUM(pt_msg_systemaudit, AOCount, "AOCount"),
};

constexpr pt_field kMsgGetsysupdatepath[] = {
    PT_TEXT(pt_msg_getsysupdatepath, Dir, "Dir"),
};

// Recovery carries only the file name, with no host or login. Its array is 64 bytes, the same as
// in the backup body, so a name that fits there fits here.
constexpr pt_field kMsgSysdbrecovery[] = {
    PT_TEXT(pt_msg_sysdbrecovery, FileName, "FileName"),
};

constexpr pt_field kMsgGetuniquefileReq[] = {
    PT_NUM(pt_msg_getuniquefile_req, FileType, "FileType"),
};

// Size and Speed are text as well, so code that wants to add or compare them must parse the
// strings first.
constexpr pt_field kMemItem[] = {
    PT_TEXT(pt_mem_item, Size, "Size"),
    PT_TEXT(pt_mem_item, Speed, "Speed"),
    PT_TEXT(pt_mem_item, Manufacturer, "Manufacturer"),
    PT_TEXT(pt_mem_item, SerialNumber, "SerialNumber"),
};

// The header declares this object extern, which gives the const external linkage. Without that
// declaration it would be private to this file.
const pt_fields pt_mem_item_fields = pt_make_fields(kMemItem);

constexpr pt_field kMsgGetmachineinfoBios[] = {
    PT_TEXT(pt_msg_getmachineinfo_bios, Verdor, "Verdor"),
    PT_TEXT(pt_msg_getmachineinfo_bios, Version, "Version"),
    PT_TEXT(pt_msg_getmachineinfo_bios, ReleaseDate, "ReleaseDate"),
};
// Private to this file, unlike pt_mem_item_fields, since a constexpr object has internal linkage
// unless it is declared extern. It must stay above kMsgGetmachineinfo, which uses it.
constexpr pt_fields kMsgGetmachineinfoBiosFields = pt_make_fields(kMsgGetmachineinfoBios);

constexpr pt_field kMsgGetmachineinfoBaseboard[] = {
    PT_TEXT(pt_msg_getmachineinfo_baseboard, Manufacturer, "Manufacturer"),
    PT_TEXT(pt_msg_getmachineinfo_baseboard, ProductName, "ProductName"),
};
constexpr pt_fields kMsgGetmachineinfoBaseboardFields = pt_make_fields(kMsgGetmachineinfoBaseboard);

// Cores is a text value in this table. The run-time CPU table uses the same name for a list of
// per-core numbers.
constexpr pt_field kMsgGetmachineinfoCpu[] = {
    PT_TEXT(pt_msg_getmachineinfo_cpu, SocketDesignation, "SocketDesignation"),
    PT_TEXT(pt_msg_getmachineinfo_cpu, Family, "Family"),
    PT_TEXT(pt_msg_getmachineinfo_cpu, Cores, "Cores"),
    PT_TEXT(pt_msg_getmachineinfo_cpu, Manufacturer, "Manufacturer"),
    PT_TEXT(pt_msg_getmachineinfo_cpu, Version, "Version"),
    PT_TEXT(pt_msg_getmachineinfo_cpu, CacheSize, "CacheSize"),
};
constexpr pt_fields kMsgGetmachineinfoCpuFields = pt_make_fields(kMsgGetmachineinfoCpu);

// The list entry ties the array to its counter, then gives the name of the whole list, the name of
// one item and the item's table. With Count at 2, Mems[0] and Mems[1] are in use. Count may not
// exceed the 8 array slots.
constexpr pt_field kMsgGetmachineinfoMem[] = {
    PT_NUM(pt_msg_getmachineinfo_mem, Count, "Count"),
    PT_COUNTED_LIST(pt_msg_getmachineinfo_mem, Mems, Count, "Mems", "Mem", pt_mem_item_fields),
};
constexpr pt_fields kMsgGetmachineinfoMemFields = pt_make_fields(kMsgGetmachineinfoMem);

// One disk only: there is no counter and no list, unlike the memory section.
constexpr pt_field kMsgGetmachineinfoDisk[] = {
    PT_TEXT(pt_msg_getmachineinfo_disk, DeviceModel, "DeviceModel"),
    PT_TEXT(pt_msg_getmachineinfo_disk, SerialNumber, "SerialNumber"),
};
constexpr pt_fields kMsgGetmachineinfoDiskFields = pt_make_fields(kMsgGetmachineinfoDisk);

// Each group adds the offset of a section to a table whose own offsets start at zero within that
// section. The sections begin at 0, 120, 200, 440 and 1724, so Mems[1] lies at 440 + 4 + 160 =
// 604.
constexpr pt_field kMsgGetmachineinfo[] = {
    PT_GROUP("Bios", offsetof(pt_msg_getmachineinfo, Bios), kMsgGetmachineinfoBiosFields),
    PT_GROUP("BaseBoard", offsetof(pt_msg_getmachineinfo, BaseBoard),
             kMsgGetmachineinfoBaseboardFields),
    PT_GROUP("CPU", offsetof(pt_msg_getmachineinfo, CPU), kMsgGetmachineinfoCpuFields),
    PT_GROUP("Mem", offsetof(pt_msg_getmachineinfo, Mem), kMsgGetmachineinfoMemFields),
    PT_GROUP("Disk", offsetof(pt_msg_getmachineinfo, Disk), kMsgGetmachineinfoDiskFields),
};

constexpr pt_field kCpuStatItem[] = {
    PT_NUM(pt_cpu_stat_item, User, "User"),       PT_NUM(pt_cpu_stat_item, System, "System"),
    PT_NUM(pt_cpu_stat_item, Nice, "Nice"),       PT_NUM(pt_cpu_stat_item, Idle, "Idle"),
    PT_NUM(pt_cpu_stat_item, IOWait, "IOWait"),   PT_NUM(pt_cpu_stat_item, HIRQ, "HIRQ"),
    PT_NUM(pt_cpu_stat_item, SoftIRQ, "SoftIRQ"),
};

// Used twice by the run-time CPU table, so a field added to kCpuStatItem shows up both in the
// overall figures and in each core.
const pt_fields pt_cpu_stat_item_fields = pt_make_fields(kCpuStatItem);

constexpr pt_field kEthIfItem[] = {
    PT_TEXT(pt_eth_if_item, EthName, "EthName"),    PT_NUM(pt_eth_if_item, RxSpeed, "RxSpeed"),
    PT_NUM(pt_eth_if_item, RxError, "RxError"),     PT_NUM(pt_eth_if_item, RxDropped, "RxDropped"),
    PT_NUM(pt_eth_if_item, TxSpeed, "TxSpeed"),     PT_NUM(pt_eth_if_item, TxError, "TxError"),
    PT_NUM(pt_eth_if_item, TxDropped, "TxDropped"),
};

const pt_fields pt_eth_if_item_fields = pt_make_fields(kEthIfItem);

// The overall figures are a single group at offset 0, outside the counted list; Count covers Cores
// alone and may be at most 16. Cores starts at 32, after 28 bytes of totals and the counter.
constexpr pt_field kMsgGetrtiinfoCpu[] = {
    PT_GROUP("CPU", offsetof(pt_msg_getrtiinfo_cpu, CPU), pt_cpu_stat_item_fields),
    PT_NUM(pt_msg_getrtiinfo_cpu, Count, "Count"),
    PT_COUNTED_LIST(pt_msg_getrtiinfo_cpu, Cores, Count, "Cores", "Core", pt_cpu_stat_item_fields),
};
constexpr pt_fields kMsgGetrtiinfoCpuFields = pt_make_fields(kMsgGetrtiinfoCpu);

constexpr pt_field kMsgGetrtiinfoMem[] = {
    PT_NUM(pt_msg_getrtiinfo_mem, MemTotal, "MemTotal"),
    PT_NUM(pt_msg_getrtiinfo_mem, MemFree, "MemFree"),
    PT_NUM(pt_msg_getrtiinfo_mem, Buffers, "Buffers"),
    PT_NUM(pt_msg_getrtiinfo_mem, Cached, "Cached"),
    PT_NUM(pt_msg_getrtiinfo_mem, Active, "Active"),
    PT_NUM(pt_msg_getrtiinfo_mem, Inactive, "Inactive"),
    PT_NUM(pt_msg_getrtiinfo_mem, SwapTotal, "SwapTotal"),
    PT_NUM(pt_msg_getrtiinfo_mem, SwapFree, "SwapFree"),
    PT_NUM(pt_msg_getrtiinfo_mem, SwapCached, "SwapCached"),
};
constexpr pt_fields kMsgGetrtiinfoMemFields = pt_make_fields(kMsgGetrtiinfoMem);

constexpr pt_field kMsgGetrtiinfoEth[] = {
    PT_NUM(pt_msg_getrtiinfo_eth, Count, "Count"),
    PT_COUNTED_LIST(pt_msg_getrtiinfo_eth, Ifs, Count, "Ifs", "If", pt_eth_if_item_fields),
};
constexpr pt_fields kMsgGetrtiinfoEthFields = pt_make_fields(kMsgGetrtiinfoEth);

// The CPU group contains another group also named CPU, so the overall idle figure is reached
// through both levels. For one core the offsets add up the same way: Idle of Cores[2] is at 0 + 32
// + 2 * 28 + 12 = 100.
constexpr pt_field kMsgGetrtiinfo[] = {
    PT_GROUP("CPU", offsetof(pt_msg_getrtiinfo, CPU), kMsgGetrtiinfoCpuFields),
    PT_GROUP("Mem", offsetof(pt_msg_getrtiinfo, Mem), kMsgGetrtiinfoMemFields),
    PT_GROUP("Eth", offsetof(pt_msg_getrtiinfo, Eth), kMsgGetrtiinfoEthFields),
};

// The struct and the table are passed separately and have to belong together, because the table's
// offsets are only valid for the struct it was written for.
PT_CODEC(msg_getnextid_req, PT_PLATFORM, pt_msg_getnextid_req, kMsgGetnextidReq);
PT_CODEC(msg_getnextid_rsp, PT_PLATFORM, pt_msg_getnextid_rsp, kMsgGetnextidRsp);
// This body and the next are the two with a Passwd member, and both use the secret variant. Keep
// that variant when editing these lines, and choose it for a new body that carries a password.
PT_SECRET_CODEC(msg_getrecoveryhost, PT_PLATFORM, pt_msg_getrecoveryhost, kMsgGetrecoveryhost);
PT_SECRET_CODEC(msg_sysdbbackup, PT_PLATFORM, pt_msg_sysdbbackup, kMsgSysdbbackup);
PT_CODEC(msg_resourceupdated, PT_PLATFORM, pt_msg_resourceupdated, kMsgResourceupdated);
PT_CODEC(msg_systemaudit, PT_PLATFORM, pt_msg_systemaudit, kMsgSystemaudit);
PT_CODEC(msg_getsysupdatepath, PT_PLATFORM, pt_msg_getsysupdatepath, kMsgGetsysupdatepath);
PT_CODEC(msg_sysdbrecovery, PT_PLATFORM, pt_msg_sysdbrecovery, kMsgSysdbrecovery);
PT_CODEC(msg_getuniquefile_req, PT_PLATFORM, pt_msg_getuniquefile_req, kMsgGetuniquefileReq);
PT_CODEC(msg_getmachineinfo, PT_PLATFORM, pt_msg_getmachineinfo, kMsgGetmachineinfo);
PT_CODEC(msg_getrtiinfo, PT_PLATFORM, pt_msg_getrtiinfo, kMsgGetrtiinfo);
