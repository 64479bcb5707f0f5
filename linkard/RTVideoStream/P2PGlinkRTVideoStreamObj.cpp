/*
 * Feeds a live stream from a Glink channel whose listener is the stream object itself. OpenStream
 * makes the channel, hands it the device's log-in and starts it; the format callback keeps the
 * picture size and the sound parameters, and the picture and sound callbacks stamp them into their
 * frames before PushFrame copies these into the base's queue. Times and counts left by the
 * callbacks are read by Watch on the worker, which reports re-opens and replaces a silent channel
 * by calling CloseStream and then OpenStream.
 */
#include "P2PGlinkRTVideoStreamObj.h"

#include <chrono>
#include <cstring>

#include "Device/P2PGlinkDeviceObj.h"
#include "net_cu_log.h"

namespace {
int64_t now_ms() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}
}  // namespace

// Done in this class because the base destructor runs when these overrides and members are already
// gone. The worker is stopped first, so that its Watch does not open another channel after the
// close.
CP2PGlinkRTVideoStreamObj::~CP2PGlinkRTVideoStreamObj() {
    Stop();
    CloseStream();
}

// The text only has to be non-empty: Run takes an empty URL for a failed open and would not call
// OpenStream, which ignores its argument here.
std::string CP2PGlinkRTVideoStreamObj::GetStreamUrl() {
    return "p2p device no need to get real time video url";
}

bool CP2PGlinkRTVideoStreamObj::OpenStream(const std::string&) {
    if (!device_) {
        NETCU_LOG(kError, "m_pDeviceObj == NULL");
        return false;
    }
    DeviceLoginInfo login = device_->GetLoginInfo();
    auto channel = GlnkChannel::create(CP2PGlinkDeviceObj::Client(), this);
    if (!channel) {
        NETCU_LOG(kError, "no P2P client for the stream of %s", login.address.c_str());
        return false;
    }
    {
        // Cleared before the channel starts, since its callbacks use the same fields. With
        // header_sent_ false, the first key frame of the new channel resets the stream header
        // again, which drops pictures still queued from the channel before.
        std::lock_guard<std::mutex> g(format_lock_);
        memset(format_, 0, sizeof format_);
        header_sent_ = false;
    }
    channel->setMetaData(login.address.c_str(), login.user.c_str(), login.password.c_str(), 0,
                         info_.stream_type ? 1 : 0, 2);
    channel->start();
    std::lock_guard<std::mutex> g(channel_lock_);
    channel_ = channel;
    return true;
}

void CP2PGlinkRTVideoStreamObj::CloseStream() {
    std::shared_ptr<GlnkChannel> channel;
    {
        std::lock_guard<std::mutex> g(channel_lock_);
        channel.swap(channel_);
    }
    if (!channel) return;
    channel->stop();
    channel->release();
    // No call of the channel follows its release: what it counted is forgotten.
    silent_since_ms_ = 0;
    channel_reopens_ = 0;
}

// Each re-open gets a report of its own with a rising count: two of the channel's own since the
// last picture carry 1 and 2, and one made by the stream right after them carries 3.
void CP2PGlinkRTVideoStreamObj::Watch() {
    // The channel opened its session again by itself (a connect that failed, a session lost).
    for (int n = channel_reopens_.exchange(0); n > 0; --n)
        Report(NET_CU_STREAM_NO_MEDIA, ++reopens_);
    // With a limit of 5000 ms and silence since 10000, a watch at 14999 returns here and one at
    // 15000 goes on to the re-open.
    const int64_t since = silent_since_ms_.load();
    if (since == 0 || now_ms() - since < kSilenceMs) return;
    NETCU_LOG_LIMITED(&peer_log_, kWarning, "no picture from %s for %d ms: opening it again",
                      device_->GetLoginInfo().address.c_str(), kSilenceMs);
    // The close also sets silent_since_ms_ to 0, so after a successful open the clock stands still
    // until the new session's onAuthorized starts it.
    CloseStream();
    // A channel that cannot be made is tried again after the same time.
    if (!OpenStream("")) silent_since_ms_ = now_ms();
    Report(NET_CU_STREAM_NO_MEDIA, ++reopens_);
}

void CP2PGlinkRTVideoStreamObj::onAVStreamFormat(const void* data, int length) {
    NETCU_LOG_LIMITED(&peer_log_, kInfo, "onAVStreamFormat");
    // Parsed into a local array, so that a format of the wrong length leaves the kept one as it
    // was.
    uint32_t parsed[10];
    if (ParseAVStreamFormat(parsed, data, length) != 0) return;
    std::lock_guard<std::mutex> g(format_lock_);
    memcpy(format_, parsed, sizeof format_);
}

void CP2PGlinkRTVideoStreamObj::onVideoData(const void* data, int length, uint16_t frame_no,
                                            unsigned timestamp, int key) {
    if (!data || length < 0) return;
    _NET_DEV_MEDIA_FRAME f{};
    bool reset;
    {
        std::lock_guard<std::mutex> g(format_lock_);
        // Width and height are 0 until a format has come. WaitKeyFrame passes over a key frame
        // without a size, so the stream does not start showing before the format is known.
        f.width = uint16_t(format_[3]);
        f.height = uint16_t(format_[4]);
        reset = key && !header_sent_;
        if (reset) header_sent_ = true;
    }
    f.frame_no = frame_no;
    f.codec = NET_DEV_MEDIA_CODEC_H264;
    f.time_stamp = timestamp;
    f.frame_type = key ? NET_DEV_MEDIA_FRAME_TYPE_I : NET_DEV_MEDIA_FRAME_TYPE_P;
    f.length = uint32_t(length);
    // The cast is harmless to the client's buffer: PushFrame copies the payload and clears the
    // pointer in its own copy of the head.
    f.data = static_cast<uint8_t*>(const_cast<void*>(data));
    // The client gives no stream header: the picture size travels in the frames.
    if (reset) ResetStreamHeader(nullptr, 0);
    silent_since_ms_ = now_ms();
    reopens_ = 0;
    // Pushed after the header reset, which removes queued pictures and would otherwise take this
    // key frame with them.
    PushFrame(&f);
}

// Sound leaves silent_since_ms_ and reopens_ alone, so a session that brings sound but no picture
// is still opened again by Watch.
void CP2PGlinkRTVideoStreamObj::onAudioData(const void* data, int length, unsigned timestamp) {
    if (!data || length < 0) return;
    _NET_DEV_MEDIA_FRAME f{};
    {
        std::lock_guard<std::mutex> g(format_lock_);
        media_frame_set_audio_format(f, uint8_t(format_[8]), uint8_t(format_[9]),
                                     uint8_t(format_[7]));
    }
    f.codec = NET_DEV_MEDIA_CODEC_G711A;
    f.time_stamp = timestamp;
    f.frame_type = NET_DEV_MEDIA_FRAME_TYPE_AUDIO;
    f.length = uint32_t(length);
    f.data = static_cast<uint8_t*>(const_cast<void*>(data));
    PushFrame(&f);
}

void CP2PGlinkRTVideoStreamObj::onConnecting() { NETCU_LOG(kInfo, "onConnecting"); }
void CP2PGlinkRTVideoStreamObj::onConnected(int mode, const char* ip, uint16_t port) {
    NETCU_LOG(kInfo, "onConnected mode: %d, ip: %s, port:%u", mode, ip ? ip : "", port);
}
void CP2PGlinkRTVideoStreamObj::onModeChanged(int mode, const char* ip, uint16_t port) {
    NETCU_LOG(kInfo, "onModeChanged mode: %d, ip: %s, port:%u", mode, ip ? ip : "", port);
}
void CP2PGlinkRTVideoStreamObj::onDisconnected(int error) {
    NETCU_LOG(kInfo, "onDisconnected: errcode: %d", error);
    silent_since_ms_ = 0;  // the channel opens the session again itself
}
void CP2PGlinkRTVideoStreamObj::onReConnecting() {
    NETCU_LOG(kInfo, "onReConnecting");
    ++channel_reopens_;  // told by the worker's next watch, within its wait for frames
}
void CP2PGlinkRTVideoStreamObj::onAuthorized(int result) {
    NETCU_LOG(kInfo, "onAuthorized:%d", result);
    // Logged in, or refused for good: from now on only a picture, or the watch, goes on.
    silent_since_ms_ = now_ms();
}
void CP2PGlinkRTVideoStreamObj::onDataRate(unsigned rate) {
    NETCU_LOG(kInfo, "onDataRate:%u", rate);
}
void CP2PGlinkRTVideoStreamObj::onIOCtrl(uint16_t, const void*, uint16_t) {
    NETCU_LOG(kInfo, "onIOCtrl");
}
void CP2PGlinkRTVideoStreamObj::onKeepliveResp(int) { NETCU_LOG(kInfo, "onKeepliveResp"); }
void CP2PGlinkRTVideoStreamObj::onTalkingResp(int, int, int, int, int) {
    NETCU_LOG(kInfo, "onTalkingResp");
}
void CP2PGlinkRTVideoStreamObj::onIOCtrlByManu(const void*, uint16_t) {
    NETCU_LOG(kInfo, "onIOCtrlByManu");
}
void CP2PGlinkRTVideoStreamObj::onRemoteFileSearchResp(int, int) {
    NETCU_LOG(kInfo, "onRemoteFileSearchResp");
}
void CP2PGlinkRTVideoStreamObj::onRemoteFileResp(int, int, int) {
    NETCU_LOG(kInfo, "onRemoteFileResp");
}
void CP2PGlinkRTVideoStreamObj::onRemoteFileEOF() { NETCU_LOG(kInfo, "onRemoteFileEOF"); }
void CP2PGlinkRTVideoStreamObj::onRemoteFileCtrlResp(int, int) {
    NETCU_LOG(kInfo, "onRemoteFileCtrlResp");
}
