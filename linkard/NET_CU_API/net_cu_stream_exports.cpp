// Live-stream exports: the stream object comes from the device's family entry.
#include "NET_CU_API.h"
#include "HisRecordStream/HisRecordStreamObj.h"
#include "RTVideoStream/RTVideoStreamObjBase.h"
#include "net_cu_families.h"
#include "net_cu_handles.h"
#include "net_cu_log.h"
#include "net_cu_threads.h"

using netcu::handles;
using netcu::Kind;

namespace {

// Null when h names nothing or an object of another kind; the exports below then do nothing. The
// reference returned keeps the stream alive until the export ends, even if another thread stops it
// meanwhile.
std::shared_ptr<CRTVideoStreamObjBase> stream(NET_CU_HANDLE h) {
    return handles().find_as<CRTVideoStreamObjBase>(h, Kind::Stream);
}

}  // namespace

// Returns 1 once the stream is listed and Start was called; 0 when the library is stopping, the
// device handle names nothing, a pointer is null, the family serves no live video or the handle
// table is full.
int NET_CU_START_PREVIEW(NET_CU_HANDLE device, _NET_CU_PREVIEW_INFO* preview, NET_CU_HANDLE* out) {
    netcu::Starting starting;
    if (!starting) return 0;
    auto dev = handles().find_as<CDeviceObj>(device, Kind::Device);
    if (!dev || !preview || !out) return 0;
    // Lists the stream and writes *out before Start runs, so the handle is already valid when the
    // first data arrives. The steps below have no failing return that would have to take it out
    // again.
    auto st = netcu::open_for(dev, Kind::Stream, &netcu::DeviceFamily::live, "live video", out);
    if (!st) return 0;
    RTStreamStartInfo info;
    AimAtDevice(*dev, info);
    info.channel = preview->Channel;
    info.stream_type = preview->StreamType;
    info.kind = 1;
    info.transport = preview->Transport;
    info.window = preview->Window;
    // Both callbacks are set before Start, so that no early frame finds them missing. The raw one
    // is set only when the caller asks for it with RawData.
    st->SetDataCallback(preview->StreamCallback, preview->StreamUser);
    if (preview->RawData) st->SetRawDataCallback(preview->RawCallback, preview->RawUser);
    st->Start(info);
    return 1;
}

// Returns 0 also for a handle that names nothing, so a second stop is harmless to the caller.
int NET_CU_STOP_PREVIEW(NET_CU_HANDLE h) {
    netcu::close_listed(h, Kind::Stream);
    return 0;
}

int NET_CU_OPEN_SOUND(NET_CU_HANDLE h) {
    if (auto st = stream(h)) st->OpenSound();
    return 0;
}
int NET_CU_CLOSE_SOUND(NET_CU_HANDLE h) {
    if (auto st = stream(h)) st->CloseSound();
    return 0;
}
// Live streams and playbacks both draw the caller's object over their pictures.
int NET_CU_ENABLE_DRAW_DC(NET_CU_HANDLE h, int enable, NET_CU_HWND window) {
    // A handle names one kind, so at most one branch acts; the playback lookup runs only when h is
    // no stream.
    if (auto st = stream(h))
        st->EnableDrawDC(enable, window);
    else if (auto pb = handles().find_as<CHisRecordStreamObjBase>(h, Kind::Playback))
        pb->EnableDrawDC(enable, window);
    return 0;
}
// Returns once no picture is drawn with the object it replaces.
int NET_CU_SET_DRAW_DC_OBJ(NET_CU_HANDLE h, struct CDrawVideoDCBase* draw) {
    if (auto st = stream(h))
        st->SetDrawDCObj(draw);
    else if (auto pb = handles().find_as<CHisRecordStreamObjBase>(h, Kind::Playback))
        pb->SetDrawDCObj(draw);
    return 0;
}
int NET_CU_SET_PLAY_MODE(NET_CU_HANDLE h, int mode) {
    if (auto st = stream(h)) st->SetPlayMode(mode);
    return 0;
}
int NET_CU_STREAM_CAPTURE(NET_CU_HANDLE h, const char* path) {
    if (auto st = stream(h); st && path) st->StreamCapture(path);
    return 0;
}
int NET_CU_START_LOCAL_RECORD(NET_CU_HANDLE h, const char* path, int first, int second) {
    auto st = stream(h);
    // 1 only when the stream exists, a path is given and the recording started; the checks run in
    // that order, so StartLocalRecord never gets a null path.
    return st && path && st->StartLocalRecord(path, first, second) ? 1 : 0;
}
int NET_CU_STOP_LOCAL_RECORD(NET_CU_HANDLE h) {
    if (auto st = stream(h)) st->StopLocalRecord();
    return 0;
}
int NET_CU_SET_RENDER_ACTUAL_PROPORTION(NET_CU_HANDLE h, int value) {
    if (auto st = stream(h)) st->SetRenderActualProportion(value);
    return 0;
}
int64_t NET_CU_GET_PREVIEW_BITRATE(NET_CU_HANDLE h) {
    auto st = stream(h);
    // 0 also stands for a handle that names no stream.
    return st ? st->Bitrate() : 0;
}
