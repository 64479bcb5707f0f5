#include "plugra_ctrl.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QWidget>
#include <filesystem>
#include <fstream>
#include <set>
#include <thread>

#include "plugra_live.h"
#include "storage_folder.h"
#include "ctrl_fixture.h"
#include "ui/tests/ui_test_app.h"
#include "ui/ui_window.h"
#include "window/native_window.h"

namespace {

using plugra::Variant;
using plugra::VT;

// Records the calls the control makes on its main window.
struct RecordingMain : PlugraMainWindow {
    std::vector<std::string>* calls;
    explicit RecordingMain(std::vector<std::string>* c) : calls(c) {}
    void SetP2PType(int t) override { calls->push_back("SetP2PType " + std::to_string(t)); }
    void ResizeMultiView(int w, int h) override {
        calls->push_back("ResizeMultiView " + std::to_string(w) + "x" + std::to_string(h));
    }
    void PtzControl(int c) override { calls->push_back("PtzControl " + std::to_string(c)); }
    void StopAllPlay() override { calls->push_back("StopAllPlay"); }
    void MoveTo(int, int) override {}
    NativeWindow* LiveVideoWindow() const override { return nullptr; }
};

class PlugraCtrlTest : public ::testing::Test {
protected:
    void SetUp() override {
        test_app();
        folder = test_folder("plugra_ctrl_");
        CPlugraCtrl::set_main_window_factory([this](CPlugraCtrl&, QWidget*, int type, int) {
            calls.push_back("create " + std::to_string(type));
            return std::make_unique<RecordingMain>(&calls);
        });
        ctrl = make();
    }
    void TearDown() override {
        ctrl.reset();
        // A status a test made the client report sets the process-wide flags: the next test
        // starts without them.
        plugra::p2p::platform_logged_in() = false;
        plugra::p2p::device_logged_in() = false;
        CPlugraCtrl::set_main_window_factory(nullptr);
        std::filesystem::remove_all(folder);
    }
    std::unique_ptr<CPlugraCtrl> make() {
        CPlugraCtrl::Options o;
        o.settings_folder = folder.string();
        o.version[0] = 1;
        o.version[3] = 1;
        return make_ctrl(o, fired);
    }
    Variant call(const char* name, std::vector<Variant> args = {}) {
        Variant r;
        std::string err = ctrl->Invoke(name, args, &r);
        EXPECT_EQ(err, "") << name;
        return r;
    }
    std::filesystem::path folder;
    std::vector<std::string> calls;
    std::vector<Fired> fired;
    std::unique_ptr<CPlugraCtrl> ctrl;
};

// The dispatch interface as the page sees it: every served id once, names unique, and the
// ids the page scripts rely on.
TEST(PlugraDispatch, TableHoldsTheInterface) {
    EXPECT_EQ(plugra::members().size(), 56u);
    std::set<int> ids;
    std::set<std::string> names;
    for (const auto& m : plugra::members()) {
        EXPECT_TRUE(ids.insert(m.dispid).second) << m.dispid;
        EXPECT_TRUE(names.insert(m.name).second) << m.name;
        EXPECT_EQ(plugra::find_member(m.name), &m);
        EXPECT_EQ(plugra::find_member(m.dispid), &m);
    }
    const std::pair<int, const char*> known[] = {
        {1, "User"},        {2, "PassWord"},
        {4, "IsUpdateOcx"}, {7, "Search"},
        {28, "GetVersion"}, {37, "SetControlWidthAndHeight"},
        {40, "StopSearch"}, {55, "SetNEWP2P_LoginDevParam"},
        {62, "PtzControl"}};
    for (auto [id, name] : known) EXPECT_STREQ(plugra::find_member(id)->name, name);
    // Declared by the type library but not served by the control.
    EXPECT_EQ(plugra::find_member(10), nullptr);
    EXPECT_EQ(plugra::find_member(47), nullptr);
    EXPECT_EQ(plugra::find_member("SetSN"), nullptr);
    EXPECT_EQ(plugra::find_member("user"), nullptr);  // names are exact
    EXPECT_EQ(plugra::events().size(), 12u);
    EXPECT_STREQ(plugra::find_event(3)->name, "GetIPCNum");
    EXPECT_STREQ(plugra::find_event(12)->name, "GetPlayStatus");
}

TEST(PlugraDispatch, ArgumentsCheckedAgainstTheTable) {
    struct Case {
        const char* member;
        std::vector<Variant> args;
        const char* error;  // "" when accepted
    } cases[] = {
        {"IsUpdateOcx", {1, 0, 0, 1}, ""},
        {"IsUpdateOcx", {1, 0, 0}, "IsUpdateOcx expects 4 arguments, got 3"},
        {"IsUpdateOcx", {1, 32768, 0, 0}, "argument 2 of IsUpdateOcx must be I2"},
        {"IsUpdateOcx", {1, -32768, 0, 0}, ""},
        {"SelectType", {std::string("1")}, "argument 1 of SelectType must be I4"},
        {"SelectType", {true}, "argument 1 of SelectType must be I4"},
        {"InitModule", {65535}, ""},
        {"InitModule", {-1}, "argument 1 of InitModule must be UI2"},
        {"SetAutoPlayIp", {5}, "argument 1 of SetAutoPlayIp must be BSTR"},
        {"GetVersion", {Variant{}}, "GetVersion expects 0 arguments, got 1"},
        {"User", {}, ""},
        {"User", {std::string("a")}, ""},
        {"User", {1}, "value of User must be BSTR"},
        {"User", {std::string("a"), std::string("b")}, "property User takes no value or one"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(plugra::check_arguments(*plugra::find_member(c.member), c.args), c.error)
            << c.member << " with " << c.args.size();
}

// The file's version is 1.0.0.1: a newer version given by the page means "update" (1).
TEST_F(PlugraCtrlTest, IsUpdateOcxSaysUpdateForANewerVersion) {
    struct Case {
        int32_t ms_h, ms_l, ls_h, ls_l, want;
    } cases[] =
        {
            {1, 0, 0, 1, 0},       {1, 0, 0, 0, 0},  {0, 9, 9, 9, 0},
            {1, 0, 0, 2, 1},       {1, 0, 1, 0, 1},  {2, 0, 0, 0, 1},
            {1, 1, 0, 0, 1},       {1, -1, 0, 0, 1},  // the low word is taken as 16 bits: 0xFFFF
            {0x10000, 0, 0, 5, 0},  // so is the I4 high word: 0x10000 is 0, and 0.0.0.5 is older
        };
    for (const auto& c : cases)
        EXPECT_EQ(call("IsUpdateOcx", {c.ms_h, c.ms_l, c.ls_h, c.ls_l}), Variant(c.want))
            << c.ms_h << "." << c.ms_l << "." << c.ls_h << "." << c.ls_l;
    EXPECT_EQ(call("GetVersion"), Variant(std::string("1.0.0.1")));
}

TEST_F(PlugraCtrlTest, PropertiesAndPasswordIsWriteOnly) {
    call("User", {std::string("操作员")});
    EXPECT_EQ(call("User"), Variant(std::string("操作员")));  // UTF-8 kept whole
    call("Url", {std::string("http://a/b")});
    EXPECT_EQ(call("Url"), Variant(std::string("http://a/b")));
    call("PassWord", {std::string("s3cret")});
    EXPECT_EQ(call("PassWord"), Variant(std::string()));
    call("SetNEWP2P_LoginPathformPram", {std::string("用户"), std::string("10.1.2.3")});
    EXPECT_EQ(ctrl->m_strPathformUser, "用户");
    call("SetNEWP2P_ImageName", {std::string(" front  door ")});
    EXPECT_EQ(ctrl->m_strImageName, "frontdoor");
}

TEST_F(PlugraCtrlTest, SizesFromThePage) {
    call("SetControlWidthAndHeight", {100, 50});
    EXPECT_EQ(ctrl->m_nWidth, 102);
    EXPECT_EQ(ctrl->m_nHeight, 50);
    call("InitModule", {0});
    call("SetControlWidthAndHeight_Auto", {640, 480});
    EXPECT_EQ(ctrl->m_nWidth, 640);
    EXPECT_EQ(calls.back(), "ResizeMultiView 640x480");
    // The window follows, and every resize tells the page.
    ctrl->widget()->show();
    ui::pump_until([&] { return ctrl->widget()->width() == 640; }, 5000);
    ASSERT_EQ(ctrl->widget()->width(), 640);
    fired.clear();
    ctrl->widget()->resize(300, 200);
    ui::pump_until([&] { return !fired.empty(); }, 5000);
    ASSERT_FALSE(fired.empty());
    EXPECT_EQ(fired.back().name, "SetWidthAndHeight");
    EXPECT_EQ(ctrl->m_nWidth, 300);
}

TEST_F(PlugraCtrlTest, MainWindowFollowsThePlayType) {
    EXPECT_EQ(call("InitModule", {0}), Variant(true));
    PlugraMainWindow* first = ctrl->main_window();
    ASSERT_NE(first, nullptr);
    call("SelectType", {0});  // the current type: the main window and its plays stay
    EXPECT_EQ(ctrl->main_window(), first);
    call("SelectType", {3});
    EXPECT_EQ(ctrl->m_nPlayType, 3);
    EXPECT_EQ(calls, (std::vector<std::string>{"create 0", "SetP2PType 2", "StopAllPlay",
                                               "create 3", "SetP2PType 2"}));
    calls.clear();
    call("SetP2PType", {5});
    for (int cmd : {9, 25, 0, 1, 24}) call("PtzControl", {cmd});
    EXPECT_EQ(calls, (std::vector<std::string>{"SetP2PType 5", "PtzControl 1", "PtzControl 24"}));
    call("ReleaseRec");
    EXPECT_EQ(ctrl->main_window(), nullptr);
    EXPECT_EQ(ctrl->m_nPlayType, PLAY_NONE);
    EXPECT_EQ(call("GetFileTotalTime"), Variant(int32_t(-1)));
}

// Worker threads post; the GUI thread fires, once per post, in posting order.
TEST_F(PlugraCtrlTest, PostedStatusesFireEventsOnTheGuiThread) {
    const auto gui = std::this_thread::get_id();
    std::thread::id fired_on;
    ctrl->set_event_sink([&](const plugra::DispEvent& ev, const Variant& arg) {
        fired_on = std::this_thread::get_id();
        fired.push_back({ev.name, arg});
    });
    std::thread worker([&] {
        auto post = [&](uint32_t m, intptr_t v) {
            window::post(ctrl->handle(), m, uintptr_t(v), 0);
        };
        post(PLUGRA_WM_PLAYSTATUS, 0);
        post(PLUGRA_WM_PLAYSTATUS, -12);
        post(PLUGRA_WM_FINISHSEARCH, 1);
        post(PLUGRA_WM_SEARCHFAILED, 0);
        post(PLUGRA_WM_STOPPLAY, 7);
        // The main window's events, as it hands them on.
        post(PLUGRA_WM_CLICKBTNTOPLAY, 0);
        post(PLUGRA_WM_CAPTURESTATUS, -1);
        post(PLUGRA_WM_POPDELETEDLG, 0);
        post(PLUGRA_WM_RECORDFAILED, 0);
    });
    worker.join();
    ui::pump_until([&] { return fired.size() >= 9; }, 10000);
    ASSERT_EQ(fired.size(), 9u);
    EXPECT_EQ(fired[5].name, "ClickBtnToPlay");
    EXPECT_EQ(fired[5].arg, Variant(std::string()));
    EXPECT_EQ(fired[6].name, "GetCaptureStatus");
    EXPECT_EQ(fired[6].arg, Variant(int32_t(-1)));
    EXPECT_EQ(fired[7].name, "PopDeleteDlg");
    EXPECT_EQ(fired[8].name, "RecordFailed");
    EXPECT_EQ(fired[8].arg, Variant());
    EXPECT_EQ(fired_on, gui);
    EXPECT_EQ(fired[0].name, "GetPlayStatus");
    EXPECT_EQ(fired[0].arg, Variant(int32_t(0)));
    EXPECT_EQ(fired[1].arg, Variant(int32_t(-12)));
    EXPECT_EQ(fired[2].name, "FinishSearch");
    EXPECT_EQ(fired[2].arg, Variant(int32_t(1)));
    EXPECT_EQ(fired[3].name, "SearchFailed");
    EXPECT_EQ(fired[4].arg, Variant(int32_t(-3)));
    EXPECT_EQ(ctrl->m_bPlayStarted, 1);
}

// Statuses of the P2P client reach the page as the play statuses, from the client's thread.
TEST_F(PlugraCtrlTest, ClientStatusesBecomePlayStatuses) {
    const std::pair<int, int> table[] = {{0, 0},    {-1, -2},    {-2, -10},   {-3, -11}, {-4, -12},
                                         {-5, -13}, {-11, 1000}, {4096, 1000}};  // 1000: no event
    std::thread client([&] {
        for (auto [status, page] : table)
            plugra::p2p::status_callback()(nullptr, status, nullptr, ctrl->handle());
        // The end marker, posted from the GUI thread after the statuses' queued calls ran,
        // so it cannot overtake them.
        plugra::on_control(ctrl->handle(), [](CPlugraCtrl& c) {
            window::post(c.handle(), PLUGRA_WM_PLAYSTATUS, 77, 0);
        });
    });
    client.join();
    ui::pump_until([&] { return !fired.empty() && fired.back().arg == Variant(int32_t(77)); },
                   10000);
    std::vector<Variant> want;
    for (auto [status, page] : table)
        if (page != 1000) want.push_back(int32_t(page));
    want.push_back(int32_t(77));
    std::vector<Variant> got;
    for (const Fired& f : fired) got.push_back(f.arg);
    EXPECT_EQ(got, want);
    EXPECT_EQ(ctrl->m_bPlayStarted, 1);
}

// The platform address is used only as a dotted address: a name is refused (-13), never
// looked up, and no client is made; also while the process's platform flag is set (the status
// of another page's client, or of a test before this one).
TEST_F(PlugraCtrlTest, StartNewp2pRefusesAPlatformName) {
    for (const bool platform : {false, true}) {
        SCOPED_TRACE(platform ? "the platform flag set" : "no platform flag");
        fired.clear();
        plugra::p2p::platform_logged_in() = platform;
        call("SetNEWP2P_LoginPathformPram", {std::string("op"), std::string("platform.example")});
        call("StartNewp2p");
        ASSERT_EQ(fired.size(), 1u);
        EXPECT_EQ(fired[0].arg, Variant(int32_t(-13)));
        EXPECT_EQ(plugra::p2p::context().load(), nullptr);
    }
}

// AutoPlay without a platform log-in waits (here 300 ms) and then tells the page -10.
TEST_F(PlugraCtrlTest, AutoPlayWithoutPlatformLogInTimesOut) {
    ctrl.reset();
    CPlugraCtrl::Options o;
    o.settings_folder = folder.string();
    o.login_wait_ms = 300;
    ctrl = make_ctrl(o, fired);
    call("SelectType", {1});
    EXPECT_EQ(call("AutoPlay"), Variant(int32_t(0)));
    ui::pump_until([&] { return !fired.empty(); }, 10000);
    ASSERT_EQ(fired.size(), 1u);
    EXPECT_EQ(fired[0].name, "GetPlayStatus");
    EXPECT_EQ(fired[0].arg, Variant(int32_t(-10)));
}

TEST_F(PlugraCtrlTest, MembersNotServedAnswerAnError) {
    Variant r;
    for (const auto& m : plugra::members()) {
        if (!m.handler && m.params.empty()) {
            EXPECT_EQ(ctrl->Invoke(m.name, {}, &r),
                      std::string(m.name) + " is not available in this build");
        }
    }
    EXPECT_EQ(ctrl->Invoke("SetSN", std::vector<Variant>{std::string("x")}, &r),
              "unknown member SetSN");
    EXPECT_EQ(call("Test"), Variant(int32_t(0)));  // the control still answers
}

// The storage folder changes only to a folder the user picked; the page's members then list
// and delete inside it and nowhere else.
TEST_F(PlugraCtrlTest, StorageMembersStayInThePickedFolder) {
    const auto store = folder / "store";
    const auto outside = folder / "outside.jpg";
    std::filesystem::create_directories(store / "CaptureFiles" / "2026-12-17");
    std::ofstream(store / "CaptureFiles" / "2026-12-17" / "camT-101010.jpg") << "jpeg";
    std::ofstream(outside) << "keep";

    call("SetSavePathFile", {store.string()});  // never picked: refused
    EXPECT_EQ(call("GetFilePath"), Variant(std::string()));
    ctrl->storage_folder().pick_folder = [&](QWidget*, const std::string&,
                                             plugra::StorageFolder::Done done) {
        done(store.string());
    };
    call("BrowseDir");
    ui::pump_until([&] { return !fired.empty(); }, 10000);
    ASSERT_EQ(fired.size(), 1u);
    EXPECT_EQ(fired[0].name, "ChangeStoragePath");
    EXPECT_EQ(fired[0].arg, Variant(store.string()));
    EXPECT_EQ(call("GetFilePath"), Variant(std::string()));  // the pick alone stores nothing
    call("SetSavePathFile", {store.string()});
    EXPECT_EQ(call("GetFilePath"), Variant(store.string()));

    call("SetNumForOnePage", {10});
    const std::string page = std::get<std::string>(call("ShowCapture"));
    EXPECT_NE(page.find("camT-101010.jpg"), std::string::npos) << page;
    EXPECT_EQ(call("DeleteJpg", {outside.string()}), Variant(int32_t(0)));
    EXPECT_TRUE(std::filesystem::exists(outside));
    const std::string inside = (store / "CaptureFiles" / "2026-12-17" / "camT-101010.jpg").string();
    EXPECT_EQ(call("DeleteJpg", {inside}), Variant(int32_t(1)));
    EXPECT_FALSE(std::filesystem::exists(inside));
    // The language type written later keeps the folder.
    call("SetLangType", {1});
    EXPECT_EQ(call("GetFilePath"), Variant(store.string()));
}

TEST_F(PlugraCtrlTest, LanguageTypeIsKeptForTheNextControl) {
    EXPECT_EQ(ctrl->m_nLangType, 0);
    call("SetLangType", {1});
    EXPECT_EQ(ctrl->m_nLangType, 0);  // the next control uses it
    auto next = make();
    EXPECT_EQ(next->m_nLangType, 1);
}

// Every paint request paints the control grey.
TEST_F(PlugraCtrlTest, PaintsOnEveryRequest) {
    ctrl->widget()->resize(40, 30);
    for (int i = 0; i < 3; ++i) {
        QImage shot = ctrl->widget()->grab().toImage();
        EXPECT_EQ(shot.pixelColor(5, 5), QColor(123, 123, 123)) << i;
    }
}

}  // namespace
