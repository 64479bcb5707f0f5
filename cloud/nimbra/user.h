// The account request object: registration, password recovery, log-in,
// log-out, heartbeat, profile, and the support-desk commands. It keeps the
// session key and user id of the last log-in until a log-out succeeds.
#pragma once

#include "nimbra.h"
#include "request.h"
#include "secret.h"
#include "transport.h"

#include <cstdint>
#include <mutex>
#include <memory>
#include <optional>
#include <string>

namespace nimbra {

class User {
public:
    explicit User(std::optional<Settings> settings = std::nullopt);
    // Over a transport of the caller's (the fuzzer's canned answers).
    explicit User(std::unique_ptr<Transport> transport);

    // Copies of the kept pair ("" before a log-in and after a log-out).
    Secret session_key() const;
    std::string user_id() const;

    int32_t reg(const char* user_name, const char* password, const char* user_type,
                const char* core_code);
    int32_t reg_check(const char* user_name, const char* active_code);
    int32_t forget_password(const char* user_name);
    int32_t forget_password_check(const char* user_name, const char* check_code,
                                  const char* new_password);
    int32_t edit(const char* new_password);
    // "UserAuth": on code 0 keeps the new pair, copies the user id into the
    // caller's 64 bytes and sends one heartbeat with the new key.
    int32_t auth(const char* user_name, const char* password, char* user_id);
    // "UserLogout" with the kept key; on code 0 the kept pair is cleared.
    int32_t logout();
    int32_t heartbeat(const Secret& session_key);
    int32_t set_like_name(const char* like_name);
    int32_t set_sign(const char* sign_text);
    int32_t set_photo(const char* photo);
    int32_t info(const char* user_name, KiroUserInfo* info);

    // Support desk.
    int32_t servicetype_list(KiroServiceTypeList** list);
    int32_t issue_add(const KiroIssue& issue, int32_t* issue_id);
    int32_t issue_add_attachment(int32_t issue_id, const char* file_name, const char* file_body,
                                 const char* file_md5);
    int32_t issue_list(const char* name, int32_t page, int32_t page_size, KiroIssueList** list);
    int32_t feedback_list(const char* name, int32_t issue_id, KiroFeedbackList** list);
    int32_t feedback_add(int32_t issue_id, const char* body, int32_t* fb_id);
    int32_t feedback_add_attachment(int32_t fb_id, const char* file_name, const char* file_body,
                                    const char* file_md5);
    int32_t issue_set_status(int32_t issue_id, int32_t value);

    // The adapter address sent with a log-in ("00-00-00-00-00-00" when none is found).
    static std::string app_device_id();

private:
    // A command whose answer carries nothing but its code.
    int32_t simple(const char* cmd, int id, const JsonObject& body);
    int32_t attachment(const char* cmd, int id, const char* id_name, int32_t id_value,
                       const char* file_name, const char* file_body, const char* file_md5);

    std::unique_ptr<Transport> transport_;
    mutable std::mutex mutex_;
    Secret session_key_;   // guarded by mutex_
    std::string user_id_;  // guarded by mutex_
};

}  // namespace nimbra
