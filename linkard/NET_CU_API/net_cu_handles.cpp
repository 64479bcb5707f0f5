/*
 * Makes the process's one handle table at first use and closes an object by taking it out of the
 * table first, so later lookups of its handle find nothing.
 */
#include "net_cu_handles.h"

#include "net_cu_log.h"
#include "net_cu_threads.h"

namespace netcu {

namespace {

void log_refusal(const char* why, uint32_t handle) {
    NETCU_LOG(kWarning, "refused %s 0x%08x", why, unsigned(handle));
}

}  // namespace

HandleTable::HandleTable()
    : base::HandleTable<Object, Kind>(base::HandleLayout{16, 3, 32, kSlots, 0}, log_refusal) {}

HandleTable& handles() {
    static HandleTable* const table = new HandleTable;
    return *table;
}

bool close_listed(uint32_t h, Kind kind) {
    base::ThreadCount::Handing handing(threads());
    // Only the caller that gets the object back from the removal closes it; a repeated stop
    // returns false.
    std::shared_ptr<Object> obj = handles().remove(h, kind);
    if (obj) obj->Close();
    return obj != nullptr;
}

}  // namespace netcu
