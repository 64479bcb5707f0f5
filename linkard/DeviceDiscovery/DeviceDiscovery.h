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
// call comes after every answer callback of the search has returned.
//
// A callback may stop or restart the search that calls it (and any other): a stop made from a
// callback of the library does not wait for the search thread (that thread is the caller's, or
// waits for the answer callback the caller is in); it is let go to netcu::threads(), and nothing
// more of that search reaches the caller, its final call included. A stop from anywhere else
// waits for the search thread, its final call included, and for a search another caller is
// ending. A search started while a stopped one is still ending begins once that one has ended:
// one search runs at a time. No lock is held while a thread is joined or waited for: the
// running search is taken out under control_ and ended after it is released, so a callback
// that stops or restarts meanwhile finds the lock free (with the lock held across the join, a
// callback's stop and the caller's waited for each other for good). While Release runs, a
// new search is refused (NET_CU_ERR_STOPPING): one started from a callback the
// release waits for would outlive it.
//
// Lifetime: each search is a Session held by its thread, which outlives every answer
// callback of the search (the LAN library's request and the SDK's searches, whose callbacks
// reach it by address, are ended before the thread lets go of it).
//
// Lock order: control_, then a search's own locks.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <set>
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
    // (NET_CU_ERR_BAD_RECORD as the thread's last error) without a record or a callback;
    // NET_CU_ERR_STOPPING during Release.
    int Search(const _NET_CU_SEARCH_INFO* info);
    // Signals the search thread and waits for it (its final callback included); from a
    // callback of the library, lets it go instead (see above).
    void Stop();
    // 1 when the record was sent (with `wait`: and the device accepted it), else 0.
    int SetDevInfo(const _NET_CU_SET_DEV_INFO* info, int wait);
    // Stops the search, waits until one let go has ended, and ends the LAN search builds
    // the searches started. Called on a destroyed object (the exit handler after the
    // object's own end), it touches nothing and says so in the log.
    void Release();
    // The running search (tests watch its lifetime); empty when none runs.
    std::weak_ptr<const void> Running();

    // The result list of one search: answers turn into results, repeats are dropped, and
    // each new result goes to the search's callback (no lock held). Reached from the
    // libraries' answer callbacks (kinds 0, 2, 3) and from the search thread (kind 1).
    class Results {
    public:
        explicit Results(const _NET_CU_SEARCH_INFO& info);
        Results(const Results&) = delete;
        Results& operator=(const Results&) = delete;
        // True when the answer became a new result and went to the callback.
        bool TakeNewerAnswer(const mb_rsp* rsp);
        bool TakeOlderAnswer(const mb_rsp* rsp);
        // A reply of the device SDK's search (kind 3) of wire family `protocol`: p1, p2 and
        // len as the SDK's search callback gives them.
        bool TakeVyrAnswer(int protocol, const void* p1, const void* p2, int len);
        // A result taken as it is (WS-Discovery's, one per address already).
        void Tell(_NET_CU_SEARCH_RESULT& r);
        // Ends the list: nothing is taken from then on; returns once every delivery under way
        // has returned.
        void Close();
        // The search was stopped from a callback: nothing more reaches the caller.
        void Quiet();
        // The final call without a record, unless quieted.
        void Final();

    private:
        bool Offer(_NET_CU_SEARCH_RESULT& r, bool check_repeats);

        const NET_CU_SEARCH_CB callback_;
        void* const user_;
        std::mutex lock_;
        std::condition_variable idle_;                // lock_
        std::vector<_NET_CU_SEARCH_RESULT> results_;  // lock_
        bool open_ = true;                            // lock_
        bool quiet_ = false;                          // lock_
        int delivering_ = 0;                          // lock_
        base::LogLimit answer_log_;  // lines of the answers, which any host can send at will
    };

    // Where kind 3 sends its searches: a multicast group (or a literal unicast address)
    // and each wire family's port.
    struct VyrTargets {
        std::string group = "239.255.43.21";
        int xml_port = 43210;
        int binary_port = 43211;
    };
    static void SetVyrTargets(const VyrTargets& targets);
    static VyrTargets GetVyrTargets();

    // The device type of an older-build type code.
    static uint8_t OlderDeviceType(uint32_t code);

private:
    struct Session;
    // A search taken out of the object, to be ended without control_ held.
    struct Ending {
        std::jthread thread;
        std::shared_ptr<Session> session;
        uint64_t id = 0;  // in ending_ while it is joined (not from a callback)
    };

    Ending TakeLocked();                               // control_ held
    int StartLocked(const _NET_CU_SEARCH_INFO* info);  // control_ held
    // Joins the search's thread, or from a callback lets it go.
    void End(Ending e);

    // Cleared by the destructor: a canary for a release that comes after the object's end
    // (atomic, so the compiler keeps the store of a dying object).
    std::atomic<bool> alive_{true};
    std::mutex control_;                // guards the members below
    std::condition_variable ended_;     // control_; an entry left ending_
    std::jthread thread_;               // control_; from netcu::threads().start()
    std::shared_ptr<Session> running_;  // control_; the search thread_ runs
    std::set<uint64_t> ending_;         // control_; searches taken out and being joined
    uint64_t next_ending_ = 1;          // control_
    bool releasing_ = false;            // control_; Release runs
};
