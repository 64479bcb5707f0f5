// What the log-in and first-run dialogs decide, without a screen: the
// dialogs only carry the fields here and show the text numbers that come
// back. The settings members change only after a successful log-in; the
// caller saves them then (never after a failed or cancelled one).
#pragma once

#include <functional>
#include <string>

#include "auto_login.h"
#include "user_store.h"

class CSystemConfig;

namespace app {

inline constexpr int kMaxUserNameLength = 12;
inline constexpr int kMaxPasswordLength = 24;
// Cloud accounts are named by e-mail addresses too.
inline constexpr int kMaxCloudNameLength = 64;

// Language texts the decisions name.
namespace text {
inline constexpr int kEnterUserName = 10, kEnterPasswordAndConfirm = 11, kPasswordChars = 8,
                     kConfirmChars = 58, kPasswordsDiffer = 9, kEnterPassword = 1149,
                     kNoSuchUser = 1146, kWrongPassword = 1147, kTip = 16;
// Texts of the program's own mends (not in the first language files).
inline constexpr int kUserStoreError = 2080, kMainFrameFailed = 2081, kNameTooLong = 2082;
// A second start's box: another copy uses the folder "%1"; "%1" is no lock file of the program.
inline constexpr int kSecondStart = 94, kLockRefused = 3151;
// "This window is not available yet." (the shell's panels share it).
inline constexpr int kNotAvailableYet = 2070;
}  // namespace text

struct Session {
    std::string user;
    int right = 0;
    int level = -1;
    bool cloud = false;
    std::string cloud_user_id;
    // Kept in memory for the cloud services of this run only.
    std::string cloud_password;
};

// Outcome of one attempt. text is the language text to show (0: none); field
// tells where the balloon of an input check goes.
struct Decision {
    enum class Field { None, UserName, Password, Confirm };
    bool ok = false;
    int text = 0;
    Field field = Field::None;
    // Extra detail (a store's reason) shown after the text.
    std::string detail;
};

// The cloud log-in service (the cloud-account library's log-in): 0 on
// success with the account id filled, else the service's error code.
using CloudLogIn =
    std::function<int(const std::string& name, const std::string& password, std::string& id)>;

class LoginController {
public:
    LoginController(IUserStore& users, CSystemConfig& config, AutoLoginToken& token,
                    CloudLogIn cloud = {});

    struct Prefill {
        std::string user;
        bool focus_password = false;
        // A valid auto log-in token names this user: log in at once.
        bool auto_login = false;
    };
    Prefill Prepare();

    // The automatic log-in Prepare() announced: the token decides, no
    // password is involved.
    Decision AutoLogIn();
    Decision LocalLogIn(const std::string& name, const std::string& password, bool remember);
    // Nothing changes before the service answered success; cloud credentials
    // never become a local user.
    Decision CloudLogInAs(const std::string& name, const std::string& password, bool remember);
    // Text of a cloud error code (the cloud error file of the language).
    std::function<std::string(int)> cloud_error_text;

    const Session& session() const { return session_; }

private:
    Decision Checked(const std::string& name, const std::string& password, int max_name) const;
    void Remember(const std::string& name, int type, bool remember, bool issue_token);

    IUserStore& users_;
    CSystemConfig& config_;
    AutoLoginToken& token_;
    CloudLogIn cloud_;
    std::string auto_user_;
    Session session_;
};

struct Registration {
    std::string name, password, confirm, device_user, device_password;
};

class RegisterController {
public:
    RegisterController(IUserStore& users, CSystemConfig& config);
    // The checks in the dialog's order; on success the administrator (right
    // 255, level 2) is stored and the session filled.
    Decision Submit(const Registration& r);
    const Session& session() const { return session_; }

private:
    IUserStore& users_;
    CSystemConfig& config_;
    Session session_;
};

}  // namespace app
