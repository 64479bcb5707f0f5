// The P2P interface as the browser control and its main window call it: one table of the
// S_P2P_* exports they use, the library's own unless a test set another (a recorder standing
// in for the client; a member it leaves out stays the export).
#pragma once

#include <cstdint>

#include "lantra.h"

namespace plugra {

struct P2PCalls {
    int (*SetP2PType)(int) = &S_P2P_SetP2PType;
    int (*GetP2PType)() = &S_P2P_GetP2PType;
    int (*Initializ)() = &S_P2P_Initializ;
    int (*DeInitialize)() = &S_P2P_DeInitialize;
    p2p_handle_t* (*CreateNewP2P)(p2p_create_param_t*, int*) = &S_P2P_CreateNewP2P;
    int (*ReleaseNewP2P)(p2p_handle_t*) = &S_P2P_ReleaseNewP2P;
    int (*SetDeviceParam)(p2p_handle_t*, p2p_create_param_t*) = &S_P2P_SetDeviceParam;
    int (*LoginDev)(p2p_handle_t*, int) = &S_P2P_LoginDev;
    int (*LogOutDev)(p2p_handle_t*) = &S_P2P_LogOutDev;
    int (*GetStreamType)(p2p_handle_t*, uint8_t*) = &S_P2P_GetStreamType;
    int (*GetPlayState)(p2p_handle_t*) = &S_P2P_GetPlayState;
    int (*SetHwnd)(p2p_handle_t*, HWND) = &S_P2P_SetHwnd;
    int (*SetShowChannel)(p2p_handle_t*, uint8_t) = &S_P2P_SetShowChannel;
    int (*DeleteMapHwnd)(HWND) = &S_P2P_DeleteMapHwnd;
    p2p_handle_t* (*RealPlayStart)(p2p_play_param_t*, int*) = &S_P2P_RealPlayStart;
    int (*RealPlayStop)(p2p_handle_t*) = &S_P2P_RealPlayStop;
    int (*SethWnd)(p2p_handle_t*, HWND, HWND) = &S_P2P_SethWnd;
    int (*RefreshHandle)(p2p_handle_t*) = &S_P2P_RefreshHandle;
    int (*SwitchStreamType)(p2p_handle_t*, p2p_play_param_t*) = &S_P2P_SwitchStreamType;
    int (*PtzControl)(p2p_handle_t*, p2p_play_param_t*, int) = &S_P2P_PtzControl;
    p2p_handle_t* (*MixingRealPlayStart)(p2p_play_param_t*, int*) = &S_P2P_MixingRealPlayStart;
    int (*MixingRealPlayStop)(p2p_handle_t*) = &S_P2P_MixingRealPlayStop;
    p2p_handle_t* (*StartSearchRecordFile)(p2p_record_search_t*,
                                           int*) = &S_P2P_StartSearchRecordFile;
    p2p_handle_t* (*PlayRecord)(p2p_play_param_t*, int*) = &S_P2P_PlayRecord;
    int (*StopRecord)(p2p_handle_t*) = &S_P2P_StopRecord;
    int (*PlayNextRecord)(p2p_handle_t*, p2p_play_param_t*) = &S_P2P_PlayNextRecord;
    int (*GetRecordPlayTime)(p2p_handle_t*, p2p_play_param_t*) = &S_P2P_GetRecordPlayTime;
    int (*SkipRecordStream)(p2p_handle_t*, p2p_play_param_t*) = &S_P2P_SkipRecordStream;
    int (*PlaybackCtrl)(p2p_handle_t*, p2p_play_param_t*) = &S_P2P_PlaybackCtrl;
    p2p_handle_t* (*OpenRecFile)(p2p_play_param_t*, int*) = &S_P2P_OpenRecFile;
    int (*CloseRecFile)(p2p_handle_t*) = &S_P2P_CloseRecFile;
    int (*GetLocalFileTotalTime)(p2p_handle_t*, p2p_play_param_t*) = &S_P2P_GetLocalFileTotalTime;
    int (*GetLocalPlayTime)(p2p_handle_t*, p2p_play_param_t*) = &S_P2P_GetLocalPlayTime;
    int (*SetLocalPlayTime)(p2p_handle_t*, p2p_play_param_t*) = &S_P2P_SetLocalPlayTime;
    int (*SnapshotFromFile)(p2p_play_param_t*) = &S_P2P_SnapshotFromFile;
    int (*StartPictrueRecord)(p2p_handle_t*, p2p_play_param_t*) = &S_P2P_StartPictrueRecord;
    int (*StopPictrueRecord)(p2p_handle_t*) = &S_P2P_StopPictrueRecord;
    int (*CapturePicture)(p2p_handle_t*, p2p_play_param_t*) = &S_P2P_CapturePicture;
};

// Any thread.
const P2PCalls& p2p_calls();

// The kinds of play the control and its main window keep by their handles: a live, combined
// or remote (record) play, a local file, and the recording of a play (by the play's handle).
enum class KeptPlay { live, mixed, record, file, recording };
// Ends a kept play (or its recording) by its own kind's stop, whatever P2P type the page has
// set since it began (it plays on until stopped): the interface serves its calls under the
// newp2p type only, so the stop sets that type first. A null handle does nothing. Any thread.
void end_play(KeptPlay kind, p2p_handle_t* h);
// Null restores the exports; `calls` outlives every play started while it is set.
void set_p2p_calls(const P2PCalls* calls);

}  // namespace plugra
