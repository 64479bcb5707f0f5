// The ONVIF device: one record of the ONVIF client, opened (capabilities and media
// profiles) by a session thread of the object's own, so that a device that answers slowly
// holds up nobody but itself. NET_CU_LOGIN returns once the thread is started; the caller
// hears 101 when the device opened, 104 when it refused the user name or password (no
// further attempt is made with refused credentials), and 3 after each attempt that could not
// reach or use it (the thread tries again 3 s after the last attempt began, the pause doubling
// up to a minute, as the own-protocol client does). The first time a request of the device
// went with HTTP Basic over plain HTTP (its password in clear on the network), 107 and a
// warning line, once in the object's life.
//
// Once open, the thread asks the device for its clock every few seconds; two requests in a
// row without an answer mark it lost: online cleared, 3 reported, the record dropped and the
// open tried again until the device answers (then 101 again).
//
// Parameters, the stream URI and PTZ run on the caller's thread, each ONVIF request bounded
// by the log-in time-out. Requests to one device are made one at a time (call_lock_), since
// the ONVIF client's record is not meant for two requests at once.
//
// Locks: lock_ (the base's) guards the log-in data, the callbacks and the open record (the
// session thread gets the log-in texts and the time-out as its own copies); call_lock_ is held over
// one request to the device (never with lock_, never over a callback); run_lock_ guards the stop
// flag of the session thread. The session thread holds a reference to the object, so a callback may
// log the device out (the thread is then let go rather than joined, and ends at once), its own
// event's callback or any other of the library (netcu::threads().join lets it go there).
#pragma once

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "DeviceObj.h"

struct nvc_device;

class COnvifDeviceObj : public CDeviceObj, public std::enable_shared_from_this<COnvifDeviceObj> {
public:
    static constexpr uint32_t kProtocol = NET_CU_PROTOCOL_ONVIF;
    COnvifDeviceObj() : CDeviceObj(kProtocol) {}
    ~COnvifDeviceObj() override;

    // Starts the session thread; false only when the object was not made by make_shared.
    bool Login(const _NET_CU_LOGIN_INFO* info) override;
    void Logout() override;
    // ONVIF has no capability record of the own protocol: the caller's record is left as is.
    void GetDevCapabilities(void* out116) override;
    bool QueryParam(_NET_CU_PARAM_QUERY* query) override;
    bool SetParam(const _NET_CU_PARAM_SET* set) override;
    // The RTSP URI of profile `stream_type` (0 the first); empty when the device has no such
    // profile or does not answer. The channel and the other arguments are not used.
    std::string GetStreamUrl(uint32_t channel, uint8_t stream_type, int kind, const char* property,
                             uint32_t begin, uint32_t end) override;
    // A continuous move (Flag non-zero) or its stop (Flag 0) on the first profile; an action
    // with no ONVIF movement is refused (false, logged) and nothing is sent.
    bool PtzControl(int channel, const _NET_DEV_PTZ_CTRL* ptz) override;
    bool QueryRecord(_NET_CU_RECORD_QUERY* query, bool for_caller) override;
    bool QueryRecordV2(_NET_CU_RECORD_QUERY_V2* query) override;
    bool QueryCapture(_NET_CU_PIC_QUERY* query) override;
    bool FormatDisk(const _NET_CU_FORMAT_DISK* format) override;
    bool QueryFormatProgress(const _NET_CU_FORMAT_DISK* format) override;
    bool DeviceControl(const _NET_CU_DEV_CONTROL* control) override;
    bool DeviceStates(_NET_CU_DEV_STATE_QUERY* query) override;

    // The ONVIF client's PTZ command for an action and its flag; -1 for an action that has
    // no ONVIF movement.
    static int PtzCommand(uint32_t action, uint32_t flag);
    // What the family serves (the family table's answers): the actions with a movement and
    // the parameters the ONVIF mapping reads.
    static bool ServesPtz(uint32_t action) { return PtzCommand(action, 1) >= 0; }
    static bool ServesParam(uint32_t param_id);

    // Session timing: the clock request period, the requests missed before the device
    // counts as lost, and the wait between two attempts to open.
    static constexpr int kKeepAliveMs = 3000;
    static constexpr int kLossAfter = 2;
    static constexpr int kReopenMs = 3000;
    static constexpr int kReopenLongestMs = 60000;  // the wait doubles up to this

private:
    void Run(std::stop_token stop, DeviceLoginInfo login, uint32_t timeout);
    // Runs one request on the open record; false (logged) when the device is not open.
    template <class F>
    bool WithDevice(const char* what, F&& request);
    // Runs a parameter operation (giving an onvif_param::Result) on the open record and
    // leaves its outcome as the thread's last error; true when it succeeded.
    template <class F>
    bool Parameter(const char* what, uint32_t id, F&& operation);
    bool Unserved(const char* what);
    // Waits up to ms for a stop; true when stopping.
    bool WaitStop(const std::stop_token& stop, int ms);
    // Tells the caller once (107 and a line) when the record sent Basic over plain HTTP.
    // Session thread only.
    void TellClearPassword(const nvc_device* record);
    bool clear_told_ = false;  // session thread only

    std::shared_ptr<nvc_device> nvc_;  // lock_; the open record, null while not open

    std::mutex call_lock_;  // one request to the device at a time

    std::mutex run_lock_;
    std::condition_variable_any run_cv_;  // woken by a stop
    std::jthread session_;                // run_lock_; started by Login, stopped by Logout
};
