/*
 * Each session runs as one straight pass through Serve: greeting, proof check, verdict, then
 * keep-alives until it ends. The nonce that greet leaves behind is what the proof is checked
 * against. Sessions share only the counters, which Count and Stats touch under lock_; config_ is
 * const and read without it.
 */
#include "np_platform.h"

#include <algorithm>
#include <chrono>

#include "glnk_link.h"
#include "np_msg.h"
#include "np_sim_session.h"

namespace newp2psim {

Platform::Platform(std::shared_ptr<glnk::Transport> transport, PlatformConfig config)
    : transport_(std::move(transport)), config_(std::move(config)) {}

int Platform::Start(const std::string& servers) {
    return listening_.Start(transport_, servers, config_.id,
                            [this](int s, std::stop_token stop) { Serve(s, stop); });
}

void Platform::Stop() { listening_.Stop(); }

PlatformStats Platform::Stats() {
    std::lock_guard<std::mutex> g(lock_);
    return stats_;
}

void Platform::Count(int PlatformStats::*field) {
    std::lock_guard<std::mutex> g(lock_);
    ++(stats_.*field);
}

void Platform::Serve(int session, std::stop_token stop) {
    glnk::Link link(transport_, session, np::framing());
    uint8_t nonce[np::kNonceSize];
    std::vector<uint8_t> body;
    np::PlatformLogin login;
    if (!greet(link, np::kPlatformLogin, kLoginMs, nonce, &body) ||
        !np::get_platform_login(body, &login)) {
        Count(&PlatformStats::refused_messages);
        return;
    }
    uint8_t expect[np::kMacSize];
    bool known =
        std::find(config_.users.begin(), config_.users.end(), login.user) != config_.users.end();
    // The order matters: expect is uninitialised until platform_proof succeeds, so same_proof must
    // come last. An unknown user and a wrong proof end in the same kAuthRefused.
    bool ok = known && np::platform_proof(config_.key, nonce, login.user, expect) &&
              np::same_proof(expect, login.proof);
    Count(ok ? &PlatformStats::logins : &PlatformStats::refused_logins);
    if (!link.Send(glnk::kControlChannel, np::kPlatformAuth,
                   np::put_words({ok ? uint32_t(np::kAuthOk) : uint32_t(np::kAuthRefused)})))
        return;
    if (!ok) {
        linger_after_refusal(link, stop);
        return;
    }
    // With no handler, anything but a well-formed keep-alive, a second log-in included, returns
    // false and is counted here.
    if (!serve_keepalives(link, stop, kSilenceMs, {})) Count(&PlatformStats::refused_messages);
}

}  // namespace newp2psim
