// The own-protocol live stream: the device names the media URL, the client's
// media session plays it and hands whole frames to the common intake.
#pragma once

#include "RTVideoStreamObjBase.h"

struct vcx_stream;
struct vcx_stream_cb;
struct vcx_conn_event;

class CQivRTVideoStreamObj : public CRTVideoStreamObjBase {
public:
    using CRTVideoStreamObjBase::CRTVideoStreamObjBase;
    ~CQivRTVideoStreamObj() override;

    // True when the URL names the host the device was logged in at: the
    // device's credentials go nowhere else.
    static bool SameHost(const std::string& url, const std::string& address);

protected:
    std::string GetStreamUrl() override;
    bool OpenStream(const std::string& url) override;
    void CloseStream() override;
    // Opens the media session on the URL with these credentials (none when empty).
    bool OpenSession(const std::string& url, const std::string& user, const std::string& password);

private:
    static void OnSession(vcx_stream_cb* rec, vcx_conn_event* ev);

    vcx_stream* session_ = nullptr;  // worker thread only
};
