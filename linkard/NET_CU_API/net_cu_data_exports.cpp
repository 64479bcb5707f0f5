// Record playback, download, two-way talk and firmware upgrade exports: each
// takes its object from the device's family entry, lists it, and calls one operation.
#include "Device/DeviceObj.h"
#include "Download/DownloadObj.h"
#include "DualTalk/DualTalkObj.h"
#include "HisRecordStream/HisRecordStreamObj.h"
#include "NET_CU_API.h"
#include "Upgrade/UpgradeObj.h"
#include "net_cu_families.h"
#include "net_cu_handles.h"
#include "net_cu_last_error.h"
#include "net_cu_log.h"
#include "net_cu_threads.h"

using netcu::DeviceFamily;
using netcu::handles;
using netcu::Kind;

namespace {

// Finds the handle under Kind::Device. The start functions below treat an empty pointer as a
// refused handle, and the shared_ptr they hold keeps the device object alive until they return.
std::shared_ptr<CDeviceObj> device(NET_CU_HANDLE h) {
    return handles().find_as<CDeviceObj>(h, Kind::Device);
}

// Shared body of the three download starts, which differ only in the type of their info record and
// in the CDownloadObj method passed as start. All three arguments are checked before open_for, so
// a bad call returns 0 with nothing listed.
template <class Info, class Start>
int start_download(NET_CU_HANDLE dev_handle, Info* info, NET_CU_HANDLE* out, Start start) {
    // A named local, so it lasts until the return and spans the lookup, the open and the start
    // itself.
    netcu::Starting starting;
    if (!starting) return 0;
    auto dev = device(dev_handle);
    if (!dev || !info || !out) return 0;
    auto obj = netcu::open_for(dev, Kind::Download, &DeviceFamily::download, "download", out);
    // The && stops at an empty obj, so start never runs without an object. The raw pointer from
    // get() is needed because ->* is not defined on a shared_ptr.
    return obj && (obj.get()->*start)(*info) ? 1 : 0;
}

// Serves record and picture downloads alike, since start_download lists both under Kind::Download.
std::shared_ptr<CDownloadObj> download(NET_CU_HANDLE h) {
    return handles().find_as<CDownloadObj>(h, Kind::Download);
}

constexpr int kPlaybackRecordMib = 128;

std::shared_ptr<CHisRecordStreamObjBase> playback(NET_CU_HANDLE h) {
    return handles().find_as<CHisRecordStreamObjBase>(h, Kind::Playback);
}

// One playback operation on a live playback handle; 0 for a refused handle.
template <class Op>
int on_playback(NET_CU_HANDLE h, Op op) {
    // p holds its share of the object until op returns, so the reference handed to op stays valid
    // even if the handle is closed on another thread meanwhile.
    auto p = playback(h);
    if (!p) return 0;
    return op(*p);
}

}  // namespace

int NET_CU_START_RECORD_PLAY(NET_CU_HANDLE dev_handle, _NET_CU_RECORD_PLAY_INFO* play,
                             NET_CU_HANDLE* out) {
    // Held to the end of the function, so it also covers Start.
    netcu::Starting starting;
    if (!starting) return 0;
    auto dev = device(dev_handle);
    if (!dev || !play || !out) return 0;
    auto obj = netcu::open_for(dev, Kind::Playback, &DeviceFamily::playback, "playback", out);
    if (!obj) return 0;
    HisRecordStartInfo info;
    AimAtDevice(*dev, info);
    info.channel = play->Channel;
    info.begin = uint32_t(play->BeginTime);
    info.end = uint32_t(play->EndTime);
    info.record_type = play->RecordType;
    info.window = play->Window;
    // Set before Start, so the receiver is in place when the first data can arrive.
    obj->SetDataCallback(play->Callback, play->User);
    // The result of Start is not passed on: a return of 1 says that the object was opened and
    // Start was called.
    obj->Start(info);
    return 1;
}
int NET_CU_STOP_RECORD_PLAY(NET_CU_HANDLE h) {
    netcu::close_listed(h, Kind::Playback);
    return 0;
}
int NET_CU_PAUSE(NET_CU_HANDLE h) {
    // The comma drops whatever Pause gives and yields 1, so 1 means the handle was found. The
    // other operations written this way report the same.
    return on_playback(h, [](auto& p) { return p.Pause(), 1; });
}
int NET_CU_RESUME(NET_CU_HANDLE h) {
    return on_playback(h, [](auto& p) { return p.Resume(), 1; });
}
int NET_CU_IS_PAUSE(NET_CU_HANDLE h) {
    return on_playback(h, [](auto& p) { return p.IsPause() ? 1 : 0; });
}
int NET_CU_SET_PLAY_SPEED(NET_CU_HANDLE h, int speed) {
    return on_playback(h, [speed](auto& p) { return p.SetPlaySpeed(speed), 1; });
}
int NET_CU_REPOS_RECORD_DATA(NET_CU_HANDLE h, uint32_t* time) {
    // Checked here because the lambda dereferences time. A null pointer and a refused handle both
    // give 0.
    if (!time) return 0;
    return on_playback(h, [time](auto& p) { return p.ReposRecordData(*time), 1; });
}
int NET_CU_GET_CURRENT_PLAY_TIME(NET_CU_HANDLE h) {
    // A refused handle also gives 0, so the caller can't tell it from a play time of 0.
    return on_playback(h, [](auto& p) { return int(p.GetCurrentPlayTime()); });
}
int NET_CU_RECORD_OPEN_SOUND(NET_CU_HANDLE h) {
    return on_playback(h, [](auto& p) { return p.OpenSound(), 1; });
}
int NET_CU_RECORD_CLOSE_SOUND(NET_CU_HANDLE h) {
    return on_playback(h, [](auto& p) { return p.CloseSound(), 1; });
}
int NET_CU_RECORD_IS_SOUND_OPEN(NET_CU_HANDLE h) {
    return on_playback(h, [](auto& p) { return p.IsSoundOpen() ? 1 : 0; });
}
int NET_CU_RECORD_CAPTURE(NET_CU_HANDLE h, const char* path) {
    return on_playback(h, [path](auto& p) { return p.Capture(0, path), 1; });
}
// The two words are not read: a playback's file ends at 128 MiB or its stop.
int NET_CU_RECORD_START_LOCAL_RECORD(NET_CU_HANDLE h, const char* path, int, int) {
    return on_playback(h, [=](auto& p) {
        // Unlike Pause or Resume, the outcome of the operation counts here: 0 means either a
        // refused handle or a recording that did not start.
        return p.StartLocalRecord(path, PLAYCTRL_LIMIT_MIB, kPlaybackRecordMib) ? 1 : 0;
    });
}
int NET_CU_RECORD_STOP_LOCAL_RECORD(NET_CU_HANDLE h) {
    return on_playback(h, [](auto& p) { return p.StopLocalRecord(), 1; });
}

int NET_CU_START_DOWNLOAD_RECORD(NET_CU_HANDLE dev, _NET_CU_DOWNLOAD_INFO* info,
                                 NET_CU_HANDLE* out) {
    return start_download(dev, info, out, &CDownloadObj::StartDownloadRecord);
}
int NET_CU_START_DOWNLOAD_RECORD_V2(NET_CU_HANDLE dev, _NET_CU_DOWNLOAD_INFO_V2* info,
                                    NET_CU_HANDLE* out) {
    return start_download(dev, info, out, &CDownloadObj::StartDownloadRecordV2);
}
int NET_CU_START_DOWNLOAD_PICTURE(NET_CU_HANDLE dev, _NET_CU_DOWNLOAD_PIC_INFO* info,
                                  NET_CU_HANDLE* out) {
    return start_download(dev, info, out, &CDownloadObj::StartDownloadPicture);
}
int NET_CU_STOP_DOWNLOAD_RECORD(NET_CU_HANDLE h) {
    netcu::close_listed(h, Kind::Download);
    return 0;
}
// Can share the record stop because both sorts of download are listed under the same kind.
int NET_CU_STOP_DOWNLOAD_PICTURE(NET_CU_HANDLE h) { return NET_CU_STOP_DOWNLOAD_RECORD(h); }
int NET_CU_SET_DOWNLOAD_SPEED(NET_CU_HANDLE h, int speed) {
    auto d = download(h);
    // The sign is tested before the cast, as -1 would otherwise become 4294967295. A speed of 0
    // passes on to SetDownloadSpeed.
    return d && speed >= 0 && d->SetDownloadSpeed(uint32_t(speed)) ? 1 : 0;
}
int NET_CU_PAUSE_DOWNLOAD(NET_CU_HANDLE h) {
    // The return is 0 whether or not the handle was found.
    if (auto d = download(h)) d->Pause();
    return 0;
}

// The talk record is not read: the format is the library's fixed one. A start that fails
// takes its handle out of the table again: the caller was given none.
int NET_CU_START_DUALTALK(NET_CU_HANDLE dev_handle, _NET_CU_TALK_INFO*, NET_CU_HANDLE* out) {
    // Cleared first, so an error left by an earlier call is not taken for the result of this one.
    netcu::set_last_error(0);
    netcu::Starting starting;
    if (!starting) return 0;
    auto dev = device(dev_handle);
    if (!dev || !out) {
        // A null out is reported with the same code as a device that was not found.
        netcu::set_last_error(NET_CU_ERR_NOT_CONNECTED);
        return 0;
    }
    // The handle goes to a local first, so the caller's out is written only once the talk has
    // started.
    NET_CU_HANDLE h = 0;
    auto talk = netcu::open_for(dev, Kind::Talk, &DeviceFamily::talk, "talk", &h);
    if (!talk) {
        netcu::set_last_error(NET_CU_ERR_NOT_SERVED);
        return 0;
    }
    DualTalkStartInfo info;
    AimAtDevice(*dev, info);
    // On this path no error code is set here, unlike the two refusals above.
    if (!talk->Start(info)) {
        netcu::close_listed(h, Kind::Talk);
        return 0;
    }
    *out = h;
    // Cleared again, so a code set during the steps above does not outlive a successful start.
    netcu::set_last_error(0);
    return 1;
}
// One export stops both kinds, as the talk and upgrade handles share it.
int NET_CU_STOP_DUALTALK(NET_CU_HANDLE h) {
    // Any handle whose kind is not Upgrade is closed as Talk.
    netcu::close_listed(h, netcu::kind_of(h) == Kind::Upgrade ? Kind::Upgrade : Kind::Talk);
    return 0;
}

int NET_CU_START_REMOTE_UPGRADE(NET_CU_HANDLE dev_handle, _NET_CU_UPGRADE_INFO* info,
                                NET_CU_HANDLE* out) {
    netcu::Starting starting;
    if (!starting) return 0;
    auto dev = device(dev_handle);
    if (!dev || !info || !out) return 0;
    auto obj = netcu::open_for(dev, Kind::Upgrade, &DeviceFamily::upgrade, "firmware upgrade", out);
    // Gives 1 only if the object was opened and its Start succeeded.
    return obj && obj->Start(*info) ? 1 : 0;
}
// Forwarding works because the shared stop picks the kind from the handle itself.
int NET_CU_STOP_REMOTE_UPGRADE(NET_CU_HANDLE h) { return NET_CU_STOP_DUALTALK(h); }
