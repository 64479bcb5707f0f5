/*
 * Steps a paged search from one answer to the next, and percent-encodes a stored file's text for
 * use in an address. The two jobs are independent; the caller keeps the paging record across all
 * calls of one search.
 */
#include "pt_control_search.h"

#include <cstring>

int pt_search_next_page(pt_search_paging* paging, int32_t session_id, uint32_t total_count,
                        uint32_t rsp_count, uint32_t capacity, uint32_t max_pages, uint32_t* take) {
    uint32_t n = rsp_count < capacity ? rsp_count : capacity;
    *take = n;
    paging->session_id = session_id;
    paging->pages += 1;
    paging->items += n;
    if (n == 0) return 0;
    // Ends the search before the begin number can wrap round to a low value and ask for earlier
    // items again.
    if (paging->begin_no > UINT32_MAX - n) return 0;
    paging->begin_no += n;
    // With a total of 1000 and room for 512, the begin number goes 0, 512, then 1000 after the
    // last 488 items, which ends the search.
    if (paging->begin_no >= total_count) return 0;
    return paging->pages < max_pages ? 1 : 0;
}

namespace {

bool unreserved(unsigned char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '.' || c == '_' || c == '~';
}

}  // namespace

int pt_search_file_component(const char* text, size_t text_size, char* out, size_t out_size) {
    if (out_size > 0) out[0] = '\0';
    size_t len = strnlen(text, text_size);
    if (len == 0) return -1;
    bool only_dots = true;
    for (size_t i = 0; i < len; ++i) {
        auto c = static_cast<unsigned char>(text[i]);
        if (c < 0x20 || c == 0x7F) return -1;
        only_dots = only_dots && c == '.';
    }
    static const char kHex[] = "0123456789ABCDEF";
    size_t at = 0;
    for (size_t i = 0; i < len; ++i) {
        auto c = static_cast<unsigned char>(text[i]);
        bool plain = unreserved(c) && !only_dots;
        size_t need = plain ? 1 : 3;
        // Equality fails too, because one byte is kept for the terminator: "a/b" becomes "a%2Fb",
        // 5 characters, and needs an `out` of 6.
        if (at + need >= out_size) {
            if (out_size > 0) out[0] = '\0';
            return -1;
        }
        if (plain) {
            out[at++] = static_cast<char>(c);
        } else {
            out[at++] = '%';
            out[at++] = kHex[c >> 4];
            out[at++] = kHex[c & 15];
        }
    }
    out[at] = '\0';
    return static_cast<int>(at);
}
