/*
 * Tests the cloud account dialogs, and the rules for account names and passwords, against a
 * simulated service running inside the test program. The dialog tests write into the line edits
 * and call the handlers directly, then read the outcome from the dialog's error text, from
 * captured message boxes and from the service's own records. Input the dialog refuses by itself
 * ends in a message box, while a refusal by the service ends in the error text. The service object
 * is shared by the whole program, so a test has to allow for what earlier tests left in it.
 */
#include "cloud_account_dlg.h"

#include <gtest/gtest.h>

#include <QLineEdit>
#include <cstdlib>
#include <memory>

#include "panel_test_app.h"
#include "server.h"
#include "service.h"
#include "system_config.h"
#include "test_pki.h"
#include "ui/ui_message_box.h"

namespace {

// One simulated service for the whole program: the cloud library reads its
// address once.
struct Cloud {
    cloudsim::TestPki pki;
    cloudsim::Service service;
    std::unique_ptr<cloudsim::Server> server;
    ScratchDir dir;
    // The order matters. The server has to exist before its URL can be published, and the
    // variables have to be set before the cloud library is first used, or it would keep another
    // address. The certificate is issued for the IP address itself, and the CA file lets the
    // library accept it.
    Cloud() {
        pki.write_ca(dir.path + "/ca.pem");
        server = std::make_unique<cloudsim::Server>(service, pki.issue("IP:127.0.0.1"));
        setenv("NIMBRA_SERVICE_URL", server->url().c_str(), 1);
        setenv("NIMBRA_CA_FILE", (dir.path + "/ca.pem").c_str(), 1);
        setenv("NIMBRA_TIMEOUT_MS", "5000", 1);
    }
    // Built on the first call and kept until the program ends. The fixture's service member makes
    // that call while the fixture is constructed, so the environment is ready before a test body
    // asks for CloudAccountApi::Library().
    static Cloud& get() {
        static Cloud cloud;
        return cloud;
    }
};

struct CloudDialogFixture : ::testing::Test {
    std::vector<std::string> boxes;
    cloudsim::Service& service = Cloud::get().service;
    void SetUp() override {
        panel_app();
        load_texts(1);
        AppConfig().Language = 1;
        AppConfig().ProgramFolder = std::string(OCULANT_DATA_DIR) + "/";
        // Takes the place of the real box, which would wait for a user. Each text is kept for the
        // test and the caller is told that OK was pressed.
        ui::set_message_box_hook([this](const std::string& text, const std::string&, unsigned) {
            boxes.push_back(text);
            return ui::IDOK;
        });
    }
    // The hook holds a pointer to this fixture, so it has to go before the fixture does; a later
    // box would otherwise write into a destroyed vector.
    void TearDown() override { ui::set_message_box_hook(nullptr); }
    static void type(ui::Window& w, int id, const std::string& text) {
        w.item_as<QLineEdit>(id)->setText(QString::fromStdString(text));
    }
};

TEST(CloudAccountRules, NamesAndPasswords) {
    // The type is returned as text: "1" for a phone number, "2" for an e-mail address and an empty
    // string for a name that is neither.
    EXPECT_EQ(CloudUserType("13912345678"), "1");
    EXPECT_EQ(CloudUserType("someone@example.com"), "2");
    EXPECT_EQ(CloudUserType("someone"), "");
    // Zero means no problem, other values are text numbers. Both ends of the range from 6 to 12
    // characters pass here; 5 and 13 give 1155.
    EXPECT_EQ(CloudPasswordProblem("abcdef", "abcdef"), 0);
    EXPECT_EQ(CloudPasswordProblem("abcdefghijkl", "abcdefghijkl"), 0);
    EXPECT_EQ(CloudPasswordProblem("abcde", "abcde"), 1155);
    EXPECT_EQ(CloudPasswordProblem("abcdefghijklm", "abcdefghijklm"), 1155);
    // Six characters take 18 bytes in UTF-8, so a byte count would refuse this password as longer
    // than 12.
    EXPECT_EQ(CloudPasswordProblem("密码密码密码", "密码密码密码"), 0);  // characters, not bytes
    // Both have a valid length and differ only in the case of one letter, which is enough for text
    // 9.
    EXPECT_EQ(CloudPasswordProblem("Abcdef", "abcdef"), 9);
}

TEST_F(CloudDialogFixture, RegisterAndActivateAnEmailAccount) {
    CRegKiroUserDlg dlg(CloudAccountApi::Library());
    const std::string name = "new.user@example.com";
    type(dlg, CRegKiroUserDlg::IDC_NAME, name);
    type(dlg, CRegKiroUserDlg::IDC_PASSWORD, "secret1");
    type(dlg, CRegKiroUserDlg::IDC_AGAIN, "secret1");
    dlg.OnRegister();
    ASSERT_EQ(boxes, (std::vector<std::string>{GetXmlString(1158)}));
    EXPECT_EQ(dlg.ErrorText(), "");
    EXPECT_EQ(service.password(name), "secret1");
    // A wrong code is shown and the dialog stays; the right one closes it.
    type(dlg, CRegKiroUserDlg::IDC_CODE, "000000");
    dlg.OnActivate();
    EXPECT_NE(dlg.ErrorText(), "");
    type(dlg, CRegKiroUserDlg::IDC_CODE, service.activation_code(name));
    // The password field changed after the last registration: the kept one counts.
    type(dlg, CRegKiroUserDlg::IDC_PASSWORD, "other99");
    dlg.OnActivate();
    EXPECT_EQ(dlg.ErrorText(), "");
    std::string out_name, out_password;
    dlg.GetAccount(out_name, out_password);
    EXPECT_EQ(out_name, name);
    EXPECT_EQ(out_password, "secret1");
}

TEST_F(CloudDialogFixture, RegistrationChecksBeforeAsking) {
    // Each row breaks one rule, and text is the number of the message expected for it. "short" has
    // 5 characters, one below the minimum.
    struct Case {
        std::string name, password, again;
        int text;
    } cases[] = {
        {"", "secret1", "secret1", 10},
        {"not a name", "secret1", "secret1", 1154},
        {"13912345678", "short", "short", 1155},
        {"13912345678", "secret1", "Secret1", 9},
    };
    CRegKiroUserDlg dlg(CloudAccountApi::Library());
    // Other tests register accounts at the same service, so only the difference from this count
    // says whether a refused input was sent.
    const int before = service.count("UserReg");
    for (const auto& c : cases) {
        boxes.clear();
        type(dlg, CRegKiroUserDlg::IDC_NAME, c.name);
        type(dlg, CRegKiroUserDlg::IDC_PASSWORD, c.password);
        type(dlg, CRegKiroUserDlg::IDC_AGAIN, c.again);
        dlg.OnRegister();
        EXPECT_EQ(boxes, (std::vector<std::string>{GetXmlString(c.text)})) << c.name;
    }
    EXPECT_EQ(service.count("UserReg"), before);
    // An existing account: the service's refusal is shown in the dialog.
    service.add_account("13800000001", "secret1");
    boxes.clear();
    type(dlg, CRegKiroUserDlg::IDC_NAME, "13800000001");
    type(dlg, CRegKiroUserDlg::IDC_PASSWORD, "secret1");
    type(dlg, CRegKiroUserDlg::IDC_AGAIN, "secret1");
    dlg.OnRegister();
    EXPECT_TRUE(boxes.empty());
    EXPECT_NE(dlg.ErrorText(), "");
}

TEST_F(CloudDialogFixture, PasswordResetReportsFailureAndKeepsTheNewPassword) {
    const std::string name = "reset.me@example.com";
    service.add_account(name, "oldpass1");
    // The reset is requested before the dialog opens. If that request fails the test stops,
    // because the code checks below would prove nothing.
    ASSERT_EQ(CloudAccountApi::Library().forget(name), 0);
    CFindKiroPswdDlg dlg(name, CloudAccountApi::Library());
    EXPECT_EQ(dlg.item_text(CFindKiroPswdDlg::IDC_ACCOUNT), name);
    type(dlg, CFindKiroPswdDlg::IDC_PASSWORD, "newpass1");
    type(dlg, CFindKiroPswdDlg::IDC_AGAIN, "newpass1");
    type(dlg, CFindKiroPswdDlg::IDC_CODE, "bad");
    dlg.OnConfirm();
    // The failure is said, nothing is kept, the service still has the old password.
    EXPECT_NE(dlg.ErrorText(), "");
    EXPECT_EQ(dlg.GetNewPassword(), "");
    EXPECT_EQ(service.password(name), "oldpass1");
    type(dlg, CFindKiroPswdDlg::IDC_CODE, service.reset_code(name));
    dlg.OnConfirm();
    EXPECT_EQ(dlg.ErrorText(), "");
    EXPECT_EQ(dlg.GetNewPassword(), "newpass1");
    EXPECT_EQ(service.password(name), "newpass1");
}

// Enter arrives as IDOK: it must not end the dialogs with nothing done.
TEST_F(CloudDialogFixture, EnterDoesNotCloseWithoutAResult) {
    const auto enter = ui::MAKEWPARAM(ui::IDOK, ui::BN_CLICKED);
    CRegKiroUserDlg reg(CloudAccountApi::Library());
    // A widget counts as visible only after it has been shown, so without this the check below
    // would fail even if Enter did nothing.
    reg.widget()->show();
    reg.window_proc(ui::WM_COMMAND, enter, 0);
    EXPECT_TRUE(reg.widget()->isVisible());
    CFindKiroPswdDlg find("nobody@example.com", CloudAccountApi::Library());
    find.widget()->show();
    type(find, CFindKiroPswdDlg::IDC_PASSWORD, "newpass1");
    type(find, CFindKiroPswdDlg::IDC_AGAIN, "newpass1");
    find.window_proc(ui::WM_COMMAND, enter, 0);
    EXPECT_TRUE(find.widget()->isVisible());
    EXPECT_NE(find.ErrorText(), "");  // Enter confirmed: the service refused the code
}

TEST_F(CloudDialogFixture, SendAgainForAnUnknownAccountIsReported) {
    CFindKiroPswdDlg dlg("nobody@example.com", CloudAccountApi::Library());
    dlg.OnSendAgain();
    EXPECT_NE(dlg.ErrorText(), "");
    // A transport failure is reported too.
    CloudAccountApi down = CloudAccountApi::Library();
    // Only this one call is replaced, in a copy of the library's table. The two equal passwords
    // typed below get the dialog past its own checks, so that the -1 is reached.
    down.forget_check = [](const std::string&, const std::string&, const std::string&) {
        return -1;
    };
    CFindKiroPswdDlg offline("nobody@example.com", down);
    type(offline, CFindKiroPswdDlg::IDC_PASSWORD, "newpass1");
    type(offline, CFindKiroPswdDlg::IDC_AGAIN, "newpass1");
    offline.OnConfirm();
    EXPECT_EQ(offline.ErrorText(), GetKiroErrorCodeMsg(-1));
}

}  // namespace
