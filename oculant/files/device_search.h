// A record or picture search of one device channel as the windows run it:
// on the request worker (a long request), the device's answer pages handed
// on as batches of rows while they come, ended by the operator's Stop or at
// a limit of rows the program states, whatever the device announces.
//
// The device library asks the device page after page (512 rows each) and
// calls back on the searching thread; the search ends the library's loop
// after the page in hand by setting the query's total to 0 from its callback.
// A stop therefore takes effect when the device answers the page it was
// asked for (at most the library's answer time-out).
//
// Threads: everything runs on the calling thread (the worker); `batch` is
// called there, so the caller hands the rows to its window itself.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <stop_token>
#include <vector>

#include "NET_CU_API.h"

namespace files {

// Rows a search lists at most (a device that never reaches its announced
// total is not asked for ever).
inline constexpr size_t kSearchRowLimit = 100000;

struct SearchArgs {
    NET_CU_HANDLE device = 0;
    uint32_t channel = 0;
    int32_t type = -1;  // record or picture type bits, -1 all
    uint32_t begin = 0, end = 0;
    size_t limit = kSearchRowLimit;
};

enum class SearchEnd : uint8_t {
    kDone,     // the device had no more
    kStopped,  // the operator stopped it
    kLimit,    // the limit of rows was reached
    kFailed,   // the device refused a page (code), or was not reached
};

struct SearchOutcome {
    SearchEnd end = SearchEnd::kDone;
    int code = 0;  // kFailed: the device's error code
    int pages = 0;
    size_t rows = 0;
};

// Rows as they came, and the pages answered so far.
template <class Entry>
using SearchBatch = std::function<void(std::vector<Entry>&& rows, int pages)>;

SearchOutcome SearchRecords(const SearchArgs& args, std::stop_token stop,
                            const SearchBatch<_NET_CU_RECORD_ENTRY>& batch);
SearchOutcome SearchPictures(const SearchArgs& args, std::stop_token stop,
                             const SearchBatch<_NET_CU_PIC_ENTRY>& batch);

}  // namespace files
