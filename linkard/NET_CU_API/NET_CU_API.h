/* The device access API of the device network library: every export, its
 * records and its callback types. Usable from C and C++.
 *
 * Layout rule: records that hold no pointer are byte-exact (little-endian,
 * sizes and offsets checked below). Records that hold pointers, window
 * handles or callbacks keep their field order with native widths, so on a
 * 64-bit host their sizes differ from the 32-bit form; their pointer-free
 * prefixes are checked.
 *
 * Handles (device, stream, playback, download, talk, upgrade) are 32-bit ids
 * of a table with generation counts, never addresses. A zero, stale or
 * foreign-kind handle is refused: the export returns its failure value (0)
 * or does nothing, and logs the refusal. Stopping a handle twice is harmless.
 *
 * Results: 1/0 for the Boolean exports; the exports without a result in the
 * API return 0. Exports this build does not serve yet return 0 and log
 * "not built yet". Callbacks run on the library's threads (see each type);
 * they may call any export, the stop export of the handle calling them and
 * NET_CU_LOGOUT of its device included: those return without waiting for the
 * thread the callback runs on, which lets go of the object once the callback
 * has returned. Called from a callback, a stop or a log-out of any other object
 * waits for no thread of the library either (that object's thread may be in a
 * callback stopping the caller's object meanwhile): it closes the object to
 * callbacks not yet begun, and the object's thread ends by itself, a callback
 * of it already under way on that thread first; the last NET_CU_RELEASE waits
 * for all of them. NET_CU_RELEASE from a callback only counts down: the release
 * that would stop the library is refused there (0, NET_CU_ERR_IN_CALLBACK as the
 * thread's last error, nothing stopped), since the stop cannot end the thread it
 * runs on; the caller releases from its own thread instead.
 *
 * NET_CU_STOP_PREVIEW and NET_CU_STOP_RECORD_PLAY never wait for the device: a stream or
 * playback still in a request to it (its address, its open or close) ends by itself on a
 * thread of the library after that request. Once they return, nothing of the handle is shown
 * in its window and no callback of it comes.
 */
#ifndef NET_CU_API_H
#define NET_CU_API_H

#include <stddef.h>
#include <stdint.h>
#ifdef __cplusplus
/* C++ callers have had these through this header (it used to include the library's frame
 * header, which takes them); kept so their code builds as before. */
#include <cstddef>
#include <cstdint>
#include <cstring>
#endif

#ifdef __cplusplus
#define NET_CU_EXTERN extern "C" __attribute__((visibility("default")))
#else
#define NET_CU_EXTERN extern __attribute__((visibility("default")))
#endif

typedef uint32_t NET_CU_HANDLE;
typedef struct NativeWindow* NET_CU_HWND; /* the window layer's handle */
struct CDrawVideoDCBase;                  /* the caller's drawing object (C++) */

/* Log-in types (_NET_CU_LOGIN_INFO.ProtocolType): the device families. The operator
 * program offers TUTK P2P too; its log-in is refused. */
enum {
    NET_CU_PROTOCOL_OWN = 0,
    NET_CU_PROTOCOL_ONVIF = 1,
    NET_CU_PROTOCOL_VYR = 2,
    NET_CU_PROTOCOL_GLINK_P2P = 3,
    NET_CU_PROTOCOL_TUTK_P2P = 4
};

/* Device state codes of NET_CU_EVENT_CB. */
enum {
    NET_CU_EVENT_LOGGED_IN = 101,
    /* The connection was lost, or an attempt to log in could not reach the device or got no
     * answer: once per loss and once per failed attempt, as the library tries again (own
     * devices 2 s and ONVIF devices 3 s after the last attempt began, Vyr devices 2 s after a
     * connection that closed or at once after one that fell silent; each pause doubling with
     * every failed attempt, up to a minute). */
    NET_CU_EVENT_CONNECTION_LOST = 3,
    NET_CU_EVENT_LOGIN_REFUSED = 104,
    NET_CU_EVENT_P2P_AUTH_FAILED = 105,
    /* One alarm of the device that the library dropped: the device sent alarms faster than
     * NET_CU_ALARM_CB took them and its queue was full. Once per alarm that never reaches
     * NET_CU_ALARM_CB, on the thread that received the device's data (own-protocol devices). */
    NET_CU_EVENT_ALARM_DROPPED = 106,
    /* An ONVIF device asked HTTP Basic authentication on plain HTTP: its user name and password
     * go with every request Base64-encoded, in clear on the network. Once per device, the
     * first time, on the device's session thread (a warning line with it). */
    NET_CU_EVENT_PASSWORD_IN_CLEAR = 107
};

/* The thread's last error after NET_CU_QUERY_PARAM or NET_CU_SET_PARAM and the exports that
 * hand an answer to the caller (NET_CU_GET_LAST_ERROR): 0 on success, a negative Err the
 * device answered, or one of these. The parameter exports wait for the device's answer. */
#define NET_CU_ERR_NOT_CONNECTED ((int)0xE1010001) /* not logged in, or the link dropped */
#define NET_CU_ERR_NO_ANSWER ((int)0xE1010002)     /* no answer within the time-out */
#define NET_CU_ERR_BAD_ANSWER ((int)0xE1010003)    /* the answer did not decode */
#define NET_CU_ERR_NOT_SERVED ((int)0xE1010004)    /* the device family maps no such parameter */
#define NET_CU_ERR_REFUSED ((int)0xE1010005)       /* the device refused it (an ONVIF fault) */
/* The record is too short or holds a value the device family cannot carry; nothing was sent
 * (the log says which field). */
#define NET_CU_ERR_BAD_RECORD ((int)0xE1010006)
/* A two-way talk found no microphone: the sound device does not open (no sound card). */
#define NET_CU_ERR_NO_MICROPHONE ((int)0xE1010007)
/* NET_CU_RELEASE called from a callback of the library would have stopped the library under
 * the callback: refused, nothing stopped (release from the caller's own thread). */
#define NET_CU_ERR_IN_CALLBACK ((int)0xE1010008)
/* The library is being released (the last NET_CU_RELEASE runs): nothing new starts then. */
#define NET_CU_ERR_STOPPING ((int)0xE1010009)
/* NET_CU_INIT was not called (or the last NET_CU_RELEASE has returned): a log-in or a search
 * is refused. */
#define NET_CU_ERR_NOT_STARTED ((int)0xE101000A)

/* A file the library writes for its caller could not be made or written: a stream's or a
 * playback's local recording (NET_CU_STREAM_CB), a snapshot (NET_CU_STREAM_CB), a download
 * (NET_CU_DOWNLOAD_CB). The one code of every writer, on the callback of the file's handle;
 * the argument (a download's value) is the system's error number (errno: ENOSPC the disk is
 * full, EDQUOT, EROFS a read-only file system, EACCES or EPERM no permission, ENOENT or
 * ENOTDIR the folder is gone, EFBIG, EIO ...). Once per file, on the same thread right
 * before the report that ends that file: 210 or 209 on a stream, 307 or 306 on a playback,
 * NET_CU_DOWNLOAD_END (NET_CU_DOWNLOAD_WRITE_FAILED) on a download (after its 294 or 296); so a
 * caller pairs the two by thread. What a recording wrote before the failure stays whole under its
 * name (it plays up to its last written picture); a snapshot or a download leaves nothing. */
enum { NET_CU_WRITE_FAILED = 299 };

/* Codes of NET_CU_STREAM_CB on a live stream. */
enum {
    NET_CU_STREAM_OPENED = 202,
    NET_CU_STREAM_OPEN_FAILED = 203,
    NET_CU_STREAM_CLOSED = 204,
    /* The device refused the stream, or its media session failed; the argument is
     * NET_CU_STREAM_ERROR_LOGIN when the device asked a log-in (RTSP 401) that it refused or
     * that the library cannot answer (a challenge of a kind it does not know, a user name
     * or password holding a character no RTSP credentials carry), else 0. A stream whose own
     * credentials cannot be sent is not opened again; the others are. */
    NET_CU_STREAM_ERROR = 208,
    /* A snapshot's end: argument 0 written, else it was not (-1 none was taken; a positive
     * value, the system's error number, after NET_CU_WRITE_FAILED). */
    NET_CU_STREAM_SNAPSHOT = 209,
    NET_CU_STREAM_RECORD_CLOSED = 210,
    /* The stream is opened again for want of media: its device refused or dropped the
     * connection or the stream, or sent no picture (none since the stream was opened, or none
     * for the silence limit). Once per re-open, as the library opens it again (own-protocol and
     * ONVIF devices every 5 to 10 s; Vyr devices 2 s after a failed open, the pause doubling
     * with each one up to a minute, at once after 10 s of silence, the binary wire family's
     * second 15 s after the first; P2P devices 2 to 12 s at first, doubling likewise); the
     * argument counts the re-opens since the stream's last picture (1 the first). The stream
     * stays started: nothing to do but show it. A stream whose log-in its own credentials can
     * never answer is not opened again: an own-protocol or ONVIF stream says so with 208
     * (NET_CU_STREAM_ERROR_LOGIN), a Vyr stream's 211 then is its last.
     */
    NET_CU_STREAM_NO_MEDIA = 211
};
/* The argument of NET_CU_STREAM_ERROR for a refused log-in: the RTSP status. */
enum { NET_CU_STREAM_ERROR_LOGIN = 401 };

/* Codes of NET_CU_STREAM_CB on a playback. */
enum {
    NET_CU_PLAYBACK_END = 300, /* value: one of the play states below */
    NET_CU_PLAYBACK_PLAYING = 304,
    NET_CU_PLAYBACK_SNAPSHOT = 306, /* argument as NET_CU_STREAM_SNAPSHOT's */
    NET_CU_PLAYBACK_RECORD_STOPPED = 307
};

/* Play states that NET_CU_PLAYBACK_END reports. A start that fails reports one
 * of the failures before any NET_CU_PLAYBACK_PLAYING. */
enum {
    NET_CU_PLAY_ENDED = 100,     /* the device sent the end of the recording */
    NET_CU_PLAY_NO_URL = -1,     /* no media URL: the device is not logged in */
    NET_CU_PLAY_NO_SESSION = -2, /* the media session could not be opened */
    NET_CU_PLAY_LOST = -3,       /* the device's media connection ended or stopped answering */
    NET_CU_PLAY_REFUSED = -4,    /* the device refused the recording's description */
    NET_CU_PLAY_NO_PLAYER = -5,  /* the play control could not be opened */
    NET_CU_PLAY_NO_PICTURE = -6, /* no picture came */
    /* -100 and below: the device refused a request with RTSP status -value (457: no
     * recording at the time asked for). */
    NET_CU_PLAY_STATUS_BASE = -100
};

/* Failures NET_CU_UPGRADE_CB reports with kind 1 (its value); each says one thing. */
enum {
    NET_CU_UPGRADE_LOST = -1,          /* the connection was lost, or a block could not be sent */
    NET_CU_UPGRADE_NO_CONNECTION = -2, /* no connection to the device could be made */
    NET_CU_UPGRADE_SILENT = -3,        /* the device did not answer in time */
    NET_CU_UPGRADE_FILE_UNREADABLE = -10, /* the file could not be read, or is too large */
    /* NET_CU_UPGRADE_REFUSED - N: the device refused the upgrade with result N;
     * NET_CU_UPGRADE_DEVICE_FAILED - N: the device reported failure -N while taking the file
     * (N is the device's number without its sign, at most 999). */
    NET_CU_UPGRADE_REFUSED = -1000,
    NET_CU_UPGRADE_DEVICE_FAILED = -2000
};

/* Codes of NET_CU_DOWNLOAD_CB. Every download that started ends with one
 * NET_CU_DOWNLOAD_END; a failed file never stands under its final name. */
enum {
    NET_CU_DOWNLOAD_END = 290,         /* value: 0 complete, or one of the ends below */
    NET_CU_DOWNLOAD_OPEN_FAILED = 294, /* the MP4 file could not be made (the end follows) */
    NET_CU_DOWNLOAD_PROGRESS = 295,    /* value: percent of the expected size, 0 to 99 */
    NET_CU_DOWNLOAD_PART_FAILED = 296  /* the next part file could not be made (the end follows) */
};

/* Values of NET_CU_DOWNLOAD_END other than 0: a positive value is the device's
 * refusal (its status), or one of these. */
enum {
    NET_CU_DOWNLOAD_LOST = -1,        /* the connection dropped */
    NET_CU_DOWNLOAD_UNREACHABLE = -2, /* no connection could be made (or no URL: not logged in) */
    NET_CU_DOWNLOAD_SILENT = -3,      /* the device sent nothing for the time-out */
    NET_CU_DOWNLOAD_INCOMPLETE = -4,  /* part of the file, or all of it, never arrived */
    NET_CU_DOWNLOAD_WRITE_FAILED = -5 /* the local file could not be made or written */
};

/* The frame header of every media frame (32 bytes on the wire; pointer words
 * native). Valid only during the callback that hands it over. The library's own
 * frame header declares the same record under the same guard. */
#ifndef NET_DEV_MEDIA_FRAME_DEFINED
#define NET_DEV_MEDIA_FRAME_DEFINED
struct _NET_DEV_MEDIA_FRAME {
    uint16_t frame_no;
    uint16_t codec;
    uint32_t time_stamp;
    uint8_t frame_type;
    uint8_t reserved;
    int16_t frame_rate;
    uint16_t width;
    uint16_t height;
    uint32_t aux;
    uint32_t length;
    uint8_t* data;
    void* extra;
};
#endif
/* time_stamp: milliseconds; frame_type: 1 I, 2 P, 3 B, 4 audio; length: payload bytes. */
#ifdef __cplusplus
static_assert(offsetof(struct _NET_DEV_MEDIA_FRAME, length) == 20, "frame layout");
static_assert(offsetof(struct _NET_DEV_MEDIA_FRAME, data) == 24, "frame layout");
#else
_Static_assert(offsetof(struct _NET_DEV_MEDIA_FRAME, length) == 20, "frame layout");
_Static_assert(offsetof(struct _NET_DEV_MEDIA_FRAME, data) == 24, "frame layout");
#endif

#ifdef __cplusplus
extern "C" {
#endif

typedef void (*NET_CU_EVENT_CB)(int code, void* user);
typedef void (*NET_CU_ALARM_CB)(void* record, void* user);
typedef void (*NET_CU_STREAM_CB)(void* user, int code, int argument);
typedef void (*NET_CU_RAW_DATA_CB)(struct _NET_DEV_MEDIA_FRAME* frame, void* user);
typedef void (*NET_CU_RECORD_QUERY_CB)(void* entry, void* user, int value);
typedef void (*NET_CU_DOWNLOAD_CB)(int code, int value, void* user);
typedef void (*NET_CU_UPGRADE_CB)(int kind, int value, void* user);
typedef void (*NET_CU_CAPTURE_CB)(int code, void* data, int size, void* user);
typedef void (*NET_CU_FORMAT_CB)(void* answer, void* user);
typedef void (*NET_CU_NVR_CHNL_CB)(void* record, int one, void* user);
typedef void (*NET_CU_NVR_DEVLIST_CB)(void* record, void* user);
typedef void (*NET_CU_SEARCH_CB)(void* result, void* user);

/* Log-in request of NET_CU_LOGIN. */
typedef struct _NET_CU_LOGIN_INFO {
    uint32_t ProtocolType; /* NET_CU_PROTOCOL_* */
    char Address[64];      /* dotted IPv4 */
    char HostName[256];    /* kept, never connected to */
    uint16_t Port;
    char UserName[32];
    char Password[16];
    uint8_t VyrFamily; /* type 2: 0 the XML wire family, 1 the binary one */
    uint8_t Zero;
    uint32_t TimeoutS;
    char P2PId[32];
    void* User;
    NET_CU_ALARM_CB AlarmCallback;
    NET_CU_EVENT_CB EventCallback;
} _NET_CU_LOGIN_INFO;

/* Live-stream request of NET_CU_START_PREVIEW. */
typedef struct _NET_CU_PREVIEW_INFO {
    uint32_t Channel;
    uint8_t StreamType; /* 0 main stream */
    uint8_t ChannelAgain;
    uint8_t Zero[2];
    uint32_t Transport; /* handed to the media session */
    NET_CU_HWND Window;
    NET_CU_STREAM_CB StreamCallback;
    void* StreamUser;
    uint32_t RawData; /* non-zero: frames go to RawCallback, nothing is shown */
    NET_CU_RAW_DATA_CB RawCallback;
    void* RawUser;
} _NET_CU_PREVIEW_INFO;

/* Records the exports move as opaque bytes. They are the device's own records, byte-exact
 * little-endian, declared (with their sizes checked) in the device network library's message
 * core, linkard/ptlib/bodies/, where pt_registry.cpp lists them by message id:
 *  - parameters of NET_CU_QUERY_PARAM / NET_CU_SET_PARAM, by ParamId: the record whose
 *    message id is the ParamId (e.g. 5 _NET_DEV_SERVICECFG in pt_settings_net.h);
 *  - NET_CU_GET_DEV_CAPABILITIES: _NET_DEV_CAPABILITIES (116 bytes, pt_control_capabilities.h);
 *  - NET_CU_ALARM_CB: _NET_DEV_ALARMSUBMIT (pt_control_queries.h);
 *  - NET_CU_SET_NVR_CHNL and NET_CU_NVR_CHNL_CB: _NET_DEV_NVR_CHANNEL (568 bytes,
 *    pt_image_nvr.h); NET_CU_NVR_DEVLIST_CB: _NET_DEV_MSG_NVR_DEVLIST_RSP
 *    (pt_control_nvr_platform.h). */
typedef struct _NET_CU_PARAM_QUERY {
    uint32_t Channel;
    uint32_t ParamId;
    uint32_t IndexId; /* ids 20, 21, 23, 30, 34: these 8 bytes are the request body */
    uint32_t Index;
    void* Buffer;
    uint32_t BufferSize;
    uint32_t Unused;
    uint32_t Five;
} _NET_CU_PARAM_QUERY;

typedef struct _NET_CU_PARAM_SET {
    uint32_t Channel;
    uint32_t ParamId;
    void* Record;
    uint32_t RecordSize;
    uint32_t Five;
} _NET_CU_PARAM_SET;

/* One recording found by a record query (88 bytes). */
typedef struct _NET_CU_RECORD_ENTRY {
    uint32_t RecordType;
    uint32_t Size;
    uint32_t BeginTime;
    uint32_t EndTime;
    char Property[72];
} _NET_CU_RECORD_ENTRY;

typedef struct _NET_CU_RECORD_ENTRY_V2 {
    uint32_t RecordType;
    uint32_t SizeLow;
    uint32_t SizeHigh;
    uint32_t BeginTime;
    uint32_t EndTime;
    char Property[72];
} _NET_CU_RECORD_ENTRY_V2;

typedef struct _NET_CU_PIC_ENTRY {
    uint32_t Time;
    uint32_t PicType;
    uint32_t Size;
    char Property[72];
} _NET_CU_PIC_ENTRY;

#define NET_CU_PAGE_ENTRIES 512

typedef struct _NET_CU_RECORD_QUERY {
    uint32_t Channel;
    uint32_t DetailType; /* 0 full entries, 1 short form */
    uint32_t RecordType;
    uint32_t BeginTime;
    uint32_t EndTime;
    void* User;
    uint32_t SessionId; /* from here on written by the answers */
    uint32_t Total;
    uint32_t PageCount;
    _NET_CU_RECORD_ENTRY Entries[NET_CU_PAGE_ENTRIES];
    NET_CU_RECORD_QUERY_CB Callback;
} _NET_CU_RECORD_QUERY;

typedef struct _NET_CU_RECORD_QUERY_V2 {
    uint32_t Channel;
    uint32_t DetailType;
    uint32_t RecordType;
    uint32_t BeginTime;
    uint32_t EndTime;
    void* User;
    uint32_t SessionId;
    uint32_t Total;
    uint32_t PageCount;
    _NET_CU_RECORD_ENTRY_V2 Entries[NET_CU_PAGE_ENTRIES];
    NET_CU_RECORD_QUERY_CB Callback;
} _NET_CU_RECORD_QUERY_V2;

typedef struct _NET_CU_PIC_QUERY {
    uint32_t Channel;
    uint32_t BeginTime;
    uint32_t EndTime;
    uint32_t PicType;
    void* User;
    uint32_t SessionId;
    uint32_t Total;
    uint32_t PageCount;
    _NET_CU_PIC_ENTRY Entries[NET_CU_PAGE_ENTRIES];
    NET_CU_RECORD_QUERY_CB Callback;
} _NET_CU_PIC_QUERY;

typedef struct _NET_CU_RECORD_PLAY_INFO {
    uint32_t Channel;
    uint32_t RecordType;
    uint64_t BeginTime;
    uint64_t EndTime;
    NET_CU_HWND Window;
    NET_CU_STREAM_CB Callback;
    void* User;
    uint32_t Unused;
} _NET_CU_RECORD_PLAY_INFO;

typedef struct _NET_CU_DOWNLOAD_INFO {
    uint32_t Unused;
    char SavePath[260];
    uint32_t Channel;
    _NET_CU_RECORD_ENTRY Entry;
    void* User;
    NET_CU_DOWNLOAD_CB Callback;
} _NET_CU_DOWNLOAD_INFO;

typedef struct _NET_CU_DOWNLOAD_INFO_V2 {
    uint32_t Unused;
    char SavePath[260];
    uint32_t Channel;
    _NET_CU_RECORD_ENTRY_V2 Entry;
    void* User;
    NET_CU_DOWNLOAD_CB Callback;
} _NET_CU_DOWNLOAD_INFO_V2;

typedef struct _NET_CU_DOWNLOAD_PIC_INFO {
    uint32_t Unused;
    char SavePath[260];
    uint32_t Channel;
    _NET_CU_PIC_ENTRY Entry;
    void* User;
    NET_CU_DOWNLOAD_CB Callback;
} _NET_CU_DOWNLOAD_PIC_INFO;

typedef struct _NET_CU_UPGRADE_INFO {
    uint32_t Unused;
    char FilePath[260];
    void* User;
    NET_CU_UPGRADE_CB Callback;
} _NET_CU_UPGRADE_INFO;

typedef struct _NET_CU_TALK_INFO {
    uint32_t Words[3];
    NET_CU_HWND MainWindow;
    uint32_t More[2];
} _NET_CU_TALK_INFO;

typedef struct _NET_CU_CAPTURE_INFO {
    uint32_t Channel;
    uint32_t StreamType;
    void* User;
    NET_CU_CAPTURE_CB Callback;
} _NET_CU_CAPTURE_INFO;

typedef struct _NET_CU_FORMAT_DISK {
    uint32_t Disk;
    void* User;
    NET_CU_FORMAT_CB Callback;
} _NET_CU_FORMAT_DISK;

typedef struct _NET_CU_DEV_CONTROL {
    uint32_t Command;
    uint32_t Argument;
} _NET_CU_DEV_CONTROL;

typedef struct _NET_CU_NVR_CHNL_QUERY {
    void* User;
    NET_CU_NVR_CHNL_CB Callback;
} _NET_CU_NVR_CHNL_QUERY;

typedef struct _NET_CU_NVR_DEVLIST_QUERY {
    uint32_t ProtocolType;
    void* User;
    NET_CU_NVR_DEVLIST_CB Callback;
} _NET_CU_NVR_DEVLIST_QUERY;

typedef struct _NET_CU_DEV_STATE_QUERY {
    uint32_t Unused;
    uint32_t StateType;
    void* Buffer;
    uint32_t BufferSize;
} _NET_CU_DEV_STATE_QUERY;

/* PTZ command, sent whole as the body of the PTZ message (44 bytes). The name
 * text overlaps argument C. */
typedef struct _NET_DEV_PTZ_CTRL {
    uint32_t Action;
    uint32_t Flag;
    uint32_t Speed;
    uint32_t A;
    uint32_t B;
    char Name[24];
} _NET_DEV_PTZ_CTRL;

typedef struct _NET_CU_SEARCH_INFO {
    uint32_t Kind; /* 0 LAN search, 1 WS-Discovery, 2 older LAN search, 3 Vyr multicast */
    void* User;
    uint32_t Flag;
    NET_CU_SEARCH_CB Callback;
} _NET_CU_SEARCH_INFO;

/* LAN search records: byte-exact, numbers in host byte order, texts
 * zero-terminated. The network settings have the layout of the device's
 * Ethernet parameter record. */
typedef struct _NET_CU_LAN_IPADDR {
    char IpV4[16];
    char IpV6[48];
} _NET_CU_LAN_IPADDR;

typedef struct _NET_CU_LAN_NIC {
    _NET_CU_LAN_IPADDR IPAddr;
    _NET_CU_LAN_IPADDR Netmask;
    _NET_CU_LAN_IPADDR Gateway;
    char MACAddr[20];
    uint8_t EnableDHCP;
    uint8_t EnableAutoDNS;
    uint8_t Mtu;
    uint8_t Interface;
    _NET_CU_LAN_IPADDR DNS1;
    _NET_CU_LAN_IPADDR DNS2;
} _NET_CU_LAN_NIC;

typedef struct _NET_CU_LAN_ETHCFG {
    uint8_t NICCount;
    uint8_t Res[3];
    _NET_CU_LAN_NIC NICs[2];
} _NET_CU_LAN_ETHCFG;

/* Source values of a search result. */
enum { NET_CU_SEARCH_SOURCE_ONVIF = 1, NET_CU_SEARCH_SOURCE_OLDER = 17 };
/* Search kind 3, the Vyr devices' own multicast search (both wire families): source 18,
 * Text2 the wire family ("xml" or "binary"), MsgPort the family's command port. */
enum { NET_CU_SEARCH_KIND_VYR = 3, NET_CU_SEARCH_SOURCE_VYR = 18 };

/* One device found (1276 bytes); results of one search are told apart by the
 * first interface's IP and MAC texts. */
typedef struct _NET_CU_SEARCH_RESULT {
    char DeviceId[64]; /* the LAN device id; empty for ONVIF results */
    char Text1[32];    /* ONVIF: the address; older search: the device id */
    char Text2[32];
    char Text3[32];
    char Text4[32];
    uint16_t Source; /* 1 ONVIF, 17 older search, the device's own for the newer */
    uint8_t DevType;
    uint8_t DevFlag;
    uint8_t Carried[32]; /* the device's, carried unread */
    _NET_CU_LAN_ETHCFG EthCfg;
    uint32_t EnableWifi; /* non-zero: the wireless interface below is in use */
    _NET_CU_LAN_NIC Wifi;
    uint16_t MsgPort;
    uint16_t RtspPort;
    uint16_t HttpPort;
    uint16_t RtmpPort;
} _NET_CU_SEARCH_RESULT;

/* New network settings for one found device (1164 bytes), sent whole as the
 * body of the set-information message. */
typedef struct _NET_CU_SET_DEV_INFO {
    char DeviceId[64]; /* the destination: a search result's DeviceId */
    char UserName[32];
    char Password[16];
    uint16_t Protocol; /* the search result's Source */
    _NET_CU_LAN_ETHCFG EthCfg;
    uint8_t Res[2];
    uint32_t EnableWifi;
    _NET_CU_LAN_NIC Wifi;
    uint16_t MsgPort;
    uint16_t RtspPort;
    uint16_t HttpPort;
    uint16_t RtmpPort;
} _NET_CU_SET_DEV_INFO;

/* Library and search. Each NET_CU_INIT is balanced by a NET_CU_RELEASE; the last one stops
 * the library and waits for its threads. Called from a callback, NET_CU_RELEASE only counts
 * down: the last one is refused there (NET_CU_ERR_IN_CALLBACK as the last error). From the
 * start of the last release on, every start (log-in, stream, playback, download, talk,
 * upgrade, search) is refused with NET_CU_ERR_STOPPING; the release closes what was left
 * open, waits for a stop under way on any thread, and returns once every thread the library
 * let go (before or during it) has ended. Afterwards nothing of the library remains open but
 * what lives until the process ends: the networking runtime's timer loop (one thread, an epoll
 * descriptor and a socket pair, made by the first NET_CU_INIT) and the RTSP client's two loops
 * (one thread, an epoll descriptor and a socket pair each, made by the first media session),
 * whatever ran before; the device SDK's own copy of the RTSP client keeps its two likewise;
 * and the library's log, three files (Trellan_Info.log, Trellan_Warning.log and
 * Trellan_Error.log with their date, time and process number, in
 * $XDG_STATE_HOME/QivDvrClient/log), each opened by its first line and written on by every
 * later NET_CU_INIT of the process: a release does not close them, so that one process keeps
 * one set of files however often it starts and releases the library. */
NET_CU_EXTERN int NET_CU_INIT(void);
NET_CU_EXTERN int NET_CU_RELEASE(void);
NET_CU_EXTERN int NET_CU_GET_LAST_ERROR(void);
/* One search at a time: a search ends the one running. NET_CU_STOP_SEARCH returns once the
 * search has ended; the final call (NET_CU_SEARCH_CB without a record) of a search that sent
 * its request comes before. Called from a callback of the library (the search's own
 * included), both return at once instead, and the search they end reports nothing more, its
 * final call neither. NET_CU_SEARCH_DEV returns 0 when the search started, else EINVAL (no
 * record or no callback), NET_CU_ERR_NOT_STARTED (before NET_CU_INIT),
 * NET_CU_ERR_STOPPING (while the last NET_CU_RELEASE runs) or the system's error number when
 * no thread could be started; the thread's last error is that code (NET_CU_ERR_BAD_RECORD for
 * EINVAL), or 0. */
NET_CU_EXTERN int NET_CU_SEARCH_DEV(_NET_CU_SEARCH_INFO* info);
NET_CU_EXTERN int NET_CU_STOP_SEARCH(void);
/* Sends new settings to a device found by the LAN search; with flag != 0 waits
 * for its answer (at most 5 s). The thread's last error then says why a 0 came:
 * the device's own refusal code negated (result 2 gives -2), NET_CU_ERR_NO_ANSWER,
 * or NET_CU_ERR_NOT_CONNECTED when nothing went out (no search has run). */
NET_CU_EXTERN int NET_CU_SET_DEV_INFO(_NET_CU_SET_DEV_INFO* info, int flag);

/* Device handle. */
/* The exports that hand the device's answer to the caller (NET_CU_GET_DEV_CAPABILITIES,
 * NET_CU_QUERY_PARAM, NET_CU_QUERY_RECORD, NET_CU_QUERY_RECORD_V2, NET_CU_QUERY_CAPTURE,
 * NET_CU_CAPTURE, NET_CU_QUERY_FORMAT_PROGRESS, NET_CU_GET_NVR_CHNL_LIST,
 * NET_CU_GET_NVR_SEARCH_DEV_LIST, NET_CU_DEVICE_STATES; NET_CU_SEARCH_DEV above) refuse a call
 * without its record, a buffer (or with a buffer size of 0) or the callback the answer goes to,
 * before anything is asked: 0 (NET_CU_SEARCH_DEV: EINVAL), NET_CU_ERR_BAD_RECORD as the
 * thread's last error. A record query without a callback keeps its last page in its record.
 * Otherwise the last error is 0, NET_CU_ERR_NOT_CONNECTED for a refused handle, or the
 * reason the device object gave; NET_CU_SET_PARAM refuses a size without a record alike. */
NET_CU_EXTERN int NET_CU_LOGIN(_NET_CU_LOGIN_INFO* info, NET_CU_HANDLE* device);
NET_CU_EXTERN int NET_CU_LOGOUT(NET_CU_HANDLE device);
NET_CU_EXTERN int NET_CU_GET_DEV_CAPABILITIES(NET_CU_HANDLE device, void* out116);
NET_CU_EXTERN int NET_CU_QUERY_PARAM(NET_CU_HANDLE device, _NET_CU_PARAM_QUERY* query);
NET_CU_EXTERN int NET_CU_SET_PARAM(NET_CU_HANDLE device, _NET_CU_PARAM_SET* set);
/* What a parameter record holds of the device's answer: one byte for each byte of the record,
 * NET_CU_GIVEN where the answer carried the field, NET_CU_NOT_GIVEN where it lacked the field
 * (an older firmware, an answer cut short: the record holds 0 there), NET_CU_GIVEN_CUT where
 * the device's text was longer than its field (the record holds it cut), NET_CU_GIVEN_WHOLE
 * where its text filled the field to the last byte (no terminator; a write under the map sends
 * it back whole, where a field the caller filled so goes cut to width - 1). */
enum { NET_CU_NOT_GIVEN = 0, NET_CU_GIVEN = 1, NET_CU_GIVEN_CUT = 2, NET_CU_GIVEN_WHOLE = 3 };
/* NET_CU_QUERY_PARAM that also fills `given` (BufferSize bytes) with what the record holds of
 * the answer; a family whose answers always carry the whole record marks every byte given. */
NET_CU_EXTERN int NET_CU_QUERY_PARAM_GIVEN(NET_CU_HANDLE device, _NET_CU_PARAM_QUERY* query,
                                           uint8_t* given);
/* NET_CU_SET_PARAM with the record's given map (RecordSize bytes, as the query gave it, with the
 * fields the caller wrote marked given): the fields it marks not given or cut are left out of
 * the message, so the device gets back nothing it did not send whole. A family that writes
 * only whole records refuses a map with such a byte (NET_CU_ERR_BAD_RECORD, nothing sent). A
 * null map: as NET_CU_SET_PARAM. */
NET_CU_EXTERN int NET_CU_SET_PARAM_GIVEN(NET_CU_HANDLE device, _NET_CU_PARAM_SET* set,
                                         const uint8_t* given);
NET_CU_EXTERN int NET_CU_PTZ_CONTROL(NET_CU_HANDLE device, int channel, _NET_DEV_PTZ_CTRL* ptz);
/* What a device family serves: 1 when devices of log-in type `protocol` take PTZ action
 * `id` (what NET_CU_SERVES_PTZ, the Action word of NET_CU_PTZ_CONTROL) or parameter `id`
 * (NET_CU_SERVES_PARAM, the ParamId of NET_CU_QUERY_PARAM), else 0. An action or a
 * parameter answered 0 is refused by those exports without reaching the device. Needs no
 * NET_CU_INIT. */
enum { NET_CU_SERVES_PTZ = 0, NET_CU_SERVES_PARAM = 1 };
NET_CU_EXTERN int NET_CU_FAMILY_SERVES(uint32_t protocol, uint32_t what, uint32_t id);
NET_CU_EXTERN int NET_CU_QUERY_RECORD(NET_CU_HANDLE device, _NET_CU_RECORD_QUERY* query);
NET_CU_EXTERN int NET_CU_QUERY_RECORD_V2(NET_CU_HANDLE device, _NET_CU_RECORD_QUERY_V2* query);
NET_CU_EXTERN int NET_CU_QUERY_CAPTURE(NET_CU_HANDLE device, _NET_CU_PIC_QUERY* query);
NET_CU_EXTERN int NET_CU_CAPTURE(NET_CU_HANDLE device, _NET_CU_CAPTURE_INFO* info);
NET_CU_EXTERN int NET_CU_DELETE_FILE(NET_CU_HANDLE device, _NET_CU_RECORD_ENTRY* entry);
NET_CU_EXTERN int NET_CU_FORMAT_DISK(NET_CU_HANDLE device, _NET_CU_FORMAT_DISK* format);
NET_CU_EXTERN int NET_CU_QUERY_FORMAT_PROGRESS(NET_CU_HANDLE device, _NET_CU_FORMAT_DISK* format);
NET_CU_EXTERN int NET_CU_DEVICE_CONTROL(NET_CU_HANDLE device, _NET_CU_DEV_CONTROL* control);
/* One request per encoder channel, each answer to the callback on the calling thread; a
 * channel the recorder refused is skipped. A channel left unanswered (the log-in's time-out)
 * or a lost connection ends the list: 0, NET_CU_ERR_NO_ANSWER or NET_CU_ERR_NOT_CONNECTED as
 * the thread's last error. */
NET_CU_EXTERN int NET_CU_GET_NVR_CHNL_LIST(NET_CU_HANDLE device, _NET_CU_NVR_CHNL_QUERY* query);
NET_CU_EXTERN int NET_CU_SET_NVR_CHNL(NET_CU_HANDLE device, void* record568);
NET_CU_EXTERN int NET_CU_GET_NVR_SEARCH_DEV_LIST(NET_CU_HANDLE device,
                                                 _NET_CU_NVR_DEVLIST_QUERY* query);
NET_CU_EXTERN int NET_CU_DEVICE_STATES(NET_CU_HANDLE device, _NET_CU_DEV_STATE_QUERY* query);

/* Live-stream handle. */
NET_CU_EXTERN int NET_CU_START_PREVIEW(NET_CU_HANDLE device, _NET_CU_PREVIEW_INFO* preview,
                                       NET_CU_HANDLE* stream);
NET_CU_EXTERN int NET_CU_STOP_PREVIEW(NET_CU_HANDLE stream);
NET_CU_EXTERN int NET_CU_OPEN_SOUND(NET_CU_HANDLE stream);
NET_CU_EXTERN int NET_CU_CLOSE_SOUND(NET_CU_HANDLE stream);
/* The caller's drawing object (gdi/draw_video_dc.h), called once per picture on
 * the drawing thread of a live stream or a playback. Setting another object (or
 * 0) returns once no picture is drawn with the previous one: it may be deleted
 * then. */
NET_CU_EXTERN int NET_CU_ENABLE_DRAW_DC(NET_CU_HANDLE stream, int enable, NET_CU_HWND window);
NET_CU_EXTERN int NET_CU_SET_DRAW_DC_OBJ(NET_CU_HANDLE stream, struct CDrawVideoDCBase* draw);
NET_CU_EXTERN int NET_CU_SET_PLAY_MODE(NET_CU_HANDLE stream, int mode);
NET_CU_EXTERN int NET_CU_STREAM_CAPTURE(NET_CU_HANDLE stream, const char* path);
/* Records the shown stream into an MP4 file until NET_CU_STOP_LOCAL_RECORD or the limit:
 * `first` is the limit's kind (0: `second` megabytes of media written, 1: `second` minutes
 * since the start, any other: none) and `second` its size; a size of 0 or less is no limit.
 * 1 when the recording started, or will start with the stream's first picture; 0 when it
 * cannot (a refused handle or path, a raw-data stream, a stream that ended, a file that
 * cannot be made). Stream code 210 reports the closed file (argument 0: none was written),
 * after NET_CU_WRITE_FAILED when the file could not be made or written; a start refused for
 * its file (0) has reported both on the calling thread before it returns, other refusals
 * report nothing. */
NET_CU_EXTERN int NET_CU_START_LOCAL_RECORD(NET_CU_HANDLE stream, const char* path, int first,
                                            int second);
NET_CU_EXTERN int NET_CU_STOP_LOCAL_RECORD(NET_CU_HANDLE stream);
NET_CU_EXTERN int NET_CU_SET_RENDER_ACTUAL_PROPORTION(NET_CU_HANDLE stream, int value);
/* Bits per second of the stream over the last seconds; 0 for a refused handle. */
NET_CU_EXTERN int64_t NET_CU_GET_PREVIEW_BITRATE(NET_CU_HANDLE stream);

/* Playback handle. */
NET_CU_EXTERN int NET_CU_START_RECORD_PLAY(NET_CU_HANDLE device, _NET_CU_RECORD_PLAY_INFO* play,
                                           NET_CU_HANDLE* playback);
NET_CU_EXTERN int NET_CU_STOP_RECORD_PLAY(NET_CU_HANDLE playback);
NET_CU_EXTERN int NET_CU_PAUSE(NET_CU_HANDLE playback);
NET_CU_EXTERN int NET_CU_RESUME(NET_CU_HANDLE playback);
NET_CU_EXTERN int NET_CU_IS_PAUSE(NET_CU_HANDLE playback);
NET_CU_EXTERN int NET_CU_SET_PLAY_SPEED(NET_CU_HANDLE playback, int speed);
NET_CU_EXTERN int NET_CU_REPOS_RECORD_DATA(NET_CU_HANDLE playback, uint32_t* time);
NET_CU_EXTERN int NET_CU_GET_CURRENT_PLAY_TIME(NET_CU_HANDLE playback);
NET_CU_EXTERN int NET_CU_RECORD_OPEN_SOUND(NET_CU_HANDLE playback);
NET_CU_EXTERN int NET_CU_RECORD_CLOSE_SOUND(NET_CU_HANDLE playback);
NET_CU_EXTERN int NET_CU_RECORD_IS_SOUND_OPEN(NET_CU_HANDLE playback);
NET_CU_EXTERN int NET_CU_RECORD_CAPTURE(NET_CU_HANDLE playback, const char* path);
/* Records the playback into an MP4 file until NET_CU_RECORD_STOP_LOCAL_RECORD, the end of
 * the playback or 128 megabytes of media; `first` and `second` are not read. 1 when the
 * recording started, or will start with the playback's first picture; 0 when it cannot (a
 * refused handle or path, a playback that ended before any picture, a file that cannot be
 * made). Stream code 307 reports the closed file (argument 0: none was written), after
 * NET_CU_WRITE_FAILED when the file could not be made or written, as 210 of a stream. */
NET_CU_EXTERN int NET_CU_RECORD_START_LOCAL_RECORD(NET_CU_HANDLE playback, const char* path,
                                                   int first, int second);
NET_CU_EXTERN int NET_CU_RECORD_STOP_LOCAL_RECORD(NET_CU_HANDLE playback);

/* Download, talk and upgrade handles. A download start returns 0 when it fails at once
 * (no URL, a save path whose file cannot be made), after NET_CU_DOWNLOAD_END told why;
 * the handle it wrote is stopped as any other. */
NET_CU_EXTERN int NET_CU_START_DOWNLOAD_RECORD(NET_CU_HANDLE device, _NET_CU_DOWNLOAD_INFO* info,
                                               NET_CU_HANDLE* download);
NET_CU_EXTERN int NET_CU_START_DOWNLOAD_RECORD_V2(NET_CU_HANDLE device,
                                                  _NET_CU_DOWNLOAD_INFO_V2* info,
                                                  NET_CU_HANDLE* download);
NET_CU_EXTERN int NET_CU_START_DOWNLOAD_PICTURE(NET_CU_HANDLE device,
                                                _NET_CU_DOWNLOAD_PIC_INFO* info,
                                                NET_CU_HANDLE* download);
NET_CU_EXTERN int NET_CU_STOP_DOWNLOAD_RECORD(NET_CU_HANDLE download);
NET_CU_EXTERN int NET_CU_STOP_DOWNLOAD_PICTURE(NET_CU_HANDLE download);
NET_CU_EXTERN int NET_CU_SET_DOWNLOAD_SPEED(NET_CU_HANDLE download, int speed);
NET_CU_EXTERN int NET_CU_PAUSE_DOWNLOAD(NET_CU_HANDLE download);
/* A talk start asks the device for its audio encoding and opens the microphone before it
 * returns (it waits for the device's answer: call it off a window's thread). 1 and the talk's
 * handle once the microphone captures and the talk session to the device is under way; 0 with
 * nothing written and nothing sent to the device otherwise, the thread's last error
 * NET_CU_ERR_NO_MICROPHONE when the microphone does not open, NET_CU_ERR_NOT_CONNECTED for a
 * refused device handle, NET_CU_ERR_NOT_SERVED when the device family has no talk. */
NET_CU_EXTERN int NET_CU_START_DUALTALK(NET_CU_HANDLE device, _NET_CU_TALK_INFO* talk,
                                        NET_CU_HANDLE* talk_handle);
NET_CU_EXTERN int NET_CU_STOP_DUALTALK(NET_CU_HANDLE talk);
NET_CU_EXTERN int NET_CU_START_REMOTE_UPGRADE(NET_CU_HANDLE device, _NET_CU_UPGRADE_INFO* info,
                                              NET_CU_HANDLE* upgrade);
NET_CU_EXTERN int NET_CU_STOP_REMOTE_UPGRADE(NET_CU_HANDLE upgrade);

/* Kept for callers that import them: they change nothing. */
NET_CU_EXTERN int NET_CU_QUERY_LOG(int a, int b);
NET_CU_EXTERN int NET_CU_OPERATE_LOG(int a, int b);
NET_CU_EXTERN int NET_CU_GET_DEV_SERVICE_PORT(int a, int b);
NET_CU_EXTERN int NET_CU_ALARM_SUBSCRIBE(int a, int b);
NET_CU_EXTERN int NET_CU_STOP_FORMAT_DISK(int a);

#ifdef __cplusplus
}
#endif

#endif
