// Live-stream exports.
#include "NET_CU_API.h"
#include "RTVideoStream/OnvifRTVideoStreamObj.h"
#include "RTVideoStream/QivRTVideoStreamObj.h"
#include "RTVideoStream/VyrRTVideoStreamObj.h"
#include "net_cu_handles.h"
#include "net_cu_log.h"

using netcu::handles;
using netcu::Kind;

namespace {

std::shared_ptr<CRTVideoStreamObjBase> stream(NET_CU_HANDLE h) {
    return handles().find_as<CRTVideoStreamObjBase>(h, Kind::Stream);
}

}  // namespace

int NET_CU_START_PREVIEW(NET_CU_HANDLE device, _NET_CU_PREVIEW_INFO* preview, NET_CU_HANDLE* out) {
    auto dev = handles().find_as<CDeviceObj>(device, Kind::Device);
    if (!dev || !preview || !out) return 0;
    std::shared_ptr<CRTVideoStreamObjBase> st;
    if (dev->ProtocolType() == 0) {
        st = std::make_shared<CQivRTVideoStreamObj>(dev);
    } else if (dev->ProtocolType() == 1) {
        st = std::make_shared<COnvifRTVideoStreamObj>(dev);
    } else if (dev->ProtocolType() == 2) {
        st = std::make_shared<CVyrRTVideoStreamObj>(dev);
    } else {
        NETCU_LOG(kError, "unsupported protocol type: %u", unsigned(dev->ProtocolType()));
        return 0;
    }
    NET_CU_HANDLE h = handles().add(Kind::Stream, st);
    if (!h) return 0;
    st->SetHandle(h);
    *out = h;
    DeviceLoginInfo login = dev->GetLoginInfo();
    RTStreamStartInfo info;
    info.channel = preview->Channel;
    info.address = login.address;
    info.port = dev->GetRtspPort();
    info.user = login.user;
    info.password = login.password;
    info.stream_type = preview->StreamType;
    info.kind = 1;
    info.transport = preview->Transport;
    info.window = preview->Window;
    st->SetDataCallback(preview->StreamCallback, preview->StreamUser);
    if (preview->RawData) st->SetRawDataCallback(preview->RawCallback, preview->RawUser);
    st->Start(info);
    return 1;
}

int NET_CU_STOP_PREVIEW(NET_CU_HANDLE h) {
    auto st = handles().remove(h, Kind::Stream);
    if (st) static_cast<CRTVideoStreamObjBase*>(st.get())->Stop();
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
int NET_CU_ENABLE_DRAW_DC(NET_CU_HANDLE h, int enable, NET_CU_HWND window) {
    if (auto st = stream(h)) st->EnableDrawDC(enable, window);
    return 0;
}
int NET_CU_SET_DRAW_DC_OBJ(NET_CU_HANDLE h, struct CDrawVideoDCBase* draw) {
    if (auto st = stream(h)) {
        st->SetDrawDCObj(draw);
        if (draw) NETCU_LOG(kError, "NET_CU_SET_DRAW_DC_OBJ: drawing objects not built yet");
    }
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
    if (auto st = stream(h); st && path) st->StartLocalRecord(path, first, second);
    return 0;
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
    return st ? st->Bitrate() : 0;
}
