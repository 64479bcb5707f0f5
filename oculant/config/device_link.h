// The device as the configuration pages reach it: parameter reads and
// writes, device commands and states, disk formatting, firmware upgrades and
// the pages' live preview, each with what the device answered.
//
// NetCuLink is the program's (over the device access API); tests of page
// logic use an in-memory double. Requests name their device by a Target, a
// snapshot taken on the GUI thread, so a request running on the request
// worker never touches a device record.
//
// Threads: Query, Set, Control and State block until the device answered or
// the request timed out; they run on the request worker. Results that come
// later (format progress, upgrade progress) are posted as window messages to
// the handle the caller gives: a handle whose window is gone loses them, so
// a page that was closed is never reached.
#pragma once

#include <cstdint>
#include <stop_token>
#include <string>
#include <vector>

#include "NET_CU_API.h"
#include "param_fields.h"
#include "user_rights.h"
#include "window/native_window.h"

class CDeviceObjMgr;

namespace config {

enum class Outcome : uint8_t {
    kOk,
    kNotConnected,  // the device is not logged in: nothing was sent
    kNoAnswer,      // no answer within the time-out
    kRefused,       // the device answered with an error (`error`, when known)
    kNotServed,     // the device's family does not offer this parameter
    kNoRight,       // the operator may not do this: nothing was sent
    kBadRecord,     // a value this device's family cannot carry: nothing was sent
    kBadAnswer,     // the device answered, and its answer could not be read
};

struct Answer {
    Outcome outcome = Outcome::kOk;
    int32_t error = 0;  // the device's Err of a refusal, 0 when not known
    bool ok() const { return outcome == Outcome::kOk; }
};

// The device a request goes to, as the GUI thread saw it when the request
// was made.
struct Target {
    int32_t dev_id = 0;
    NET_CU_HANDLE login = 0;  // 0: not logged in
    int32_t protocol = 0;
};

// A parameter request. `arg` is the channel (from 0), or for the indexed
// parameters (alarm inputs and outputs, cruises, serial ports) the number of
// the input, output, cruise or port; for the alarm linkage (23) the alarm
// type in its low half and the alarm number in its high half (the linkage
// is written to channel 0: its record names the alarm).
struct ParamRequest {
    uint32_t param_id = 0;
    uint32_t arg = 0;
};

// The query of a request: the indexed ids go to channel 0 with the id again
// and `arg` as index; every other id to channel `arg`.
_NET_CU_PARAM_QUERY MakeQuery(ParamRequest request, void* buffer, uint32_t size);
// The channel a write goes to: `arg`, except for the linkage (0).
uint32_t SetChannel(ParamRequest request);
bool IsIndexedParam(uint32_t param_id);

// Messages posted to a page (wParam, lParam).
enum : uint32_t {
    WM_FORMAT_PROGRESS = 1524,   // disk number, progress
    WM_UPGRADE_FAILED = 1724,    // the library's negative code, 0
    WM_UPGRADE_DONE = 1725,      // 100, 0
    WM_UPGRADE_PROGRESS = 1727,  // percent, 0
};

class DeviceLink {
public:
    virtual ~DeviceLink() = default;

    // `given`, when asked for: what the record holds of the answer (the given
    // map, size bytes; left empty when it holds everything whole).
    virtual Answer Query(const Target& t, ParamRequest r, void* buffer, uint32_t size,
                         GivenMap* given = nullptr) = 0;
    // `given` (size bytes), when not null: the fields it does not mark given are
    // left out of the write (the device keeps its own).
    virtual Answer Set(const Target& t, ParamRequest r, const void* record, uint32_t size,
                       const uint8_t* given = nullptr) = 0;
    // Device commands (1 shut down, 2 reboot, 3 factory settings, 4 and 5
    // calibrations).
    virtual Answer Control(const Target& t, int32_t command) = 0;
    // The device state of a type into an 896-byte buffer.
    virtual Answer State(const Target& t, uint32_t type, void* buffer896) = 0;
    // Starts formatting a disk (sent, not answered).
    virtual Answer FormatDisk(const Target& t, int32_t disk) = 0;
    // Asks for a disk's format progress; the answer is posted to `notify` as
    // WM_FORMAT_PROGRESS, an error answer posts nothing.
    virtual Answer QueryFormatProgress(const Target& t, int32_t disk, HWND notify) = 0;
    // Starts an upgrade with a firmware file the caller checked; progress,
    // the end and failures are posted to `notify`. The handle goes to
    // StopUpgrade whatever the answer.
    virtual Answer StartUpgrade(const Target& t, const std::string& path, HWND notify,
                                NET_CU_HANDLE* upgrade) = 0;
    virtual void StopUpgrade(NET_CU_HANDLE upgrade) = 0;
    // A live preview of a channel into a window; 0 when none started.
    virtual NET_CU_HANDLE StartPreview(const Target& t, const _NET_CU_PREVIEW_INFO& info) = 0;
    virtual void StopPreview(NET_CU_HANDLE stream) = 0;

    // An NVR's channel bindings, asked channel by channel (`channels` of
    // them): one 568-byte record per channel that answered, in channel order
    // (a channel answering with an error has none). The first channel left
    // unanswered (time-out, lost connection) ends the list with that answer,
    // and so does a stop (checked between channels); the records before stay.
    virtual Answer NvrChannels(const Target& t, int channels, std::stop_token stop,
                               std::vector<std::vector<uint8_t>>& records) = 0;
    // Binds (or clears) the NVR channel the 568-byte record names by its number.
    virtual Answer SetNvrChannel(const Target& t, const void* record568) = 0;
    // The devices of a protocol (0 own, 1 ONVIF) the NVR found on its network:
    // the 31748-byte list as the NVR sent it.
    virtual Answer NvrSearch(const Target& t, uint32_t protocol, std::vector<uint8_t>& list) = 0;
    // Hands a drawing object to a preview (null takes it back; returns once no
    // picture is drawn with the previous one).
    virtual void SetDrawObject(NET_CU_HANDLE, HWND, CDrawVideoDCBase*) {}
};

// The program's link: the device access API, parameter writes through the
// device manager (which checks the configuration right once more).
class NetCuLink : public DeviceLink {
public:
    NetCuLink(CDeviceObjMgr& mgr, UserRights rights) : mgr_(mgr), rights_(rights) {}

    Answer Query(const Target& t, ParamRequest r, void* buffer, uint32_t size,
                 GivenMap* given = nullptr) override;
    Answer Set(const Target& t, ParamRequest r, const void* record, uint32_t size,
               const uint8_t* given = nullptr) override;
    Answer Control(const Target& t, int32_t command) override;
    Answer State(const Target& t, uint32_t type, void* buffer896) override;
    Answer FormatDisk(const Target& t, int32_t disk) override;
    Answer QueryFormatProgress(const Target& t, int32_t disk, HWND notify) override;
    Answer StartUpgrade(const Target& t, const std::string& path, HWND notify,
                        NET_CU_HANDLE* upgrade) override;
    void StopUpgrade(NET_CU_HANDLE upgrade) override;
    NET_CU_HANDLE StartPreview(const Target& t, const _NET_CU_PREVIEW_INFO& info) override;
    void StopPreview(NET_CU_HANDLE stream) override;
    Answer NvrChannels(const Target& t, int channels, std::stop_token stop,
                       std::vector<std::vector<uint8_t>>& records) override;
    Answer SetNvrChannel(const Target& t, const void* record568) override;
    Answer NvrSearch(const Target& t, uint32_t protocol, std::vector<uint8_t>& list) override;
    void SetDrawObject(NET_CU_HANDLE stream, HWND window, CDrawVideoDCBase* draw) override;

    // The answer of a parameter export from its result and the thread's last
    // error.
    static Answer AnswerOf(int result, int last_error);

private:
    CDeviceObjMgr& mgr_;
    UserRights rights_;
};

}  // namespace config
