/*
 * Turns account operations into commands for the service and keeps the session between them. auth
 * stores the key and user id it receives, the commands that act on the logged-in account send a
 * copy of that key, and logout drops both. Most operations need nothing but the result code and go
 * through simple; auth and info call exchange themselves because they read the answer. mutex_
 * guards only the key and the id and is not held during an exchange, where the transport does its
 * own locking.
 */
#include "user.h"

#include "answer.h"
#include "base/text_cut.h"
#include "exchange.h"
#include "net/net_adapters.h"
#include "request.h"

#include <cstdio>
#include <cstring>

namespace nimbra {

User::User(std::optional<Settings> settings)
    : transport_(std::make_unique<Transport>(std::move(settings))) {}

// Takes ownership of a ready-made transport, which may be a subclass with its own post.
User::User(std::unique_ptr<Transport> transport) : transport_(std::move(transport)) {}

// Returns a copy made under the lock, so a command can go on using it while another thread logs in
// or out.
Secret User::session_key() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return session_key_;
}

std::string User::user_id() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return user_id_;
}

// The first adapter with a non-zero address decides, so the result depends on the order in which
// they are listed. The fixed text of zeros is returned when listing fails or no adapter qualifies.
std::string User::app_device_id() {
    std::vector<net::Adapter> adapters;
    if (net::adapters(adapters)) {
        for (const net::Adapter& a : adapters) {
            if (a.mac == std::array<uint8_t, 6>{}) continue;
            // Six pairs of hex digits and five dashes make 17 characters, plus the terminator.
            char text[18];
            std::snprintf(text, sizeof text, "%02X-%02X-%02X-%02X-%02X-%02X", a.mac[0], a.mac[1],
                          a.mac[2], a.mac[3], a.mac[4], a.mac[5]);
            return text;
        }
    }
    return "00-00-00-00-00-00";
}

// For commands whose answer matters only by its code: the parsed body is dropped, and both paging
// values are 0.
int32_t User::simple(const char* cmd, int id, const JsonObject& body) {
    Json::Value root;
    return exchange(*transport_, cmd, id, body, 0, 0, root);
}

int32_t User::reg(const char* user_name, const char* password, const char* user_type,
                  const char* core_code) {
    JsonObject body;
    // The type comes as text but travels as a number: "2" is sent as 2, and a null pointer or a
    // text without leading digits as 0.
    body.text("user_name", arg(user_name)).number("user_type", decimal(user_type));
    body.text("core_code", arg(core_code)).text("user_pass", arg(password));
    return simple("UserReg", 1, body);
}

int32_t User::reg_check(const char* user_name, const char* active_code) {
    return simple(
        "UserRegCheck", 2,
        JsonObject().text("user_name", arg(user_name)).text("active_code", arg(active_code)));
}

int32_t User::forget_password(const char* user_name) {
    return simple("UserForgetPwd", 3, JsonObject().text("user_name", arg(user_name)));
}

int32_t User::forget_password_check(const char* user_name, const char* check_code,
                                    const char* new_password) {
    JsonObject body;
    body.text("user_name", arg(user_name)).text("check_code", arg(check_code));
    body.text("new_pass", arg(new_password));
    return simple("UserForgetPwdCheck", 4, body);
}

int32_t User::edit(const char* new_password) {
    return simple(
        "UserEdit", 5,
        JsonObject().text("session_key", session_key()).text("new_pass", arg(new_password)));
}

int32_t User::auth(const char* user_name, const char* password, char* user_id) {
    JsonObject body;
    body.text("user_name", arg(user_name)).text("user_pass", arg(password));
    body.text("app_device_id", app_device_id()).number("app_type", 4);
    body.text("app_lang", "zh_CN").text("location", "1,1");
    Json::Value root;
    int32_t code = exchange(*transport_, "UserAuth", 6, body, 0, 0, root);
    // A refused log-in leaves the stored session as it was.
    if (code != 0) return code;
    Fields answer(root);
    Fields msg(answer.object("code_msg"));
    Secret key;
    std::string id;
    // The key is copied once, then wiped in the parsed answer.
    key = msg.secret("session_key");
    // Done before the checks below, so the key is also wiped from an answer that is then rejected.
    wipe_member(root["code_msg"], "session_key");
    id = msg.string("user_id");
    // Failed reads are remembered by the readers, so one test after all of them is enough. A
    // missing code_msg shows up here too. Nothing has been stored yet at this point.
    if (!answer.ok() || !msg.ok() || key.empty() || id.empty()) return KIRO_ERR_FAILED;
    {
        // The block ends the lock before the heartbeat: that exchange may last until the timeout,
        // and session_key() on other threads would wait with it.
        std::lock_guard<std::mutex> lock(mutex_);
        session_key_ = key;
        user_id_ = id;
    }
    // The caller may pass null; otherwise the buffer must have KIRO_USER_ID_SIZE bytes.
    if (user_id != nullptr) base::copy_text(user_id, KIRO_USER_ID_SIZE, id.data(), id.size());
    heartbeat(key);  // the service expects one at once; its result does not decide the log-in
    return 0;
}

int32_t User::logout() {
    const int32_t code = simple("UserLogout", 7, JsonObject().text("session_key", session_key()));
    // After a failure the key is kept, so that the log-out can be tried again.
    if (code == 0) {
        std::lock_guard<std::mutex> lock(mutex_);
        session_key_.clear();
        // clear() alone would keep the buffer as spare capacity; this asks for it to be given
        // back.
        session_key_.shrink_to_fit();
        user_id_.clear();
    }
    return code;
}

// Takes the key as an argument so that auth announces exactly the session it has just opened, even
// if another thread has replaced the stored one.
int32_t User::heartbeat(const Secret& key) {
    return simple("UserHb", 8, JsonObject().text("session_key", key));
}

int32_t User::set_like_name(const char* like_name) {
    return simple(
        "UserSetLikeName", 10,
        JsonObject().text("session_key", session_key()).text("like_name", arg(like_name)));
}

int32_t User::set_sign(const char* sign_text) {
    return simple(
        "UserSetSign", 11,
        JsonObject().text("session_key", session_key()).text("sign_text", arg(sign_text)));
}

int32_t User::set_photo(const char* photo) {
    return simple("UserSetPhoto", 12,
                  JsonObject().text("session_key", session_key()).text("photo_str", arg(photo)));
}

int32_t User::info(const char* user_name, KiroUserInfo* info) {
    Json::Value root;
    const int32_t code = exchange(*transport_, "UserInfo", 11,
                                  JsonObject().text("user_name", arg(user_name)), 0, 0, root);
    if (code != 0) return code;
    // Filled locally and copied out only when every read has succeeded, so the caller's struct is
    // never left half written.
    KiroUserInfo out{};
    Fields answer(root);
    Fields msg(answer.object("code_msg"));
    msg.text("user_name", out.user_name);
    msg.text("sign_text", out.sign_text);
    msg.text("like_name", out.like_name);
    msg.text("photo_url", out.photo_url);
    if (!answer.ok() || !msg.ok()) return KIRO_ERR_FAILED;
    // With a null pointer the call still reports whether the user could be read.
    if (info != nullptr) *info = out;
    return 0;
}

}  // namespace nimbra
