// LAN device discovery behind NET_CU_SEARCH_DEV, NET_CU_STOP_SEARCH and
// NET_CU_SET_DEV_INFO: one search at a time on a thread of its own, by one of
// four kinds (0 the LAN search of the own devices, 1 ONVIF WS-Discovery, 2 the
// older LAN search of Vyr devices, 3 the Vyr devices' own multicast search
// through the device SDK, both wire families at once); every answer becomes one
// _NET_CU_SEARCH_RESULT, repeats within a search (same first-interface IP and
// MAC texts) are dropped, and each new device goes to the caller's callback.
//
// Callbacks: answers of kinds 0 and 2 reach NET_CU_SEARCH_CB on the LAN search
// library's receive thread, kind 3 on the device SDK's search threads, kind 1 and the final call
// without a record on the search thread; no lock of this class is held during a callback. The final
// call comes after every answer callback of the search has returned. A
// callback must not call Search or Stop (they wait for the search thread).
//
// Lock order: control_, then mutex_ or list_mutex_ (never both).
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

#include "NET_CU_API.h"

#include "base/log_limit.h"
#include "sadp/sadp_lib.h"

class CDeviceDiscovery {
public:
    CDeviceDiscovery();
    virtual ~CDeviceDiscovery();
    CDeviceDiscovery(const CDeviceDiscovery&) = delete;
    CDeviceDiscovery& operator=(const CDeviceDiscovery&) = delete;

    // Ends a running search, then starts one: 0, or the thread library's error; EINVAL
    // (NET_CU_ERR_BAD_RECORD as the thread's last error) without a record or a callback.
    int Search(const _NET_CU_SEARCH_INFO* info);
    // Signals the search thread and waits for it (its final callback included).
    void Stop();
    // 1 when the record was sent (with `wait`: and the device accepted it), else 0.
    int SetDevInfo(const _NET_CU_SET_DEV_INFO* info, int wait);
    // Stops the search and ends the LAN search builds this object started.
    void Release();

    // The answer intake of kinds 0 and 2, reached from the library's callbacks:
    // true when the answer became a new result and went to the callback.
    bool TakeNewerAnswer(const mb_rsp* rsp);
    bool TakeOlderAnswer(const mb_rsp* rsp);
    // A reply of the device SDK's search (kind 3) of wire family `protocol`: p1, p2 and
    // len as the SDK's search callback gives them.
    bool TakeVyrAnswer(int protocol, const void* p1, const void* p2, int len);

    // Where kind 3 sends its searches: a multicast group (or a literal unicast address)
    // and each wire family's port.
    struct VyrTargets {
        std::string group = "239.255.43.21";
        int xml_port = 43210;
        int binary_port = 43211;
    };
    static void SetVyrTargets(const VyrTargets& targets);
    static VyrTargets GetVyrTargets();
    // Opens and closes the result list of one search (Run does; tests may too).
    void OpenResults(const _NET_CU_SEARCH_INFO& info);
    void CloseResults();

    // The device type of an older-build type code.
    static uint8_t OlderDeviceType(uint32_t code);

protected:
    virtual void Run();

private:
    void StopLocked();  // control_ held
    void RunNewer();
    void RunOnvif();
    void RunOlder();
    void RunVyr();
    // One search of a LAN search build: its request, the five one-second waits, the final call.
    void SearchLan(mb_req* (*search)(const mb_cb*), int (*del)(mb_req*), mb_rsp_cb on_answer);
    void WaitForAnswers();
    bool Offer(_NET_CU_SEARCH_RESULT& r);
    void Final();

    std::mutex control_;   // guards thread_ and the caller-side operations
    std::jthread thread_;  // guarded by control_

    std::mutex mutex_;                  // the waits for answers
    std::condition_variable_any cond_;  // guarded by mutex_; woken by a stop
    std::stop_token stop_;              // the search thread's own (set and read on it)

    // The running search's request; written by Search before the thread starts, then read only.
    _NET_CU_SEARCH_INFO info_{};

    base::LogLimit answer_log_;  // lines of the answers, which any host can send at will

    std::mutex list_mutex_;
    std::condition_variable idle_;                // guarded by list_mutex_
    std::vector<_NET_CU_SEARCH_RESULT> results_;  // guarded by list_mutex_
    NET_CU_SEARCH_CB callback_ = nullptr;         // guarded by list_mutex_
    void* user_ = nullptr;                        // guarded by list_mutex_
    bool open_ = false;                           // guarded by list_mutex_
    int delivering_ = 0;                          // guarded by list_mutex_

    std::atomic<bool> newer_started_{false};
    std::atomic<bool> older_started_{false};
};
