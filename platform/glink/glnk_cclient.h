/* The Glink P2P client: the calls the device access library makes to reach P2P cameras by
 * their device id (gid), over our own P2P session library. A client handle owns the
 * settings and the list of gids; a channel handle is one session to one camera, which
 * logs in with the metadata's user and password and then serves requests (device
 * information, PTZ, record search) and, for a live channel, media.
 *
 * Handles are ids of one table (slot, kind, generation), never addresses: a released handle,
 * or a client handle given as a channel (or the other way round), is refused (-1) and never
 * dereferenced.
 *
 * Callbacks run on the client's own threads with no lock of the client held. A callback may
 * call back into the client, including stopping and releasing the channel that called it;
 * no callback of that channel follows the release.
 *
 * Results: 0 success, -1 failure (bad handle, bad argument, wrong state, no answer). */
#ifndef GLNK_CCLIENT_H
#define GLNK_CCLIENT_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct glnk_cclient_s* glnk_cclient_t;
typedef struct glnk_channel_s* glnk_channel_t;

/* Client-wide callbacks: entry 1 reports a device's status (gid, status: 1 reachable and
 * logged in, 0 lost); entry 2 is not used. */
typedef struct glnk_client_callbacks {
    void (*onStatusChanged)(void* listener, const char* gid, int status);
    void (*unused)(void* listener);
} glnk_client_callbacks;

/* Seven 32-bit values passed by value (operation 24). */
typedef struct glnk_seven {
    int32_t v[7];
} glnk_seven;

/* Per-channel callbacks, in this order; each takes the listener given at channel creation.
 * Modes of onConnected: 0 direct, 1 relayed. */
typedef struct glnk_channel_callbacks {
    void (*onConnecting)(void* l);
    void (*onConnected)(void* l, int mode, const char* ip, uint16_t port);
    void (*onModeChanged)(void* l, int mode, const char* ip, uint16_t port);
    void (*onDisconnected)(void* l, int error);
    void (*onReConnecting)(void* l);
    /* 1 logged in, 2 user or password refused, -10 the client's service authorisation refused */
    void (*onAuthorized)(void* l, int result);
    void (*onDataRate)(void* l, unsigned rate);
    void (*onAVStreamFormat)(void* l, const void* data, int length);
    void (*onVideoData)(void* l, const void* data, int length, uint16_t frame_no,
                        unsigned timestamp, int key);
    void (*onAudioData)(void* l, const void* data, int length, unsigned timestamp);
    void (*onIOCtrl)(void* l, uint16_t type, const void* data, uint16_t length);
    void (*onKeepliveResp)(void* l, int value);
    void (*onTalkingResp)(void* l, int a, int b, int c, int d, int e);
    void (*onVideoDataManu)(void* l, int a, int b, int c, int d, int e, int f, int g);
    void (*onAudioDataManu)(void* l, int a, int b, int c, int d, int e);
    void (*onIOCtrlByManu)(void* l, const void* data, uint16_t length);
    void (*onRemoteFileSearchResp)(void* l, int result, int count);
    /* kind, channel, size, begin year, month, day, hour, minute, second, end year, month,
     * day, hour, minute, second, index, total */
    void (*onRemoteFileSearchItem)(void* l, int a, int b, int c, int d, int e, int f, int g, int h,
                                   int i, int j, int k, int m, int n, int o, int p, int q, int r);
    void (*onRemoteFileResp)(void* l, int a, int b, int c);
    void (*onRemoteFileEOF)(void* l);
    void (*onRemoteFileCtrlResp)(void* l, int a, int b);
    /* Operations 22 to 32: this client never calls them. */
    void (*on22)(void* l, int a, int b, int c);
    void (*on23)(void* l, int a, int b);
    void (*on24)(void* l, int a, glnk_seven first, glnk_seven second);
    void (*on25)(void* l, int a, int b);
    void (*on26)(void* l, int a, int b, int c);
    void (*on27)(void* l, int a);
    void (*on28)(void* l, int a, int b);
    void (*on29)(void* l, int a, int b);
    void (*on30)(void* l, int a, int b);
    void (*on31)(void* l, int a, int b);
    void (*on32)(void* l, int a);
} glnk_channel_callbacks;

/* The device information record getDeviceInfo fills (72 bytes). */
typedef struct GlnkDeviceInfo {
    char comid[16];
    char productId[16];
    char name[16];
    char softwareVersion[16];
    uint16_t year;
    uint8_t month;
    uint8_t day;
    uint8_t reserved[4];
} GlnkDeviceInfo;

/* The value setLocalIP expects as its second argument. */
#define GLNK_LOCAL_IP_CODE 0x474C4950u

/* Creates a client; *client is 0 on failure. The table is copied. `reserved` must be 0. */
int glnk_cclient_create(glnk_cclient_t* client, const glnk_client_callbacks* table, int reserved);
const char* glnk_cclient_getGlnkCVersion(void);
const char* glnk_cclient_getGlnkBuildDate(void);
/* The local IPv4 address (dotted text) the client reports; `code` is GLNK_LOCAL_IP_CODE. */
int glnk_cclient_setLocalIP(glnk_cclient_t client, uint32_t code, const char* ip);
/* The server list of the P2P session library (its init text); before start. */
int glnk_cclient_setNameserver(glnk_cclient_t client, const char* servers);
/* The client's service settings: vendor code (four lower-case letters), eight-digit code,
 * ten-digit service key; `one` must be 1, `two` 2. Kept in the client, never logged. */
int glnk_cclient_init(glnk_cclient_t client, const char* vendor, const char* code, const char* key,
                      int one, int two);
int glnk_cclient_setStatusChangedListener(glnk_cclient_t client, void* listener);
int glnk_cclient_setStatusAutoUpdate(glnk_cclient_t client, int on);
/* Starts the session library; needs init first. */
int glnk_cclient_start(glnk_cclient_t client);
/* Adds a gid whose status the client reports; a gid added twice is counted twice. */
int glnk_cclient_addGID(glnk_cclient_t client, const char* gid);
/* Stops and frees the client; its channels must be released first (one left open is stopped,
 * and a channel not started by then never starts). Returns once every thread of the client
 * and its channels has ended: afterwards none remains, nor a descriptor of the transport's
 * that the client opened. */
int glnk_cclient_release(glnk_cclient_t client);

/* Creates a channel on a started client; *channel is 0 on failure. */
int glnk_cclient_glnkchannel_create(glnk_channel_t* channel, glnk_cclient_t client,
                                    const glnk_channel_callbacks* table, void* listener);
/* gid, user and password of the camera; the camera's channel, the stream (0 main, 1 sub)
 * and the kind: 0 requests only, 2 requests and live media. Before start. */
int glnk_cclient_glnkchannel_setMetaData(glnk_channel_t channel, const char* gid, const char* user,
                                         const char* password, int camera, int stream, int kind);
/* Connects, logs in and keeps the session (re-connecting after a loss) until stop; -1 for a
 * channel started, stopped or released already (also by its client's release). */
int glnk_cclient_glnkchannel_start(glnk_channel_t channel);
/* Asks the logged-in camera for its information; waits for the answer (bounded). */
int glnk_cclient_glnkchannel_getDeviceInfo(glnk_channel_t channel, GlnkDeviceInfo* info);
/* Sends a PTZ code with its argument; 0 when the camera took it. */
int glnk_cclient_glnkchannel_sendPTZCmd(glnk_channel_t channel, int code, int argument);
/* Asks for the recordings (kind 1) of a camera in a span, at most max_items of them; the answer
 * comes through onRemoteFileSearchResp and one onRemoteFileSearchItem per recording. */
int glnk_cclient_glnkchannel_searchRemoteFile(glnk_channel_t channel, int kind, int camera,
                                              int max_items, int by, int bmo, int bd, int bh,
                                              int bmi, int bs, int ey, int emo, int ed, int eh,
                                              int emi, int es);
int glnk_cclient_glnkchannel_stop(glnk_channel_t channel);
int glnk_cclient_glnkchannel_release(glnk_channel_t channel);

#ifdef __cplusplus
}
#endif

#endif
