// The record size each handler-table row (tables/*.def) gives its body codecs.
// PT_CODEC checks its record against them when the codec is built, so a codec
// and its table rows that disagree never compile.
#pragma once

#include <cstdint>
#include <string_view>

struct pt_table_size {
    std::string_view stem;
    uint32_t size;
};

inline constexpr pt_table_size pt_table_sizes[] = {
#define PT_ROW(kind, name, id, req, req_size, rsp, rsp_size) {#req, req_size}, {#rsp, rsp_size},
#include "tables/device_params.def"
#include "tables/device_msgs.def"
#include "tables/platform_params.def"
#include "tables/platform_msgs.def"
#undef PT_ROW
};

// True when every row that names the codec `stem` gives it `size` bytes (0 for
// the header-only codecs).
constexpr bool pt_table_size_agrees(std::string_view stem, uint32_t size) {
    for (const pt_table_size& row : pt_table_sizes)
        if (row.stem == stem && row.size != size) return false;
    return true;
}
