#include "netcu_search.h"

#include <cstring>

#include "NET_CU_API.h"

namespace devdlg {

namespace {

// Copies a fixed field into one of the same size: the sanitising reader
// (found_texts.h) then reads no further than that size.
template <size_t N>
void copy_field(char (&to)[N], const char (&from)[N]) {
    std::memcpy(to, from, N);
}

}  // namespace

FoundRaw FoundRawOf(const _NET_CU_SEARCH_RESULT& r) {
    FoundRaw raw;
    copy_field(raw.DeviceId, r.DeviceId);
    copy_field(raw.Name, r.Text1);
    copy_field(raw.Text1, r.Text2);
    copy_field(raw.Text2, r.Text4);
    const _NET_CU_LAN_NIC& nic = r.EnableWifi ? r.Wifi : r.EthCfg.NICs[0];
    copy_field(raw.Address, nic.IPAddr.IpV4);
    copy_field(raw.Mac, nic.MACAddr);
    raw.Port = r.MsgPort;
    raw.Protocol = r.Source;
    raw.DevType = r.DevType;
    raw.Channels = r.DevFlag;  // the device's channel count
    raw.record = std::make_shared<const _NET_CU_SEARCH_RESULT>(r);
    return raw;
}

bool NetCuSearchBackend::Start(int kind, int flag, Callback callback, void* user) {
    Stop();
    {
        std::lock_guard<std::mutex> g(lock_);
        callback_ = callback;
        user_ = user;
    }
    _NET_CU_SEARCH_INFO info{};
    info.Kind = uint32_t(kind);
    info.User = this;
    info.Flag = uint32_t(flag);
    info.Callback = &NetCuSearchBackend::OnResult;
    return NET_CU_SEARCH_DEV(&info) == 0;
}

void NetCuSearchBackend::Stop() {
    // Joins the library's search thread: no call of OnResult after it.
    NET_CU_STOP_SEARCH();
    std::lock_guard<std::mutex> g(lock_);
    callback_ = nullptr;
    user_ = nullptr;
}

void NetCuSearchBackend::OnResult(void* result, void* self_ptr) {
    auto* self = static_cast<NetCuSearchBackend*>(self_ptr);
    if (!self) return;
    Callback callback;
    void* user;
    {
        std::lock_guard<std::mutex> g(self->lock_);
        callback = self->callback_;
        user = self->user_;
    }
    if (!callback) return;
    if (!result) {
        callback(nullptr, user);
        return;
    }
    FoundRaw raw = FoundRawOf(*static_cast<const _NET_CU_SEARCH_RESULT*>(result));
    callback(&raw, user);
}

}  // namespace devdlg
