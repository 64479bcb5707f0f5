// Live-stream exports.
#include "NET_CU_API.h"
#include "net_cu_handles.h"
#include "net_cu_log.h"

using netcu::handles;
using netcu::Kind;

namespace {
int refuse(NET_CU_HANDLE h) {
    handles().find(h, Kind::Stream);
    return 0;
}
}  // namespace

int NET_CU_START_PREVIEW(NET_CU_HANDLE, _NET_CU_PREVIEW_INFO*, NET_CU_HANDLE*) {
    NETCU_LOG(kError, "NET_CU_START_PREVIEW: not built yet");
    return 0;
}
int NET_CU_STOP_PREVIEW(NET_CU_HANDLE h) {
    handles().remove(h, Kind::Stream);
    return 0;
}
int NET_CU_OPEN_SOUND(NET_CU_HANDLE h) { return refuse(h); }
int NET_CU_CLOSE_SOUND(NET_CU_HANDLE h) { return refuse(h); }
int NET_CU_ENABLE_DRAW_DC(NET_CU_HANDLE h, int, NET_CU_HWND) { return refuse(h); }
int NET_CU_SET_DRAW_DC_OBJ(NET_CU_HANDLE h, struct CDrawVideoDCBase*) { return refuse(h); }
int NET_CU_SET_PLAY_MODE(NET_CU_HANDLE h, int) { return refuse(h); }
int NET_CU_STREAM_CAPTURE(NET_CU_HANDLE h, const char*) { return refuse(h); }
int NET_CU_START_LOCAL_RECORD(NET_CU_HANDLE h, const char*, int, int) { return refuse(h); }
int NET_CU_STOP_LOCAL_RECORD(NET_CU_HANDLE h) { return refuse(h); }
int NET_CU_SET_RENDER_ACTUAL_PROPORTION(NET_CU_HANDLE h, int) { return refuse(h); }
int64_t NET_CU_GET_PREVIEW_BITRATE(NET_CU_HANDLE h) { return refuse(h); }
