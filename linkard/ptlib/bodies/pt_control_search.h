// Helpers for the consumers of the paged searches (records, pictures, logs):
// the paging state between two requests, and the record file text made safe
// to stand in a download address.
#pragma once

#include <cstddef>
#include <cstdint>

// One search in progress. Start zeroed: the first request asks from 0 with
// search id 0.
struct pt_search_paging {
    uint32_t begin_no;   // BeginNo of the next request
    int32_t session_id;  // SessionId of the next request
    uint32_t pages;      // answers taken so far
    uint64_t items;      // items handed on so far
};

// Takes one answer: `*take` is the number of its items the caller hands on
// (the answer's count, never more than the `capacity` slots it can hold). The
// next page starts after the items taken. Returns 1 when another request is
// due, 0 when the search ends: the page added nothing, the total is reached,
// `max_pages` answers were taken or the begin number would overflow.
int pt_search_next_page(pt_search_paging* paging, int32_t session_id, uint32_t total_count,
                        uint32_t rsp_count, uint32_t capacity, uint32_t max_pages, uint32_t* take);

// Writes the device's text for a stored file as one percent-encoded address
// component: letters, digits and "-._~" stay, every other byte becomes %XX, and
// a component made only of dots is encoded whole, so it can never step out of
// its place in the address. Returns the length written (without the
// terminator), or -1 for an empty text, a control character or an `out` too
// small; `out` then holds an empty text (when it has room for one).
int pt_search_file_component(const char* text, size_t text_size, char* out, size_t out_size);
