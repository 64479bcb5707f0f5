/*
 * Decides the outcome of local, cloud and automatic log-ins and of the first administrator's
 * registration, and answers each attempt with a Decision. Input checks come first, then the user
 * store or the cloud service is asked, and only a success fills the session and updates the
 * settings members. Prepare() has to run before AutoLogIn(), because it leaves the user name that
 * the automatic log-in takes up. Settings are changed in memory only; nothing here writes them
 * out.
 */
#include "login_logic.h"

#include "base/text_cut.h"
#include "shell_util.h"
#include "system_config.h"

namespace app {
namespace {

// ok keeps its default of false, so whatever is built here counts as a refusal.
Decision fail(int text, Decision::Field field = Decision::Field::None, std::string detail = {}) {
    Decision d;
    d.text = text;
    d.field = field;
    d.detail = std::move(detail);
    return d;
}

Decision success() {
    Decision d;
    d.ok = true;
    return d;
}

// The cloud members keep their defaults, so assigning the result also drops the cloud id and
// password of an earlier session.
Session local_session(const UserRecord& user) {
    Session s;
    s.user = user.name;
    s.right = user.right;
    s.level = user.level;
    return s;
}

// The limit itself still passes: with max 12, twelve accented letters are accepted although they
// take 24 bytes in UTF-8.
bool too_long(const std::string& s, int max) {
    // Counted in characters, as the edits count them.
    return base::utf8_count(s.data(), s.size()) > size_t(max);
}

}  // namespace

LoginController::LoginController(IUserStore& users, CSystemConfig& config, AutoLoginToken& token,
                                 CloudLogIn cloud)
    : users_(users), config_(config), token_(token), cloud_(std::move(cloud)) {}

LoginController::Prefill LoginController::Prepare() {
    Prefill p;
    // A repeated call must not leave an earlier name behind for AutoLogIn() to use.
    auto_user_.clear();
    if (!config_.AutoLoginUser.empty()) {
        p.user = config_.AutoLoginUser;
        // Only a local user with a valid token logs in by itself; a cloud
        // account needs its password, which is never kept.
        if (config_.AutoLoginUserType == 0 && token_.Verify() == config_.AutoLoginUser) {
            auto_user_ = config_.AutoLoginUser;
            p.auto_login = true;
        } else {
            p.focus_password = true;
        }
    } else if (!config_.LatestLoginUser.empty()) {
        p.user = config_.LatestLoginUser;
        p.focus_password = true;
    } else {
        p.user = users_.SuperUserName();
    }
    return p;
}

Decision LoginController::AutoLogIn() {
    // Empty unless the last Prepare() found a matching token, so a call without that announcement
    // ends here.
    if (auto_user_.empty()) return fail(text::kEnterPassword, Decision::Field::Password);
    UserRecord user;
    if (!users_.FindUser(auto_user_, user)) {
        // The user went away: the token is worthless now.
        token_.Revoke();
        auto_user_.clear();
        return fail(text::kNoSuchUser);
    }
    session_ = local_session(user);
    config_.LatestLoginUser = user.name;
    return success();
}

// The limit comes from the caller: a 20-character name is refused for a local log-in (12) but
// passes for a cloud one (64).
Decision LoginController::Checked(const std::string& name, const std::string& password,
                                  int max_name) const {
    if (name.empty()) return fail(text::kEnterUserName, Decision::Field::UserName);
    if (password.empty()) return fail(text::kEnterPassword, Decision::Field::Password);
    if (too_long(name, max_name)) return fail(text::kNameTooLong, Decision::Field::UserName);
    Decision d;
    d.ok = true;
    return d;
}

// Call only once the credentials are accepted, since it changes the settings without checking
// anything.
void LoginController::Remember(const std::string& name, int type, bool remember, bool issue_token) {
    if (remember) {
        config_.AutoLoginUser = name;
        config_.AutoLoginUserType = type;
        std::string error;
        if (issue_token) {
            // Without a token the name could not log in by itself, so it is taken back; the log-in
            // still succeeds and Prepare() falls back to LatestLoginUser.
            if (!token_.Issue(name, error)) config_.AutoLoginUser.clear();
        } else {
            // A token left by a local user must not outlive the switch to a cloud account. The
            // name stays, with type 1, so Prepare() fills it in and asks for the password.
            token_.Revoke();
        }
    }
    config_.LatestLoginUser = name;
}

Decision LoginController::LocalLogIn(const std::string& name, const std::string& password,
                                     bool remember) {
    Decision check = Checked(name, password, kMaxUserNameLength);
    if (!check.ok) return check;
    UserRecord user;
    // Every result but Match returns before the settings or the session are touched.
    switch (users_.CheckPassword(name, password, user)) {
        case PasswordCheck::NoSuchUser:
            return fail(text::kNoSuchUser);
        case PasswordCheck::WrongPassword:
            return fail(text::kWrongPassword);
        case PasswordCheck::Error:
            return fail(text::kUserStoreError);
        case PasswordCheck::Match:
            break;
    }
    Remember(name, 0, remember, true);
    session_ = local_session(user);
    return success();
}

Decision LoginController::CloudLogInAs(const std::string& name, const std::string& password,
                                       bool remember) {
    Decision check = Checked(name, password, kMaxCloudNameLength);
    if (!check.ok) return check;
    // Calling an empty std::function would throw, so a missing service is answered with a text
    // instead.
    if (!cloud_) return fail(text::kNotAvailableYet);
    std::string id;
    const int rc = cloud_(name, password, id);
    if (rc != 0) {
        // Text 0 means no language text: the message, if a lookup is set, travels in detail alone.
        Decision d = fail(0);
        d.detail = cloud_error_text ? cloud_error_text(rc) : std::string();
        return d;
    }
    // Only now: the account is known to be good.
    Remember(name, 1, remember, false);
    // Starts from the defaults so that right and level of an earlier local session do not carry
    // over.
    session_ = Session{};
    session_.user = name;
    session_.cloud = true;
    // Keeps at most 63 bytes; a shorter or empty id passes unchanged.
    session_.cloud_user_id = id.substr(0, 63);
    session_.cloud_password = password;
    return success();
}

RegisterController::RegisterController(IUserStore& users, CSystemConfig& config)
    : users_(users), config_(config) {}

Decision RegisterController::Submit(const Registration& r) {
    using F = Decision::Field;
    if (r.name.empty()) return fail(text::kEnterUserName, F::UserName);
    if (too_long(r.name, kMaxUserNameLength)) return fail(text::kNameTooLong, F::UserName);
    // When both are empty the balloon goes to the password, the first one to fill in.
    if (r.password.empty() || r.confirm.empty())
        return fail(text::kEnterPasswordAndConfirm, r.password.empty() ? F::Password : F::Confirm);
    if (!IsAlphaNumericText(r.password.c_str()) || too_long(r.password, kMaxPasswordLength))
        return fail(text::kPasswordChars, F::Password);
    if (!IsAlphaNumericText(r.confirm.c_str()) || too_long(r.confirm, kMaxPasswordLength))
        return fail(text::kConfirmChars, F::Confirm);
    // Exactly as typed: "Secret1" and "secret1" are two passwords.
    if (r.password != r.confirm) return fail(text::kPasswordsDiffer, F::Confirm);
    std::string error;
    // A refusal by the store passes its reason on in detail and leaves session and settings as
    // they were.
    if (!users_.AddUser(r.name, r.password, 255, 2, error))
        return fail(text::kUserStoreError, F::None, error);
    session_ = local_session({r.name, 255, 2});
    config_.LatestLoginUser = r.name;
    config_.DeviceDefaultLoginUsername = r.device_user;
    config_.DeviceDefaultLoginPassword = r.device_password;
    return success();
}

}  // namespace app
