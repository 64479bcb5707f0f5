// The two dialogs before the main frame: the log-in (CLoginDlg) and the
// first-run administrator registration (CUserRegister). Both carry fields to
// their controller (login_logic.h) and show the texts it answers.
#pragma once

#include <functional>
#include <string>

#include "login_logic.h"
#include "ui/ui_window.h"

class QLineEdit;
class QCheckBox;
class CColorStatic;

namespace app {

class CLoginDlg : public ui::Dialog {
public:
    enum : int {
        IDC_USER = 1353,
        IDC_PASSWORD = 1067,
        IDC_REMEMBER = 1047,
        IDC_LOCAL_LOGIN = 1904,
        IDC_CLOUD_LOGIN = 1905,
        IDC_ERROR = 1906,
        IDC_USER_LABEL = 1130,
        IDC_PASSWORD_LABEL = 1188,
    };
    explicit CLoginDlg(LoginController& controller);

    // Runs the automatic log-in when one is due, else shows the dialog.
    // IDOK when a user is logged in.
    int Run();
    // The error text shown, "" when hidden.
    std::string ErrorText() const;

    void on_ok() override { OnLocalLogIn(); }

private:
    void OnLocalLogIn();
    void Show(const Decision& d);

    LoginController& controller_;
    QLineEdit* user_ = nullptr;
    QLineEdit* password_ = nullptr;
    QCheckBox* remember_ = nullptr;
    CColorStatic* error_ = nullptr;
    bool auto_login_ = false;
};

class CUserRegister : public ui::Dialog {
public:
    enum : int {
        IDC_NAME = 1066,
        IDC_PASSWORD = 1067,
        IDC_CONFIRM = 1068,
        IDC_DEVICE_USER = 1048,
        IDC_DEVICE_PASSWORD = 1070,
    };
    explicit CUserRegister(RegisterController& controller);
    void on_ok() override;

private:
    RegisterController& controller_;
};

// The text of a decision as a message: the language text and the detail.
std::string DecisionText(const Decision& d);

}  // namespace app
