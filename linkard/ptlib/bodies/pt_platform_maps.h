// Bodies of the platform messages: maps, map servers and map channels.
#pragma once

#include <cstddef>
#include <cstdint>

#include "pt_codec.h"

// Fixed-size bodies for walking a tree of maps, managing maps and their channels, and fetching the
// login of a map server. A caller can start from the root body and use its map_id in the child
// request, then repeat that with the ids of the returned entries. List responses hold total, count
// and 64 inline entries, so a longer list takes several requests that move start_row. The asserts
// fix each size, which is the plain sum of the members because everything is aligned to 4 bytes.
struct pt_msg_getmaproot {
    char map_name[32];
    char map_id[24];
    int32_t map_type;
    char area_name[32];
    char area_id[24];
    char location[64];
};
static_assert(sizeof(pt_msg_getmaproot) == 180);

struct pt_msg_getchildmap_req {
    char map_id[24];
    int32_t start_row;
    int32_t page_size;
};
static_assert(sizeof(pt_msg_getchildmap_req) == 32);

// Same members in the same order as pt_msg_getmaproot, yet a separate type with its own field
// table. Keep the two in step when a map gains a member.
struct pt_msg_getchildmap_rsp_map {
    char map_name[32];
    char map_id[24];
    int32_t map_type;
    char area_name[32];
    char area_id[24];
    char location[64];
};
static_assert(sizeof(pt_msg_getchildmap_rsp_map) == 180);

struct pt_msg_getchildmap_rsp {
    int32_t total;
    int32_t count;
    pt_msg_getchildmap_rsp_map maps[64];
};
// 8 + 64 * 180 = 11528, so each extra 4-byte member in an entry adds 256 bytes here.
static_assert(sizeof(pt_msg_getchildmap_rsp) == 11528);

struct pt_msg_addmap_rsp {
    char map_id[24];
};
static_assert(sizeof(pt_msg_addmap_rsp) == 24);

struct pt_msg_getmapserver_req {
    int32_t map_type;
};
static_assert(sizeof(pt_msg_getmapserver_req) == 4);

struct pt_msg_getmapserver_rsp {
    int32_t map_type;
    char host[128];
    int32_t port;
    char user_name[32];
    char passwd[40];
};
static_assert(sizeof(pt_msg_getmapserver_rsp) == 208);

// parent_map_id places the new map in the tree; the struct has no slot for an id of the map
// itself.
struct pt_msg_addmap_req {
    char map_name[32];
    int32_t map_type;
    char parent_map_id[24];
    char area_id[24];
    char location[64];
};
static_assert(sizeof(pt_msg_addmap_req) == 148);

struct pt_msg_modmap {
    char map_id[24];
    char map_name[32];
};
static_assert(sizeof(pt_msg_modmap) == 56);

struct pt_msg_addmapchnl {
    char map_id[24];
    char channel_id[24];
    int32_t x;
    int32_t y;
    int32_t z;
};
static_assert(sizeof(pt_msg_addmapchnl) == 60);

// Matches the first 48 bytes of pt_msg_addmapchnl, without the position.
struct pt_msg_delmapchnl {
    char map_id[24];
    char channel_id[24];
};
static_assert(sizeof(pt_msg_delmapchnl) == 48);

struct pt_msg_getmapchnls_rsp_chnl {
    char channel_id[24];
    char name[32];
    char area_id[24];
    int32_t x;
    int32_t y;
    int32_t z;
};
static_assert(sizeof(pt_msg_getmapchnls_rsp_chnl) == 92);

struct pt_msg_getmapchnls_rsp {
    int32_t total;
    int32_t count;
    pt_msg_getmapchnls_rsp_chnl chnls[64];
};
// 8 + 64 * 92 = 5896.
static_assert(sizeof(pt_msg_getmapchnls_rsp) == 5896);

struct pt_msg_getareaunmapchnls_req {
    char area_id[24];
    int32_t chnl_type;
    int32_t start_row;
    int32_t page_size;
};
static_assert(sizeof(pt_msg_getareaunmapchnls_req) == 36);

// Id and name only, 56 bytes against 92 for pt_msg_getmapchnls_rsp_chnl.
struct pt_msg_getareaunmapchnls_rsp_chnl {
    char channel_id[24];
    char name[32];
};
static_assert(sizeof(pt_msg_getareaunmapchnls_rsp_chnl) == 56);

struct pt_msg_getareaunmapchnls_rsp {
    int32_t total;
    int32_t count;
    pt_msg_getareaunmapchnls_rsp_chnl chnls[64];
};
// 8 + 64 * 56 = 3592.
static_assert(sizeof(pt_msg_getareaunmapchnls_rsp) == 3592);

// The entry tables are shared through these declarations, while the tables of whole bodies stay
// local to the source file and are reached through the codecs.
extern const pt_fields pt_msg_getchildmap_rsp_map_fields;
extern const pt_fields pt_msg_getmapchnls_rsp_chnl_fields;
extern const pt_fields pt_msg_getareaunmapchnls_rsp_chnl_fields;

PT_DECLARE_CODEC(msg_getmaproot);
PT_DECLARE_CODEC(msg_getchildmap_req);
PT_DECLARE_CODEC(msg_getchildmap_rsp);
PT_DECLARE_CODEC(msg_addmap_rsp);
PT_DECLARE_CODEC(msg_getmapserver_req);
PT_DECLARE_CODEC(msg_getmapserver_rsp);
PT_DECLARE_CODEC(msg_addmap_req);
PT_DECLARE_CODEC(msg_modmap);
PT_DECLARE_CODEC(msg_addmapchnl);
PT_DECLARE_CODEC(msg_delmapchnl);
PT_DECLARE_CODEC(msg_getmapchnls_rsp);
PT_DECLARE_CODEC(msg_getareaunmapchnls_req);
PT_DECLARE_CODEC(msg_getareaunmapchnls_rsp);
