/*
 * Plays the URL the device names through a vcx media session and passes the session's events to
 * the base class. The worker opens and closes the session; OnSession finds the stream for an event
 * and resets the header, queues the frame or reports a code. OpenStream checks the host before it
 * gives the credentials to OpenSession, which does not check it again.
 */
#include "QivRTVideoStreamObj.h"

#include "net_cu_log.h"
#include "vcx_stream.h"

CQivRTVideoStreamObj::~CQivRTVideoStreamObj() { CloseStream(); }

std::string CQivRTVideoStreamObj::GetStreamUrl() {
    return device_->GetStreamUrl(info_.channel, uint8_t(info_.stream_type), 0, nullptr, 0, 0);
}

bool CQivRTVideoStreamObj::SameHost(const std::string& url, const std::string& address) {
    char host[256] = {}, property[128] = {};
    uint16_t port = 0;
    int mode = 0, channel = 0, stream = 0;
    uint32_t start = 0, end = 0;
    if (vcx_url_parse(url.c_str(), host, &port, &mode, &channel, &stream, &start, &end, property) !=
        0)
        return false;
    // Compared as text: a host name does not match a numeric address, even if it resolves to it.
    // The empty test keeps an unset address from matching an empty host.
    return !address.empty() && address == host;
}

bool CQivRTVideoStreamObj::OpenStream(const std::string& url) {
    if (!SameHost(url, info_.address)) {
        NETCU_LOG(kError,
                  "media URL names another host than the device %s, or no port 1-65535: refused",
                  info_.address.c_str());
        return false;
    }
    return OpenSession(url, info_.user, info_.password);
}

bool CQivRTVideoStreamObj::OpenSession(const std::string& url, const std::string& user,
                                       const std::string& password) {
    // The session gets the stream's handle instead of its pointer. OnSession looks the handle up
    // for each event, so an event that comes after the handle is gone is dropped.
    vcx_stream_cb cb{reinterpret_cast<void*>(uintptr_t(Handle())), &OnSession};
    session_ =
        vcx_net_st_open(url.c_str(), int(info_.transport), user.c_str(), password.c_str(), &cb);
    if (!session_) {
        NETCU_LOG(kError, "vcx_net_st_open return null");
        return false;
    }
    return true;
}

void CQivRTVideoStreamObj::CloseStream() {
    if (session_) vcx_net_st_close(session_);
    // Cleared so that the destructor's call does nothing after Run has closed the session.
    session_ = nullptr;
}

void CQivRTVideoStreamObj::OnSession(vcx_stream_cb* rec, vcx_conn_event* ev) {
    auto st = netcu::handles().find_as<CRTVideoStreamObjBase>(NET_CU_HANDLE(uintptr_t(rec->user)),
                                                              netcu::Kind::Stream, true);
    if (!st) return;
    switch (ev->id) {
        case VCX_STREAM_OPENED:
        case VCX_STREAM_HEAD:
            // Parameter sets travel in the frames; the header carries the picture size only.
            st->ResetStreamHeader(nullptr, 0);
            break;
        case VCX_STREAM_FRAME:
            if (ev->data) st->PushFrame(static_cast<_NET_DEV_MEDIA_FRAME*>(ev->data));
            break;
        case VCX_STREAM_CLOSE:
            NETCU_LOG(kWarning, "VCX_STREAM_CLOSE");
            st->Report(NET_CU_STREAM_CLOSED, 0);
            break;
        case VCX_STREAM_ERR:
            NETCU_LOG(kWarning, "VCX_STREAM_ERR%s",
                      ev->error == VCX_STREAM_LOGIN_REFUSED ? ": the log-in is refused" : "");
            // The argument tells a refused log-in from other errors, which carry 0.
            st->Report(NET_CU_STREAM_ERROR,
                       ev->error == VCX_STREAM_LOGIN_REFUSED ? NET_CU_STREAM_ERROR_LOGIN : 0);
            break;
        case VCX_STREAM_REOPEN:
            NETCU_LOG(kWarning, "no media: the stream is opened again (%d)", ev->error);
            st->Report(NET_CU_STREAM_NO_MEDIA, ev->error);
            break;
        default:
            break;
    }
}
