/*
 * Builds the handle table on first call and gives it log_refusal, which writes refused lookups as
 * errors.
 */
#include "np_handles.h"

#include "np_log.h"

namespace np {

namespace {

void log_refusal(const char* why, uint32_t handle) {
    NP_LOG(kLogError, "refused %s 0x%08x", why, unsigned(handle));
}

}  // namespace

HandleTable& handles() {
    static HandleTable table(base::HandleLayout{16, 3, 32, 0xFFFF, 0}, &log_refusal);
    return table;
}

}  // namespace np
