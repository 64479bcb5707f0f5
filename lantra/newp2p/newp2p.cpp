// The newp2p calls over the clients of the handle table.
#include "newp2p.h"

#include <vector>

#include "base/start_door.h"
#include "np_client.h"
#include "np_log.h"
#include "np_threads.h"

using np::Client;
using np::FilePlay;
using np::MediaPlay;

namespace {

// Ids are 32 bits wide, so a wider value is refused before the cast; otherwise 0x100000005 would
// be cut to 5 and reach another client. The shared pointer keeps the client alive for the rest of
// the call, even if another thread releases the context meanwhile.
std::shared_ptr<Client> client_of(NEWP2P_CONTEXT context) {
    if (context > UINT32_MAX) return nullptr;
    return np::handles().find_as<Client>(uint32_t(context), np::HandleKind::Context);
}

// The cast is unchecked, so T must fit the kind: MediaPlay goes with NEWP2P_PLAY_RECORD and
// FilePlay with NEWP2P_PLAY_FILE. An unknown context or a window without such a play gives null.
template <class T>
std::shared_ptr<T> play_of(NEWP2P_CONTEXT context, HWND window, int kind) {
    auto c = client_of(context);
    if (!c) return nullptr;
    return std::static_pointer_cast<T>(c->PlayIn(window, kind));
}

// Held just while the list is changed, never across a client's Start or Release.
std::mutex g_contexts_lock;
std::vector<uint32_t> g_contexts;  // g_contexts_lock; every context not yet released

// The creates under way: the cleanup refuses new ones from its start on (until the next
// NEWP2P_InitClientSDK) and waits for those under way, so it releases every context made.
base::StartDoor& creates() {
    static base::StartDoor* door = new base::StartDoor(true);  // used by threads at exit
    return *door;
}

}  // namespace

int NEWP2P_InitClientSDK(void) {
    // Reopening the door is all there is to do, so calling it twice does no harm.
    creates().open();
    return 0;
}

int NEWP2P_CleanupClientSDK(void) {
    // Must come before the list is taken: a create finishing after the swap would leave a context
    // that nobody releases.
    creates().close();
    std::vector<uint32_t> open;
    {
        std::lock_guard<std::mutex> g(g_contexts_lock);
        // Empties the shared list in one step, so that the clients are released without the lock,
        // which NEWP2P_ReleaseNewP2P needs too.
        open.swap(g_contexts);
    }
    // An id that NEWP2P_ReleaseNewP2P took out of the table first gives null here and is skipped,
    // so each client is released once, by whoever removed it.
    for (uint32_t h : open)
        if (auto c = np::handles().remove(h, np::HandleKind::Context, true))
            std::static_pointer_cast<Client>(c)->Release();
    // Comes last, as the releases above are what lets the clients' threads end.
    np::threads().wait();
    return 0;
}

NEWP2P_CONTEXT NEWP2P_CreateNewP2P(const p2p_create_param_t* param) {
    if (!param) return 0;
    // Held until the return, so the cleanup's close() waits for the table entry, the list entry
    // and the start together.
    base::StartDoor::Entry entry(creates());
    if (!entry) {
        NP_LOG(kLogError, "a client refused: the SDK is being cleaned up");
        return 0;
    }
    auto c = Client::Create(*param);
    if (!c) return 0;
    uint32_t h = np::handles().add(np::HandleKind::Context, c);
    // The table gave no id: the client was neither listed nor started, and goes with its last
    // reference.
    if (!h) return 0;
    {
        std::lock_guard<std::mutex> g(g_contexts_lock);
        g_contexts.push_back(h);
    }
    // Started last, when the context can already be found by its id and by the cleanup.
    c->Start();
    return h;
}

int NEWP2P_ReleaseNewP2P(NEWP2P_CONTEXT context) {
    if (context > UINT32_MAX) return -1;
    // Counted while it takes the client out and stops it: a clean-up meanwhile, which no longer
    // finds the client, waits for its threads all the same.
    base::ThreadCount::Handing handing(np::threads());
    // Removal decides between two releases of the same context: one gets the client, the other -1.
    // Calls that already hold the client keep the object alive until they return.
    auto c = np::handles().remove(uint32_t(context), np::HandleKind::Context);
    if (!c) return -1;
    {
        std::lock_guard<std::mutex> g(g_contexts_lock);
        // Finds nothing when a cleanup has already taken the list, which is harmless.
        std::erase(g_contexts, uint32_t(context));
    }
    std::static_pointer_cast<Client>(c)->Release();
    return 0;
}

int NEWP2P_GetPlayState(NEWP2P_CONTEXT context) {
    auto c = client_of(context);
    // An unknown context reads as 0, the same as a client without a running play.
    return c ? c->Playing() : 0;
}

int NEWP2P_SetHwnd(NEWP2P_CONTEXT context, HWND window) {
    auto c = client_of(context);
    // Changes nothing: it just asks whether the window shows a play of this context.
    return c && c->PlayIn(window) ? 0 : -1;
}

int NEWP2P_SetShowChannel(NEWP2P_CONTEXT context, uint8_t show) {
    auto c = client_of(context);
    if (!c || show > 1) return -1;
    c->ShowChannel(show == 1);
    return 0;
}

int NEWP2P_SetShowChannelIn(NEWP2P_CONTEXT context, HWND window, uint8_t show) {
    auto c = client_of(context);
    if (!c || !window || show > 1) return -1;
    return c->ShowChannelIn(window, show == 1);
}

int NEWP2P_SetDeviceParam(NEWP2P_CONTEXT context, const p2p_create_param_t* param) {
    auto c = client_of(context);
    if (!c || !param) return -1;
    // Just the three device fields are read; the record's platform fields and callback have no
    // effect here.
    return c->SetDevice(param->device_id, param->device_user, param->device_password);
}

int NEWP2P_LoginDev(NEWP2P_CONTEXT context, int channel) {
    auto c = client_of(context);
    return c ? c->LoginDev(channel) : -1;
}

int NEWP2P_LogOutDev(NEWP2P_CONTEXT context) {
    auto c = client_of(context);
    return c ? c->LogOutDev() : -1;
}

int NEWP2P_GetStreamType(NEWP2P_CONTEXT context, newp2p_stream_types_t* out) {
    auto c = client_of(context);
    return c && out ? c->StreamTypes(out) : -1;
}

int NEWP2P_RealPlayStart(NEWP2P_CONTEXT context, newp2p_live_block_t block, p2p_status_cb callback,
                         void* callback_context) {
    auto c = client_of(context);
    return c ? c->StartLive(block, np::StatusTarget{callback, callback_context}) : -1;
}

int NEWP2P_RealPlayStop(NEWP2P_CONTEXT context, HWND window) {
    auto c = client_of(context);
    // The live, combined, playback and file stops all end in Client::Stop and differ in the kind
    // they pass.
    return c ? c->Stop(NEWP2P_PLAY_LIVE, window) : -1;
}

int NEWP2P_SetWnd(NEWP2P_CONTEXT context, HWND old_window, HWND new_window) {
    auto c = client_of(context);
    return c ? c->Move(old_window, new_window) : -1;
}

int NEWP2P_RefreshWnd(NEWP2P_CONTEXT context, HWND window) {
    auto c = client_of(context);
    // Looked up without a kind, by the window alone; recording and capture below do the same.
    auto p = c ? c->PlayIn(window) : nullptr;
    return p ? p->Refresh() : -1;
}

int NEWP2P_ChangeVideo(NEWP2P_CONTEXT context, int stream, int previous, int channel) {
    auto c = client_of(context);
    return c ? c->ChangeVideo(stream, previous, channel) : -1;
}

int NEWP2P_ChangeVideoIn(NEWP2P_CONTEXT context, HWND window, int stream, int previous,
                         int channel) {
    auto c = client_of(context);
    // A null window is refused here, as NEWP2P_ChangeVideo is the call that names no window.
    return c && window ? c->ChangeVideo(stream, previous, channel, window) : -1;
}

int NEWP2P_CtrlPtz(NEWP2P_CONTEXT context, int channel, int command) {
    auto c = client_of(context);
    return c ? c->Ptz(channel, command) : -1;
}

int NEWP2P_MixingRealPlayStart(NEWP2P_CONTEXT context, newp2p_mixed_block_t block) {
    auto c = client_of(context);
    return c ? c->StartMixed(block) : -1;
}

int NEWP2P_MixingRealPlayStop(NEWP2P_CONTEXT context, HWND window) {
    auto c = client_of(context);
    return c ? c->Stop(NEWP2P_PLAY_MIXED, window) : -1;
}

int NEWP2P_GetRecordStart(NEWP2P_CONTEXT context, p2p_record_page_t* page, p2p_status_cb, void*) {
    auto c = client_of(context);
    return c && page ? c->Search(page) : -1;
}

int NEWP2P_GetRecordStop(NEWP2P_CONTEXT context) {
    auto c = client_of(context);
    return c ? c->StopSearch() : -1;
}

int NEWP2P_PlayRecordStart(NEWP2P_CONTEXT context, newp2p_playback_block_t block) {
    auto c = client_of(context);
    return c ? c->StartPlayback(block) : -1;
}

int NEWP2P_PlayRecordStop(NEWP2P_CONTEXT context, HWND window) {
    auto c = client_of(context);
    return c ? c->Stop(NEWP2P_PLAY_RECORD, window) : -1;
}

int NEWP2P_GetRecordPlayTime(NEWP2P_CONTEXT context, HWND window, int* seconds) {
    auto p = play_of<MediaPlay>(context, window, NEWP2P_PLAY_RECORD);
    return p && seconds ? p->Position(seconds) : -1;
}

int NEWP2P_SetRecordPlayTime(NEWP2P_CONTEXT context, HWND window, int seconds) {
    auto p = play_of<MediaPlay>(context, window, NEWP2P_PLAY_RECORD);
    // A negative time must be refused before the cast, which would turn -1 into 2^64 - 1.
    if (!p || seconds < 0) return -1;
    np::Seek s;
    s.start_s = uint64_t(seconds);
    // The end stays that of the span being played, so just the start moves; the fields not set
    // here keep what np::Seek gives them.
    s.end_s = p->SpanEnd();
    return p->Seek(s);
}

int NEWP2P_SkipRecordStream(NEWP2P_CONTEXT context, HWND window, newp2p_seek_block_t block) {
    auto p = play_of<MediaPlay>(context, window, NEWP2P_PLAY_RECORD);
    // Refuses negative values before the unsigned casts, and a span that runs backwards: 100 to 40
    // fails, while 100 to 100 is passed on. With the start at 0 or more, the second test also
    // keeps the end from being negative.
    if (!p || block.start_s < 0 || block.end_s < block.start_s || block.channel < 0) return -1;
    np::Seek s;
    s.start_s = uint64_t(block.start_s);
    s.end_s = uint64_t(block.end_s);
    s.utc_offset_s = block.utc_offset_s;
    s.channel = uint32_t(block.channel);
    s.kind = uint32_t(block.kind);
    s.video_type = block.video_type;
    s.stream_id = block.stream_id;
    return p->Seek(s);
}

int NEWP2P_OpenRecFile(NEWP2P_CONTEXT context, const char* path, HWND window) {
    auto c = client_of(context);
    return c ? c->OpenFile(path, window) : -1;
}

int NEWP2P_CloseRecFile(NEWP2P_CONTEXT context, HWND window) {
    auto c = client_of(context);
    return c ? c->Stop(NEWP2P_PLAY_FILE, window) : -1;
}

int NEWP2P_GetLocalFileTotalTime(NEWP2P_CONTEXT context, HWND window, int* seconds) {
    auto p = play_of<FilePlay>(context, window, NEWP2P_PLAY_FILE);
    // On failure the caller's value is left as it was; NEWP2P_GetLocalPlayTime does the same.
    if (!p || !seconds) return -1;
    *seconds = p->LengthSeconds();
    return 0;
}

int NEWP2P_GetLocalPlayTime(NEWP2P_CONTEXT context, HWND window, int* seconds) {
    auto p = play_of<FilePlay>(context, window, NEWP2P_PLAY_FILE);
    if (!p || !seconds) return -1;
    *seconds = p->PositionSeconds();
    return 0;
}

int NEWP2P_SetLocalPlayTime(NEWP2P_CONTEXT context, HWND window, int seconds) {
    auto p = play_of<FilePlay>(context, window, NEWP2P_PLAY_FILE);
    return p ? p->SeekTo(seconds) : -1;
}

int NEWP2P_SnapshotFromFile(const char* source, const char* target, int, int) {
    // Success is 1 here, so missing paths give 0 and not the -1 of the other calls. No context is
    // needed, as no play is involved.
    if (!source || !target) return 0;
    return np::snapshot_from_file(source, target) ? 1 : 0;
}

int NEWP2P_StartRecord(NEWP2P_CONTEXT context, HWND window, const char* path, int) {
    auto c = client_of(context);
    auto p = c ? c->PlayIn(window) : nullptr;
    return p ? p->StartRecord(path) : -1;
}

int NEWP2P_StopRecord(NEWP2P_CONTEXT context, HWND window) {
    auto c = client_of(context);
    auto p = c ? c->PlayIn(window) : nullptr;
    return p ? p->StopRecord() : -1;
}

int NEWP2P_CapturePicture(NEWP2P_CONTEXT context, HWND window, const char* path, int) {
    auto c = client_of(context);
    auto p = c ? c->PlayIn(window) : nullptr;
    // The shared pointer keeps the play object alive while the call waits for the picture, even if
    // the play is stopped meanwhile.
    return p ? p->Capture(path) : -1;
}
