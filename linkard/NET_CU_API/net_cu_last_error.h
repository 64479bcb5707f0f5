// The calling thread's last error, as NET_CU_GET_LAST_ERROR reports it: the
// parameter exports set it on every call (0 on success, the device's Err of a
// refusal, or one of the library's NET_CU_ERR_* codes).
#pragma once

namespace netcu {

inline thread_local int t_last_error = 0;

inline void set_last_error(int error) { t_last_error = error; }

}  // namespace netcu
