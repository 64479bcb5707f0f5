/* Stravik: the cloud-device link library (C interface).
 *
 * A caller initialises the library (CKiroLIB_StravikInit), creates one link
 * per camera (CKiroInit, or CKiroLocalInit for a camera on the LAN), connects
 * it (CKiroStartConn, CKiroStartLocalConn), sends device commands, reads the
 * video, audio and picture frames that arrive, sends talk audio and extend
 * data, cleans the link (CKiroClean) and finally uninitialises the library.
 *
 * A link is a handle, not an address: a stale or foreign value is refused
 * (the call fails as for a missing link), never dereferenced. A cleaned link
 * stays valid for calls that raced with its clean for more than 8 seconds;
 * after that, and after CKiroLIB_StravikUnInit, it is refused.
 *
 * From the start of CKiroLIB_StravikUnInit on, link creates (CKiroInit, CKiroLocalInit) and
 * connects (CKiroStartConn, CKiroStartLocalConn) are refused (null, -1) until the next
 * CKiroLIB_StravikInit; one under way is waited for and its link cleaned too. Afterwards no
 * thread or descriptor of the library remains.
 *
 * Device commands return 0, -1 (local failure), -2 (bad argument), -3 (no
 * answer within the response time-out) or the camera's own non-zero code.
 * The error and extend callbacks run on a thread of the library, never under
 * one of its locks; they may call any export except CKiroClean of their own
 * link from the error callback (cleaning waits for that very thread).
 *
 * Records handed out by the library are freed by the matching
 * CKiroDestroy*_v2 export; the texts of a function list with free(). */
#ifndef STRAVIK_H
#define STRAVIK_H

#include <stddef.h>
#include <stdint.h>

#include "kiro_device.pb.h"

#ifdef __cplusplus
extern "C" {
#endif

#define STRAVIK_API __attribute__((visibility("default")))

typedef struct stravik stravik; /* opaque link handle */
struct local_search_item;       /* one found camera of CKiroLocalSearch */

typedef struct {
    void (*error)(void* user_data);
    void (*extend)(void* user_data, const void* data, int length);
} stravik_callbacks;

/* One received video, audio or picture frame. `data` belongs to the caller. */
typedef struct {
    uint8_t hdr4;
    uint8_t hdr5;
    uint8_t hdr6;
    uint8_t is_keyframe; /* header byte 7 */
    uint32_t hdr8;
    uint16_t total_seq;
    uint16_t seq;
    uint32_t data_len;
    uint8_t* data;
} stravik_frame;

typedef struct {
    int32_t conn_type; /* -1 without a connection */
    uint8_t valid;
    uint32_t delay_ms;
    uint64_t total_bytes;
    uint32_t rate; /* bytes per second over the last five seconds */
    uint32_t start_time;
    uint32_t hb_info2;
    uint32_t delay_samples[3];
    uint32_t hb_info3;
} conn_quality;

typedef struct {
    uint8_t* data;
    uint32_t size;
    uint32_t pic_format;
} screen_data;

typedef struct {
    uint32_t count;
    char** names;
} funlist;

/* The on-screen display of one channel; texts at most 44 characters. */
typedef struct {
    uint32_t chan_name_show;
    uint32_t show_name_x;
    uint32_t show_name_y;
    uint32_t datetime_show;
    uint32_t show_datetime_x;
    uint32_t show_datetime_y;
    uint32_t show_format;
    uint32_t hour_format;
    uint32_t show_week;
    uint32_t datetime_attr;
    uint32_t custom1_show;
    char show_custom1_str[48];
    uint32_t show_custom1_x;
    uint32_t show_custom1_y;
    uint32_t custom2_show;
    char show_custom2_str[48];
    uint32_t show_custom2_x;
    uint32_t show_custom2_y;
} osd_settings;

enum { STRAVIK_CODEC_G711A = 101, STRAVIK_CODEC_G711U = 103 };

/* Library and links. */
STRAVIK_API int CKiroLinkDevice(void);
STRAVIK_API int CKiroNatCheck(void);
STRAVIK_API stravik* CKiroInit(int reserved1, void* user_data, const char* device_id,
                               const char* user_name, const char* password, int reserved2,
                               const stravik_callbacks* callbacks, int reserved3, int reserved4,
                               int reserved5, int reserved6, int reserved7);
STRAVIK_API int CKiroStartConn(stravik* link);
STRAVIK_API void CKiroClean(stravik* link);
STRAVIK_API int CKiroReadVideo(stravik* link, stravik_frame* frame);
STRAVIK_API int CKiroGetConnQuality(stravik* link, conn_quality* out);
STRAVIK_API uint8_t CKiroReadAudio(stravik* link, stravik_frame* frame);
STRAVIK_API int CKiroWriteData(stravik* link, const void* data, uint32_t data_len, int data_kind,
                               int hdr5, int hdr6, int hdr7, uint32_t stamp, int hdr12, int hdr14);
STRAVIK_API int CKiroSetColor(void);
STRAVIK_API struct local_search_item* CKiroLocalSearch(int dst_port, int encrypt_flag);
STRAVIK_API stravik_frame* CKiroReadVideo_V2(stravik* link);
STRAVIK_API stravik_frame* CKiroReadAudio_v2(stravik* link);
STRAVIK_API int CKiroDestroyAVData_v2(stravik_frame* frame);
STRAVIK_API void CKiroDestroyScreenData_v2(screen_data* screen);
STRAVIK_API void CKiroDestroyLocalSearchData_v2(struct local_search_item* list);
STRAVIK_API stravik* CKiroLocalInit(void* user_data, const char* device_id, const char* user_name,
                                    const char* password, const stravik_callbacks* callbacks);
STRAVIK_API int CKiroLIB_StravikInit(const char* server, int encrypt_flag, uint32_t rsp_timeout);
STRAVIK_API int CKiroUpdateNetStatus(const char* user_name, const char* password);
STRAVIK_API void CKiroLIB_StravikUnInit(void);
STRAVIK_API int CKiroStartLocalConn(stravik* link, const char* address, int port);
STRAVIK_API int CKiroNvrListDevs(void);
STRAVIK_API int CKiroNvrGetDevInfo(void);
STRAVIK_API int CKiroNvrSetDevInfo(void);
STRAVIK_API int CKiroNvrAddDevs(void);
STRAVIK_API int CKiroNvrDelDevs(void);
STRAVIK_API int CKiroNvrApptoIpcInit(void);
STRAVIK_API int CKiroNvrApptoIpcStartConn(void);

/* Audio: G.711 (codec 101 A-law, 103 mu-law), playback of received audio,
 * capture and send of talk audio. */
STRAVIK_API int CAudioDecode(const uint8_t* data, int data_len, uint8_t* pcm, int codec);
STRAVIK_API int CAudioEncode(const uint8_t* pcm, int pcm_len, uint8_t* out, int codec);
STRAVIK_API int CKiroStartCaptureAudioAndSend(stravik* link, int hdr6, int codec);
STRAVIK_API int CKiroInitAudioAndPlay(int owner_key, int codec);
STRAVIK_API void CKiroPlayAudio(int owner_key, const stravik_frame* frame, int codec);
STRAVIK_API int CKiroUnInitAudioAndPlay(void);

/* Device commands. */
STRAVIK_API int CKiroStartVideo(stravik* link, uint32_t chan_no, uint32_t cfg2, uint32_t cfg4,
                                uint32_t cfg6, StartVideo_RpcResponse* out);
STRAVIK_API int CKiroStopVideo(stravik* link, uint32_t chan_no);
STRAVIK_API int CKiroPtzCtrl(stravik* link, uint32_t chan_no, uint32_t cfg2, uint32_t cfg6,
                             uint32_t cfg7);
STRAVIK_API int CKiroSetChan(stravik* link, uint32_t chan_no, uint32_t chans_count,
                             const uint32_t* chans);
STRAVIK_API int CKiroSetVideo(stravik* link, uint32_t chan_no, uint32_t cfg3,
                              SetVideo_RpcResponse* out);
STRAVIK_API int CKiroStartAudio(stravik* link, uint32_t chan_no);
STRAVIK_API int CKiroStopAudio(stravik* link, uint32_t chan_no);
STRAVIK_API int CKiroStartTalkback(stravik* link, uint32_t chan_no, StartTalkback_RpcResponse* out);
STRAVIK_API int CKiroStopTalkback(stravik* link, uint32_t chan_no);
STRAVIK_API int CKiroGetWifiAp(stravik* link, uint32_t chan_no, GetWifiAp_RpcResponse* out);
STRAVIK_API int CKiroGetWifi(stravik* link, uint32_t chan_no, GetWifi_RpcResponse* out);
STRAVIK_API int CKiroSetWifi(stravik* link, uint32_t chan_no, const char* essid,
                             const char* auth_key, uint32_t cfg6);
STRAVIK_API int CKiroSetWifiAp(stravik* link, uint32_t chan_no, uint32_t cfg2, const char* ipaddr,
                               const char* netmask, const char* gateway, const char* dns_name1,
                               const char* dns_name2, const char* essid, const char* auth_key,
                               uint32_t cfg19);
STRAVIK_API int CKiroGetAlarm(stravik* link, uint32_t chan_no, GetAlarm_RpcResponse* out);
STRAVIK_API int CKiroSetAlarm(stravik* link, uint32_t chan_no, uint32_t cfg2, uint32_t cfg3,
                              uint32_t cfg5, uint32_t cfg7, uint32_t cfg9, uint32_t cfg11);
STRAVIK_API int CKiroGetColor(stravik* link, uint32_t chan_no, GetColor_RpcResponse* out);
STRAVIK_API int CKiroGetFlip(stravik* link, uint32_t chan_no, GetFlip_RpcResponse* out);
STRAVIK_API int CKiroSetFlip(stravik* link, uint32_t chan_no, uint32_t cfg2);
STRAVIK_API int CKiroGetNetinfo(stravik* link, uint32_t chan_no, GetNetinfo_RpcResponse* out);
STRAVIK_API int CKiroSetNetinfo(stravik* link, uint32_t chan_no, GetNetinfo_RpcResponse netinfo);
STRAVIK_API int CKiroGetPowerfreq(stravik* link, uint32_t chan_no, GetPowerfreq_RpcResponse* out);
STRAVIK_API int CKiroSetPowerfreq(stravik* link, uint32_t chan_no, uint32_t cfg2);
STRAVIK_API int CKiroGetTime(stravik* link, uint32_t chan_no, GetTime_RpcResponse* out);
STRAVIK_API int CKiroSetTime(stravik* link, uint32_t chan_no, int64_t time_value,
                             const char* time_zone, const char* ntp_server1,
                             const char* ntp_server2);
STRAVIK_API int CKiroDevDef(stravik* link, uint32_t chan_no);
STRAVIK_API int CKiroDevReboot(stravik* link, uint32_t chan_no);
STRAVIK_API int CKiroRunMethod(stravik* link, uint32_t chan_no, uint32_t methods_count,
                               const char* const* methods);
STRAVIK_API int CKiroSdcFormat(stravik* link, uint32_t chan_no);
STRAVIK_API int CKiroGetBaseinfo(stravik* link, uint32_t chan_no, GetBaseinfo_RpcResponse* out);
STRAVIK_API int CKiroGetFunlist(stravik* link, uint32_t chan_no, funlist* out);
/* Collects one picture of the channel. With `picture` null only its size is
 * written to *picture_size. With `picture` given, *picture_size is its
 * capacity on entry; the picture is copied when it fits, else the call gives
 * -1; in both cases *picture_size is the picture's size on return. Pictures
 * of 64 KiB and more are announced in the frame's 32-bit header value. */
STRAVIK_API int CKiroGetScreen(stravik* link, uint32_t chan_no, uint8_t* picture,
                               uint32_t* picture_size);
STRAVIK_API int CKiroExtendMethod(stravik* link, int ext_kind, const void* data, uint32_t data_len);
STRAVIK_API int CKiroRecList(stravik* link, uint32_t chan_no, uint32_t cfg7, uint32_t cfg8,
                             int64_t cfg10, RecList_RpcResponse* out);
STRAVIK_API int CKiroRecPlay(stravik* link, uint32_t chan_no, int64_t cfg5);
STRAVIK_API int CKiroRecStop(stravik* link, uint32_t chan_no);
STRAVIK_API int CKiroRecAction(stravik* link, uint32_t chan_no, uint32_t cfg3);
STRAVIK_API int CKiroRecSetrate(stravik* link, uint32_t chan_no, uint32_t cfg3);
STRAVIK_API int CKiroRecPlanSet(stravik* link, uint32_t chan_no, uint32_t cfg2, uint32_t week_count,
                                const uint32_t* week, const char* start_time, const char* end_time,
                                uint32_t cfg9);
STRAVIK_API int CKiroRecPlanGet(stravik* link, uint32_t chan_no, RecPlanGet_RpcResponse* out);
STRAVIK_API screen_data* CKiroGetScreen_v2(stravik* link, uint32_t chan_no);
STRAVIK_API int CKiroSetOsd(stravik* link, uint32_t chan_no, osd_settings osd);
STRAVIK_API int CKiroGetOsd(stravik* link, uint32_t chan_no, osd_settings* out);

#ifdef __cplusplus
}
#endif

#endif
