// A scripted RTSP server's requests behind a strict server's authentication
// (tools/digestpeer): one the peer does not authorise gets a 401 with the peer's challenge
// (stale=true for a nonce gone stale). For a Server's handler and a Relay's Before alike.
#pragma once

#include <optional>
#include <string>

#include "digest_peer.h"
#include "rtsp_script_server.h"

namespace script_rtsp {

inline std::optional<Answer> unless_authorised(digest_peer::Peer& peer, const Request& r) {
    const digest_peer::Verdict v = peer.check(r.method, r.uri, r.header("Authorization"));
    if (v == digest_peer::Verdict::kOk) return std::nullopt;
    Answer a;
    a.status = 401;
    for (const std::string& f : peer.challenge(v == digest_peer::Verdict::kStale))
        a.headers.push_back("WWW-Authenticate: " + f);
    return a;
}

}  // namespace script_rtsp
