// The program's LAN search: the library's NET_CU_SEARCH_DEV / NET_CU_STOP_SEARCH
// behind the session's SearchBackend. The library has one search at a time;
// one object of this class is meant to drive it.
#pragma once

#include <mutex>

#include "lan_search.h"

struct _NET_CU_SEARCH_RESULT;

namespace devdlg {

// The fixed fields the dialog reads, copied field by field (never further than
// each field): the address and MAC of the wireless interface when the device
// says it is in use, else those of its first interface.
FoundRaw FoundRawOf(const _NET_CU_SEARCH_RESULT& result);

class NetCuSearchBackend : public SearchBackend {
public:
    ~NetCuSearchBackend() override { Stop(); }
    bool Start(int kind, int flag, Callback callback, void* user) override;
    void Stop() override;

private:
    static void OnResult(void* result, void* self);

    std::mutex lock_;
    Callback callback_ = nullptr;  // lock_
    void* user_ = nullptr;         // lock_
};

}  // namespace devdlg
