/* Brisel: the device SDK through which the suite reaches Vyr devices.
 *
 * The whole boundary is the flat Zolt* functions below (C linkage). Every session the
 * library opens (log-in, live stream, playback, talk, upgrade) is an integer handle from
 * one table of 16384 entries; a handle is valid only for the operations of its own kind,
 * and a stale, zero, negative or foreign-kind handle is refused with ZOLT_ERR_HANDLE
 * (ZoltGetProtocol: 0; ZoltLogout: the number given). Multicast searches have their own
 * handles 1..16.
 *
 * Threads: ZoltEventCallback runs on the library's one event thread, except playback
 * events (8..11, 303), which run on the playback session's receive thread.
 * ZoltFrameCallback, the talk audio function, ZoltParamCallback and ZoltSearchCallback
 * run on the receive thread of the session that produced them. No callback runs while a
 * lock of the library is held: a callback may call any export, including closing the
 * handle that called it (the close then does not wait for its own thread). Data handed to
 * a callback is valid only during the call.
 *
 * After ZoltLogout (or the close of a session) returns, no event of that handle is
 * delivered any more: queued ones are dropped except the closing event (3, 7, 11, 15),
 * which is delivered before the call returns, and a delivery in progress on another
 * thread is waited for. Called from the event thread itself, the close drops them all.
 * Called from a callback on a session's receive thread (a frame, an answer, a search
 * result), a close waits for no thread: the handle is refused at once and the close runs on
 * a thread of the library, which may still deliver the handle's closing event and a callback
 * already under way; ZoltCleanup waits for it.
 *
 * Results: a handle (positive), 0, or one of the negative ZOLT_ERR_* codes.
 */
#ifndef BRISEL_BRISEL_H
#define BRISEL_BRISEL_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define ZOLT_API __attribute__((visibility("default")))

/* Protocol kinds (chosen at log-in, kept with every handle). */
#define ZOLT_PROTOCOL_BINARY 0x20000002
#define ZOLT_PROTOCOL_XML 0x20000004

/* Library version 3.0.0.4. */
#define ZOLT_VERSION 0x03000004

/* Error codes. */
#define ZOLT_ERR_GENERIC (-1)       /* table full at log-in; bad argument of a utility */
#define ZOLT_ERR_SEARCH (-2)        /* invalid multicast search handle */
#define ZOLT_ERR_HANDLE (-3)        /* invalid or wrong-kind handle */
#define ZOLT_ERR_NOMEM (-5)         /* no free table entry, no memory, pending table full */
#define ZOLT_ERR_START (-6)         /* session could not start; no answer in time */
#define ZOLT_ERR_SEND (-7)          /* multicast request not sent */
#define ZOLT_ERR_WRITE (-8)         /* RTSP request could not be written */
#define ZOLT_ERR_LOGIN (-100)       /* invalid log-in handle (ZoltGetRecPlayUrl) */
#define ZOLT_ERR_PROTOCOL (-101)    /* protocol kind not supported */
#define ZOLT_ERR_UNSUPPORTED (-103) /* not supported by the family */
#define ZOLT_ERR_DEVICE (-104)      /* request not sent, or the device answered an error */
#define ZOLT_ERR_DEVICE_SET (-105)  /* the device refused a write (binary family) */

/* Event types of ZoltEventCallback. */
enum {
    ZOLT_EV_LOGIN_START = 0,
    ZOLT_EV_LOGIN_OK = 1,
    ZOLT_EV_LOGIN_FAIL = 2, /* refused, or connection lost before a reconnect */
    ZOLT_EV_LOGOUT = 3,
    ZOLT_EV_STREAM_START = 4,
    ZOLT_EV_STREAM_OPEN = 5,
    /* A live stream's attempt failed (refused, lost, or silent for the limit); the library
     * opens it again by itself. Once per attempt. */
    ZOLT_EV_STREAM_FAIL = 6,
    ZOLT_EV_STREAM_CLOSE = 7,
    ZOLT_EV_REC_START = 8,
    ZOLT_EV_REC_OPEN = 9,
    ZOLT_EV_REC_FAIL = 10,
    ZOLT_EV_REC_CLOSE = 11,
    ZOLT_EV_TALK_START = 12,
    ZOLT_EV_TALK_OPEN = 13,
    ZOLT_EV_TALK_FAIL = 14,
    ZOLT_EV_TALK_CLOSE = 15,
    ZOLT_EV_UPG_START = 16,
    ZOLT_EV_UPG_DONE = 17,
    ZOLT_EV_UPG_FAIL = 18,
    ZOLT_EV_NOTIFY = 201,      /* data type and record per family */
    ZOLT_EV_REC_PROGRESS = 303 /* data: a 4-byte float, 0.0 to 1.0 */
};

/* Data types of event 201 the device library reads. */
#define ZOLT_NOTIFY_FORMAT_PROGRESS 22 /* two u32: disk, progress */
#define ZOLT_NOTIFY_ALARM 29
#define ZOLT_NOTIFY_UPGRADE_PROGRESS 33 /* u32 */
#define ZOLT_NOTIFY_BINARY_ALARM 0x3001 /* binary family: 44-byte alarm record */

/* Playback controls of ZoltRecCtrl. */
#define ZOLT_PB_CTRL_START 1
#define ZOLT_PB_CTRL_STOP 2 /* releases the handle */
#define ZOLT_PB_CTRL_PAUSE 3
#define ZOLT_PB_CTRL_RESUME 4
#define ZOLT_PB_CTRL_FAST 5
#define ZOLT_PB_CTRL_SLOW 6
#define ZOLT_PB_CTRL_SPEED 8
#define ZOLT_PB_CTRL_SET_TIME 11

/* Frame kinds and encodings of ZOLT_FRAME. */
enum {
    ZOLT_FRAME_I = 1,
    ZOLT_FRAME_P = 2,
    ZOLT_FRAME_SKIP = 3,
    ZOLT_FRAME_AUDIO = 4,
    ZOLT_FRAME_GENERIC = 5,
    ZOLT_FRAME_END = 15 /* end of a recorded stream */
};
enum {
    ZOLT_ENC_H264 = 11,
    ZOLT_ENC_H265 = 12,
    ZOLT_ENC_MJPEG = 13,
    ZOLT_ENC_G711A = 21,
    ZOLT_ENC_G711U = 22
};

#define ZOLT_FRAME_TAG 0x0132DCA9u

/* The 32-byte header in front of every frame of an XML-family stream or talk session
 * (little-endian); the frame callback's length counts the header. */
typedef struct ZOLT_FRAME {
    uint32_t tag; /* ZOLT_FRAME_TAG */
    uint32_t frame_no;
    uint32_t frame_type; /* ZOLT_FRAME_* */
    uint32_t encode;     /* ZOLT_ENC_* */
    uint16_t width;      /* audio: device-defined */
    uint16_t height;
    uint32_t time_sec;
    int32_t time_usec;
    uint32_t data_len;
    /* data_len bytes follow */
} ZOLT_FRAME;

/* A video frame's time: the time the device gave in its frame header (an XML device's
 * extension in the header's whole form), seconds since 1970 (UTC) of its recording or of its
 * capture; else the stream's running clock since its first frame. The two never meet: the
 * running clock would take decades to reach the first calendar time below. */
#define ZOLT_TIME_CALENDAR_MIN 946684800u /* 2000-01-01 */

/* The device's parameter ids. The SDK passes records through as opaque bytes of the
 * caller's size, except ZOLT_PARAM_STREAM_URL. */
typedef enum ZOLT_PARAM_ID {
    ZOLT_PARAM_VERSION = 5,         /* 212 bytes */
    ZOLT_PARAM_NTP = 6,             /* 84 */
    ZOLT_PARAM_TIME = 7,            /* 16 */
    ZOLT_PARAM_NETWORK = 9,         /* 592 */
    ZOLT_PARAM_PPPOE = 10,          /* 136 */
    ZOLT_PARAM_ENCODE = 11,         /* 56 */
    ZOLT_PARAM_VIDEO_EFFECT = 12,   /* 20 */
    ZOLT_PARAM_OSD = 16,            /* 492 */
    ZOLT_PARAM_DISK = 21,           /* 452 */
    ZOLT_PARAM_DISK_FORMAT = 22,    /* 8 */
    ZOLT_PARAM_MOTION = 23,         /* 892 */
    ZOLT_PARAM_ALARM_LINK = 27,     /* 172 */
    ZOLT_PARAM_STREAM_URL = 30,     /* 264, ZOLT_STREAM_URL_PARAM */
    ZOLT_PARAM_RECORD_SEARCH = 31,  /* 2152 */
    ZOLT_PARAM_DEVICE_CAP = 34,     /* 120 */
    ZOLT_PARAM_WIFI = 38,           /* 116 */
    ZOLT_PARAM_WIFI_AP = 39,        /* 836 */
    ZOLT_PARAM_DEVICE_CONTROL = 41, /* 4 */
    ZOLT_PARAM_PTZ = 411            /* 16 */
} ZOLT_PARAM_ID;

/* Parameter 30: asks the device for a stream URL (little-endian). */
typedef struct ZOLT_STREAM_URL_PARAM {
    int32_t level;     /* stream level (live) or the caller's level value (playback) */
    int32_t kind;      /* 0 live; playback 3, or 2 with the caller's flag */
    char dev_ip[64];   /* live and playback opens */
    char url[128];     /* filled by the device */
    char query_ip[64]; /* playback-URL query only */
} ZOLT_STREAM_URL_PARAM;

/* The optional extra record of ZoltLogin (716 bytes). All texts are zero-terminated. */
typedef struct ZOLT_LOGIN_EXTRA {
    char host[64]; /* when not empty: connect to this host name instead */
    int32_t port;  /* port of `host` */
    /* Dispatch-server lookup of a device id (log-in port 0). Off unless set: a device id
     * log-in without it never leaves the machine. */
    int32_t dispatch_enable;  /* 1: look the id up at dispatch_server:dispatch_port */
    char dispatch_server[64]; /* literal IPv4 address */
    int32_t dispatch_port;
    /* Addresses the dispatch answer may send this log-in to: literal IPv4 addresses
     * separated by ';'. A candidate outside this list is refused (not connected to). */
    char dispatch_allow[256];
    uint8_t reserved[716 - 64 - 4 - 4 - 64 - 4 - 256];
} ZOLT_LOGIN_EXTRA;

typedef int (*ZoltEventCallback)(int handle, int event_type, int data_type, void* data,
                                 int data_len, void* user);
/* One media frame; for RTSP streams a non-zero result ends the stream. Talk audio comes
 * through a function of the same shape with the talk handle first. */
typedef int (*ZoltFrameCallback)(int handle, void* frame, int len, void* user);
/* Completion of an asynchronous parameter read. */
typedef int (*ZoltParamCallback)(int login, int channel, int param_id, void* data, int len,
                                 void* user);
typedef int (*ZoltSearchCallback)(int search, int protocol, int code, int number, void* p1,
                                  void* p2, int len, void* user);

/* Library life cycle. `log_name` names the log file (written under the log folder set
 * with ZoltSetOption "LogDir"; none: the host's log sink only); may be null.
 * ZoltCleanup refuses every open from its start on (log-ins, streams, playbacks, talks,
 * upgrades: ZOLT_ERR_START; multicast searches too, until it has returned) and waits for the
 * opens under way; events still queued are dropped, and it returns once every session is
 * closed and every thread of the library has ended. Afterwards nothing of the library remains
 * open but the RTSP client's two loops (a thread, an epoll descriptor and a socket pair each,
 * made by the first XML-family stream or playback), which live until the process ends. */
ZOLT_API int ZoltInit(const char* log_name);
ZOLT_API int ZoltCleanup(void);
ZOLT_API int ZoltGetVersion(void);

/* Library settings, by name (before or after ZoltInit; ZoltCleanup keeps them):
 *   "ScrambleKey"  48 printable characters: the binary family's obfuscation key for user
 *                  names and passwords. It hides nothing from anyone who has it; it only
 *                  has to match the devices'. Default: a fixed key of this library.
 *   "LogDir"       folder of the log file named at ZoltInit ("<LogDir>/<name>.log").
 *   "LogSize"      bytes (at least 1) after which the log file is moved to
 *                  "<name><YYYYmmddHHMMSS>.log" and a new one begun; the newest four moved
 *                  files stay, older ones are removed. Default 10485760.
 * Result 0, or ZOLT_ERR_GENERIC for an unknown name or a bad value. */
ZOLT_API int ZoltSetOption(const char* name, const char* value);
/* Every log line of the library goes to `hook` (null: back to the log file, or nowhere).
 * The hook runs on the logging thread without any lock of the library held. */
ZOLT_API void ZoltSetLogHook(void (*hook)(const char* line));

ZOLT_API int ZoltGetValidSocketPort(int udp);
ZOLT_API const char* ZoltGetIPv4List(int* count);

/* Log-in. Port 0: `addr` is a device id looked up at the dispatch server named in
 * `extra` (ZOLT_LOGIN_EXTRA), when the record enables it. The outcome arrives as events
 * 1 or 2. */
ZOLT_API int ZoltLogin(const char* addr, int port, const char* user, const char* password,
                       int connect_timeout_s, ZoltEventCallback cb, void* user_data, int protocol,
                       int* out, const void* extra);
ZOLT_API int ZoltLoginEx(const char* params, ZoltEventCallback cb, void* user_data, int* out);
ZOLT_API int ZoltLogout(int login);
ZOLT_API int ZoltGetProtocol(int login);
ZOLT_API int ZoltSetWWP2PParam(int login, const int ports[2]);

/* Live streams. A text open (ZoltStreamOpenEx, ZoltRecOpen4TimeEx) of the XML family takes
 * "Protocol=..;URL=..;" and, for a server that asks credentials (RTSP Digest or Basic),
 * "UserName=..;Password=..;"; a stream of a log-in answers with the log-in's on the device's
 * own host. */
ZOLT_API int ZoltStreamOpen(int login, int channel, int level, int reserved, ZoltFrameCallback cb,
                            void* user, int* out);
ZOLT_API int ZoltStreamOpenEx(const char* params, ZoltFrameCallback frame_cb, void* frame_user,
                              ZoltEventCallback event_cb, void* event_user, int* out);
ZOLT_API int ZoltStreamCtrl(int stream, int code, int arg1, int arg2);
ZOLT_API int ZoltStreamClose(int stream);

/* Two-way talk. */
ZOLT_API int ZoltTalkOpen(int login, int format0, int format1, int format2, int format3,
                          ZoltFrameCallback audio_cb, void* user, int* out);
ZOLT_API int ZoltTalkOpenEx(const char* params, int format0, int format1, int format2, int format3,
                            ZoltFrameCallback audio_cb, void* user, int* out);
ZOLT_API int ZoltTalkSend(int talk, const void* data, int len);
ZOLT_API int ZoltTalkClose(int talk);

/* Parameters. Without `cb` the read waits for the answer (copied into `buf`, at most
 * `size` bytes); with it the call returns at once and `cb` completes it. */
ZOLT_API int ZoltGetParam(int login, int channel, int param_id, void* buf, int size,
                          ZoltParamCallback cb, void* user);
ZOLT_API int ZoltSetParam(int login, int channel, int param_id, const void* record, int size,
                          int wait);
ZOLT_API int ZoltDevCtrl(int login, int arg1, int arg2, int arg3);

/* Firmware upgrade (XML family). */
ZOLT_API int ZoltUpgOpen(int login, const char* path, int* out);
ZOLT_API int ZoltUpgClose(int upgrade);

/* Recorded-stream playback. Times are fourteen digits: YYYYMMDDhhmmss (UTC). */
ZOLT_API int ZoltRecQuery(int login, int a1, int a2, int a3, int a4, int a5, int a6);
ZOLT_API int ZoltRecOpen4Item(int login, int a1, int a2, int a3, int a4, int* out);
ZOLT_API int ZoltRecOpen4Time(int login, int reserved, int channel, int level, const char* start,
                              const char* end, int record_type, int flag, ZoltFrameCallback cb,
                              void* user, int* out);
ZOLT_API int ZoltRecOpen4TimeEx(const char* params, int r1, int r2, int r3, const char* start,
                                const char* end, int reserved, int flag, ZoltFrameCallback frame_cb,
                                void* frame_user, ZoltEventCallback event_cb, void* event_user,
                                int* out);
ZOLT_API int ZoltRecOpen4TimeXM(int login, const char* url, const char* start, const char* end,
                                int record_type, int flag, ZoltFrameCallback cb, void* user,
                                int* out);
ZOLT_API int ZoltGetRecPlayUrl(int login, int channel, int level, int flag, char* buf, int size);
ZOLT_API int ZoltRecCtrl(int playback, int code, int value);
ZOLT_API int ZoltRecClose(int playback);

/* Multicast device search. Searches carry no credentials; ZoltMBSet (an operator's
 * request) carries the ones it is given. Datagrams go out with TTL 1. */
ZOLT_API int ZoltMBOpen(const char* group, int port, ZoltSearchCallback cb, void* user,
                        int protocol, int* out);
ZOLT_API int ZoltMBSearch(int search, int timeout_s);
ZOLT_API int ZoltMBSet(int search, int command, const char* dst_id, const char* user,
                       const char* password, const void* data, int len, int timeout_s);
ZOLT_API int ZoltMBClose(int search);

#ifdef __cplusplus
}
#endif

#endif /* BRISEL_BRISEL_H */
