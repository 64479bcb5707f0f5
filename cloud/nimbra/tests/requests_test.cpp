// Every request of the account, support, device, record, push and firmware
// families against the simulated service: success, and each failure kind
// (transport, certificate-free faults, service error, lost session, answers
// of the wrong shape) with the caller's outputs left untouched.
#include "exchange.h"
#include "facade.h"
#include "nimbra.h"
#include "sim_fixture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>

namespace nimbra_test {
namespace {

// What a request hands back: a list through the caller's pointer, or bytes
// of a caller's record or integer.
struct Out {
    void* list = reinterpret_cast<void*>(0x5a5a);  // the caller's pointer before the call
    // Room for the largest record a case reads; rec() refuses a bigger type at compile time.
    unsigned char record[4096];
    Out() { std::memset(record, 0x5a, sizeof record); }
    template <class T>
    T** as() {
        // Gives the address of `list` as the type the request expects, so the request stores its
        // result straight into this object.
        return reinterpret_cast<T**>(&list);
    }
    template <class T>
    T* rec() {
        static_assert(sizeof(T) <= sizeof record);
        return reinterpret_cast<T*>(record);
    }
    bool untouched() const {
        // Both outputs are checked whichever one the case uses, so a write to the wrong one shows
        // as well.
        if (list != reinterpret_cast<void*>(0x5a5a)) return false;
        for (unsigned char c : record)
            if (c != 0x5a) return false;
        return true;
    }
};

// One request with arguments that succeed on the data of RequestsTest::SetUp. The client is a
// parameter, so that the same case can run on the usual client and on the one with the short time
// limit.
struct Case {
    const char* cmd;
    bool needs_session;  // the service refuses it without a valid session
    bool has_data;       // the answer carries data the request reads
    std::function<int32_t(nimbra::Main&, Out&)> call;
};

// parse_answer reads a whole answer with a code, so the text is wrapped as member "v" of one and
// taken out again. A text that does not parse gives a null value.
Json::Value parse(const std::string& text) {
    Json::Value v;
    int32_t code;
    if (!nimbra::parse_answer(std::string("{\"code\":0,\"v\":") + text + "}", v, code)) return {};
    return v["v"];
}

class RequestsTest : public SimTest {
protected:
    // The order matters: the accounts come before the log-in, the log-in before the session key,
    // and the key before the calls that need it.
    void SetUp() override {
        SimTest::SetUp();
        service.add_account("alice", "pw-alice-77");
        service.add_account("bob", "pw-bob");
        main = std::make_unique<nimbra::Main>(settings(), std::chrono::hours(1));
        char id[KIRO_USER_ID_SIZE];
        ASSERT_EQ(main->log_in("alice", "pw-alice-77", id), 0);
        // Device methods get the key as an argument, while the User methods in use here take it
        // from the object; the cases therefore need a copy of their own.
        key = main->user().session_key();
        service.add_device("alice",
                           parse(R"({"device_id":"D1","like_name":"door","sn":"S1",)"
                                 R"("location":"hall","ipaddr":"10.0.0.9","channel_num":4,)"
                                 R"("device_type":2,"online":1})"));
        service.set_items("DeviceInfo", "D1",
                          parse(R"([{"device_id":"D1","photo_path":"/p.png",)"
                                R"("product_code":"PC","fac_name":"F","fac_phone":"1",)"
                                R"("fac_website":"w","fac_mallsite":"m","fac_logopath":"l"}])"));
        // The secret key is 80 characters long, more than its field holds, so that the cut can be
        // checked.
        service.set_items(
            "UserDeviceGetRecordInfo", "D1",
            parse(R"([{"save_site":1,"pos_offset":12.9,"video_type":1,"audio_type":2,)"
                  R"("secret_id":"sid","secret_key":")" +
                  std::string(80, 'k') + R"(","bucket":"b1","save_path":"/rec/1"}])"));
        // The third record has an empty device id and is there to end the list after two.
        service.set_items(
            "UserRecordList", "D1",
            parse(
                R"([{"device_id":"D1","chan_no":0,"start_time":100.5,"time_len":60,"record_type":1},)"
                R"({"device_id":"D1","chan_no":1,"start_time":200,"time_len":30,"record_type":2},)"
                R"({"device_id":"","chan_no":0,"start_time":0,"time_len":0,"record_type":0}])"));
        Json::Value records(Json::arrayValue);
        // The start time equals the index, so a test can tell which records were kept and in which
        // order.
        for (int i = 0; i < 30; ++i)
            records.append(parse(
                (R"({"device_id":"D1","chan_no":0,"start_time":)" + std::to_string(i) +
                 R"(,"time_len":5,"save_site":1,"save_path":"/r","record_type":1,"record_size":9})")
                    .c_str()));
        service.set_items("RecordList", "D1", records);
        // Used as a printf format: %d takes the message id, and the text must hold no other
        // percent sign.
        const std::string push =
            R"({"msg_id":%d,"create_time":1.5,"start_time":2.5,"time_len":3,"save_site":1,"record_flag":0,)"
            R"("att_flag":1,"is_read":0,"msg_type":4,"device_id":"D1","msg_title":"t","msg_body":"b",)"
            R"("att_path":"/a","att_type":"jpg","save_path":"/s"})";
        Json::Value pushes(Json::arrayValue);
        for (int i = 1; i <= 3; ++i) {
            char text[1024];
            std::snprintf(text, sizeof text, push.c_str(), i);
            pushes.append(parse(text));
        }
        service.set_items("GetPushList", "D1", pushes);
        // The first message carries a JSON object inside its text and an id with decimals; the
        // second carries plain text, which must not cost the list that message.
        service.set_items(
            "GetSysPushList", "",
            parse(
                R"([{"id":7.0,"device_id":"D1","msg_body":"{\"like_name\":\"Al\",\"user_name\":\"alice\"}",)"
                R"("msg_type":1,"create_time":5.0,"is_read":0},)"
                R"({"id":8,"device_id":"D2","msg_body":"plain text","msg_type":1,"create_time":6,"is_read":1}])"));
        Json::Value roms(Json::arrayValue);
        // Ten more than the page size of 50 that is asked for, so the bound has something to cut.
        for (int i = 0; i < 60; ++i)
            roms.append(parse(
                R"({"device_id":"D1","rom_ver":"v2","create_time":3.0,"rom_status":1,"change_log":"c"})"));
        service.set_items("DeviceRomCheck", "D1", roms);
        // The middle description is longer than its field; the entry after it shows that reading
        // goes on past a cut text.
        service.set_items(
            "ServicetypeList", "",
            parse(R"([{"type_id":1,"type_desc":"video"},{"type_id":2,"type_desc":")" +
                  std::string(300, 'd') + R"("},{"type_id":3,"type_desc":"other"}])"));
        // The service picks the ids of issues and feedback, so both are made through real calls
        // and their ids kept for the cases.
        int32_t issue = 0;
        KiroIssue is{};
        std::strcpy(is.name, "alice");
        const char* ids[] = {"A", "B"};
        is.device_ids = ids;
        is.device_count = 2;
        std::strcpy(is.content, "broken");
        ASSERT_EQ(main->user().issue_add(is, &issue), 0);
        issue_id = issue;
        int32_t fb = 0;
        ASSERT_EQ(main->user().feedback_add(issue_id, "more", &fb), 0);
        fb_id = fb;
        // Applied ahead of the cases, among which is one that reads the device's services.
        ASSERT_EQ(main->device().user_device_services_apply(key, "D1", "3", "12"), 0);
        // Forgets the requests of the set-up, since a test may check that nothing at all was sent.
        service.clear_received();
    }

    // Makes the table of requests. The cases run in this order against one service, so they build
    // on each other: the device is shared with bob before the shares are listed, and the share is
    // removed after that.
    std::vector<Case> cases() {
        // The cases hold copies of the key and the ids. Just the two that make new device ids
        // reach back into the fixture.
        nimbra::Secret k = key;
        const int32_t issue = issue_id, fb = fb_id;
        return {
            {"UserEdit", true, false,
             [](nimbra::Main& m, Out&) { return m.user().edit("pw-alice-77"); }},
            {"UserSetLikeName", true, false,
             [](nimbra::Main& m, Out&) { return m.user().set_like_name("Al"); }},
            {"UserSetSign", true, false,
             [](nimbra::Main& m, Out&) { return m.user().set_sign("s"); }},
            {"UserSetPhoto", true, false,
             [](nimbra::Main& m, Out&) { return m.user().set_photo("p"); }},
            {"UserInfo", false, true,
             [](nimbra::Main& m, Out& o) { return m.user().info("alice", o.rec<KiroUserInfo>()); }},
            {"UserHb", true, false, [k](nimbra::Main& m, Out&) { return m.user().heartbeat(k); }},
            {"ServicetypeList", false, true,
             [](nimbra::Main& m, Out& o) {
                 return m.user().servicetype_list(o.as<KiroServiceTypeList>());
             }},
            {"IssueAdd", true, true,
             [](nimbra::Main& m, Out& o) {
                 // `device_ids` stays null here, so this issue also covers the empty id list.
                 KiroIssue is{};
                 std::strcpy(is.name, "alice");
                 std::strcpy(is.content, "c");
                 return m.user().issue_add(is, o.rec<int32_t>());
             }},
            {"IssueAddAtt", true, false,
             [issue](nimbra::Main& m, Out&) {
                 return m.user().issue_add_attachment(issue, "log.txt",
                                                      "ZGF0YQ==", "d41d8cd98f00b204");
             }},
            {"IssueList", true, true,
             [](nimbra::Main& m, Out& o) {
                 return m.user().issue_list("alice", 0, 20, o.as<KiroIssueList>());
             }},
            {"IssueFbList", true, true,
             [issue](nimbra::Main& m, Out& o) {
                 return m.user().feedback_list("alice", issue, o.as<KiroFeedbackList>());
             }},
            {"IssueFbAdd", true, true,
             [issue](nimbra::Main& m, Out& o) {
                 return m.user().feedback_add(issue, "x", o.rec<int32_t>());
             }},
            {"IssueFbAddAtt", true, false,
             [fb](nimbra::Main& m, Out&) {
                 return m.user().feedback_add_attachment(fb, "a.png", "QQ==", "m");
             }},
            {"IssueSetStatus", true, false,
             [issue](nimbra::Main& m, Out&) { return m.user().issue_set_status(issue, 5); }},
            {"UserDeviceList", true, true,
             [k](nimbra::Main& m, Out& o) {
                 return m.device().user_device_list(k, "1", 0, 20, o.as<KiroUserDevList>());
             }},
            {"UserDeviceEdit", true, false,
             [k](nimbra::Main& m, Out&) {
                 // The quotes in the name must be escaped, or the request would not parse on the
                 // other side.
                 return m.device().user_device_edit(k, "D1", "front \"door\"");
             }},
            {"UserDeviceShare", true, false,
             [k](nimbra::Main& m, Out&) {
                 // The second account of the set-up exists to receive this share.
                 return m.device().user_device_share(k, "D1", "bob", "1");
             }},
            {"UserDeviceShareList", true, true,
             [k](nimbra::Main& m, Out& o) {
                 return m.device().user_device_share_list(k, "D1", o.as<KiroDevShareList>());
             }},
            {"UserDeviceServicesGet", true, true,
             [k](nimbra::Main& m, Out& o) {
                 return m.device().user_device_services_get(k, "D1", o.as<KiroDevServiceList>());
             }},
            {"UserDeviceServicesApply", true, false,
             [k](nimbra::Main& m, Out&) {
                 return m.device().user_device_services_apply(k, "D1", "1", "2");
             }},
            {"UserSetLike", true, false,
             [k](nimbra::Main& m, Out&) { return m.device().user_set_like(k, "D1", "1"); }},
            {"UserGetLike", true, false,
             [k](nimbra::Main& m, Out&) { return m.device().user_get_like(k); }},
            {"DeviceCheckIsAdded", true, true,
             [k](nimbra::Main& m, Out& o) {
                 // D9 was not added, and D1 is asked for twice.
                 const char* ids[] = {"D1", "D9", "D1"};
                 return m.device().device_check_is_added(k, ids, 3, o.as<KiroDevCheckList>());
             }},
            {"DeviceInfo", true, true,
             [k](nimbra::Main& m, Out& o) {
                 return m.device().device_info(k, "D1", o.rec<KiroDevProductInfo>());
             }},
            {"UserDeviceGetRecordInfo", true, true,
             [k](nimbra::Main& m, Out& o) {
                 return m.device().record_info(k, "D1", 0, 1700000000.4, o.rec<KiroCloudRecInfo>());
             }},
            {"UserRecordList", true, true,
             [k](nimbra::Main& m, Out& o) {
                 return m.device().user_record_list(k, "D1", 0, 7.6, 0, 50,
                                                    o.as<KiroCloudRecList>());
             }},
            {"RecordList", true, true,
             [k](nimbra::Main& m, Out& o) {
                 // A paging of 20 is the highest that record_list accepts; the limit of 10 is what
                 // cuts the list.
                 KiroRecordQuery q{};
                 std::strcpy(q.device_id, "D1");
                 q.limit = 10;
                 q.paging = 20;
                 return m.device().record_list(k, &q, o.as<KiroRecordList>());
             }},
            {"RecordSet", true, false,
             [k](nimbra::Main& m, Out&) {
                 const int32_t days = 9;
                 return m.device().record_set(k, "D1", &days);
             }},
            {"RecordGet", true, true,
             [k](nimbra::Main& m, Out& o) {
                 return m.device().record_get(k, "D1", o.rec<int32_t>());
             }},
            {"GetPushList", true, true,
             [k](nimbra::Main& m, Out& o) {
                 return m.device().push_list(k, "D1", 0, 20, o.as<KiroPushList>());
             }},
            {"PushSetRead", true, false,
             [k](nimbra::Main& m, Out&) { return m.device().push_set_read(k, 2); }},
            {"GetSysPushList", true, true,
             [k](nimbra::Main& m, Out& o) {
                 return m.device().sys_push_list(k, "D1", 0, 20, o.as<KiroSysPushList>());
             }},
            {"SysPushSetRead", true, false,
             [k](nimbra::Main& m, Out&) { return m.device().sys_push_set_read(k, 8); }},
            {"DeviceRomCheck", true, true,
             [k](nimbra::Main& m, Out& o) {
                 // The same page size that the exported function asks for.
                 return m.device().rom_check(k, "D1", 1, 50, o.as<KiroRomList>());
             }},
            {"DeviceRomConfirm", true, false,
             [k](nimbra::Main& m, Out&) { return m.device().rom_confirm(k, "D1", "1"); }},
            {"UserDeviceShareDel", true, false,
             [k](nimbra::Main& m, Out&) { return m.device().user_device_share_del(k, "D1"); }},
            // A fault may strike after the service acted, so each call adds a device of its own.
            {"UserDeviceAdd", true, false,
             [k, this](nimbra::Main& m, Out&) {
                 // The counter belongs to the fixture, so the ids N1, N2 and so on keep rising
                 // over failures, successes and a second table.
                 const std::string id = "N" + std::to_string(++added);
                 return m.device().user_device_add(k, id.c_str(), "garage");
             }},
            {"UserDeviceDel", true, false,
             [k, this](nimbra::Main& m, Out&) {
                 const std::string id = "N" + std::to_string(++added);
                 // A failure armed for the delete command does not touch this one, so the add goes
                 // through first. After the sessions have expired it is the add that fails, and
                 // its code is the same one the test expects.
                 if (const int32_t add = m.device().user_device_add(k, id.c_str(), "tmp"))
                     return add;
                 return m.device().user_device_del(k, id.c_str());
             }},
        };
    }

    // Behind a pointer because the client can be built only in SetUp, once the service is there.
    std::unique_ptr<nimbra::Main> main;
    nimbra::Secret key;
    int32_t issue_id = 0;
    int32_t fb_id = 0;
    int added = 0;
};

// Takes each case through the failures one by one, then through answers of the wrong shape, and
// last through a success on the same client, which shows that no failure left it unusable. The
// second part repeats the cases with an expired session.
TEST_F(RequestsTest, EveryRequestSucceedsAndFailsEachWayWithoutTouchingTheCallersOutputs) {
    // A slow answer meets a client of its own with a 0.25 s limit; the one that meets every
    // other failure keeps the usual limit, as a new connection may take longer than 0.25 s on
    // a busy machine.
    server->set_slow_ms(600);
    nimbra::Main quick(settings(250), std::chrono::hours(1));
    char bob[KIRO_USER_ID_SIZE];
    // This client is bob's. Device cases still send alice's key through it, which makes no
    // difference, as it is used just for answers that come too late.
    ASSERT_EQ(quick.log_in("bob", "pw-bob", bob), 0);
    const struct {
        const char* kind;
        // Faults of the connection are armed on the server, and answers with a chosen text on the
        // service, so the function gets both and uses one.
        std::function<void(cloudsim::Server&, cloudsim::Service&, const char*)> arm;
        int32_t expect;  // 0: the service's chosen code
    } failures[] = {
        {"status 500",
         [](auto& srv, auto&, const char* c) { srv.fail_next(c, cloudsim::Fault::status_500); },
         KIRO_ERR_FAILED},
        {"cut answer",
         [](auto& srv, auto&, const char* c) { srv.fail_next(c, cloudsim::Fault::cut_answer); },
         KIRO_ERR_FAILED},
        {"invalid JSON",
         [](auto& srv, auto&, const char* c) { srv.fail_next(c, cloudsim::Fault::invalid_json); },
         KIRO_ERR_FAILED},
        {"slow", [](auto& srv, auto&, const char* c) { srv.fail_next(c, cloudsim::Fault::slow); },
         KIRO_ERR_FAILED},
        {"service error",
         [](auto&, auto& svc, const char* c) { svc.set_raw_answer(c, R"({"code":4321})"); }, 4321},
        {"code of the wrong kind",
         [](auto&, auto& svc, const char* c) {
             // The code is the text "0", not the number: it must not pass for success.
             svc.set_raw_answer(c, R"({"code":"0","body":[]})");
         },
         KIRO_ERR_FAILED},
    };
    for (const Case& c : cases()) {
        for (const auto& f : failures) {
            // Armed right before the call, under the command's name, so that another command sent
            // on the way, such as the add before a delete, is not hit.
            f.arm(*server, service, c.cmd);
            // A new object for each failure, so that a stray write is reported under the failure
            // that caused it.
            Out out;
            nimbra::Main& client = std::string(f.kind) == "slow" ? quick : *main;
            EXPECT_EQ(c.call(client, out), f.expect) << c.cmd << ", " << f.kind;
            EXPECT_TRUE(out.untouched()) << c.cmd << ", " << f.kind;
            // Takes back the chosen answer before the next kind is armed; otherwise it would reach
            // into the calls that follow.
            service.set_raw_answer(c.cmd, "");
        }
        // Requests that read no data are left out, since a bare code of 0 is a success for them.
        if (c.has_data) {
            // Data members of the wrong kind or missing fail the request, not read as zeros.
            for (
                const char* shape :
                {R"({"code":0})", R"({"code":0,"count":"3","body":{},"code_msg":[]})",
                 R"({"code":0,"count":2,"body":[{"device_id":5}],"code_msg":[{"device_id":5}]})"}) {
                // The shapes name both "body" and "code_msg", because some requests read their
                // data from one and some from the other. They cover missing data, a count written
                // as text and an item whose device id is a number.
                service.set_raw_answer(c.cmd, shape);
                Out out;
                EXPECT_EQ(c.call(*main, out), KIRO_ERR_FAILED) << c.cmd << ", " << shape;
                EXPECT_TRUE(out.untouched()) << c.cmd << ", " << shape;
            }
            service.set_raw_answer(c.cmd, "");
        }
        Out out;
        EXPECT_EQ(c.call(*main, out), 0) << c.cmd;
        // Cases that fill a record or return nothing leave the marker in `list`. It was not
        // allocated and must not be freed.
        if (out.list != reinterpret_cast<void*>(0x5a5a)) {
            EXPECT_NE(out.list, nullptr) << c.cmd;
            // A list is released with one free(), without a walk over its items.
            std::free(out.list);
        }
        const auto got = service.received();
        ASSERT_FALSE(got.empty()) << c.cmd;
        // The last request is the one under test; the delete case has sent an add before it.
        EXPECT_EQ(got.back().cmd, c.cmd);
        if (c.needs_session) {
            // The key's string type has its own allocator and does not compare with std::string,
            // so its characters are copied into one.
            EXPECT_EQ(got.back().value["body"]["session_key"].asString(),
                      std::string(key.data(), key.size()))
                << c.cmd;
            // The first member of every keyed body is the session key.
            EXPECT_NE(got.back().raw.find(R"("body":{"session_key":)"), std::string::npos) << c.cmd;
        }
    }
    // A lost session is the service's code, passed on.
    service.expire_sessions();
    // The table is made again with the same key, which the service no longer accepts.
    for (const Case& c : cases()) {
        // A request that needs no session would not be refused, so it has no place in this check.
        // The heartbeat is left out too.
        if (!c.needs_session || std::string(c.cmd) == "UserHb") continue;
        Out out;
        EXPECT_EQ(c.call(*main, out), cloudsim::kSessionInvalid) << c.cmd;
        EXPECT_TRUE(out.untouched()) << c.cmd;
    }
}

// Checks the values and counts of the lists and records, one block for each request or pair. The
// blocks share one service, so what an earlier block changes or adds is still there for a later
// one.
TEST_F(RequestsTest, ListsAreBoundedAndReadAsTheirRulesSay) {
    // Paging out of range: -1, nothing sent, the pointer as it was.
    Out out;
    // The sizes are one above what is accepted, 21 for 20 and 51 for 50, and the page is one below
    // 0.
    EXPECT_EQ(main->device().user_device_list(key, "1", 0, 21, out.as<KiroUserDevList>()),
              KIRO_ERR_FAILED);
    EXPECT_EQ(main->device().user_record_list(key, "D1", 0, 1.0, 0, 51, out.as<KiroCloudRecList>()),
              KIRO_ERR_FAILED);
    EXPECT_EQ(main->device().push_list(key, "D1", -1, 20, out.as<KiroPushList>()), KIRO_ERR_FAILED);
    EXPECT_EQ(main->device().sys_push_list(key, "D1", 0, 21, out.as<KiroSysPushList>()),
              KIRO_ERR_FAILED);
    EXPECT_EQ(main->user().issue_list("alice", 0, 21, out.as<KiroIssueList>()), KIRO_ERR_FAILED);
    KiroRecordQuery q{};
    // The paging is wrong while the rest of the query is zero; the refusal must come before the
    // query is used.
    q.paging = 21;
    EXPECT_EQ(main->device().record_list(key, &q, out.as<KiroRecordList>()), KIRO_ERR_FAILED);
    EXPECT_TRUE(out.untouched());
    EXPECT_TRUE(service.received().empty());

    // Device list: stops at the first item without an id; total keeps the count.
    {
        KiroUserDevList* l = nullptr;
        // Sends the name with quotes and reads it back from the list, which covers the escaping on
        // the way out and the parsing on the way in.
        ASSERT_EQ(main->device().user_device_edit(key, "D1", "front \"door\""), 0);
        ASSERT_EQ(main->device().user_device_list(key, "1", 0, 20, &l), 0);
        EXPECT_EQ(
            service.received().back().raw.find(R"("page":0,"page_size":20)") != std::string::npos,
            true);
        ASSERT_EQ(l->count, 1);
        EXPECT_STREQ(l->items[0].like_name, "front \"door\"");
        EXPECT_STREQ(l->items[0].ipaddr, "10.0.0.9");
        EXPECT_EQ(l->items[0].channel_num, 4);
        std::free(l);
        const std::string item =
            R"({"device_id":"%s","like_name":"","sn":"","location":"","ipaddr":"",)"
            R"("owner_name":"","owner_like_name":"","channel_num":0,"share_type":0,)"
            R"("device_type":0,"online":0,"get_type":1,"is_like":0})";
        // Fills the id into the item text, whose single %s is the place for it.
        auto with_id = [&](const char* id) {
            char t[1024];
            std::snprintf(t, sizeof t, item.c_str(), id);
            return std::string(t);
        };
        // The third of four items has no id: A and B are kept, C behind it is not reached, and the
        // total stays at the 9 the answer names.
        service.set_raw_answer("UserDeviceList", R"({"code":0,"count":9,"code_msg":[)" +
                                                     with_id("A") + "," + with_id("B") + "," +
                                                     with_id("") + "," + with_id("C") + "]}");
        ASSERT_EQ(main->device().user_device_list(key, "1", 0, 20, &l), 0);
        EXPECT_EQ(l->total, 9);
        EXPECT_EQ(l->count, 2);
        std::free(l);
    }
    // Services: a count far beyond the items sent allocates only what was sent.
    {
        // The count claims two billion items and one is there. The room must follow the items, or
        // the request would ask for an enormous block.
        service.set_raw_answer(
            "UserDeviceServicesGet",
            R"({"code":0,"count":2000000000,"body":[{"device_id":"D1","service_type":1,)"
            R"("service_arg":"a","service_value":2,"expire_time":3.5}]})");
        KiroDevServiceList* l = nullptr;
        ASSERT_EQ(main->device().user_device_services_get(key, "D1", &l), 0);
        EXPECT_EQ(l->count, 1);
        EXPECT_EQ(l->items[0].expire_time, 3.5);
        std::free(l);
    }
    // Cloud records of a day: the day time goes out rounded; the list ends at an empty id.
    {
        KiroCloudRecList* l = nullptr;
        ASSERT_EQ(main->device().user_record_list(key, "D1", 1, 7.6, 0, 50, &l), 0);
        // Also fixes the order of the members: the channel before the day, and the day last in the
        // body.
        EXPECT_NE(service.received().back().raw.find(R"("chan_no":1,"data_time":8})"),
                  std::string::npos);
        EXPECT_EQ(l->total, 3);
        // The fixture's third record has no device id and ends the list, while the total above
        // still counts it.
        ASSERT_EQ(l->count, 2);
        EXPECT_EQ(l->items[0].start_time, 100.5);
        EXPECT_EQ(l->items[1].record_type, 2);
        std::free(l);
    }
    // Record list: the query's limit bounds the items.
    {
        KiroRecordQuery rq{};
        std::strcpy(rq.device_id, "D1");
        rq.limit = 10;
        rq.paging = 20;
        KiroRecordList* l = nullptr;
        ASSERT_EQ(main->device().record_list(key, &rq, &l), 0);
        EXPECT_EQ(l->total, 30);
        EXPECT_EQ(l->count, 10);
        // The start time is the record's index, so 9 in the tenth place means that the first ten
        // were kept in order.
        EXPECT_EQ(l->items[9].start_time, 9);
        std::free(l);
    }
    // Pushes: a count of 5 with 3 messages stores 3.
    {
        KiroPushList* l = nullptr;
        service.set_raw_answer("GetPushList", "");
        // Three messages are there: a page size of 2 keeps two of them, and the 20 used below
        // keeps the three.
        ASSERT_EQ(main->device().push_list(key, "D1", 0, 2, &l), 0);
        EXPECT_EQ(l->count, 2);  // the page size bounds it
        std::free(l);
        ASSERT_EQ(main->device().push_list(key, "D1", 0, 20, &l), 0);
        EXPECT_EQ(l->count, 3);
        EXPECT_EQ(l->items[2].msg_id, 3);
        EXPECT_STREQ(l->items[0].att_type, "jpg");
        std::free(l);
    }
    // System pushes: names come from the JSON inside "msg_body", plain text leaves them empty.
    {
        KiroSysPushList* l = nullptr;
        ASSERT_EQ(main->device().sys_push_list(key, "D1", 0, 20, &l), 0);
        ASSERT_EQ(l->count, 2);
        // The service sent 7.0.
        EXPECT_EQ(l->items[0].id, 7);
        EXPECT_STREQ(l->items[0].like_name, "Al");
        EXPECT_STREQ(l->items[0].user_name, "alice");
        // The plain text holds no JSON object, so the names are empty, yet the message is there
        // with its device id.
        EXPECT_STREQ(l->items[1].like_name, "");
        EXPECT_STREQ(l->items[1].device_id, "D2");
        std::free(l);
    }
    // Firmware: at most the page size of items.
    {
        KiroRomList* l = nullptr;
        ASSERT_EQ(main->device().rom_check(key, "D1", 1, 50, &l), 0);
        EXPECT_EQ(l->total, 60);
        EXPECT_EQ(l->count, 50);
        std::free(l);
    }
    // Where a recording lies: offsets truncated, credentials cut, the spare field left alone.
    {
        KiroCloudRecInfo info;
        std::memset(&info, 0, sizeof info);
        // A value the service does not send. It must survive the call, although the rest of the
        // record is replaced.
        info.spare = 77;
        ASSERT_EQ(main->device().record_info(key, "D1", 0, 1700000000.4, &info), 0);
        EXPECT_NE(service.received().back().raw.find(R"("cur_time":1700000000})"),
                  std::string::npos);
        // The service sent 12.9; rounding would have given 13.
        EXPECT_EQ(info.pos_offset, 12);
        EXPECT_EQ(info.spare, 77);
        // 63 of the 80 characters remain, and the last byte of the field is the ending zero.
        EXPECT_EQ(std::string(info.secret_key), std::string(63, 'k'));
        EXPECT_STREQ(info.bucket, "b1");
    }
    // Service types: long descriptions cut to the field.
    {
        KiroServiceTypeList* l = nullptr;
        ASSERT_EQ(main->user().servicetype_list(&l), 0);
        ASSERT_EQ(l->count, 3);
        // 300 characters were sent; the cut leaves room for the ending zero.
        EXPECT_EQ(std::strlen(l->items[1].type_desc), 255u);
        std::free(l);
    }
    // Issues: device ids split at ';', attachments end at an empty file name.
    {
        // Added first, so that the issue made in the set-up comes back with one attachment.
        ASSERT_EQ(main->user().issue_add_attachment(issue_id, "a.txt", "QQ==", "m"), 0);
        KiroIssueList* l = nullptr;
        ASSERT_EQ(main->user().issue_list("alice", 0, 20, &l), 0);
        ASSERT_EQ(l->count, 1);
        EXPECT_EQ(l->items[0].device_count, 2);
        EXPECT_STREQ(l->items[0].device_ids[1], "B");
        EXPECT_EQ(l->items[0].attachment_count, 1);
        EXPECT_STREQ(l->items[0].attachments[0].file_name, "a.txt");
        std::free(l);
        // The id text has an empty piece in the middle and one at the end, leaving three ids. The
        // second of three attachments has no file name, so the third is not read either.
        const std::string issue =
            R"({"issue_id":1,"servicetype_id":1,"name":"","mail_addr":"","phone":"","content":"",)"
            R"("app_type":1,"app_imei":"","app_info":"","app_netinfo":"","other_info":"","create_time":1,)"
            R"("status":0,"device_ids":"A;B;;C;","att_info":[{"file_name":"x","file_id":"1","file_url":"u"},)"
            R"({"file_name":"","file_id":"2","file_url":"u"},{"file_name":"y","file_id":"3","file_url":"u"}]})";
        std::string body;
        // Sends 25 issues under a count of 35 to a page size of 20; the smallest of the three
        // decides how many are kept.
        for (int i = 0; i < 25; ++i) body += (i ? "," : "") + issue;
        service.set_raw_answer("IssueList", R"({"code":0,"count":35,"body":[)" + body + "]}");
        ASSERT_EQ(main->user().issue_list("alice", 1, 20, &l), 0);
        EXPECT_EQ(l->total, 35);
        EXPECT_EQ(l->count, 20);
        EXPECT_EQ(l->items[0].device_count, 3);
        EXPECT_STREQ(l->items[0].device_ids[2], "C");
        EXPECT_EQ(l->items[0].attachment_count, 1);
        std::free(l);
    }
    // Check-is-added sends the ids as one array; shares list the users.
    {
        // The third id holds a quote, which must be escaped inside the array as well.
        const char* ids[] = {"D1", "D9", "X\"Y"};
        KiroDevCheckList* l = nullptr;
        ASSERT_EQ(main->device().device_check_is_added(key, ids, 3, &l), 0);
        EXPECT_NE(service.received().back().raw.find(R"("device_ids":["D1","D9","X\"Y"]})"),
                  std::string::npos);
        ASSERT_EQ(l->count, 3);
        // The answers stand in the order in which the ids were asked for.
        EXPECT_EQ(l->items[0].is_added, 1);
        EXPECT_EQ(l->items[1].is_added, 0);
        std::free(l);
        // Makes the share that the list below must show.
        ASSERT_EQ(main->device().user_device_share(key, "D1", "bob", "1"), 0);
        KiroDevShareList* s = nullptr;
        ASSERT_EQ(main->device().user_device_share_list(key, "D1", &s), 0);
        ASSERT_EQ(s->count, 1);
        EXPECT_STREQ(s->device_id, "D1");
        EXPECT_STREQ(s->share_users[0], "bob");
        std::free(s);
        int32_t days = 0;
        // Written and then read back through the service, with `days` at 0 before, so the 9 can
        // only come from the answer.
        const int32_t nine = 9;
        ASSERT_EQ(main->device().record_set(key, "D1", &nine), 0);
        ASSERT_EQ(main->device().record_get(key, "D1", &days), 0);
        EXPECT_EQ(days, 9);
    }
}

}  // namespace
}  // namespace nimbra_test
