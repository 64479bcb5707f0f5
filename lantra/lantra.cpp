// The S_P2P_* exports over the newp2p client calls.
//
// Locks: g_lock guards the window set, the current window of every handle and the map of
// play handles by window; nothing is called under it (no client call, no callback).
#include "lantra.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <map>
#include <mutex>
#include <set>
#include <vector>

#include "newp2p.h"
#include "np_handles.h"
#include "np_msg.h"

namespace {

using np::HandleKind;

// The record behind a handle: the client's context, the current window key and the type,
// and for a play's handle the kind of play it names.
struct HandleRecord : np::HandleObject {
    HandleRecord(NEWP2P_CONTEXT c, HWND w, int p) : context(c), window(w), play(p) {}
    // A play's record carries a copy of its client's context, so most calls work through either
    // kind of handle. S_P2P_ReleaseNewP2P also compares it to find the plays that belong to a
    // client.
    const NEWP2P_CONTEXT context;
    // Null for a new client until a play starts or S_P2P_SetHwnd sets one. For a client it follows
    // the latest start, so a call through the client's handle acts on the window used last.
    HWND window;  // g_lock
    const int type = P2P_TYPE_NEWP2P;
    const int play;  // 0: the client's handle; else NEWP2P_PLAY_* of the play
};

// One setting for the whole process, apart from the type kept in each record. It is atomic because
// the calls read it without taking g_lock.
std::atomic<int> g_type{P2P_TYPE_NEWP2P};

std::mutex g_lock;
std::set<HWND> g_windows;          // g_lock; the windows that show our video
// Each window has at most one entry: a new play in the same window takes the place of the earlier
// one, whose handle is then removed.
std::map<HWND, uint32_t> g_plays;  // g_lock; the play handle of each window
std::vector<uint32_t> g_clients;   // g_lock; the client handles not yet released

// A handle is a 32-bit table id dressed as a pointer and must not be dereferenced. A value too
// large for an id becomes 0, meaning no handle, instead of being cut down to an id that may belong
// to something else: 0x100000005 gives 0, not 5.
uint32_t id_of(p2p_handle_t* h) {
    uintptr_t v = reinterpret_cast<uintptr_t>(h);
    return v > UINT32_MAX ? 0 : uint32_t(v);
}

p2p_handle_t* handle_of(uint32_t id) { return reinterpret_cast<p2p_handle_t*>(uintptr_t(id)); }

// The record of a client's or a play's handle, or null.
std::shared_ptr<HandleRecord> record_of(p2p_handle_t* h) {
    uint32_t id = id_of(h);
    if (!id) return nullptr;
    if (auto r = np::handles().find_as<HandleRecord>(id, HandleKind::Interface, true)) return r;
    return np::handles().find_as<HandleRecord>(id, HandleKind::Play, true);
}

// Takes g_lock itself, and std::mutex is not recursive, so this must not be called by code that
// already holds the lock.
HWND window_of(const HandleRecord& r) {
    std::lock_guard<std::mutex> g(g_lock);
    return r.window;
}

// The checks of the play calls: a handle (-1), its current window where `need_window`
// (-1), the newp2p type (-2). 0 when the call may go on.
int check(const std::shared_ptr<HandleRecord>& r, bool need_window = true) {
    // The handle is judged before the type: a null handle gives P2P_ERR_HANDLE even while another
    // type is set. start_checks uses the opposite order.
    if (!r || !r->context) return P2P_ERR_HANDLE;
    if (need_window && !window_of(*r)) return P2P_ERR_HANDLE;
    if (r->type != P2P_TYPE_NEWP2P || g_type.load() != P2P_TYPE_NEWP2P) return P2P_ERR_TYPE;
    return P2P_OK;
}

// For client calls where only 0 means success. Any other value, positive or negative, becomes
// P2P_ERR_HANDLE, so the client's own codes do not reach the caller.
int result(int r) { return r == 0 ? P2P_OK : P2P_ERR_HANDLE; }

// A play started in `window`: it becomes the client's current window (and enters the window
// set unless said); the handle of the play that showed there before goes; the new play's
// handle is returned.
p2p_handle_t* started(const std::shared_ptr<HandleRecord>& client, HWND window, int kind,
                      bool into_set) {
    // The play gets its own record with the client's context, so its window can later change apart
    // from the client's.
    auto play = std::make_shared<HandleRecord>(client->context, window, kind);
    uint32_t id = np::handles().add(HandleKind::Play, play);
    // Example: the window's entry holds id 7 and the new play gets id 9. The entry becomes 9, old
    // becomes 7, and 7 is removed from the handle table once the lock is released. With no earlier
    // play, old stays 0 and nothing is removed.
    uint32_t old = 0;
    {
        std::lock_guard<std::mutex> g(g_lock);
        client->window = window;
        if (into_set) g_windows.insert(window);
        auto it = g_plays.find(window);
        if (it != g_plays.end()) old = it->second;
        // An id of 0 means the table gave no handle. The entry is then erased, because the id it
        // holds is about to be removed and must not stay in the map.
        if (id)
            g_plays[window] = id;
        else
            g_plays.erase(window);
    }
    if (old) np::handles().remove(old, HandleKind::Play, true);
    return handle_of(id);
}

// The play in the handle's window ended through a stop: the window leaves the set (when
// said) and the play's handle goes.
void stopped(HWND window, bool from_set) {
    // Stays 0 when the window has no recorded play, and then no handle is removed. The entry is
    // taken out under the lock, so two stops of one window cannot both pick up the same id.
    uint32_t id = 0;
    {
        std::lock_guard<std::mutex> g(g_lock);
        if (from_set) g_windows.erase(window);
        auto it = g_plays.find(window);
        if (it != g_plays.end()) {
            id = it->second;
            g_plays.erase(it);
        }
    }
    if (id) np::handles().remove(id, HandleKind::Play, true);
}

// A start's common steps: the type (-2), the play record's client handle (-1) and window
// (-11). The client's record, or null with *err set.
std::shared_ptr<HandleRecord> start_checks(p2p_handle_t* h, HWND window, int* err) {
    // The type comes first, so a start with both a wrong type and a bad handle reports
    // P2P_ERR_TYPE.
    if (g_type.load() != P2P_TYPE_NEWP2P) {
        *err = P2P_ERR_TYPE;
        return nullptr;
    }
    auto r = record_of(h);
    // A play's handle is refused here: a start needs the client's own record, since started()
    // makes the new window that record's current one.
    if (!r || !r->context || r->play) {
        *err = P2P_ERR_HANDLE;
        return nullptr;
    }
    if (!window) {
        *err = P2P_ERR_NO_WINDOW;
        return nullptr;
    }
    return r;
}

// A narrow text field that ends inside its bytes.
bool terminated(const char* text, size_t size) { return strnlen(text, size) < size; }

// The stops: the play kind's client call on the handle's window.
int stop_play(p2p_handle_t* h, int (*call)(NEWP2P_CONTEXT, HWND)) {
    auto r = record_of(h);
    int c = check(r);
    if (c != P2P_OK) return c;
    // Read once and kept, so the window passed to the client is also the one whose entries are
    // dropped, even if another thread changes the record in between.
    HWND window = window_of(*r);
    // When the client refuses, the window set and the play's handle stay as they were, so the
    // caller can try the stop again with the same handle.
    if (call(r->context, window) != 0) return P2P_ERR_HANDLE;
    stopped(window, true);
    return P2P_OK;
}

// The calls on the handle's window that report a value in seconds into the play record.
int read_seconds(p2p_handle_t* h, int32_t* out, int (*call)(NEWP2P_CONTEXT, HWND, int*)) {
    auto r = record_of(h);
    int c = check(r);
    if (c != P2P_OK) return c;
    // The client writes into a local, and the caller's field is set only after success. On any
    // error the field keeps its earlier value.
    int value = 0;
    if (call(r->context, window_of(*r), &value) != 0) return P2P_ERR_HANDLE;
    *out = value;
    return P2P_OK;
}

}  // namespace

// ---- set-up and log-in ----

LANTRA_API int S_P2P_Initializ(void) {
    NEWP2P_InitClientSDK();
    return P2P_OK;
}

LANTRA_API int S_P2P_DeInitialize(void) {
    std::vector<uint32_t> clients;
    std::map<HWND, uint32_t> plays;
    {
        std::lock_guard<std::mutex> g(g_lock);
        // Swapping takes both lists out in one step under the lock. The handles are then removed
        // from the local copies without holding it, and a second call finds the lists empty.
        clients.swap(g_clients);
        plays.swap(g_plays);
    }
    NEWP2P_CleanupClientSDK();
    for (uint32_t id : clients) np::handles().remove(id, HandleKind::Interface, true);
    for (auto& [window, id] : plays) np::handles().remove(id, HandleKind::Play, true);
    return P2P_OK;
}

LANTRA_API int S_P2P_SetP2PType(int type) {
    // Existing handles and plays are left alone. While the value is not P2P_TYPE_NEWP2P, the calls
    // that test it refuse to go on, and setting it back lets the same handles work again.
    g_type = type;
    return P2P_OK;
}

LANTRA_API int S_P2P_GetP2PType(void) { return g_type.load(); }

LANTRA_API p2p_handle_t* S_P2P_CreateNewP2P(p2p_create_param_t* param, int* err) {
    int ignored;
    // With a null err the codes go to a local, so the code below can write *err without testing it
    // each time. The start and search calls do the same.
    if (!err) err = &ignored;
    if (g_type.load() != P2P_TYPE_NEWP2P) {
        *err = P2P_ERR_TYPE;
        return nullptr;
    }
    if (!param) {
        *err = P2P_ERR_HANDLE;
        return nullptr;
    }
    NEWP2P_CONTEXT context;
    {
        // The client gets a copy made field by field; the copy's password is wiped before
        // the copy goes.
        p2p_create_param_t copy;
        copy.platform_user = param->platform_user;
        copy.platform_address = param->platform_address;
        copy.device_id = param->device_id;
        copy.device_user = param->device_user;
        copy.device_password = param->device_password;
        copy.device_port = param->device_port;
        copy.client_version = param->client_version;
        copy.callback = param->callback;
        copy.context = param->context;
        context = NEWP2P_CreateNewP2P(&copy);
        // Runs before the context is tested, so the copy's password is wiped after a failed create
        // as well.
        np::wipe(copy.device_password);
    }
    if (!context) {
        *err = P2P_ERR_HANDLE;
        return nullptr;
    }
    // The record starts with a null window and play kind 0, which marks it as the client's own
    // handle.
    uint32_t id = np::handles().add(HandleKind::Interface,
                                    std::make_shared<HandleRecord>(context, nullptr, 0));
    // Without an id the caller would have no handle to release the new client with, so its context
    // is released here.
    if (!id) {
        NEWP2P_ReleaseNewP2P(context);
        *err = P2P_ERR_HANDLE;
        return nullptr;
    }
    {
        std::lock_guard<std::mutex> g(g_lock);
        g_clients.push_back(id);
    }
    *err = P2P_OK;
    return handle_of(id);
}

LANTRA_API int S_P2P_ReleaseNewP2P(p2p_handle_t* h) {
    auto r = record_of(h);
    // Only the client's own handle may release the client. A play's handle shares the context but
    // is refused.
    if (!r || !r->context || r->play) return P2P_ERR_HANDLE;
    if (r->type != P2P_TYPE_NEWP2P) return P2P_ERR_TYPE;
    // Only -1 counts as failure here, unlike the calls that go through result(). After a failure
    // the handle and its plays remain valid.
    if (NEWP2P_ReleaseNewP2P(r->context) == -1) return P2P_ERR_HANDLE;
    std::vector<uint32_t> plays;
    {
        std::lock_guard<std::mutex> g(g_lock);
        // Taken off the list so that S_P2P_DeInitialize does not remove this id a second time.
        std::erase(g_clients, id_of(h));
        // Collects the plays of this client and also entries whose record is already gone. If ids
        // 3 and 4 share this context and 5 belongs to another client, 3 and 4 move to the local
        // list and 5 stays. erase returns the next position, so the loop steps forward by itself
        // only for entries it keeps.
        for (auto it = g_plays.begin(); it != g_plays.end();) {
            auto p = np::handles().find_as<HandleRecord>(it->second, HandleKind::Play, true);
            if (!p || p->context == r->context) {
                plays.push_back(it->second);
                it = g_plays.erase(it);
            } else {
                ++it;
            }
        }
    }
    np::handles().remove(id_of(h), HandleKind::Interface, true);
    for (uint32_t id : plays) np::handles().remove(id, HandleKind::Play, true);
    return P2P_OK;
}

LANTRA_API int S_P2P_GetPlayState(p2p_handle_t* h) {
    auto r = record_of(h);
    if (!r || !r->context) return P2P_ERR_HANDLE;
    if (g_type.load() != P2P_TYPE_NEWP2P) return 0;  // nothing plays without the client
    // The client's state value is passed on unchanged, not mapped through result().
    return NEWP2P_GetPlayState(r->context);
}

LANTRA_API int S_P2P_SetHwnd(p2p_handle_t* h, HWND window) {
    auto r = record_of(h);
    // No window is required, because this call may be the one that gives a new client its first
    // window.
    int c = check(r, false);
    if (c != P2P_OK) return c;
    // A play's handle names its own window only.
    if (r->play && window != window_of(*r)) return P2P_ERR_HANDLE;
    if (NEWP2P_SetHwnd(r->context, window) != 0) return P2P_ERR_HANDLE;
    std::lock_guard<std::mutex> g(g_lock);
    // Changed only after the client has accepted the window. The entries of g_plays keep their
    // windows; moving a play to another window is the work of S_P2P_SethWnd.
    r->window = window;
    return P2P_OK;
}

LANTRA_API int S_P2P_SetShowChannel(p2p_handle_t* h, uint8_t show) {
    auto r = record_of(h);
    int c = check(r, false);
    if (c != P2P_OK) return c;
    // A play's handle: that play alone (the client's other plays may be other callers').
    if (r->play) return result(NEWP2P_SetShowChannelIn(r->context, window_of(*r), show));
    return result(NEWP2P_SetShowChannel(r->context, show));
}

LANTRA_API int S_P2P_SetDeviceParam(p2p_handle_t* h, p2p_create_param_t* param) {
    auto r = record_of(h);
    int c = check(r, false);
    if (c != P2P_OK) return c;
    if (!param) return P2P_ERR_HANDLE;
    // Only the three device fields are taken from the caller; what else the caller's struct holds
    // is not passed on.
    p2p_create_param_t fresh;
    fresh.device_id = param->device_id;
    fresh.device_user = param->device_user;
    fresh.device_password = param->device_password;
    // The result is held so that the password copy is wiped on success and failure alike before
    // returning.
    int rc = NEWP2P_SetDeviceParam(r->context, &fresh);
    np::wipe(fresh.device_password);
    return result(rc);
}

LANTRA_API int S_P2P_DeleteMapHwnd(HWND window) {
    std::lock_guard<std::mutex> g(g_lock);
    // The result tells whether the window was in the set, 1 for yes and 0 for no, and is not a P2P
    // status. A play in that window keeps its handle.
    return g_windows.erase(window) ? 1 : 0;
}

LANTRA_API int S_P2P_LoginDev(p2p_handle_t* h, int channel) {
    auto r = record_of(h);
    int c = check(r, false);
    if (c != P2P_OK) return c;
    return result(NEWP2P_LoginDev(r->context, channel));
}

LANTRA_API int S_P2P_LogOutDev(p2p_handle_t* h) {
    auto r = record_of(h);
    int c = check(r, false);
    if (c != P2P_OK) return c;
    return result(NEWP2P_LogOutDev(r->context));
}

LANTRA_API int S_P2P_GetVersion(p2p_handle_t* h, int) {
    auto r = record_of(h);
    if (r && r->context && window_of(*r) && g_type.load() != P2P_TYPE_NEWP2P) return P2P_ERR_TYPE;
    return P2P_ERR_HANDLE;
}

// ---- live play, PTZ and stream switching ----

LANTRA_API p2p_handle_t* S_P2P_RealPlayStart(p2p_play_param_t* play, int* err) {
    int ignored;
    if (!err) err = &ignored;
    if (!play) {
        *err = g_type.load() != P2P_TYPE_NEWP2P ? P2P_ERR_TYPE : P2P_ERR_HANDLE;
        return nullptr;
    }
    auto r = start_checks(play->handle, play->live_window, err);
    if (!r) return nullptr;
    newp2p_live_block_t block{play->live_window, play->live_flag, play->pane, play->channel,
                              play->quality};
    // The window records change only after the client accepts the start. A refused start leaves an
    // earlier play's handle in this window valid.
    if (NEWP2P_RealPlayStart(r->context, block, play->create.callback, play->create.context) != 0) {
        *err = P2P_ERR_HANDLE;
        return nullptr;
    }
    *err = P2P_OK;
    return started(r, play->live_window, NEWP2P_PLAY_LIVE, true);
}

LANTRA_API int S_P2P_RealPlayStop(p2p_handle_t* h) { return stop_play(h, &NEWP2P_RealPlayStop); }

LANTRA_API int S_P2P_GetStreamType(p2p_handle_t* h, uint8_t offered[3]) {
    auto r = record_of(h);
    int c = check(r, false);
    if (c != P2P_OK) return c;
    if (!offered) return P2P_ERR_HANDLE;
    // A local receives the answer, so the caller's three bytes are written only when the client
    // call succeeds.
    newp2p_stream_types_t types{};
    if (NEWP2P_GetStreamType(r->context, &types) != 0) return P2P_ERR_HANDLE;
    memcpy(offered, types.offered, 3);
    return P2P_OK;
}

LANTRA_API int S_P2P_SethWnd(p2p_handle_t* h, HWND old_window, HWND new_window) {
    auto r = record_of(h);
    int c = check(r);
    if (c != P2P_OK) return c;
    if (NEWP2P_SetWnd(r->context, old_window, new_window) != 0) return P2P_ERR_HANDLE;
    uint32_t replaced = 0;
    {
        // Example: window A holds play 5, window B holds play 8, and A is moved to B. A's entry is
        // erased, replaced becomes 8, B's entry becomes 5 and record 5 gets window B. Handle 8 is
        // removed after the lock is released. If A has no entry, only the window of the record
        // behind h changes.
        std::lock_guard<std::mutex> g(g_lock);
        r->window = new_window;
        auto moved = g_plays.find(old_window);
        if (moved != g_plays.end() && old_window != new_window) {
            uint32_t id = moved->second;
            g_plays.erase(moved);
            auto there = g_plays.find(new_window);
            if (there != g_plays.end()) replaced = there->second;
            g_plays[new_window] = id;
            // When h is the client's handle, the play has a separate record. It must follow as
            // well, or later calls through the play's handle would still name the old window.
            if (auto p = np::handles().find_as<HandleRecord>(id, HandleKind::Play, true))
                p->window = new_window;
        }
    }
    if (replaced) np::handles().remove(replaced, HandleKind::Play, true);
    return P2P_OK;
}

LANTRA_API int S_P2P_RefreshHandle(p2p_handle_t* h) {
    auto r = record_of(h);
    int c = check(r);
    if (c != P2P_OK) return c;
    return result(NEWP2P_RefreshWnd(r->context, window_of(*r)));
}

LANTRA_API int S_P2P_SwitchStreamType(p2p_handle_t* h, p2p_play_param_t* play) {
    auto r = record_of(h);
    // The handle needs a current window even when it is the client's, although the client-wide
    // call at the end is not given one.
    int c = check(r);
    if (c != P2P_OK) return c;
    if (!play) return P2P_ERR_HANDLE;
    // A play's handle: that play alone, not the first of the client's plays of the channel.
    if (r->play)
        return result(NEWP2P_ChangeVideoIn(r->context, window_of(*r), play->switch_stream,
                                           play->switch_previous, play->switch_channel));
    return result(NEWP2P_ChangeVideo(r->context, play->switch_stream, play->switch_previous,
                                     play->switch_channel));
}

LANTRA_API int S_P2P_PtzControl(p2p_handle_t* h, p2p_play_param_t* play, int command) {
    auto r = record_of(h);
    int c = check(r);
    if (c != P2P_OK) return c;
    if (!play) return P2P_ERR_HANDLE;
    // The channel comes from the caller's struct, not from the play in the window; the window is
    // only checked to exist.
    return result(NEWP2P_CtrlPtz(r->context, play->channel, command));
}

LANTRA_API p2p_handle_t* S_P2P_MixingRealPlayStart(p2p_play_param_t* play, int* err) {
    int ignored;
    if (!err) err = &ignored;
    if (!play) {
        *err = g_type.load() != P2P_TYPE_NEWP2P ? P2P_ERR_TYPE : P2P_ERR_HANDLE;
        return nullptr;
    }
    // Follows the same steps as S_P2P_RealPlayStart, with mix_window as the window that is
    // checked, recorded and later stopped.
    auto r = start_checks(play->handle, play->mix_window, err);
    if (!r) return nullptr;
    newp2p_mixed_block_t block{play->mix_channel_id, play->mix_total_channels, play->mix_stream_id,
                               play->mix_window};
    if (NEWP2P_MixingRealPlayStart(r->context, block) != 0) {
        *err = P2P_ERR_HANDLE;
        return nullptr;
    }
    *err = P2P_OK;
    return started(r, play->mix_window, NEWP2P_PLAY_MIXED, true);
}

LANTRA_API int S_P2P_MixingRealPlayStop(p2p_handle_t* h) {
    return stop_play(h, &NEWP2P_MixingRealPlayStop);
}

// ---- record search and remote playback ----

LANTRA_API p2p_handle_t* S_P2P_StartSearchRecordFile(p2p_record_search_t* search, int* err) {
    int ignored;
    if (!err) err = &ignored;
    if (g_type.load() != P2P_TYPE_NEWP2P) {
        *err = P2P_ERR_TYPE;
        return nullptr;
    }
    // start_checks is not used because a search needs no window and may also be asked for through
    // a play's handle.
    auto r = search ? record_of(search->handle) : nullptr;
    if (!r || !r->context) {
        *err = P2P_ERR_HANDLE;
        return nullptr;
    }
    // The library's own table, maximum 3072, with the caller's criteria.
    auto page = std::make_unique<p2p_record_page_t>();
    const p2p_record_page_t& asked = search->page;
    page->channel = asked.channel;
    page->utc_offset_s = asked.utc_offset_s;
    page->start_s = asked.start_s;
    page->end_s = asked.end_s;
    page->video_type = asked.video_type;
    page->stream_id = asked.stream_id;
    page->max_results = P2P_RECORD_PAGE_ITEMS;
    if (NEWP2P_GetRecordStart(r->context, page.get(), search->create.callback,
                              search->create.context) != 0) {
        *err = P2P_ERR_HANDLE;
        return nullptr;
    }
    // The count may say more than the table holds: no more than its capacity is copied.
    uint32_t n = std::min<uint32_t>(page->count, P2P_RECORD_PAGE_ITEMS);
    // The caller gets the limited count, so it matches the number of items copied. With room for
    // 3072, a reported 4000 becomes 3072, while 10 stays 10.
    search->page.count = n;
    memcpy(search->page.items, page->items, size_t(n) * sizeof(p2p_record_item_t));
    *err = P2P_OK;
    // A search has no handle of its own, so null is returned on success too. Callers must read
    // *err to tell success from failure and take the results from search->page.
    return nullptr;
}

LANTRA_API int S_P2P_StopSearchRecordFile(p2p_handle_t* h) {
    auto r = record_of(h);
    int c = check(r, false);
    if (c != P2P_OK) return c;
    return result(NEWP2P_GetRecordStop(r->context));
}

LANTRA_API p2p_handle_t* S_P2P_PlayRecord(p2p_play_param_t* play, int* err) {
    int ignored;
    if (!err) err = &ignored;
    if (!play) {
        *err = g_type.load() != P2P_TYPE_NEWP2P ? P2P_ERR_TYPE : P2P_ERR_HANDLE;
        return nullptr;
    }
    auto r = start_checks(play->handle, play->playback_window, err);
    if (!r) return nullptr;
    newp2p_playback_block_t block{};
    block.utc_offset_s = play->playback_utc_offset_s;
    // The step through uint32_t prevents sign extension: a value of -1 becomes 4294967295, not a
    // negative 64-bit time. Times past the signed 32-bit range, from 2147483648 on, therefore stay
    // positive. The end time is treated the same way.
    block.start_s = int64_t(uint32_t(play->playback_start_s));
    block.end_s = int64_t(uint32_t(play->playback_end_s));
    block.kind = play->playback_kind;
    block.channel = play->playback_channel;
    block.video_type = play->playback_video_type;
    block.stream_id = play->playback_stream_id;
    block.window = play->playback_window;
    if (NEWP2P_PlayRecordStart(r->context, block) != 0) {
        *err = P2P_ERR_HANDLE;
        return nullptr;
    }
    *err = P2P_OK;
    return started(r, play->playback_window, NEWP2P_PLAY_RECORD, true);
}

LANTRA_API int S_P2P_StopRecord(p2p_handle_t* h) { return stop_play(h, &NEWP2P_PlayRecordStop); }

LANTRA_API int S_P2P_PlayNextRecord(p2p_handle_t*, p2p_play_param_t*) { return P2P_OK; }

LANTRA_API int S_P2P_GetRecordPlayTime(p2p_handle_t* h, p2p_play_param_t* play) {
    // Tested before read_seconds, because the address of a field in play is formed for that call.
    // A null play therefore gives P2P_ERR_HANDLE even while another type is set.
    if (!play) return P2P_ERR_HANDLE;
    return read_seconds(h, &play->play_time_s, &NEWP2P_GetRecordPlayTime);
}

LANTRA_API int S_P2P_SetRecordPlayTime(p2p_handle_t* h, int seconds) {
    auto r = record_of(h);
    int c = check(r);
    if (c != P2P_OK) return c;
    return result(NEWP2P_SetRecordPlayTime(r->context, window_of(*r), seconds));
}

LANTRA_API int S_P2P_SkipRecordStream(p2p_handle_t* h, p2p_play_param_t* play) {
    auto r = record_of(h);
    int c = check(r);
    if (c != P2P_OK) return c;
    if (!play) return P2P_ERR_HANDLE;
    // The values are matched to the struct's fields by position, so their order here must follow
    // its declaration.
    newp2p_seek_block_t block{
        play->seek_start_s,    play->seek_end_s,    play->seek_utc_offset_s, play->seek_channel, 10,
        play->seek_video_type, play->seek_stream_id};
    return result(NEWP2P_SkipRecordStream(r->context, window_of(*r), block));
}

LANTRA_API int S_P2P_PlaybackCtrl(p2p_handle_t* h, p2p_play_param_t*) {
    if (!h) return P2P_ERR_HANDLE;
    return g_type.load() != P2P_TYPE_NEWP2P ? P2P_ERR_TYPE : P2P_ERR_HANDLE;
}

// ---- local record files, pictures and recording ----

LANTRA_API p2p_handle_t* S_P2P_OpenRecFile(p2p_play_param_t* play, int* err) {
    int ignored;
    if (!err) err = &ignored;
    if (!play) {
        *err = g_type.load() != P2P_TYPE_NEWP2P ? P2P_ERR_TYPE : P2P_ERR_HANDLE;
        return nullptr;
    }
    auto r = start_checks(play->handle, play->file_window, err);
    if (!r) return nullptr;
    if (NEWP2P_OpenRecFile(r->context, play->file_path2.c_str(), play->file_window) != 0) {
        *err = P2P_ERR_HANDLE;
        return nullptr;
    }
    *err = P2P_OK;
    // The window of a local file play is not entered in g_windows, but the play still gets a
    // handle and an entry in g_plays, which S_P2P_CloseRecFile uses to end it.
    return started(r, play->file_window, NEWP2P_PLAY_FILE, false);
}

LANTRA_API int S_P2P_CloseRecFile(p2p_handle_t* h) { return stop_play(h, &NEWP2P_CloseRecFile); }

LANTRA_API int S_P2P_GetLocalFileTotalTime(p2p_handle_t* h, p2p_play_param_t* play) {
    if (!play) return P2P_ERR_HANDLE;
    return read_seconds(h, &play->file_length_s, &NEWP2P_GetLocalFileTotalTime);
}

LANTRA_API int S_P2P_GetLocalPlayTime(p2p_handle_t* h, p2p_play_param_t* play) {
    if (!play) return P2P_ERR_HANDLE;
    return read_seconds(h, &play->play_time_s, &NEWP2P_GetLocalPlayTime);
}

LANTRA_API int S_P2P_SetLocalPlayTime(p2p_handle_t* h, p2p_play_param_t* play) {
    auto r = record_of(h);
    int c = check(r);
    if (c != P2P_OK) return c;
    // Tested after check(), so a bad handle or a wrong type is reported ahead of a null play.
    if (!play) return P2P_ERR_HANDLE;
    return result(NEWP2P_SetLocalPlayTime(r->context, window_of(*r), play->file_seek_s));
}

LANTRA_API int S_P2P_SnapshotFromFile(p2p_play_param_t* play) {
    // The call takes no handle, so the process-wide type is the only state to check.
    if (g_type.load() != P2P_TYPE_NEWP2P) return P2P_ERR_TYPE;
    if (!play || !terminated(play->snapshot.source, sizeof play->snapshot.source) ||
        !terminated(play->snapshot.target, sizeof play->snapshot.target))
        return P2P_ERR_HANDLE;
    // The client's result is 0 for a failure.
    return NEWP2P_SnapshotFromFile(play->snapshot.source, play->snapshot.target,
                                   play->snapshot.value1, play->snapshot.value2) == 0
               ? P2P_ERR_HANDLE
               : P2P_OK;
}

LANTRA_API int S_P2P_StartPictrueRecord(p2p_handle_t* h, p2p_play_param_t* play) {
    auto r = record_of(h);
    int c = check(r);
    if (c != P2P_OK) return c;
    // The path goes to the client as a C string. One that fills its field without an end mark is
    // refused, since reading it would run past the field.
    if (!play || !terminated(play->record.path, sizeof play->record.path)) return P2P_ERR_HANDLE;
    return result(
        NEWP2P_StartRecord(r->context, window_of(*r), play->record.path, play->record.value));
}

LANTRA_API int S_P2P_StopPictrueRecord(p2p_handle_t* h) {
    auto r = record_of(h);
    int c = check(r);
    if (c != P2P_OK) return c;
    HWND window = window_of(*r);
    if (NEWP2P_StopRecord(r->context, window) != 0) return P2P_ERR_HANDLE;
    // Only the window set changes here. The play's handle and its g_plays entry remain, so the
    // play can still be stopped through its own stop call.
    std::lock_guard<std::mutex> g(g_lock);
    g_windows.erase(window);
    return P2P_OK;
}

LANTRA_API int S_P2P_CapturePicture(p2p_handle_t* h, p2p_play_param_t* play) {
    auto r = record_of(h);
    int c = check(r);
    if (c != P2P_OK) return c;
    // A null play is caught by the first test, before its path is looked at; an unterminated path
    // gives the same P2P_ERR_HANDLE.
    if (!play || !terminated(play->capture.path, sizeof play->capture.path)) return P2P_ERR_HANDLE;
    return result(
        NEWP2P_CapturePicture(r->context, window_of(*r), play->capture.path, play->capture.value));
}
