// The two cloud-account dialogs of the log-in dialog: registering an account
// (and activating it with the code the service sends) and setting a new
// password after a forgotten-password request. Nothing is stored locally: the
// account lives on the service; the log-in dialog reads the result.
#pragma once

#include <functional>
#include <string>

#include "ui/ui_window.h"

// The cloud-account calls the dialogs make; results are 0 for success, else
// the service's code or -1 for a transport failure. Default: the CKiro*
// exports of the cloud-account library.
struct CloudAccountApi {
    std::function<int(const std::string& name, const std::string& password,
                      const std::string& user_type, const std::string& core_code)>
        reg;
    std::function<int(const std::string& name, const std::string& code)> reg_check;
    std::function<int(const std::string& name)> forget;
    std::function<int(const std::string& name, const std::string& code,
                      const std::string& new_password)>
        forget_check;

    static CloudAccountApi Library();
};

// The client's fixed registration code that the service expects.
extern const char* const kCloudCoreCode;

// "1" for a mobile number, "2" for an e-mail address, "" for a name that is
// neither (refused with its own message).
std::string CloudUserType(const std::string& name);
// 0 when the password may be used; else the language text that says why:
// 1155 for fewer than 6 or more than 12 characters, 9 when the repetition
// differs (exact comparison).
int CloudPasswordProblem(const std::string& password, const std::string& again);
// The text of a service result: the cloud error text, else "Error (code)".
std::string CloudErrorText(int code);

class CRegKiroUserDlg : public ui::Dialog {
public:
    enum : int {
        IDC_NAME = 1353,
        IDC_PASSWORD = 1354,
        IDC_AGAIN = 1050,
        IDC_REGISTER = 1911,
        IDC_CODE = 1051,
        IDC_ACTIVATE = 1913,
        IDC_ERROR = 1914,
    };

    explicit CRegKiroUserDlg(CloudAccountApi api, ui::Window* parent = nullptr);

    // After OK: the name read at activation and the password of the last
    // registration attempt.
    void GetAccount(std::string& name, std::string& password) const;

    void OnRegister();
    void OnActivate();
    // Enter in a field: the dialog ends only through a successful activation.
    void on_ok() override {}
    // The error line's text, "" while it is hidden.
    std::string ErrorText() const;

private:
    void ShowError(int code);
    CloudAccountApi api_;
    std::string name_, password_;
};

class CFindKiroPswdDlg : public ui::Dialog {
public:
    enum : int {
        IDC_ACCOUNT = 1916,
        IDC_PASSWORD = 1053,
        IDC_AGAIN = 1049,
        IDC_CODE = 1050,
        IDC_SEND_AGAIN = 1920,
        IDC_OK = 1921,
        IDC_ERROR = 1922,
    };

    // Shown after the forgotten-password request for name succeeded.
    CFindKiroPswdDlg(const std::string& name, CloudAccountApi api, ui::Window* parent = nullptr);

    std::string GetNewPassword() const { return new_password_; }

    void OnSendAgain();
    void OnConfirm();
    // Enter in a field confirms, as the OK button does.
    void on_ok() override { OnConfirm(); }
    std::string ErrorText() const;

private:
    void ShowError(int code);
    CloudAccountApi api_;
    std::string name_, new_password_;
};
