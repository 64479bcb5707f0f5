// The P2P live stream: a Glink channel of its own to the device's gid (kind 2, main or sub
// stream), whose frames the client hands to the common intake on its media thread. Losses
// are healed by the channel, which opens the session again by itself; a session that is up
// (or refused) and brings no picture for kSilenceMs the client would keep for ever, so the
// stream opens its channel again. Each re-open for want of media, the channel's own and the
// stream's, is told as NET_CU_STREAM_NO_MEDIA with the re-opens since the last picture. Every
// code is reported from the worker (the channel's re-opens are counted on the client's
// thread and told by the worker's watch), so a callback may stop the stream.
//
// Locks: channel_lock_ guards the channel (taken out under it, stopped and released without
// it: the release waits for the client's threads, which call this object). format_lock_
// guards the kept stream format and the header flag (written and read by the client's media
// thread, reset by OpenStream). CloseStream releases the channel before the object can go, so
// no listener call reaches a destroyed stream.
#pragma once

#include <atomic>
#include <cstdint>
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

    // A logged-in session without a picture for this long is opened again.
    static constexpr int kSilenceMs = 5000;

protected:
    std::string GetStreamUrl() override;
    bool OpenStream(const std::string& url) override;
    void CloseStream() override;
    void Watch() override;

private:
    std::mutex channel_lock_;
    std::shared_ptr<GlnkChannel> channel_;  // channel_lock_

    std::mutex format_lock_;
    uint32_t format_[10] = {};  // format_lock_; the last stream format, zero before one came
    bool header_sent_ = false;  // format_lock_

    // Since when the session has been answered (logged in or refused) without a picture after
    // it, in steady milliseconds; 0 while the channel has no such session.
    std::atomic<int64_t> silent_since_ms_{0};
    std::atomic<int> channel_reopens_{0};  // the channel's own re-opens not told yet
    std::atomic<int> reopens_{0};          // re-opens for want of media since the last picture
};
