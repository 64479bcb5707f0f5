// The process's one P2P client (GlnkClientMgr), its per-device and per-stream channels
// (GlnkChannel) over the Glink client calls, and the listener interfaces those calls report
// through: DataSourceListener per channel, DeviceStatusChangedListener client-wide.
//
// Locks: GlnkClientMgr::GetInstance and ReleaseInstance are serialised by the manager's own
// static mutex (never held over a callback: the client calls back on its own threads).
// GlnkChannel keeps no state besides its handle; a released channel refuses every call.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "glnk_cclient.h"

// Operations the Glink client calls on its own threads; each does nothing by default, except
// the three the owner must answer.
class DataSourceListener {
public:
    virtual ~DataSourceListener() = default;
    virtual void onConnecting() {}
    virtual void onConnected(int mode, const char* ip, uint16_t port) = 0;
    virtual void onModeChanged(int, const char*, uint16_t) {}
    virtual void onDisconnected(int error) = 0;
    virtual void onReConnecting() {}
    virtual void onAuthorized(int result) = 0;
    virtual void onDataRate(unsigned) {}
    virtual void onAVStreamFormat(const void*, int) {}
    virtual void onVideoData(const void*, int, uint16_t, unsigned, int) {}
    virtual void onAudioData(const void*, int, unsigned) {}
    virtual void onIOCtrl(uint16_t, const void*, uint16_t) {}
    virtual void onKeepliveResp(int) {}
    virtual void onTalkingResp(int, int, int, int, int) {}
    virtual void onVideoDataManu(int, int, int, int, int, int, int) {}
    virtual void onAudioDataManu(int, int, int, int, int) {}
    virtual void onIOCtrlByManu(const void*, uint16_t) {}
    virtual void onRemoteFileSearchResp(int, int) {}
    virtual void onRemoteFileSearchItem(const int (&)[17]) {}
    virtual void onRemoteFileResp(int, int, int) {}
    virtual void onRemoteFileEOF() {}
    virtual void onRemoteFileCtrlResp(int, int) {}
};

class DeviceStatusChangedListener {
public:
    virtual ~DeviceStatusChangedListener() = default;
    virtual void onChanged(const char* gid, int status) = 0;
};

class GlnkClient {
public:
    explicit GlnkClient(glnk_cclient_t handle) : handle_(handle) {}
    glnk_cclient_t handle() const { return handle_; }
    int setLocalIP(const char* ip);
    int setNameserver(const char* servers);
    int init(const char* vendor, const char* code, const char* key, int one, int two);
    int setStatusChangedListener(DeviceStatusChangedListener* listener);
    int setStatusAutoUpdate(int on);
    int start();
    int addGID(const char* gid);
    // Releases the client handle.
    void release();

private:
    glnk_cclient_t handle_;
};

class GlnkChannel {
public:
    // A channel on the client with the listener, or null when the client has no handle or
    // the channel cannot be made.
    static std::shared_ptr<GlnkChannel> create(GlnkClient* client, DataSourceListener* listener);
    ~GlnkChannel() { release(); }

    int setMetaData(const char* gid, const char* user, const char* password, int camera, int stream,
                    int kind);
    int start();
    int getDeviceInfo(GlnkDeviceInfo* info);
    int sendPTZCmd(int code, int argument);
    // Adds minute and second 0 to the begin and 59, 59 to the end.
    int searchRemoteFile(int a, int b, int c, int by, int bmo, int bd, int bh, int ey, int emo,
                         int ed, int eh);
    void stop();
    // Releases the handle once; no callback of the channel follows.
    void release();

private:
    explicit GlnkChannel(glnk_channel_t handle) : handle_(handle) {}
    glnk_channel_t handle_;
};

class GlnkClientMgr {
public:
    static GlnkClientMgr* GetInstance();
    static void ReleaseInstance();
    GlnkClient* GetClient() { return client_.get(); }

    static constexpr const char* kVersion = "1.0.3";

private:
    std::unique_ptr<GlnkClient> client_;
};

// Fills ten values from a 40-byte stream format (little-endian): 0, or -1 (nothing written)
// for a null pointer or another length.
int ParseAVStreamFormat(uint32_t* dest10, const void* source, int length);

// The P2P settings the client starts with, read from the settings file (`p2p.ini` in the
// program's configuration folder, or the file LINKARD_P2P_CONFIG names): vendor code,
// eight-digit code, service key and the server list. They are never written to a log.
struct P2PSettings {
    std::string vendor, code, key, servers;
};
bool LoadP2PSettings(P2PSettings* out);
