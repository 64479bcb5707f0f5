// Account requests, log-in, log-out and the heartbeat against the simulated
// service, through the facade the exports use.
#include "facade.h"
#include "log.h"
#include "nimbra.h"
#include "sim_fixture.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace nimbra_test {
namespace {

using namespace std::chrono_literals;

// Copies the key into a plain string, so a test can compare it later, after the session has
// changed or the Main object is gone.
std::string key_of(nimbra::Main& m) {
    const nimbra::Secret k = m.user().session_key();
    return std::string(k.data(), k.size());
}

// Gives each test a service that already knows the account alice. Tests build their own Main
// through make(), so they choose the heartbeat interval and decide when the object is destroyed.
class SessionTest : public SimTest {
protected:
    void SetUp() override {
        SimTest::SetUp();
        service.add_account("alice", "pw-alice-77");
    }
    // A short interval lets a test see repeated heartbeats within milliseconds. With 10s, only the
    // heartbeat that belongs to the log-in itself falls inside the test.
    std::unique_ptr<nimbra::Main> make(std::chrono::milliseconds interval = 50ms) {
        return std::make_unique<nimbra::Main>(settings(2000), interval);
    }
};

TEST_F(SessionTest, RegistrationActivationAndPasswordReset) {
    auto m = make();
    nimbra::User& u = m->user();
    EXPECT_EQ(u.reg("bob", "pw-bob-1", "2", "core-9"), 0);
    // Compares the whole raw text, so member order and empty page fields count too. The type goes
    // in as the string "2" and must leave as the number 2.
    EXPECT_EQ(service.received().back().raw,
              R"({"cmd":"UserReg","request_id":1,"body":{"user_name":"bob","user_type":2,)"
              R"("core_code":"core-9","user_pass":"pw-bob-1"},"page":0,"page_size":0})");
    // The name is taken from the moment of registration, even though bob has not been activated
    // yet.
    EXPECT_EQ(u.reg("bob", "x", "1", ""), cloudsim::kUserExists);
    char id[KIRO_USER_ID_SIZE];
    EXPECT_EQ(m->log_in("bob", "pw-bob-1", id), cloudsim::kNotActivated);
    EXPECT_EQ(u.reg_check("bob", "wrong"), cloudsim::kWrongCode);
    EXPECT_EQ(u.reg_check("bob", service.activation_code("bob").c_str()), 0);
    EXPECT_EQ(u.forget_password("nobody"), cloudsim::kNoSuchUser);
    EXPECT_EQ(u.forget_password("bob"), 0);
    EXPECT_EQ(u.forget_password_check("bob", "wrong", "pw-new"), cloudsim::kWrongCode);
    EXPECT_EQ(u.forget_password_check("bob", service.reset_code("bob").c_str(), "pw-new"), 0);
    // The reset must really replace the password: the old one is refused before the new one is
    // tried.
    EXPECT_EQ(m->log_in("bob", "pw-bob-1", id), cloudsim::kWrongPassword);
    EXPECT_EQ(m->log_in("bob", "pw-new", id), 0);
    // edit takes no user name, so it follows bob's log-in. The service's stored password then
    // shows which account was changed.
    EXPECT_EQ(u.edit("pw-newer"), 0);
    EXPECT_EQ(service.password("bob"), "pw-newer");
}

TEST_F(SessionTest, LogInKeepsThePairSendsOneHeartbeatAndFailuresLeaveEverything) {
    auto m = make(10s);
    char id[KIRO_USER_ID_SIZE];
    // The filler makes a write visible: if a failed log-in touched the buffer, even with an empty
    // string, the first byte would no longer be '#'.
    std::memset(id, '#', sizeof id);
    EXPECT_EQ(m->log_in("alice", "wrong", id), cloudsim::kWrongPassword);
    EXPECT_EQ(id[0], '#');
    EXPECT_EQ(m->check_session(), KIRO_ERR_NOT_LOGGED_IN);
    EXPECT_EQ(service.count("UserHb"), 0);

    ASSERT_EQ(m->log_in("alice", "pw-alice-77", id), 0);
    EXPECT_EQ(std::string(id), m->user().user_id());
    EXPECT_EQ(m->check_session(), 0);
    const std::string key = key_of(*m);
    EXPECT_TRUE(service.session_valid(key));
    const auto got = service.received();
    // The three requests are the refused log-in, the good log-in and one heartbeat, so the
    // check_session calls added none. There is no waiting here: the heartbeat must have arrived by
    // the time log_in and the checks after it are done.
    ASSERT_EQ(got.size(), 3u);
    EXPECT_EQ(got[1].cmd, "UserAuth");
    EXPECT_EQ(got[1].value["body"]["app_type"].asInt(), 4);
    EXPECT_EQ(got[1].value["body"]["app_lang"].asString(), "zh_CN");
    EXPECT_EQ(got[1].value["body"]["location"].asString(), "1,1");
    EXPECT_EQ(got[1].value["body"]["app_device_id"].asString().size(), 17u);
    EXPECT_EQ(got[2].cmd, "UserHb");
    EXPECT_EQ(got[2].value["body"]["session_key"].asString(), key);

    // Answers that do not hold a usable pair fail the log-in and keep the old one.
    const std::string long_id(70, 'u');
    // Each row is a full answer to UserAuth and the code log_in must return for it. Malformed
    // answers give the library's own error, while a service error such as 1003 is passed through
    // unchanged.
    const struct {
        const char* name;
        std::string answer;
        int32_t code;
    } answers[] = {
        {"no session key", R"({"code":0,"code_msg":{"user_id":"u9"}})", KIRO_ERR_FAILED},
        {"key of the wrong kind", R"({"code":0,"code_msg":{"session_key":7,"user_id":"u9"}})",
         KIRO_ERR_FAILED},
        {"no code_msg", R"({"code":0})", KIRO_ERR_FAILED},
        {"no code", R"({"code_msg":{"session_key":"k","user_id":"u9"}})", KIRO_ERR_FAILED},
        {"service error", R"({"code":1003})", 1003},
    };
    for (const auto& a : answers) {
        service.set_raw_answer("UserAuth", a.answer);
        std::memset(id, '#', sizeof id);
        EXPECT_EQ(m->log_in("alice", "pw-alice-77", id), a.code) << a.name;
        EXPECT_EQ(id[0], '#') << a.name;
        // The key from the earlier good log-in must survive each bad answer, including those that
        // carry a usable user_id or key next to the faulty part.
        EXPECT_EQ(key_of(*m), key) << a.name;
    }
    // A 70-character user id fills 63 bytes and the zero.
    service.set_raw_answer(
        "UserAuth", R"({"code":0,"code_msg":{"session_key":"k2","user_id":")" + long_id + "\"}}");
    ASSERT_EQ(m->log_in("alice", "pw-alice-77", id), 0);
    EXPECT_EQ(std::string(id), long_id.substr(0, 63));
}

TEST_F(SessionTest, ProfileRequestsAndUserInfo) {
    auto m = make(10s);
    char id[KIRO_USER_ID_SIZE];
    ASSERT_EQ(m->log_in("alice", "pw-alice-77", id), 0);
    nimbra::User& u = m->user();
    // Sixty characters are more than the profile struct holds; the request still succeeds, and the
    // cut shows up below, where 47 characters come back.
    EXPECT_EQ(u.set_like_name(std::string(60, 'n').c_str()), 0);
    // The quotes have to be escaped in the request and restored from the answer, which the
    // sign_text comparison below checks.
    EXPECT_EQ(u.set_sign("my \"sign\""), 0);
    // Only three calls have been made on this object so far, so 11 is not a count of calls.
    EXPECT_EQ(service.received().back().value["request_id"].asInt(), 11);
    EXPECT_EQ(u.set_photo("base64data"), 0);
    KiroUserInfo info;
    // A fixed byte pattern shows whether info() wrote to the struct on a failure.
    std::memset(&info, 0x5a, sizeof info);
    EXPECT_EQ(u.info("nobody", &info), cloudsim::kNoSuchUser);
    EXPECT_EQ(static_cast<unsigned char>(info.user_name[0]), 0x5a);
    ASSERT_EQ(u.info("alice", &info), 0);
    EXPECT_FALSE(service.received().back().value["body"].isMember("session_key"));
    EXPECT_STREQ(info.user_name, "alice");
    EXPECT_STREQ(info.sign_text, "my \"sign\"");
    EXPECT_EQ(std::strlen(info.like_name), 47u);
    // rfind with position 0 is a prefix test: it matches only at the start of the string. The
    // profile returns a path, not the data that was uploaded.
    EXPECT_EQ(std::string(info.photo_url).rfind("/photo/", 0), 0u);
    // A profile answer with a member of the wrong kind writes nothing.
    service.set_raw_answer(
        "UserInfo",
        R"({"code":0,"code_msg":{"user_name":"a","sign_text":1,"like_name":"","photo_url":""}})");
    // In this answer user_name is valid and comes before the wrong sign_text. Copying members one
    // at a time while checking them would leave 'a' in the first byte, so the members must all be
    // checked before any is written.
    std::memset(&info, 0x5a, sizeof info);
    EXPECT_EQ(u.info("alice", &info), KIRO_ERR_FAILED);
    EXPECT_EQ(static_cast<unsigned char>(info.user_name[0]), 0x5a);
}

TEST_F(SessionTest, HeartbeatKeepsTheSessionAndNoticesItsLoss) {
    const struct {
        const char* name;
        // A plain function pointer is enough because the lambdas capture nothing; the service and
        // server are handed in as arguments.
        void (*lose)(cloudsim::Service&, cloudsim::Server&);
        int32_t state;
    } losses[] = {
        {"session expired", [](cloudsim::Service& s, cloudsim::Server&) { s.expire_sessions(); },
         cloudsim::kSessionInvalid},
        {"status 500",
         [](cloudsim::Service&, cloudsim::Server& srv) {
             // One failed heartbeat is expected to end the session state; the loop below waits for
             // the stop without arranging a second failure.
             srv.fail_next("UserHb", cloudsim::Fault::status_500);
         },
         KIRO_ERR_FAILED},
        {"no JSON",
         [](cloudsim::Service&, cloudsim::Server& srv) {
             srv.fail_next("UserHb", cloudsim::Fault::invalid_json);
         },
         KIRO_ERR_FAILED},
    };
    for (const auto& loss : losses) {
        auto m = make(30ms);
        char id[KIRO_USER_ID_SIZE];
        // The service is shared by all rows, so the count starts from zero for each new Main.
        service.clear_received();
        ASSERT_EQ(m->log_in("alice", "pw-alice-77", id), 0) << loss.name;
        // A log-in sends one heartbeat by itself, so reaching four proves that the timer repeats.
        EXPECT_TRUE(eventually([&] { return service.count("UserHb") >= 4; })) << loss.name;
        EXPECT_TRUE(m->heartbeat_running());
        EXPECT_EQ(m->session_state(), 0);
        loss.lose(service, *server);
        EXPECT_TRUE(eventually([&] { return !m->heartbeat_running(); })) << loss.name;
        EXPECT_EQ(m->session_state(), loss.state) << loss.name;
        // Counted only after the heartbeat has stopped. The 150ms sleep then covers five intervals
        // of 30ms, in which a thread still at work would raise the count.
        const int sent = service.count("UserHb");
        std::this_thread::sleep_for(150ms);
        EXPECT_EQ(service.count("UserHb"), sent) << loss.name;
        // A new log-in starts the heartbeat again.
        ASSERT_EQ(m->log_in("alice", "pw-alice-77", id), 0) << loss.name;
        EXPECT_EQ(m->session_state(), 0);
        // Three more than before, because the first could come from the log-in alone; the others
        // need the restarted timer.
        EXPECT_TRUE(eventually([&] { return service.count("UserHb") >= sent + 3; })) << loss.name;
    }
}

TEST_F(SessionTest, OneHeartbeatThreadAndLogOutStopsItAndClearsTheSession) {
    // Taken before any Main exists. The later checks compare against this and with_one, so they
    // don't depend on the absolute number of threads.
    const int before = heartbeat_threads();
    {
        auto m = make(30ms);
        char id[KIRO_USER_ID_SIZE];
        ASSERT_EQ(m->log_in("alice", "pw-alice-77", id), 0);
        const int with_one = heartbeat_threads();
        EXPECT_GT(with_one, before);
        ASSERT_EQ(m->log_in("alice", "pw-alice-77", id), 0);
        ASSERT_EQ(m->log_in("alice", "pw-alice-77", id), 0);
        // Repeated log-ins must not add threads. The check polls, since a replaced thread may take
        // a moment to disappear from the count.
        EXPECT_TRUE(eventually([&] { return heartbeat_threads() == with_one; }))
            << heartbeat_threads();
        // The one thread sends the newest key.
        const std::string key = key_of(*m);
        // Three log-ins account for three heartbeats, so six means the thread has sent some too.
        // The last request must carry the key read after the third log-in, not an earlier one.
        EXPECT_TRUE(eventually([&] {
            const auto got = service.received();
            return got.back().cmd == "UserHb" && got.back().value["body"]["session_key"] == key &&
                   service.count("UserHb") >= 6;
        }));

        EXPECT_EQ(m->log_out(), 0);
        // Checked without waiting: the heartbeat must already be reported as stopped when log_out
        // returns. Only the thread count below gets time to settle.
        EXPECT_FALSE(m->heartbeat_running());
        EXPECT_EQ(m->session_state(), nimbra::kSessionStopped);
        EXPECT_TRUE(eventually([&] { return heartbeat_threads() == with_one - 1; }))
            << heartbeat_threads();
        EXPECT_EQ(m->check_session(), KIRO_ERR_NOT_LOGGED_IN);
        EXPECT_EQ(m->user().user_id(), "");
        EXPECT_FALSE(service.session_valid(key));
        const int sent = service.count("UserHb");
        std::this_thread::sleep_for(150ms);
        EXPECT_EQ(service.count("UserHb"), sent);

        // A log-out the service refuses keeps the pair.
        ASSERT_EQ(m->log_in("alice", "pw-alice-77", id), 0);
        server->fail_next("UserLogout", cloudsim::Fault::status_500);
        EXPECT_EQ(m->log_out(), KIRO_ERR_FAILED);
        EXPECT_EQ(m->check_session(), 0);
        // Destroyed while a heartbeat runs: the thread is joined.
        ASSERT_EQ(m->log_in("alice", "pw-alice-77", id), 0);
        EXPECT_TRUE(m->heartbeat_running());
    }
    // The Main was destroyed at the closing brace above, so its threads must be gone and the count
    // back at the starting value.
    EXPECT_TRUE(eventually([&] { return heartbeat_threads() == before; })) << heartbeat_threads();
}

TEST_F(SessionTest, PasswordsAndSessionKeysNeverReachTheLog) {
    // Guards lines, because the heartbeat thread can log at the same time as the test thread.
    std::mutex mutex;
    std::vector<std::string> lines;
    nimbra::log_outlet().Install(base::make_log_sink([&](const base::LogRecord& r) {
        std::lock_guard<std::mutex> lock(mutex);
        // The function name is kept with the text, so the search below covers both.
        lines.push_back(std::string(r.function) + ": " + r.text);
    }));
    // Lives outside the inner scope because the search for it runs after the Main is destroyed.
    std::string key;
    {
        auto m = make(20ms);
        char id[KIRO_USER_ID_SIZE];
        EXPECT_EQ(m->log_in("alice", "wrong-secret-1", id), cloudsim::kWrongPassword);
        // The password is correct here and only the answer is spoiled, so the failure path runs
        // with a real secret in the request.
        server->fail_next("UserAuth", cloudsim::Fault::invalid_json);
        EXPECT_EQ(m->log_in("alice", "pw-alice-77", id), KIRO_ERR_FAILED);
        server->fail_next("UserAuth", cloudsim::Fault::status_500);
        EXPECT_EQ(m->log_in("alice", "pw-alice-77", id), KIRO_ERR_FAILED);
        ASSERT_EQ(m->log_in("alice", "pw-alice-77", id), 0);
        key = key_of(*m);
        EXPECT_EQ(m->user().edit("pw-next-88"), 0);
        // Set after the log-in, so that it hits a heartbeat sent by the timer and its failure is
        // logged while a real session key is in use.
        server->fail_next("UserHb", cloudsim::Fault::cut_answer);
        EXPECT_TRUE(eventually([&] { return !m->heartbeat_running(); }));
    }
    // The sink refers to the local mutex and vector, so it has to be removed before they go out of
    // scope.
    nimbra::log_outlet().Install(nullptr);
    std::lock_guard<std::mutex> lock(mutex);
    // Four failures were provoked: three log-ins and one heartbeat. Without this check, an empty
    // list would let the search below pass without testing anything.
    EXPECT_GE(lines.size(), 4u);  // the failures were logged
    for (const std::string& line : lines) {
        for (const std::string& secret : {std::string("wrong-secret-1"), std::string("pw-alice-77"),
                                          std::string("pw-next-88"), key})
            EXPECT_EQ(line.find(secret), std::string::npos) << line;
    }
}

}  // namespace
}  // namespace nimbra_test
