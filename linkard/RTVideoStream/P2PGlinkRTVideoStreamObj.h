// The P2P live stream: a Glink channel of its own to the device's gid (kind 2, main or sub
// stream), whose frames the client hands to the common intake on its media thread. The
// stream reports 202 and 203 from the worker only; losses are healed by the channel, which
// opens the session again by itself.
//
// Locks: channel_lock_ guards the channel (taken out under it, stopped and released without
// it: the release waits for the client's threads, which call this object). format_lock_
// guards the kept stream format and the header flag (written and read by the client's media
// thread, reset by OpenStream). CloseStream releases the channel before the object can go, so
// no listener call reaches a destroyed stream.
#pragma once

#include <memory>
#include <mutex>

#include "P2PClient/GlnkClientMgr.h"
#include "RTVideoStreamObjBase.h"

class CP2PGlinkRTVideoStreamObj : public CRTVideoStreamObjBase, public DataSourceListener {
public:
    using CRTVideoStreamObjBase::CRTVideoStreamObjBase;
    ~CP2PGlinkRTVideoStreamObj() override;

    // Listener operations (the client's threads).
    void onConnecting() override;
    void onConnected(int mode, const char* ip, uint16_t port) override;
    void onModeChanged(int mode, const char* ip, uint16_t port) override;
    void onDisconnected(int error) override;
    void onReConnecting() override;
    void onAuthorized(int result) override;
    void onDataRate(unsigned rate) override;
    void onAVStreamFormat(const void* data, int length) override;
    void onVideoData(const void* data, int length, uint16_t frame_no, unsigned timestamp,
                     int key) override;
    void onAudioData(const void* data, int length, unsigned timestamp) override;
    void onIOCtrl(uint16_t type, const void* data, uint16_t length) override;
    void onKeepliveResp(int value) override;
    void onTalkingResp(int, int, int, int, int) override;
    void onIOCtrlByManu(const void* data, uint16_t length) override;
    void onRemoteFileSearchResp(int result, int count) override;
    void onRemoteFileResp(int, int, int) override;
    void onRemoteFileEOF() override;
    void onRemoteFileCtrlResp(int, int) override;

protected:
    std::string GetStreamUrl() override;
    bool OpenStream(const std::string& url) override;
    void CloseStream() override;

private:
    std::mutex channel_lock_;
    std::shared_ptr<GlnkChannel> channel_;  // channel_lock_

    std::mutex format_lock_;
    uint32_t format_[10] = {};  // format_lock_; the last stream format, zero before one came
    bool header_sent_ = false;  // format_lock_
};
