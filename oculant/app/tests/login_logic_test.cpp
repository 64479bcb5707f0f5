/*
 * Drives the local, remembered and cloud log-ins and the registration against an in-memory user
 * store, with the token files in a temporary folder. A controller takes the store, the settings
 * and the token, decides from them, and answers with a Decision: success or not, a text, and the
 * input field to blame. The tests then look at what it left behind in the session, the settings,
 * the store and the token files. Several tests make a second controller over the same three
 * objects, which stands for the next start of the program: what was remembered has to come through
 * them, not through the first controller.
 */
#include "login_logic.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <fstream>

#include "app_paths.h"
#include "fake_user_store.h"
#include "system_config.h"

namespace app {
namespace {

using testing::FakeUserStore;
using F = Decision::Field;

class LoginTest : public ::testing::Test {
protected:
    // Static because it runs as the initializer of base_, before the rest of the fixture exists.
    // The test framework builds a new fixture for each test, so no token file passes from one test
    // to another.
    static std::string MakeBase() {
        char tmpl[] = "/tmp/oculant_login_XXXXXX";
        std::string base = mkdtemp(tmpl);
        std::string error;
        MakePrivateFolder(base + "/config", error);
        MakePrivateFolder(base + "/data", error);
        return base;
    }
    void SetUp() override {
        // The values are password, right and level, in that order: admin has right 255 and level
        // 2, guest has 3 and 0.
        store_.rows["admin"] = {"Secret1", 255, 2};
        store_.rows["guest"] = {"guest12", 3, 0};
    }
    void TearDown() override { std::system(("rm -rf " + base_).c_str()); }

    // Has to stay above token_: members are initialized in the order of their declaration, and
    // token_ builds its two folder paths from this one.
    std::string base_ = MakeBase();
    FakeUserStore store_;
    CSystemConfig config_;
    AutoLoginToken token_{base_ + "/config", base_ + "/data"};
};

TEST_F(LoginTest, LocalLogInRules) {
    // An empty or overlong input names the field to correct, while a refusal that depends on the
    // store's rows names none. The overlong name has 13 letters. Passwords are compared exactly,
    // so neither another case nor a trailing space passes.
    struct Case {
        const char *name, *password;
        bool ok;
        int text;
        F field;
    } cases[] = {
        {"", "Secret1", false, text::kEnterUserName, F::UserName},
        {"admin", "", false, text::kEnterPassword, F::Password},
        {"abcdefghijklm", "Secret1", false, text::kNameTooLong, F::UserName},
        {"nobody", "Secret1", false, text::kNoSuchUser, F::None},
        {"admin", "secret1", false, text::kWrongPassword, F::None},
        {"admin", "Secret1 ", false, text::kWrongPassword, F::None},
        {"guest", "guest12", true, 0, F::None},
    };
    for (const Case& c : cases) {
        // Settings of its own for each case, so that the name saved by a successful log-in can't
        // show up in the check of another case.
        CSystemConfig config;
        LoginController login(store_, config, token_);
        const Decision d = login.LocalLogIn(c.name, c.password, false);
        SCOPED_TRACE(std::string(c.name) + "/" + c.password);
        EXPECT_EQ(d.ok, c.ok);
        EXPECT_EQ(d.text, c.text);
        EXPECT_EQ(d.field, c.field);
        // Only a successful log-in touches the settings.
        EXPECT_EQ(config.LatestLoginUser, c.ok ? c.name : "");
        EXPECT_EQ(config.AutoLoginUser, "");
        // Guest's row is the one case that succeeds, hence the fixed values.
        if (c.ok) {
            EXPECT_EQ(login.session().user, "guest");
            EXPECT_EQ(login.session().right, 3);
            EXPECT_EQ(login.session().level, 0);
        }
    }
}

// A store that cannot be read is an error, never "no such user".
TEST_F(LoginTest, StoreErrorIsNotNoSuchUser) {
    // The name and password below are right, so the refusal can come only from the failing store.
    store_.broken = true;
    LoginController login(store_, config_, token_);
    const Decision d = login.LocalLogIn("admin", "Secret1", true);
    EXPECT_FALSE(d.ok);
    EXPECT_EQ(d.text, text::kUserStoreError);
    EXPECT_EQ(config_.LatestLoginUser, "");
}

// The first controller is gone before the second is made, so the log-in below rests on the
// settings, the token files and the store's row.
TEST_F(LoginTest, RememberedUserLogsInByTokenNotByPassword) {
    {
        LoginController first(store_, config_, token_);
        ASSERT_TRUE(first.LocalLogIn("admin", "Secret1", true).ok);
    }
    EXPECT_EQ(config_.AutoLoginUser, "admin");
    EXPECT_EQ(config_.AutoLoginUserType, 0);
    struct stat st {};
    ASSERT_EQ(stat(token_.token_path().c_str(), &st), 0);
    // The mask drops the file type bits that st_mode also holds and leaves the permissions: read
    // and write for the owner, nothing for others.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    ASSERT_EQ(stat(token_.verifier_path().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    // Nothing of the password lands in either file.
    for (const auto& path : {token_.token_path(), token_.verifier_path()}) {
        std::ifstream in(path);
        std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        EXPECT_EQ(all.find("Secret1"), std::string::npos) << path;
    }
    // The password changes; the token still stands for the user.
    store_.rows["admin"].password = "Other22";
    LoginController next(store_, config_, token_);
    const auto pre = next.Prepare();
    EXPECT_EQ(pre.user, "admin");
    EXPECT_TRUE(pre.auto_login);
    const Decision d = next.AutoLogIn();
    ASSERT_TRUE(d.ok);
    EXPECT_EQ(next.session().user, "admin");
    // The right is not part of what the settings were checked for above; it has to match the
    // store's row for admin.
    EXPECT_EQ(next.session().right, 255);
}

TEST_F(LoginTest, AutoLogInRefusesBadTokens) {
    std::string error;
    struct Case {
        const char* what;
        // Spoils one thing after a good token was issued, so each refusal has a single cause.
        std::function<void()> spoil;
    } cases[] = {
        {"no token", [&] { unlink(token_.token_path().c_str()); }},
        {"readable by others", [&] { chmod(token_.token_path().c_str(), 0644); }},
        {"verifier readable by others", [&] { chmod(token_.verifier_path().c_str(), 0640); }},
        {"changed token",
         [&] {
             // The mode is set to 0600 again so that the content, not the permissions, is what
             // gets the token refused.
             std::ofstream(token_.token_path()) << std::string(64, 'a') << "\n";
             chmod(token_.token_path().c_str(), 0600);
         }},
        {"token of another user", [&] { config_.AutoLoginUser = "guest"; }},
        {"cloud account", [&] { config_.AutoLoginUserType = 1; }},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The last two cases change these settings and the others change the files, so both are
        // set up anew for each case.
        config_.AutoLoginUser = "admin";
        config_.AutoLoginUserType = 0;
        ASSERT_TRUE(token_.Issue("admin", error)) << error;
        c.spoil();
        LoginController login(store_, config_, token_);
        const auto pre = login.Prepare();
        EXPECT_FALSE(pre.auto_login);
        EXPECT_TRUE(pre.focus_password);
        // Called although Prepare offered no automatic log-in: AutoLogIn has to refuse by itself
        // and not rely on its caller having asked first.
        EXPECT_FALSE(login.AutoLogIn().ok);
    }
}

TEST_F(LoginTest, AutoLogInOfAUserThatWentAwayRevokesTheToken) {
    LoginController first(store_, config_, token_);
    ASSERT_TRUE(first.LocalLogIn("guest", "guest12", true).ok);
    store_.rows.erase("guest");
    LoginController next(store_, config_, token_);
    // Prepare still offers the log-in with the user's row gone; the missing user comes out only in
    // AutoLogIn, which then also has to make the token useless.
    ASSERT_TRUE(next.Prepare().auto_login);
    const Decision d = next.AutoLogIn();
    EXPECT_FALSE(d.ok);
    EXPECT_EQ(d.text, text::kNoSuchUser);
    EXPECT_TRUE(token_.Verify().empty());
}

TEST_F(LoginTest, PrefillOrder) {
    LoginController a(store_, config_, token_);
    EXPECT_EQ(a.Prepare().user, "admin");  // the super user
    // The same controller sees this change, so Prepare reads the settings at each call and doesn't
    // keep a copy from its construction.
    config_.LatestLoginUser = "guest";
    const auto p = a.Prepare();
    EXPECT_EQ(p.user, "guest");
    EXPECT_TRUE(p.focus_password);
    EXPECT_FALSE(p.auto_login);
}

TEST_F(LoginTest, CloudLogInActsOnlyOnSuccessAndNeverMakesALocalUser) {
    int answer = 20001;
    int calls = 0;
    // Captures by reference: changing answer to 0 further down turns the same controller's next
    // attempt into a success, and calls shows that each attempt asked once.
    auto cloud = [&](const std::string&, const std::string&, std::string& id) {
        ++calls;
        id = std::string(80, 'x');
        return answer;
    };
    config_.LatestLoginUser = "before";
    LoginController login(store_, config_, token_, cloud);
    login.cloud_error_text = [](int code) { return "cloud error " + std::to_string(code); };
    Decision d = login.CloudLogInAs("a.user@example.org", "pw123456", true);
    EXPECT_FALSE(d.ok);
    EXPECT_EQ(d.detail, "cloud error 20001");
    EXPECT_EQ(config_.LatestLoginUser, "before");
    EXPECT_EQ(config_.AutoLoginUser, "");
    EXPECT_EQ(store_.adds, 0);

    answer = 0;
    d = login.CloudLogInAs("a.user@example.org", "pw123456", true);
    ASSERT_TRUE(d.ok);
    EXPECT_EQ(calls, 2);
    EXPECT_EQ(config_.LatestLoginUser, "a.user@example.org");
    EXPECT_EQ(config_.AutoLoginUser, "a.user@example.org");
    EXPECT_EQ(config_.AutoLoginUserType, 1);
    EXPECT_EQ(store_.adds, 0);
    EXPECT_EQ(store_.rows.count("a.user@example.org"), 0u);
    // Even with remembering asked for, a cloud account gets no local token; the settings keep its
    // name with type 1, which the automatic log-in refuses.
    EXPECT_TRUE(token_.Verify().empty());
    // The account id handed back has 80 characters and the session keeps 63 of them.
    EXPECT_EQ(login.session().cloud_user_id.size(), 63u);
    EXPECT_TRUE(login.session().cloud);
    EXPECT_EQ(login.session().right, 0);
}

TEST(RegisterTest, Rules) {
    // The rows also fix the order of the checks. With "Sec ret1" in both fields the password is
    // blamed, not the confirmation. "Secret-1" differs from the password too, yet its characters
    // are reported before the mismatch.
    struct Case {
        Registration r;
        int text;
        F field;
    } cases[] = {
        {{"", "Secret1", "Secret1", "", ""}, text::kEnterUserName, F::UserName},
        {{"abcdefghijklm", "Secret1", "Secret1", "", ""}, text::kNameTooLong, F::UserName},
        {{"admin", "", "Secret1", "", ""}, text::kEnterPasswordAndConfirm, F::Password},
        {{"admin", "Secret1", "", "", ""}, text::kEnterPasswordAndConfirm, F::Confirm},
        {{"admin", "Sec ret1", "Sec ret1", "", ""}, text::kPasswordChars, F::Password},
        {{"admin", "Secret1", "Secret-1", "", ""}, text::kConfirmChars, F::Confirm},
        {{"admin", std::string(25, 'a'), std::string(25, 'a'), "", ""},
         text::kPasswordChars,
         F::Password},
        // Compared exactly: a confirmation that differs in case is another password.
        {{"admin", "Secret1", "secret1", "", ""}, text::kPasswordsDiffer, F::Confirm},
        {{"admin", "Secret1", "Secret2", "", ""}, text::kPasswordsDiffer, F::Confirm},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.r.name + "/" + c.r.password + "/" + c.r.confirm);
        FakeUserStore store;
        CSystemConfig config;
        RegisterController reg(store, config);
        const Decision d = reg.Submit(c.r);
        EXPECT_FALSE(d.ok);
        EXPECT_EQ(d.text, c.text);
        EXPECT_EQ(d.field, c.field);
        // A refused registration must leave no trace: no attempt to add a user, and no name saved
        // for the next log-in.
        EXPECT_EQ(store.adds, 0);
        EXPECT_EQ(config.LatestLoginUser, "");
    }
}

TEST(RegisterTest, StoresTheAdministratorAndTheDeviceDefaults) {
    FakeUserStore store;
    CSystemConfig config;
    RegisterController reg(store, config);
    // The fourth and fifth values are the default log-in for devices, kept in the settings apart
    // from the user's own; an empty device password is accepted.
    const Decision d = reg.Submit({"admin", "Secret1", "Secret1", "devuser", ""});
    ASSERT_TRUE(d.ok);
    ASSERT_EQ(store.rows.count("admin"), 1u);
    EXPECT_EQ(store.rows["admin"].password, "Secret1");
    EXPECT_EQ(store.rows["admin"].right, 255);
    EXPECT_EQ(store.rows["admin"].level, 2);
    EXPECT_EQ(reg.session().user, "admin");
    EXPECT_EQ(reg.session().right, 255);
    EXPECT_EQ(reg.session().level, 2);
    EXPECT_EQ(config.LatestLoginUser, "admin");
    EXPECT_EQ(config.DeviceDefaultLoginUsername, "devuser");
    EXPECT_EQ(config.DeviceDefaultLoginPassword, "");
}

TEST(RegisterTest, AStoreThatCannotAddFailsTheRegistration) {
    FakeUserStore store;
    store.broken = true;
    CSystemConfig config;
    RegisterController reg(store, config);
    const Decision d = reg.Submit({"admin", "Secret1", "Secret1", "", ""});
    EXPECT_FALSE(d.ok);
    EXPECT_EQ(d.text, text::kUserStoreError);
    // The text is the general message for the user, and detail carries the store's own reason
    // beside it.
    EXPECT_EQ(d.detail, "database is locked");
    // The input was valid, so this shows that the session and the settings are filled in only once
    // the store has taken the user.
    EXPECT_EQ(reg.session().user, "");
    EXPECT_EQ(config.LatestLoginUser, "");
}

}  // namespace
}  // namespace app
