// The program end to end on its own X server: a fresh home, the first-run
// registration typed with real key events, the main window, a second start
// that hands over, says so and ends, a clean shut-down on SIGTERM, and the log-in
// dialog of the next start. Each language run takes some seconds: the
// program starts three times and each start waits for its window.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <filesystem>
#include <functional>
#include <map>
#include <regex>
#include <sstream>
#include <thread>

#include <QClipboard>

#include "ui/testing/x_app.h"
#include "language.h"
#include "base/testing/child_environment.h"
#include "base/testing/peer_process.h"
#include "base/testing/wait_until.h"
#include "../app_paths.h"
#include "dev_data_agent.h"
#include "ipc/ipc_names.h"
#include "devsim.h"

namespace {

std::string g_display;
std::string g_why;

// The alarm log's event of the row that counts dropped alarms (its device
// column starts with the count).
constexpr int kTextAlarmsDropped = 3107;

std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Output of a command run through the shell with the test's DISPLAY.
std::string run(const std::string& command) { return base::testing::shell_output(command); }

std::string quoted(const std::string& s) {
    std::string q = "'";
    for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

class OculantX11 : public ::testing::TestWithParam<int> {
protected:
    // The program runs on this process's X server; the application made here reads what
    // the program's fields copied to the clipboard.
    static void SetUpTestSuite() {
        if (xtest::app(&g_why)) g_display = std::getenv("DISPLAY");
    }

    void SetUp() override {
        if (g_display.empty()) GTEST_SKIP() << g_why;
        char tmpl[] = "/tmp/oculant_x11_XXXXXX";
        home_ = mkdtemp(tmpl);
        for (const char* d : {"/config", "/data", "/state", "/run", "/bin"}) {
            mkdir((home_ + d).c_str(), 0700);
        }
        {
            const std::string opener = home_ + "/bin/xdg-open";
            std::ofstream(opener) << "#!/bin/sh\nprintf '%s\\n' \"$@\" > \"$HOME/opened.tmp\" && "
                                     "mv \"$HOME/opened.tmp\" \"$HOME/opened\"\n";
            chmod(opener.c_str(), 0700);
        }
        // The language of this run, in an otherwise shipped settings file.
        mkdir((home_ + "/config/QivDvrClient").c_str(), 0700);
        std::string cfg = read_file(bin_ + "/Systemcfg.xml");
        const std::string from = "<Language>0</Language>";
        const size_t at = cfg.find(from);
        ASSERT_NE(at, std::string::npos);
        cfg.replace(at, from.size(), "<Language>" + std::to_string(GetParam()) + "</Language>");
        std::ofstream(home_ + "/config/QivDvrClient/Systemcfg.xml") << cfg;
        InitXmlString(bin_ + "/Language/" + (GetParam() == 1 ? "ENU.xml" : "CHS.xml"));
        env_ = base::testing::child_environment(
            {"HOME=" + home_, "XDG_CONFIG_HOME=" + home_ + "/config",
             "XDG_DATA_HOME=" + home_ + "/data", "XDG_STATE_HOME=" + home_ + "/state",
             "XDG_RUNTIME_DIR=" + home_ + "/run", "DISPLAY=" + g_display, "QT_QPA_PLATFORM=xcb",
             // A desktop opener of the test's own first on the path: it notes what
             // the program asked it to open.
             "PATH=" + home_ + "/bin:/usr/bin:/bin",
             // The toolkit writes the legacy window name in the locale's
             // encoding, which is what xdotool searches.
             "LANG=C.UTF-8",
             // Under a leak checker: what the system libraries keep is not ours.
             "LSAN_OPTIONS=suppressions=" + std::string(SUITE_SOURCE_DIR) + "/scripts/lsan.supp"});
    }
    // Each start's exit code is the test's to check; a sanitizer's report in what any start
    // wrote fails the test too. A start still running (the test failed) is asked to end.
    void TearDown() override {
        for (pid_t p : children_)
            if (p > 0 && kill(p, 0) == 0) base::testing::stop_peer(p);
        if (home_.empty()) return;
        EXPECT_EQ(base::testing::sanitizer_report(read_file(home_ + "/oculant.out")), "");
        std::system(("rm -rf " + home_).c_str());
    }

    // The program, its output and errors appended to oculant.out; it dies with the test.
    pid_t Start(const std::vector<std::string>& args = {}) {
        std::vector<std::string> argv{bin_ + "/oculant"};
        argv.insert(argv.end(), args.begin(), args.end());
        const int out =
            open((home_ + "/oculant.out").c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
        const pid_t pid = base::testing::start_peer(argv, {.out = out, .err = -2}, &env_);
        if (out >= 0) close(out);
        children_.push_back(pid);
        return pid;
    }

    // Exit status, or -1 when the process did not end within the time.
    static int WaitExit(pid_t pid, int seconds) {
        for (int i = 0; i < seconds * 20; ++i) {
            int status = 0;
            if (waitpid(pid, &status, WNOHANG) == pid)
                return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return -1;
    }

    // The id of the window with exactly this title, waiting up to 40 s (the
    // machine may be busy with other tests).
    std::string WaitWindow(const std::string& title) {
        for (int i = 0; i < 160; ++i) {
            std::string id = run("xdotool search --name " + quoted("^" + title + "$") +
                                 " 2>/dev/null | head -1");
            while (!id.empty() && (id.back() == '\n' || id.back() == ' ')) id.pop_back();
            if (!id.empty()) return id;
            std::this_thread::sleep_for(std::chrono::milliseconds(250));
        }
        return {};
    }

    // Types into a window of the program once it is viewable and has the keyboard (a key
    // typed before would go elsewhere); true when every key was sent.
    static bool Type(const std::string& window, const std::vector<std::string>& keys) {
        if (!xtest::focus_window(QString::fromStdString(window))) {
            ADD_FAILURE() << "window " << window << " never took the keyboard";
            return false;
        }
        for (const auto& k : keys) {
            const bool sent =
                k.rfind("key:", 0) == 0
                    ? xtest::xdo({"key", QString::fromStdString(k.substr(4))})
                    : xtest::xdo({"type", "--delay", "20", QString::fromStdString(k)});
            if (!sent) {
                ADD_FAILURE() << "xdotool did not send " << k;
                return false;
            }
        }
        return true;
    }

    // The text of the field that has the program's keyboard, as the program copies it to the
    // clipboard (its keys select and copy it): waits until it reads `expected`, else gives
    // what it read last. The program answers the clipboard in its own time.
    static std::string FieldText(const std::string& expected) {
        if (!xtest::xdo({"key", "ctrl+a", "ctrl+c"})) return "(xdotool failed)";
        QString seen;
        const bool same = QTest::qWaitFor(
            [&] {
                seen = QGuiApplication::clipboard()->text();
                return seen.toStdString() == expected;
            },
            60000);
        return same ? expected : seen.toStdString();
    }

    // Screenshots of the screen when OCULANT_SCREENSHOT_DIR names a folder.
    void Shot(const std::string& name) {
        const char* dir = std::getenv("OCULANT_SCREENSHOT_DIR");
        if (!dir || !dir[0]) return;
        // For a look only (never in a check): the program is given time to paint.
        std::this_thread::sleep_for(std::chrono::milliseconds(700));
        run("import -window root " +
            quoted(std::string(dir) + "/" + name + (GetParam() == 1 ? "_en" : "_zh") + ".png"));
    }

    std::string log() const { return read_file(home_ + "/state/QivDvrClient/debug.log"); }
    std::string settings() const { return read_file(home_ + "/config/QivDvrClient/Systemcfg.xml"); }

    std::string bin_ = std::string(SUITE_BINARY_DIR) + "/bin";
    std::string home_;
    std::vector<std::string> env_;
    std::vector<pid_t> children_;
};

TEST_P(OculantX11, FirstRunSecondStartShutDownAndLogIn) {
    // Other tests' programs may log beside themselves in the same folder, and
    // process numbers come round again: only what is written from now on counts.
    const size_t beside_from = read_file(bin_ + "/debug.log").size();
    const pid_t first = Start();
    const std::string reg = WaitWindow(GetXmlString(521));
    ASSERT_FALSE(reg.empty()) << read_file(home_ + "/oculant.out") << "\nlooked for "
                              << GetXmlString(521) << "; windows:\n"
                              << run("xdotool search --name . getwindowname %@");
    Shot("register");
    ASSERT_TRUE(Type(reg, {"admin"}));
    ASSERT_EQ(FieldText("admin"), "admin") << "the user name lost keys";
    ASSERT_TRUE(Type(reg, {"key:Tab", "Secret1", "key:Tab", "Secret1", "key:Return"}));
    const std::string main = WaitWindow(GetXmlString(0));
    ASSERT_FALSE(main.empty()) << read_file(home_ + "/oculant.out");
    Shot("main_frame");
    // F1 opens the installed manual of the program's language.
    ASSERT_TRUE(Type(main, {"key:F1"}));
    const std::string manual =
        bin_ + (GetParam() == 1 ? "/User Manual_EN.html" : "/User Manual_CH.html");
    EXPECT_TRUE(base::testing::wait_until([&] {
        return read_file(home_ + "/opened") == manual + "\n";
    })) << read_file(home_ + "/opened");
    // The session is real: the settings name the administrator.
    const std::string saved = settings();
    EXPECT_NE(saved.find("<LatestLoginUser>admin</LatestLoginUser>"), std::string::npos) << saved;
    struct stat before {};
    ASSERT_EQ(stat((home_ + "/config/QivDvrClient/Systemcfg.xml").c_str(), &before), 0);

    // A second start hands over to the running copy, says the program runs and ends
    // without touching the settings.
    const pid_t second = Start();
    const std::string box = WaitWindow(GetXmlString(93));
    ASSERT_FALSE(box.empty()) << "the second start said nothing\n"
                              << read_file(home_ + "/oculant.out");
    Shot("second_start");
    ASSERT_TRUE(Type(box, {"key:Return"}));
    EXPECT_EQ(WaitExit(second, 30), 0);
    EXPECT_EQ(kill(first, 0), 0) << "the running copy ended";
    EXPECT_EQ(settings(), saved);
    struct stat after {};
    ASSERT_EQ(stat((home_ + "/config/QivDvrClient/Systemcfg.xml").c_str(), &after), 0);
    EXPECT_EQ(after.st_mtim.tv_sec, before.st_mtim.tv_sec);
    EXPECT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
    EXPECT_TRUE(base::testing::wait_until([&] {
        return log().find("a second start asked for the front") != std::string::npos;
    })) << log();
    EXPECT_NE(log().find("handed over to the running copy"), std::string::npos) << log();

    // SIGTERM closes in order.
    kill(first, SIGTERM);
    EXPECT_EQ(WaitExit(first, 30), 0) << read_file(home_ + "/oculant.out");

    // Files: only in the user's folders, private, no crash report.
    for (const char* d : {"/config/QivDvrClient", "/data/QivDvrClient", "/state/QivDvrClient"}) {
        struct stat st {};
        ASSERT_EQ(stat((home_ + d).c_str(), &st), 0) << d;
        EXPECT_EQ(st.st_mode & 0777, 0700u) << d;
    }
    EXPECT_EQ(run("ls " + home_ + "/state/QivDvrClient/crash"), "");
    // Look for lines of ours (our pid) written there since the first start.
    std::string beside = read_file(bin_ + "/debug.log");
    beside.erase(0, beside.size() >= beside_from ? beside_from : 0);
    for (pid_t p : {first, second})
        EXPECT_EQ(beside.find("][" + std::to_string(p) + "]["), std::string::npos)
            << "the program wrote its log beside itself";

    // The next start asks for the password of the administrator.
    const pid_t third = Start();
    const std::string login = WaitWindow(GetXmlString(108));
    ASSERT_FALSE(login.empty()) << read_file(home_ + "/oculant.out");
    Shot("login");
    ASSERT_TRUE(Type(login, {"Secret1", "key:Return"}));
    ASSERT_FALSE(WaitWindow(GetXmlString(0)).empty());
    kill(third, SIGTERM);
    EXPECT_EQ(WaitExit(third, 30), 0);
}

// A database that cannot be read is said so and ends the program: no
// first-run registration (that would let anyone make an administrator), no
// settings written.
TEST_P(OculantX11, UnreadableDatabaseStopsTheStart) {
    mkdir((home_ + "/data/QivDvrClient").c_str(), 0700);
    std::ofstream(home_ + "/data/QivDvrClient/SysConfig.dat") << std::string(8192, 'x');
    const std::string before = settings();
    const pid_t pid = Start();
    // The message box carries the program's name as its caption.
    const std::string box = WaitWindow(GetXmlString(0));
    ASSERT_FALSE(box.empty()) << read_file(home_ + "/oculant.out");
    Shot("store_error");
    EXPECT_EQ(run("xdotool search --name " + quoted("^" + GetXmlString(521) + "$")), "");
    ASSERT_TRUE(Type(box, {"key:Return"}));
    EXPECT_EQ(WaitExit(pid, 30), 1);
    EXPECT_EQ(settings(), before);
    EXPECT_NE(log().find(GetXmlString(2080)), std::string::npos) << log();
}

// A device floods the program with alarms, then the program is closed: it
// ends at once whatever is still queued, and its alarm log holds the rows it
// wrote plus at most one row that counts the alarms it did not write (how
// many depends on the machine's pace; DeviceAlarmsTest counts them exactly).
// One language.
class OculantFlood : public OculantX11 {};

TEST_P(OculantFlood, AnAlarmFloodDoesNotHoldTheClose) {
    devsim::Device sim;
    ASSERT_GT(sim.start(), 0);
    ASSERT_EQ(
        WaitExit(Start({"--add-demo-device", std::to_string(sim.port()), "admin", "admin"}), 30),
        0);
    const pid_t pid = Start();
    const std::string reg = WaitWindow(GetXmlString(521));
    ASSERT_FALSE(reg.empty()) << read_file(home_ + "/oculant.out");
    ASSERT_TRUE(Type(reg, {"admin"}));
    ASSERT_EQ(FieldText("admin"), "admin") << "the user name lost keys";
    ASSERT_TRUE(Type(reg, {"key:Tab", "Secret1", "key:Tab", "Secret1", "key:Return"}));
    ASSERT_FALSE(WaitWindow(GetXmlString(0)).empty()) << read_file(home_ + "/oculant.out");
    ASSERT_TRUE(base::testing::wait_until([&] { return sim.counters().logins_ok > 0; }));

    // 10,000 alarms a second for 8 s: about a minute of writing for a worker
    // that syncs the disk once per alarm, less than a second for one that
    // writes a batch at a time.
    uint8_t alarm[84] = {};
    alarm[0] = 1;   // channel
    alarm[8] = 3;   // sub-type
    alarm[16] = 1;  // time
    const uint64_t sent = sim.flood(1012, alarm, sizeof alarm, 10000, 8000);
    ASSERT_GT(sent, 70000u);
    const auto asked = std::chrono::steady_clock::now();
    kill(pid, SIGTERM);
    const int status = WaitExit(pid, 120);
    const double took =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - asked).count();
    EXPECT_EQ(status, 0) << read_file(home_ + "/oculant.out");
    // Generous for a loaded machine; the fault this guards took minutes.
    EXPECT_LT(took, 10.0);
    std::printf("closed %.2f s after %llu alarms\n", took, (unsigned long long)sent);

    CDevDataAgent db;
    db.SetDatabaseFolder(home_ + "/data/QivDvrClient");
    ASSERT_TRUE(db.InitSQLiteDatabase());
    std::vector<LocalLogData> rows;
    ASSERT_TRUE(db.GetLocalAlarmLog("0000", "9999", rows));
    // The flood's rows share one event text; other events of the device (its log-in, its
    // going offline at the close) are not the flood's.
    uint64_t counted = 0, count_rows = 0;
    std::map<int, uint64_t> by_event;
    for (const LocalLogData& r : rows) {
        if (r.Info != kTextAlarmsDropped) {
            ++by_event[r.Info];
            continue;
        }
        ++count_rows;
        counted += std::strtoull(r.DeviceName.c_str(), nullptr, 10);
    }
    uint64_t written = 0;
    for (const auto& [info, n] : by_event) written = std::max(written, n);
    std::printf("%zu kinds of event in the alarm log\n", by_event.size());
    std::printf("%llu rows written, %llu alarms counted as dropped\n", (unsigned long long)written,
                (unsigned long long)counted);
    EXPECT_GT(written, 0u);
    EXPECT_LE(count_rows, 1u);
    EXPECT_EQ(count_rows == 1, counted > 0);
    // Nothing is written or counted twice.
    EXPECT_LE(written + counted, sent);
}

// The start with a settings file that names no folder of one kind (its element missing or
// empty, an empty path group, a valid file of no fields, an empty file): each such folder is
// its default below the data folder, and the start's sweep walks only the folders the program
// writes. Files planted where the program writes nothing (the record disk's own folder that
// the settings name, the home folder, a folder of someone else's in the data folder) survive,
// a begin-only name there is not renamed; what a killed writer left in the default folder goes;
// and the first window is shown. One start a row (English).
class OculantStart : public OculantX11 {};

struct StartRow {
    const char* what;
    const char* drop;  // the path element left out ("" none), or one of the forms below
    const char* form;  // "paths" (an empty path group), "none" (no fields), "empty" (no bytes)
};

const StartRow kStartRows[] = {
    {"LocalRecord missing", "LocalRecord", ""},
    {"LocalPicture missing", "LocalPicture", ""},
    {"DownloadRecord missing", "DownloadRecord", ""},
    {"DownloadPicture missing", "DownloadPicture", ""},
    {"an empty path group", "", "paths"},
    {"a valid file of no fields", "", "none"},
    {"an empty file", "", "empty"},
};

TEST_P(OculantStart, AFolderTheSettingsDoNotNameIsItsDefaultAndTheSweepStaysInside) {
    const StartRow& row = kStartRows[GetParam()];
    const pid_t gone = fork();
    if (gone == 0) _exit(0);
    ASSERT_EQ(waitpid(gone, nullptr, 0), gone);
    const std::string g = std::to_string(gone);
    const std::string data = home_ + "/data/QivDvrClient/";
    const std::map<std::string, std::pair<std::string, std::string>> folders = {
        // element: the folder the settings give, its default
        {"LocalRecord", {home_ + "/rec/", data + "Video Records/Local/"}},
        {"LocalPicture", {home_ + "/pics/", data + "Capture Pictures/Local/"}},
        {"DownloadRecord", {home_ + "/down/rec/", data + "Video Records/Download/"}},
        {"DownloadPicture", {home_ + "/down/pics/", data + "Capture Pictures/Download/"}},
    };
    const std::string disk = home_ + "/disk/";
    std::string cfg = read_file(bin_ + "/Systemcfg.xml");
    cfg = std::regex_replace(cfg, std::regex("<Language>0</Language>"), "<Language>1</Language>");
    cfg = std::regex_replace(cfg, std::regex("<RecordConfig>[\\s\\S]*</RecordConfig>"),
                             "<RecordConfig><Disk Count=\"1\">" + disk + "</Disk></RecordConfig>");
    for (const auto& [tag, f] : folders)
        cfg = std::regex_replace(
            cfg, std::regex("<" + tag + "></" + tag + ">"),
            row.drop == tag ? std::string() : "<" + tag + ">" + f.first + "</" + tag + ">");
    const std::string form = row.form;
    if (form == "paths")
        cfg = std::regex_replace(cfg, std::regex("<PathConfig>[\\s\\S]*</PathConfig>"),
                                 "<PathConfig/>");
    if (form == "none") cfg = "<?xml version=\"1.0\" encoding=\"utf-8\"?><Config/>";
    if (form == "empty") cfg.clear();
    std::ofstream(home_ + "/config/QivDvrClient/Systemcfg.xml", std::ios::trunc) << cfg;
    const bool english = form != "none" && form != "empty";
    InitXmlString(bin_ + "/Language/" + (english ? "ENU.xml" : "CHS.xml"));

    auto plant = [](const std::string& path, const std::string& bytes) {
        std::filesystem::create_directories(std::filesystem::path(path).parent_path());
        std::ofstream(path) << bytes;
        return path;
    };
    // Where the program writes nothing: it all stays, bytes and names.
    const std::vector<std::string> outside = {
        plant(disk + ".20240501080000.jpg.claim", ""),
        plant(disk + "Dev/CH1/.20240501080000." + g + "-1.part.mp4", "someone's"),
        plant(disk + "Dev/CH1/20240501080000.mp4", "not ours to rename"),
        plant(home_ + "/.c." + g + "-1.part.txt", "someone's"),
        plant(data + "other/.d." + g + "-1.part.txt", "someone's"),
        plant(data + "other/.e.jpg.claim", ""),
        plant(home_ + "/state/QivDvrClient/other/.f." + g + "-1.part.log", "someone's"),
    };
    // What a killed writer left in every folder the program writes goes (a recording's
    // temporary): in the default of a folder the settings do not name, and in those they name.
    std::vector<std::string> inside;
    for (const auto& [tag, f] : folders) {
        const bool named = form.empty() && row.drop != tag;
        inside.push_back(plant(
            (named ? f.first : f.second) + "Dev/CH1/.20240501090000." + g + "-1.part.mp4", "left"));
    }
    const pid_t pid = Start();
    const std::string reg = WaitWindow(GetXmlString(521));
    EXPECT_FALSE(reg.empty()) << "no window\n" << read_file(home_ + "/oculant.out");
    for (const std::string& f : outside) {
        EXPECT_TRUE(std::filesystem::exists(f)) << f << " went";
        if (std::filesystem::exists(f) && f.find("part") != std::string::npos) {
            EXPECT_EQ(read_file(f), "someone's") << f;
        }
    }
    for (const std::string& f : inside) EXPECT_FALSE(std::filesystem::exists(f)) << f << " stays";
    EXPECT_EQ(log().find("not swept /: "), std::string::npos) << log();
    // The registration closed by the signal is a cancelled start: it ends with 1.
    kill(pid, SIGTERM);
    EXPECT_EQ(WaitExit(pid, 30), 1) << read_file(home_ + "/oculant.out");
}

INSTANTIATE_TEST_SUITE_P(Settings, OculantStart, ::testing::Range(0, int(std::size(kStartRows))),
                         [](const auto& info) {
                             std::string n;
                             for (const char* c = kStartRows[info.param].what; *c; ++c)
                                 if (std::isalnum((unsigned char)*c)) n += *c;
                             return n;
                         });

// Something at a lock file's name that is no lock file of the program (a link to a lock file
// held elsewhere, a FIFO, a folder), at a folder's lock or at the session's, refuses the start
// in words that name it, before anything writes; no copy runs, and none is said to. Chinese.
class OculantLock : public OculantX11 {};

TEST_P(OculantLock, ALockFileThatIsNoneOfOursIsRefusedInWords) {
    // Both boxes name what they are about, in both languages (Chinese last: the settings of
    // this row's start are Chinese).
    for (const char* language : {"ENU.xml", "CHS.xml"}) {
        InitXmlString(bin_ + "/Language/" + language);
        for (int text : {94, 3151})
            EXPECT_NE(GetXmlString(text).find("%1"), std::string::npos) << language << " " << text;
    }
    const std::string runtime = home_ + "/run/" + ipc::kRuntimeFolderName;
    mkdir(runtime.c_str(), 0700);
    const std::string data_lock = home_ + "/config/QivDvrClient/.oculant.lock";
    const std::string session_lock = ipc::object_path_in(runtime, app::kInstanceName, ".lock");
    const std::string elsewhere = home_ + "/elsewhere.lock";
    std::ofstream(elsewhere) << "";
    struct Row {
        const char* what;
        std::string lock;
        std::function<bool(const std::string&)> plant;
    } rows[] = {
        {"a folder's lock: a link to a lock file elsewhere", data_lock,
         [&](const std::string& p) { return symlink(elsewhere.c_str(), p.c_str()) == 0; }},
        {"the session's lock: a FIFO", session_lock,
         [](const std::string& p) { return mkfifo(p.c_str(), 0600) == 0; }},
        {"the session's lock: a link to a lock file elsewhere", session_lock,
         [&](const std::string& p) { return symlink(elsewhere.c_str(), p.c_str()) == 0; }},
        {"the session's lock: a folder", session_lock,
         [](const std::string& p) { return mkdir(p.c_str(), 0700) == 0; }},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        // The lock file an earlier row's start made there goes first.
        std::filesystem::remove(r.lock);
        ASSERT_TRUE(r.plant(r.lock)) << r.lock << ": " << strerror(errno);
        struct stat planted {};
        ASSERT_EQ(lstat(r.lock.c_str(), &planted), 0);
        const size_t logged = log().size();
        const pid_t pid = Start();
        const std::string box = WaitWindow(GetXmlString(93));
        ASSERT_FALSE(box.empty()) << "the refusal was not told\n"
                                  << read_file(home_ + "/oculant.out");
        EXPECT_EQ(run("xdotool search --name " + quoted("^" + GetXmlString(521) + "$")), "");
        ASSERT_TRUE(Type(box, {"key:Return"}));
        EXPECT_EQ(WaitExit(pid, 30), 0);
        const std::string said = log().substr(logged);
        EXPECT_NE(said.find("not started: " + r.lock + " is no lock file of this program"),
                  std::string::npos)
            << said;
        EXPECT_EQ(said.find("another copy of the program runs"), std::string::npos) << said;
        struct stat after {};
        ASSERT_EQ(lstat(r.lock.c_str(), &after), 0) << "what stood there went";
        EXPECT_EQ(after.st_ino, planted.st_ino);
        EXPECT_EQ(after.st_mode, planted.st_mode);
        std::filesystem::remove(r.lock);
    }
}

INSTANTIATE_TEST_SUITE_P(Chinese, OculantLock, ::testing::Values(0),
                         [](const auto&) { return std::string("Chinese"); });

// A FIFO at the journal's name of a database an earlier start made held the start in open(2)
// for good, with no window and no answer to SIGTERM: the start ends in words, with 1, and the
// FIFO stays for the operator to see. English.
class OculantDatabase : public OculantX11 {};

TEST_P(OculantDatabase, AFifoAtTheJournalEndsTheStartInWords) {
    const std::string folder = home_ + "/data/QivDvrClient";
    {
        CDevDataAgent made;
        made.SetDatabaseFolder(folder);
        ASSERT_TRUE(made.InitSQLiteDatabase()) << made.LastError().message;
    }
    const std::string journal = folder + "/" + CDevDataAgent::kDatabaseFileName + "-journal";
    ASSERT_EQ(mkfifo(journal.c_str(), 0644), 0);
    const pid_t pid = Start();
    const std::string box = WaitWindow(GetXmlString(0));
    ASSERT_FALSE(box.empty()) << "the refusal was not told\n" << read_file(home_ + "/oculant.out");
    EXPECT_NE(log().find(GetXmlString(2080) + "\n" + FilledText(3156, {{'X', journal}})),
              std::string::npos)
        << log();
    ASSERT_TRUE(Type(box, {"key:Return"}));
    EXPECT_EQ(WaitExit(pid, 30), 1) << read_file(home_ + "/oculant.out");
    struct stat st {};
    EXPECT_TRUE(lstat(journal.c_str(), &st) == 0 && S_ISFIFO(st.st_mode));
}

INSTANTIATE_TEST_SUITE_P(English, OculantDatabase, ::testing::Values(1),
                         [](const auto&) { return std::string("English"); });

INSTANTIATE_TEST_SUITE_P(English, OculantFlood, ::testing::Values(1),
                         [](const auto&) { return std::string("English"); });

INSTANTIATE_TEST_SUITE_P(Languages, OculantX11, ::testing::Values(1, 0), [](const auto& info) {
    return std::string(info.param == 1 ? "English" : "Chinese");
});

}  // namespace
