#include "device_search.h"

#include <cstring>
#include <memory>

namespace files {
namespace {

// One search on this thread: the library calls back before it returns.
template <class Query, class Entry>
struct Run {
    Query* query;
    std::stop_token stop;
    const SearchBatch<Entry>* batch;
    size_t limit;
    std::vector<Entry> rows;  // of the page in hand
    uint32_t in_page = 0;     // rows of the page in hand seen so far
    SearchOutcome out;
    bool failed = false;

    void Flush() {
        if (rows.empty()) return;
        (*batch)(std::move(rows), out.pages);
        rows.clear();
    }
    // Ends the library's loop after the page in hand.
    void EndAfterThisPage(SearchEnd why) {
        if (out.end == SearchEnd::kDone) out.end = why;
        query->Total = 0;
    }

    static void Callback(void* entry, void* user, int value) {
        auto* run = static_cast<Run*>(user);
        if (!run) return;  // the library's closing call after the last page
        if (!entry) {
            run->failed = true;
            run->out.code = value;
            return;
        }
        if (entry == static_cast<void*>(run->query->Entries)) {
            ++run->out.pages;
            run->in_page = 0;
        }
        ++run->in_page;
        // Rows of a page that came after the stop are not listed.
        if (run->out.end == SearchEnd::kDone && run->stop.stop_requested())
            run->EndAfterThisPage(SearchEnd::kStopped);
        if (run->out.end == SearchEnd::kDone) {
            Entry e;
            memcpy(&e, entry, sizeof e);
            run->rows.push_back(e);
            if (++run->out.rows >= run->limit) run->EndAfterThisPage(SearchEnd::kLimit);
        }
        // A page is handed on as soon as its last row came.
        if (run->query->PageCount && run->in_page >= run->query->PageCount) run->Flush();
    }
};

template <class Query, class Entry, class Fill>
SearchOutcome Search(const SearchArgs& args, std::stop_token stop, const SearchBatch<Entry>& batch,
                     int (*call)(NET_CU_HANDLE, Query*), Fill fill) {
    // 45 KiB of answer page: on the heap.
    auto query = std::make_unique<Query>();
    memset(query.get(), 0, sizeof *query);
    Run<Query, Entry> run{query.get(), stop, &batch, args.limit, {}, 0, {}, false};
    if (stop.stop_requested()) {
        run.out.end = SearchEnd::kStopped;
        return run.out;
    }
    fill(*query);
    query->User = &run;
    query->Callback = &Run<Query, Entry>::Callback;
    const int result = call(args.device, query.get());
    run.Flush();
    if (run.failed && run.out.end == SearchEnd::kDone) {
        run.out.end = SearchEnd::kFailed;
    } else if (!result && run.out.pages == 0 && run.out.end == SearchEnd::kDone) {
        // Nothing was asked: the device is not logged in, or its family has no search.
        run.out.end = SearchEnd::kFailed;
        run.out.code = NET_CU_GET_LAST_ERROR();
    }
    return run.out;
}

}  // namespace

SearchOutcome SearchRecords(const SearchArgs& args, std::stop_token stop,
                            const SearchBatch<_NET_CU_RECORD_ENTRY>& batch) {
    return Search<_NET_CU_RECORD_QUERY, _NET_CU_RECORD_ENTRY>(
        args, stop, batch, &NET_CU_QUERY_RECORD, [&args](_NET_CU_RECORD_QUERY& q) {
            q.Channel = args.channel;
            q.DetailType = 0;
            q.RecordType = uint32_t(args.type);
            q.BeginTime = args.begin;
            q.EndTime = args.end;
        });
}

SearchOutcome SearchPictures(const SearchArgs& args, std::stop_token stop,
                             const SearchBatch<_NET_CU_PIC_ENTRY>& batch) {
    return Search<_NET_CU_PIC_QUERY, _NET_CU_PIC_ENTRY>(args, stop, batch, &NET_CU_QUERY_CAPTURE,
                                                        [&args](_NET_CU_PIC_QUERY& q) {
                                                            q.Channel = args.channel;
                                                            q.PicType = uint32_t(args.type);
                                                            q.BeginTime = args.begin;
                                                            q.EndTime = args.end;
                                                        });
}

}  // namespace files
