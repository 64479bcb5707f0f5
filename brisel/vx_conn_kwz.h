// The XML family's log-in connection: XML messages in a 16-byte frame on one TCP
// connection; parameters travel as Base64 of their binary records. Media use sessions of
// their own (vx_stream_kwz.h).
#pragma once

#include "vx_conn_sock.h"

namespace brisel {

class CVxConnKWZ : public CVxConnSock {
public:
    static constexpr int kNotifyRecord = 148;

    CVxConnKWZ() : CVxConnSock(ZOLT_PROTOCOL_XML, 8000) {}

    int SetParam(int channel, int id, const void* rec, int size, int wait) override;
    std::shared_ptr<CVxSession> StreamOpen(int port, int channel, int level, ZoltFrameCallback cb,
                                           void* user, int handle) override;
    std::shared_ptr<CVxSession> TalkOpen(int port, const int formats[4], ZoltFrameCallback cb,
                                         void* user, int handle) override;
    // Playback through the device's URL (parameter 30); nullptr when nothing opens.
    std::shared_ptr<CVxSession> RecOpen(int channel, int level, const char* start, const char* end,
                                        int record_type, int flag, ZoltFrameCallback cb, void* user,
                                        int handle);
    std::shared_ptr<CVxSession> RecOpenUrl(const char* url, const char* start, const char* end,
                                           int record_type, int flag, ZoltFrameCallback cb,
                                           void* user, int handle);
    int GetRecPlayUrl(int channel, int level, int flag, char* buf, int size);
    std::shared_ptr<CVxSession> UpgOpen(const char* path, int handle);

protected:
    bool SendLogin() override;
    bool SendHeart() override;
    bool OnClientMsg() override;
    void PostLost(bool silent) override;
    uint32_t NextSeq() override;
    std::vector<uint8_t> GetParamMessage(int channel, int id, const void* buf, int size,
                                         uint32_t seq) override;

private:
    // Asks the device for a stream URL (parameter 30) of `channel`: kind 0 live, 2 or 3
    // playback; the connect address goes into the query field or the open field. 0 and the
    // URL, -2 when the read fails, -3 when the URL is empty.
    int ReadUrl(int channel, int level, int kind, bool query_field, std::string* url);
};

}  // namespace brisel
