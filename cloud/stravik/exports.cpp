// The exports that are not device commands: library and link life cycle,
// media reads, connection quality, the fixed-result exports and G.711.
#include <cstdlib>
#include <cstring>

#include "link.h"
#include "link_audio.h"
#include "kiro_search.h"
#include "link_conn.h"
#include "stravik.h"
#include "stravik_log.h"

using namespace strav;

extern "C" {

// The answers here are constants that read no state, so the order relative to CKiroLIB_StravikInit
// does not matter; callers see 100, 0 or -2 whatever the library is doing.
int CKiroLinkDevice(void) { return 100; }
int CKiroNatCheck(void) { return 0; }
// There is no colour command; the call does nothing and says so.
int CKiroSetColor(void) { return -2; }
int CKiroNvrListDevs(void) { return -2; }
int CKiroNvrGetDevInfo(void) { return -2; }
int CKiroNvrSetDevInfo(void) { return -2; }
int CKiroNvrAddDevs(void) { return -2; }
int CKiroNvrDelDevs(void) { return -2; }
int CKiroNvrApptoIpcInit(void) { return 0; }
int CKiroNvrApptoIpcStartConn(void) { return -2; }

// Logging is enabled before the initialisation so that it is already in effect while that runs;
// the result is handed on unchanged.
int CKiroLIB_StravikInit(const char* server, int encrypt_flag, uint32_t rsp_timeout) {
    stravik_log_enable();
    return lib_kiro_euc_video_init(server, encrypt_flag, rsp_timeout);
}

void CKiroLIB_StravikUnInit(void) { stravikdestroynatcheckdata(); }

int CKiroUpdateNetStatus(const char* user_name, const char* password) {
    return link_conn_nat_check(user_name, password);
}

// The unnamed int parameters are accepted and ignored. Unlike CKiroLocalInit, this one lets
// user_data and callbacks be null and passes them on to link_create; the last argument, false here
// and true there, is what tells the two kinds of link apart.
stravik* CKiroInit(int, void* user_data, const char* device_id, const char* user_name,
                   const char* password, int, const stravik_callbacks* callbacks, int, int, int,
                   int, int) {
    if (!device_id || !user_name || !password) {
        stravik_log("KiroInit Invalid param\n");
        return nullptr;
    }
    uint32_t handle = link_create(user_data, device_id, user_name, password, callbacks, false);
    if (!handle) {
        stravik_log("KiroInit stravikinit failed\n");
        return nullptr;
    }
    // The returned pointer is the 32-bit handle number widened to pointer size, not the address of
    // an object. It must not be dereferenced or freed; the other exports give it to link_find to
    // reach the link. Handle 0 means failure, which matches the null pointer.
    return reinterpret_cast<stravik*>(uintptr_t(handle));
}

stravik* CKiroLocalInit(void* user_data, const char* device_id, const char* user_name,
                        const char* password, const stravik_callbacks* callbacks) {
    if (!user_data || !device_id || !user_name || !password || !callbacks) {
        stravik_log("KiroLocalInit Invalid param\n");
        return nullptr;
    }
    uint32_t handle = link_create(user_data, device_id, user_name, password, callbacks, true);
    if (!handle) {
        stravik_log("KiroLocalInit straviklocalinit failed\n");
        return nullptr;
    }
    return reinterpret_cast<stravik*>(uintptr_t(handle));
}

local_search_item* CKiroLocalSearch(int dst_port, int encrypt_flag) {
    // Ports 1 to 65535 pass; 0, negative numbers and 65536 are refused here, before the cast to
    // unsigned could turn -1 into a huge port.
    if (dst_port <= 0 || dst_port > 65535) {
        stravik_log("KiroLocalSearch Invalid param\n");
        return nullptr;
    }
    return kiroeuclocalsearch(uint32_t(dst_port), uint32_t(encrypt_flag));
}

void CKiroDestroyLocalSearchData_v2(local_search_item* list) {
    if (!list) {
        stravik_log("KiroDestroyLocalSearchData_v2 Invalid param\n");
        return;
    }
    local_search_free(list);
}

int CKiroStartConn(stravik* handle) {
    // The entry lives until the function returns, so it covers the whole start and not just the
    // test. It is taken before the handle is looked up, which is why a refused entry gives -1 even
    // for a bad handle, while a bad handle alone gives -2.
    base::StartDoor::Entry entry(link_starts());
    if (!entry) return -1;  // the library is being uninitialised
    LinkRef link = link_find(handle);
    if (!link) {
        stravik_log("KiroStartConn Invalid param\n");
        return -2;
    }
    return stravikstartconn(link);
}

int CKiroStartLocalConn(stravik* handle, const char* address, int port) {
    stravik_log_enable();
    base::StartDoor::Entry entry(link_starts());
    if (!entry) return -1;  // the library is being uninitialised
    LinkRef link = link_find(handle);
    // The range test has to precede the uint16_t cast below, where 65537 would otherwise become
    // port 1.
    if (!link || !address || port <= 0 || port > 65535) {
        stravik_log("KiroStartLocalConn Invalid param..\n");
        return -2;
    }
    return stravikstartlocalconn(link, address, uint16_t(port));
}

void CKiroClean(stravik* handle) {
    LinkRef link = link_find(handle);
    if (!link) {
        stravik_log("KiroClean Invalid param\n");
        return;
    }
    stravikclean(link);
}

int CKiroReadVideo(stravik* handle, stravik_frame* frame) {
    LinkRef link = link_find(handle);
    if (!link || !frame) {
        stravik_log("KiroReadVideo Invalid param\n");
        return 0;
    }
    // The frame is cleared without looking at it, so a data pointer left from an earlier read is
    // lost unless the caller has freed it first. A return of 0 covers bad arguments as well as a
    // read that delivered nothing.
    memset(frame, 0, sizeof *frame);
    return stravikreadvideo(*link, frame);
}

uint8_t CKiroReadAudio(stravik* handle, stravik_frame* frame) {
    LinkRef link = link_find(handle);
    if (!link || !frame) {
        stravik_log("KiroReadAudio Invalid param\n");
        return 0;
    }
    memset(frame, 0, sizeof *frame);
    // The int result is reduced to 0 or 1 because the return type has 8 bits: a plain conversion
    // would turn 256 into 0.
    return stravikreadaudio(*link, frame) ? 1 : 0;
}

// Shared body of the two _v2 reads: the caller passes the read function and the name to log. It
// returns a heap frame that the application owns and gives back through CKiroDestroyAVData_v2, or
// null for a bad handle, no memory or nothing read.
static stravik_frame* read_v2(stravik* handle, int (*read)(Link&, stravik_frame*),
                              const char* name) {
    LinkRef link = link_find(handle);
    if (!link) {
        stravik_log("%s Invalid param\n", name);
        return nullptr;
    }
    // calloc both matches the free in CKiroDestroyAVData_v2 and gives the read a zeroed frame, as
    // the memset does in the reads that fill a caller's frame.
    stravik_frame* frame = static_cast<stravik_frame*>(calloc(1, sizeof(stravik_frame)));
    if (!frame) {
        stravik_log("%s calloc data failed mem size:%ld\n", name, long(sizeof(stravik_frame)));
        return nullptr;
    }
    if (!read(*link, frame)) {
        free(frame);
        return nullptr;
    }
    return frame;
}

stravik_frame* CKiroReadVideo_V2(stravik* handle) {
    return read_v2(handle, stravikreadvideo, "KiroReadVideo_V2");
}

stravik_frame* CKiroReadAudio_v2(stravik* handle) {
    return read_v2(handle, stravikreadaudio, "KiroReadAudio_v2");
}

// Releases the payload first, since its pointer is inside the frame. Only for frames made by
// read_v2: a frame on the caller's stack must have just its data freed. The result is 0 for null
// too.
int CKiroDestroyAVData_v2(stravik_frame* frame) {
    if (!frame) {
        stravik_log("KiroDestroyAVData_v2 Invalid param\n");
        return 0;
    }
    free(frame->data);
    free(frame);
    return 0;
}

void CKiroDestroyScreenData_v2(screen_data* screen) {
    if (!screen) {
        stravik_log("KiroDestroyScreenData_v2 Invalid param\n");
        return;
    }
    free(screen->data);
    free(screen);
}

int CKiroGetConnQuality(stravik* handle, conn_quality* out) {
    LinkRef link = link_find(handle);
    if (!link || !out) {
        stravik_log("KirodetectionConnState Invalid param\n");
        return -2;
    }
    memset(out, 0, sizeof *out);
    out->conn_type = link->conn_type;
    out->valid = 1;
    // One hold of the lock covers all the copies from stats, so the delay, byte count, rate and
    // samples belong to the same moment.
    std::lock_guard<std::mutex> lock(link->state_mutex);
    const LinkStats& s = link->stats;
    out->delay_ms = s.delay_ms;
    out->total_bytes = s.received_bytes;
    out->rate = s.rate;
    out->start_time = s.start_time;
    out->hb_info2 = s.hb_info2;
    memcpy(out->delay_samples, s.delay_samples, sizeof out->delay_samples);
    out->hb_info3 = s.hb_info3;
    return 0;
}

}  // extern "C"
