// The playback panes and their manager against the simulated device: a day's
// search over several answer pages and record types, playing from a picked
// second, pause, step, speeds, stop, four channels at once, failed starts,
// a device going offline and records removed while they play. Pictures are
// read back for the recording time they show. Playback tests take a few
// seconds each: they watch real time pass at the device's pace.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <fstream>

#include "base/local_time.h"
#include "mp4/mp4_reader.h"
#include "playback_fixture.h"

namespace pbtest {
namespace {

using ::playback::kStateNoRecords;
using ::playback::kStatePaused;
using ::playback::kStatePlaying;
using ::playback::kStateRecords;
using ::playback::PlayState;

class PlaybackMng : public PlaybackTest {
protected:
    // Milliseconds of recording time a pane's pictures advance per millisecond
    // of wall time, measured over `ms` after a settling time.
    double PlayRate(int pane, int ms) {
        devsim::TimeCode a, b;
        Wait(2000);  // the pictures queued at the old speed are shown first
        if (!Shows(
                pane, [](const devsim::TimeCode&) { return true; }, 5000, &a))
            return -1;
        const auto start = std::chrono::steady_clock::now();
        Wait(ms);
        if (!Shows(
                pane, [](const devsim::TimeCode&) { return true; }, 5000, &b))
            return -1;
        const auto wall = std::chrono::duration_cast<std::chrono::milliseconds>(
            std::chrono::steady_clock::now() - start);
        return (double(b.ms()) - double(a.ms())) / double(wall.count());
    }
    // Seconds the pane's play time stands before (positive) or after the picture shown.
    int LabelLag(int pane) {
        pb->UpdatePlayTimes();
        devsim::TimeCode shown;
        if (!ShownTime(*video[size_t(pane)], &shown)) return 1000;
        tm t{};
        if (!strptime(pb->pane(pane).play_time.c_str(), "%Y-%m-%d %H:%M:%S", &t)) return 1000;
        return int(int64_t(shown.second) -
                   int64_t(base::local_time(t.tm_year + 1900, t.tm_mon + 1, t.tm_mday, t.tm_hour,
                                            t.tm_min, t.tm_sec)));
    }
};

TEST_F(PlaybackMng, LayoutSelectionAndFullScreen) {
    // Four cells in the pane area above the tool bar and the record bar.
    EXPECT_EQ(pb->PaneArea().bottom, 700 - 38 - 140);
    for (int i = 0; i < 4; ++i) EXPECT_TRUE(pb->PaneShown(i));
    const RECT c2 = pb->pane(2).cell;
    EXPECT_EQ(pb->PaneFromPoint(c2.left + 5, c2.top + 5), 2);
    pb->SelectPane(2);
    EXPECT_EQ(pb->SelectionFrame().left, c2.left);
    EXPECT_EQ(pb->Tools().state, kStateNoRecords);
    // One pane: pane 0 over the whole area less the margins, the others hidden.
    pb->SetLayout(1);
    const RECT a = pb->PaneArea();
    EXPECT_EQ(pb->pane(0).cell.left, a.left + 2);
    EXPECT_EQ(pb->pane(0).cell.right, a.right - 2);
    EXPECT_FALSE(pb->PaneShown(1));
    EXPECT_EQ(pb->PaneFromPoint(c2.left + 5, c2.top + 5), 0);
    // A double click maximises a pane and a second one brings the layout back,
    // that pane selected.
    pb->SetLayout(4);
    pb->ToggleMaximise(3);
    EXPECT_TRUE(pb->PaneShown(3));
    EXPECT_FALSE(pb->PaneShown(0));
    EXPECT_EQ(pb->PaneFromPoint(10, 10), 3);
    pb->ToggleMaximise(3);
    EXPECT_TRUE(pb->PaneShown(0));
    EXPECT_EQ(pb->selected(), 3);
    // Full screen: no record bar, the left pane hidden; and back.
    pb->ToggleFullScreen();
    EXPECT_EQ(pb->record_bar_height(), 0);
    EXPECT_EQ(pb->PaneArea().bottom, 700 - 38);
    EXPECT_FALSE(left_shown);
    pb->ToggleFullScreen();
    EXPECT_EQ(pb->record_bar_height(), 140);
    EXPECT_TRUE(left_shown);
}

// A pane's idle title and its row of the time line name it with one word in
// either language ("Window2" over "Window02", not "Pane02").
TEST_F(PlaybackMng, APaneAndItsTimeLineRowGoByOneName) {
    auto word = [](std::string text) {
        while (!text.empty() && text.back() >= '0' && text.back() <= '9') text.pop_back();
        return text;
    };
    pb.reset();
    for (const char* file : {"CHS.xml", "ENU.xml"}) {  // English again for the other tests
        SCOPED_TRACE(file);
        InitXmlString(std::string(OCULANT_DATA_DIR "/Language/") + file);
        CPlayBackMng mng(*mgr, playback->handle(), {});
        for (int i = 0; i < 4; ++i) {
            const std::string title = mng.pane(i).title, label = mng.time_line().row(i).label;
            EXPECT_EQ(word(label), word(title)) << label << " under " << title;
            EXPECT_FALSE(word(title).empty());
            EXPECT_EQ(std::stoi(title.substr(word(title).size())), i + 1);
            EXPECT_EQ(std::stoi(label.substr(word(label).size())), i + 1);
        }
    }
}

// A day with more recordings than one answer holds shows them all; the record
// type chooses the kinds; the refusals come before any request.
TEST_F(PlaybackMng, SearchFindsTheWholeDayPageByPage) {
    AddOnline();
    std::vector<devsim::Recording> list;
    for (int i = 0; i < 700; ++i) {  // a minute every two minutes from 00:10
        const uint32_t begin = uint32_t(day + 600 + 120 * i);
        list.push_back({i % 2 ? 4 : 2, begin, begin + 60, ""});
    }
    list.push_back({2, uint32_t(day - 900), uint32_t(day + 300), ""});    // from the day before
    list.push_back({2, uint32_t(day - 7200), uint32_t(day - 3600), ""});  // the day before
    list.push_back(
        {4, uint32_t(day + 86400 + 60), uint32_t(day + 86400 + 90), ""});  // the day after
    dev.set_recordings(0, list);
    dev.set_record_page(100);
    pb->SetWndChannel(0, 1, 101);
    PumpAll();                            // the search runs on the request worker
    EXPECT_EQ(dev.requests_of(1006), 8);  // 701 in pages of 100
    ASSERT_EQ(pb->time_line().GetSpanCount(0), 701);
    EXPECT_EQ(notices.back(), "Found 701 items.");
    EXPECT_EQ(pb->Tools().state, kStateRecords);
    EXPECT_EQ(pb->pane(0).title, "sim 1-CH1");
    EXPECT_EQ(mgr->FindChannel(101)->PlaybackWndIndex, 0);
    int red = 0;
    for (const auto& r : pb->time_line().row(0).records)
        red += r.colour == ::playback::kColourAlarm;
    EXPECT_EQ(red, 350);
    // The one from the evening before is drawn from the scale's start.
    pb->time_line().SetClientSize(1090, 140);
    const auto bars = pb->time_line().Bars();
    EXPECT_EQ(std::count_if(bars.begin(), bars.end(), [](const auto& b) { return b.left == 80; }),
              1);

    record_type = 236;  // alarm recordings only
    pb->QueryRecords(0);
    PumpAll();
    EXPECT_EQ(pb->time_line().GetSpanCount(0), 350);
    EXPECT_EQ(notices.back(), "Found 350 items.");

    // A page the device refuses: the count first, then the device's reason.
    dev.set_error(1006, 19);
    notices.clear();
    pb->QueryRecords(0);
    PumpAll();
    ASSERT_TRUE(Until([&] { return notices.size() == 2; }));
    EXPECT_EQ(notices[0], "Found 0 items.");
    EXPECT_EQ(notices[1], GetXmlString(992));
    dev.set_error(1006, 0);

    struct Refusal {
        const char* what;
        std::function<void()> arrange;
        std::string notice;
    } refusals[] = {
        {"unbound pane", [] {}, GetXmlString(128)},
        {"no disk",
         [&] {
             SetDisks(0);  // read at the log-in
             mgr->LogoutDevice(1);
             mgr->LoginDevice(1);
             EXPECT_TRUE(wait_state(1, NET_CU_EVENT_LOGGED_IN));
         },
         "127.0.0.1 " + GetXmlString(1001)},
        {"offline", [&] { mgr->LogoutDevice(1); }, GetXmlString(91)},
    };
    for (Refusal& r : refusals) {
        SCOPED_TRACE(r.what);
        r.arrange();
        const int pane = std::string(r.what) == "unbound pane" ? 3 : 0;
        const int spans = pb->time_line().GetSpanCount(pane);
        const int asked = dev.requests_of(1006);
        pb->QueryRecords(pane);
        PumpAll();
        EXPECT_EQ(notices.back(), r.notice);
        EXPECT_EQ(pb->time_line().GetSpanCount(pane), spans);  // the row stays as it was
        EXPECT_EQ(dev.requests_of(1006), asked);
    }
}

// The search runs on the request worker: the bar's button turns into Stop
// while the selected pane searches, a stop before the device was asked sends
// nothing, keeps the rows and tells the operator, and a late batch of a
// stopped search touches no row.
TEST_F(PlaybackMng, AStoppedSearchAsksNothingMoreAndKeepsItsRows) {
    AddOnline();
    std::vector<bool>& states = searching_states;
    states.clear();
    dev.set_recordings(0, {At(7, 0, 7, 20), At(8, 0, 8, 20)});
    pb->SetWndChannel(0, 1, 101);
    EXPECT_TRUE(pb->Searching(0));
    EXPECT_EQ(pb->pane(0).message, "Searching... 0 pages, 0 rows");
    ASSERT_EQ(states, std::vector<bool>{true});
    const int asked = dev.requests_of(1006);
    pb->StopSearch(0);
    EXPECT_FALSE(pb->Searching(0));
    EXPECT_EQ(notices.back(), "Stopped: 0 rows listed.");
    EXPECT_EQ(states.back(), false);
    PumpAll();
    EXPECT_EQ(dev.requests_of(1006), asked);
    EXPECT_EQ(pb->time_line().GetSpanCount(0), 0);
    EXPECT_EQ(pb->pane(0).message, "");

    // A search that ran: its rows, its count; a stop after its end changes nothing.
    pb->QueryRecords(0);
    PumpAll();
    EXPECT_EQ(pb->time_line().GetSpanCount(0), 2);
    EXPECT_EQ(notices.back(), "Found 2 items.");
    EXPECT_FALSE(pb->Searching(0));
    notices.clear();
    pb->StopSearch(0);
    EXPECT_TRUE(notices.empty());

    // One row is counted in the singular.
    dev.set_recordings(0, {At(9, 0, 9, 20)});
    pb->QueryRecords(0);
    PumpAll();
    EXPECT_EQ(pb->time_line().GetSpanCount(0), 1);
    EXPECT_EQ(notices.back(), "Found 1 item.");
}

// Play from a second picked on the time line, pause, step, 2x and 1/2x, stop;
// a seek while playing; a snapshot and a clip of the playback.
TEST_F(PlaybackMng, PlaysFromAPickedSecondPausesStepsAndChangesSpeed) {
    AddOnline();
    dev.set_recordings(0, {At(10, 0, 10, 30), At(10, 40, 11, 0, 4)});
    pb->SetWndChannel(0, 1, 101);
    PumpAll();
    ASSERT_EQ(pb->time_line().GetSpanCount(0), 2);

    // A click at 10:07:13 on the finest scale.
    auto& line = pb->time_line();
    line.SetClientSize(1090, 140);
    for (int i = 0; i < 5; ++i) line.Zoom(0);
    const int target = 10 * 3600 + 7 * 60 + 13;
    while (line.origin() + ::playback::SecondToPixel(5, line.cell_width(), target) >= 1080)
        line.OnKey(base::day_scale::kPageDown);
    const int x = line.origin() + ::playback::SecondToPixel(5, line.cell_width(), target);
    const int y = ::playback::kHeaderHeight + 5;
    line.OnLButtonDown(x, y, 0);
    const int row = line.OnLButtonUp(x, y);
    ASSERT_EQ(row, 0);
    // A pixel spans 3.6 s here: the click takes the second nearest the pointer.
    const int picked = line.seek_second();
    EXPECT_LE(std::abs(picked - target), 2);
    pb->OnTimelineSeek(row);

    const size_t before = video[0]->picture_count();
    pb->PlaySelected();
    EXPECT_EQ(pb->pane(0).play, PlayState::Starting);
    EXPECT_EQ(pb->Tools().state, kStateRecords);  // not playing before the first picture
    ASSERT_TRUE(Until([&] { return Playing(0); }));
    EXPECT_EQ(pb->Tools().state, kStatePlaying);
    EXPECT_EQ(mgr->FindChannel(101)->PlayingBack, 1);
    devsim::TimeCode first;  // the very first picture, however late the test looks
    ASSERT_TRUE(Until([&] { return video[0]->picture_count() > before; }));
    ASSERT_TRUE(PictureTime(0, before, &first));
    // The first picture shown is the clicked second's (within one second).
    EXPECT_GE(first.ms(), DayMs(0, 0, picked));
    EXPECT_LT(first.ms(), DayMs(0, 0, picked + 1));
    EXPECT_EQ(first.channel, 0);

    // Pause: the picture holds still.
    pb->PauseSelected();
    EXPECT_EQ(pb->Tools().state, kStatePaused);
    devsim::TimeCode held, later;
    Wait(2000);  // what the library had queued is shown first
    ASSERT_TRUE(ShownTime(*video[0], &held));
    Wait(1000);
    ASSERT_TRUE(ShownTime(*video[0], &later));
    EXPECT_EQ(later, held);
    // Step: the picture one second on, still paused.
    const uint32_t paused_at = NET_CU_GET_CURRENT_PLAY_TIME(pb->pane(0).handle);
    pb->StepSelected();
    devsim::TimeCode step;
    ASSERT_TRUE(Shows(
        0, [&](const devsim::TimeCode& c) { return c.second >= paused_at + 1; }, 5000, &step));
    EXPECT_EQ(step.second, paused_at + 1);
    Wait(800);
    ASSERT_TRUE(ShownTime(*video[0], &later));
    EXPECT_LT(later.ms() - step.ms(), 400u);  // at most what was under way, not playing on
    EXPECT_EQ(pb->Tools().state, kStatePaused);

    // Resume, then twice and half the speed.
    pb->PlaySelected();
    EXPECT_EQ(pb->Tools().state, kStatePlaying);
    // The speed is the code the device is asked for (4 twice, 6 half the normal): how fast the
    // pane then shows its pictures is the machine's pace (a loaded sanitizer build showed 0.56
    // of the normal's pictures a second at twice the speed), so only that they go on is checked.
    pb->SetSelectedSpeed(40);
    EXPECT_TRUE(Until([&] { return rec.last_scale() == 4; })) << rec.last_scale();
    EXPECT_GT(PlayRate(0, 3000), 0);
    EXPECT_LE(std::abs(LabelLag(0)), 3);  // the play time follows the pictures, not the clock
    // A pause and a resume at twice the speed go on from the picture shown.
    pb->PauseSelected();
    Wait(1500);
    ASSERT_TRUE(ShownTime(*video[0], &held));
    const size_t paused_pictures = video[0]->picture_count();
    pb->PlaySelected();
    devsim::TimeCode resumed;
    ASSERT_TRUE(Until([&] { return video[0]->picture_count() > paused_pictures; }));
    ASSERT_TRUE(PictureTime(0, paused_pictures, &resumed));
    EXPECT_GE(resumed.ms() + 1000, held.ms());
    EXPECT_LE(resumed.ms(), held.ms() + 4000);
    pb->SetSelectedSpeed(20);
    EXPECT_TRUE(Until([&] { return rec.last_scale() == 6; })) << rec.last_scale();
    EXPECT_GT(PlayRate(0, 3000), 0);
    EXPECT_LE(std::abs(LabelLag(0)), 3);
    EXPECT_EQ(pb->Tools().speed, 20);

    // A seek while playing: pictures of the new time follow.
    line.OnLButtonDown(x + 40, y, 1000);
    ASSERT_EQ(line.OnLButtonUp(x + 40, y), 0);
    const int sought = line.seek_second();
    pb->OnTimelineSeek(0);
    ASSERT_TRUE(Shows(0, [&](const devsim::TimeCode& c) {
        return c.ms() >= DayMs(0, 0, sought) && c.ms() < DayMs(0, 0, sought + 2);
    }));

    // A snapshot and a clip of what plays.
    pb->CaptureSelected();
    ASSERT_TRUE(Until([&] { return !files.empty(); }));
    EXPECT_EQ(files[0].first, 1);
    EXPECT_TRUE(std::ifstream(files[0].second).good()) << files[0].second;
    pb->ToggleClip();
    EXPECT_TRUE(pb->Tools().clip_on);
    Wait(1200);
    pb->ToggleClip();
    ASSERT_TRUE(Until([&] { return files.size() == 2; }));
    EXPECT_EQ(files[1].first, 2);
    EXPECT_NE(files[1].second.find('~'), std::string::npos);  // renamed with its end time
    EXPECT_TRUE(std::ifstream(files[1].second).good());

    // Stop: no handle, the binding and the row stay, the pictures stop.
    pb->StopSelected();
    EXPECT_EQ(pb->pane(0).handle, 0u);
    EXPECT_EQ(pb->Tools().state, kStateRecords);
    EXPECT_EQ(pb->pane(0).play_time, "0000-00-00 00:00:00");
    EXPECT_EQ(mgr->FindChannel(101)->PlayingBack, 0);
    EXPECT_EQ(pb->pane(0).ChannelID, 101);
    EXPECT_EQ(pb->pane(0).title, GetXmlString(78) + "1");
    const size_t shown = video[0]->picture_count();
    Wait(500);
    EXPECT_EQ(video[0]->picture_count(), shown);
    // Play after stop plays the first recording from its start.
    pb->PlaySelected();
    ASSERT_TRUE(Shows(0, [&](const devsim::TimeCode& c) { return c.ms() < DayMs(10, 0, 2); }));
}

// Four channels of the device at once, each pane its own channel's pictures.
// What the player reads of a clip: its pictures and the time its last one stands at.
struct ClipFile {
    int frames = 0;
    int64_t last_ms = -1;
};
ClipFile ReadClip(const std::string& path) {
    ClipFile c;
    auto reader = mp4::Reader::open(path);
    if (!reader) return c;
    mp4::VideoFrame f;
    while (reader->next(&f) == 1) {
        ++c.frames;
        c.last_ms = f.time_ms;
    }
    return c;
}

// A clip of what plays records until its stop, and its notice comes then, not before: the
// file holds the pictures of that time. A clip stopped and another started before the
// first's end was reported each keep their own file; a clip the library reports ended by
// itself (its bound, a full disk) lets the tool bar's button go and is told.
TEST_F(PlaybackMng, AClipRecordsUntilItsStopAndIsToldThen) {
    AddOnline();
    dev.set_recordings(0, {At(10, 0, 10, 30)});
    pb->SetWndChannel(0, 1, 101);
    PumpAll();
    pb->PlaySelected();
    ASSERT_TRUE(Until([&] { return Playing(0); }));
    auto shown_more = [&](size_t n) {
        const size_t at = video[0]->picture_count();
        return Until([&] { return video[0]->picture_count() >= at + n; });
    };
    ASSERT_TRUE(shown_more(5));

    pb->ToggleClip();
    ASSERT_TRUE(pb->Tools().clip_on);
    ASSERT_TRUE(shown_more(75));  // three seconds of the recording's 25 a second
    EXPECT_TRUE(files.empty()) << "told before its stop";
    EXPECT_TRUE(pb->Tools().clip_on);
    pb->ToggleClip();
    EXPECT_FALSE(pb->Tools().clip_on);
    ASSERT_TRUE(Until([&] { return files.size() == 1; }));
    EXPECT_EQ(files[0].first, 2);
    EXPECT_NE(files[0].second.find('~'), std::string::npos) << files[0].second;
    const ClipFile first = ReadClip(files[0].second);
    EXPECT_GE(first.frames, 50) << files[0].second;
    EXPECT_GE(first.last_ms, 2000);

    // Stopped and started again before the stop's end is heard.
    pb->ToggleClip();
    ASSERT_TRUE(shown_more(30));
    pb->ToggleClip();
    pb->ToggleClip();
    ASSERT_TRUE(pb->Tools().clip_on);
    const std::string running = pb->pane(0).clip_path;
    ASSERT_TRUE(Until([&] { return files.size() == 2; }));
    ASSERT_TRUE(shown_more(30));
    EXPECT_TRUE(pb->Tools().clip_on);
    EXPECT_EQ(pb->pane(0).clip_path, running) << "the running clip's file was taken";
    pb->ToggleClip();
    ASSERT_TRUE(Until([&] { return files.size() == 3; }));
    EXPECT_NE(files[1].second, files[2].second);
    for (size_t i = 1; i < 3; ++i) {
        SCOPED_TRACE(files[i].second);
        EXPECT_NE(files[i].second.find('~'), std::string::npos);
        EXPECT_GE(ReadClip(files[i].second).frames, 20);
    }

    // Ended by itself: the library's word comes without a stop, once the file stands under its
    // name (with its first picture: the word says a file was written).
    pb->ToggleClip();
    const std::string ended = pb->pane(0).clip_path;
    struct stat st {};
    ASSERT_TRUE(Until([&] { return lstat(ended.c_str(), &st) == 0; }));
    const uintptr_t word = uintptr_t(NET_CU_PLAYBACK_RECORD_STOPPED) | uintptr_t(1) << 16;
    pb->HandleMessage(::playback::WM_PLAYBACK_STREAM, word,
                      intptr_t(uintptr_t(pb->pane(0).start) << 8));
    EXPECT_FALSE(pb->Tools().clip_on);
    ASSERT_EQ(files.size(), 4u);
    EXPECT_EQ(files[3].first, 2);
    pb->StopSelected();
}

// A clip or a snapshot whose file cannot be made or written ends (the clip's button lets go),
// is told once in words of why, and the next click clips again: a folder the program cannot
// make, a start the library refuses for its missing folder (its reason comes before the start
// returns), a file that fails at its first picture after the start said yes (a device that
// takes no byte), a snapshot into a missing folder.
TEST_F(PlaybackMng, AClipOrSnapshotThatCannotBeWrittenSaysWhyOnce) {
    AddOnline();
    dev.set_recordings(0, {At(10, 0, 10, 30)});
    pb->SetWndChannel(0, 1, 101);
    PumpAll();
    pb->PlaySelected();
    ASSERT_TRUE(Until([&] { return Playing(0); }));
    const std::string missing = files_dir + "/no such folder/";
    struct Row {
        const char* what;
        bool clip;
        std::string path;
        std::string words;
    } const rows[] = {
        {"a folder the program cannot make", true, "",
         "could not start: its folder is gone or cannot be made."},
        {"a folder the library does not find", true, missing + "c.mp4",
         "could not start: its folder is gone or cannot be made."},
        {"a device that takes no byte", true, "/dev/full", "could not start: the disk is full."},
        {"a snapshot into a missing folder", false, missing + "s.bmp",
         "could not be saved: its folder is gone or cannot be made."},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        notices.clear();
        files.clear();
        next_file = row.path;
        if (row.clip)
            pb->ToggleClip();
        else
            pb->CaptureSelected();
        ASSERT_TRUE(Until([&] { return !notices.empty(); }));
        EXPECT_NE(notices[0].find(row.words), std::string::npos) << notices[0];
        EXPECT_FALSE(pb->Tools().clip_on);
        // Told once; no file of it is told.
        const size_t at = video[0]->picture_count();
        ASSERT_TRUE(Until([&] { return video[0]->picture_count() >= at + 25; }));
        EXPECT_EQ(notices.size(), 1u);
        EXPECT_TRUE(files.empty());
    }
    // The next click clips.
    pb->ToggleClip();
    EXPECT_TRUE(pb->Tools().clip_on);
    const size_t at = video[0]->picture_count();
    ASSERT_TRUE(Until([&] { return video[0]->picture_count() >= at + 50; }));
    pb->ToggleClip();
    ASSERT_TRUE(Until([&] { return files.size() == 1; }));
    EXPECT_EQ(notices.size(), 1u);
    pb->StopSelected();
}

// However a clip ends, its file is closed and takes its end time, and the clip is told
// (the work area's own end names it without a notice): its own button, the Stop button, the
// stop of every pane, the device going offline, logged out or removed, the end of the
// recording it plays, the work area closed. The library's reports of a playback stopped
// under a clip are dropped, so each end but the button's once left the file without its end
// and untold. Each file plays what the clip recorded.
TEST_F(PlaybackMng, EveryEndOfAClipNamesItsFile) {
    auto shown_more = [&](size_t n) {
        const size_t at = video[0]->picture_count();
        return Until([&] { return video[0]->picture_count() >= at + n; });
    };
    // The files of the clip that wrote `path`, under any name it took since.
    auto named = [&](const std::string& path) {
        const std::string stem = path.substr(0, path.size() - 4);
        std::vector<std::string> out;
        DIR* d = opendir(files_dir.c_str());
        for (dirent* e; d && (e = readdir(d));) {
            const std::string f = files_dir + "/" + e->d_name;
            if (f.rfind(stem, 0) == 0 && f.size() > stem.size() &&
                (f[stem.size()] == '.' || f[stem.size()] == '~'))
                out.push_back(f);
        }
        if (d) closedir(d);
        return out;
    };
    struct Way {
        const char* what;
        std::function<void()> end;
        bool told = true;
        uint32_t seconds = 30 * 60;  // of the recording played
        // Told in words instead of the file's notice: the clip did not end by the operator.
        const char* words = nullptr;
    } ways[] = {
        {"its own button", [&] { pb->ToggleClip(); }},
        {"the Stop button", [&] { pb->StopSelected(); }},
        {"the stop of every pane", [&] { pb->StopAllPlay(); }},
        {"the device offline", [&] { pb->HandleMessage(WM_DEVICE_OFFLINE, 1, 0); }},
        {"the device logged out",
         [&] {
             mgr->LogoutDevice(1);
             mgr->LoginDevice(1);
             EXPECT_TRUE(wait_state(1, NET_CU_EVENT_LOGGED_IN));
         }},
        {"the recording's end", [&] { ASSERT_TRUE(Until([&] { return !pb->pane(0).handle; })); },
         true, 4, "stopped: the video stream ended. What was recorded is kept."},
        {"the device removed",
         [&] {
             mgr->RemoveDevice(1);
             AddOnline();
         }},
        {"the work area closed", [&] { pb.reset(); }, false},
    };
    AddOnline();
    // A row that fails leaves the next its own start.
    auto row = [&](const Way& way) {
        dev.set_recordings(0,
                           {{2, uint32_t(day + 36000), uint32_t(day + 36000) + way.seconds, ""}});
        pb->SetWndChannel(0, 1, 101);
        PumpAll();
        pb->PlaySelected();
        ASSERT_TRUE(Until([&] { return Playing(0); }));
        pb->ToggleClip();
        ASSERT_TRUE(pb->Tools().clip_on);
        const std::string path = pb->pane(0).clip_path;
        ASSERT_TRUE(shown_more(30));
        files.clear();
        notices.clear();
        way.end();
        std::vector<std::string> now;
        ASSERT_TRUE(Until([&] {
            now = named(path);
            return now.size() == 1 && now[0] != path;
        })) << (now.empty() ? "no file" : now[0]);
        EXPECT_EQ(now[0].find('~'), path.size() - 4) << now[0];
        const ClipFile clip = ReadClip(now[0]);
        EXPECT_GE(clip.frames, 25) << now[0];
        if (way.words) {
            ASSERT_TRUE(Until([&] { return notices.size() == 1; }));
            EXPECT_NE(notices[0].find(way.words), std::string::npos) << notices[0];
            EXPECT_TRUE(files.empty());
        } else if (way.told) {
            ASSERT_TRUE(Until([&] { return files.size() == 1; }));
            EXPECT_EQ(files[0], std::make_pair(2, now[0]));
        } else {
            EXPECT_TRUE(files.empty());
        }
    };
    for (const Way& way : ways) {
        SCOPED_TRACE(way.what);
        row(way);
        if (pb) pb->StopSelected();
    }
}

TEST_F(PlaybackMng, FourChannelsPlayAtOnce) {
    AddOnline();
    for (int ch = 0; ch < 4; ++ch) dev.set_recordings(ch, {At(8 + ch, 0, 8 + ch, 10)});
    for (int i = 0; i < 4; ++i) {
        pb->SetWndChannel(i, 1, 101 + i);
        PumpAll();
        ASSERT_TRUE(pb->StartPlay(i)) << i;
    }
    ASSERT_TRUE(Until([&] { return Playing(0) && Playing(1) && Playing(2) && Playing(3); }));
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        devsim::TimeCode c;
        ASSERT_TRUE(Shows(
            i, [i](const devsim::TimeCode& t) { return t.channel == i; }, 10000, &c));
        EXPECT_GE(c.ms(), DayMs(8 + i, 0, 0));
        EXPECT_LT(c.ms(), DayMs(8 + i, 0, 5));
    }
    EXPECT_EQ(rec.sessions(), 4);
    pb->StopAllPlay();
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(pb->pane(i).handle, 0u);
        EXPECT_EQ(pb->time_line().GetSpanCount(i), 0);
    }
    EXPECT_TRUE(Until([&] { return rec.sessions() == 0; }));
}

// A start the device refuses never shows the playing state: the pane says why.
TEST_F(PlaybackMng, AFailedStartShowsTheDevicesReason) {
    AddOnline();
    dev.set_recordings(0, {At(10, 0, 10, 5)});
    pb->SetWndChannel(0, 1, 101);
    PumpAll();
    _NET_CU_RECORD_ENTRY later{};  // a recording the device no longer holds
    later.RecordType = 2;
    later.BeginTime = uint32_t(day + 20 * 3600);
    later.EndTime = uint32_t(day + 21 * 3600);
    struct Case {
        const char* what;
        std::function<void()> arrange;
        std::function<bool()> start;
        std::string reason;
    } cases[] = {
        {"no recording at the time", [] {}, [&] { return pb->StartPlayAt(0, later); },
         GetXmlString(::playback::kTextNoRecording)},
        {"description refused", [&] { rec.set_refusal(503); }, [&] { return pb->StartPlay(0); },
         GetXmlString(::playback::kTextPlayRefused)},
    };
    // Every state the tool bar is shown in, from the start to the refusal.
    std::vector<int> states;
    pb->on_changed = [&] { states.push_back(pb->Tools().state); };
    for (Case& c : cases) {
        SCOPED_TRACE(c.what);
        c.arrange();
        states.clear();
        ASSERT_TRUE(c.start());  // the library takes the start; the device decides later
        ASSERT_TRUE(Until([&] { return pb->pane(0).handle == 0; }));
        EXPECT_EQ(pb->pane(0).message, c.reason);
        ASSERT_FALSE(states.empty());
        for (int s : states) EXPECT_EQ(s, kStateRecords);  // never the playing state
        EXPECT_EQ(mgr->FindChannel(101)->PlayingBack, 0);
        rec.set_refusal(0);
    }
    // The end of a recording that played: "ended", not a failure.
    pb->StartPlayAt(0, [&] {
        _NET_CU_RECORD_ENTRY e{};
        e.RecordType = 2;
        e.BeginTime = uint32_t(day + 10 * 3600 + 5 * 60 - 2);
        e.EndTime = uint32_t(day + 10 * 3600 + 5 * 60);
        return e;
    }());
    ASSERT_TRUE(Until([&] { return Playing(0); }));
    ASSERT_TRUE(Until([&] { return pb->pane(0).handle == 0; }));
    EXPECT_EQ(pb->pane(0).message, GetXmlString(::playback::kTextPlayEnded));
}

// A stopped start's events may still wait in the window's queue when the pane starts again:
// they carry the number of their start and change nothing (neither "playing" before the new
// start's first picture nor its end); the running start's own events still count.
TEST_F(PlaybackMng, EventsOfAnEarlierStartAreDropped) {
    AddOnline();
    dev.set_recordings(0, {At(10, 0, 10, 5)});
    pb->SetWndChannel(0, 1, 101);
    PumpAll();
    ASSERT_TRUE(pb->StartPlay(0));
    const uint32_t earlier = pb->pane(0).start;
    pb->StopPlay(0);
    ASSERT_TRUE(pb->StartPlay(0));
    const ::playback::PlaybackPane& p = pb->pane(0);
    // As the library's callback posts them: wParam code | value << 16, lParam start << 8 | pane.
    auto event = [&](uint32_t start, int code, int value = 0) {
        pb->HandleMessage(::playback::WM_PLAYBACK_STREAM, uintptr_t(code) | uintptr_t(value) << 16,
                          intptr_t(uintptr_t(start) << 8 | 0));
    };
    event(earlier, NET_CU_PLAYBACK_PLAYING);
    EXPECT_EQ(p.play, PlayState::Starting);
    event(earlier, NET_CU_PLAYBACK_END, NET_CU_PLAY_ENDED);
    ASSERT_NE(p.handle, 0);
    ASSERT_TRUE(Until([&] { return Playing(0); }));
    event(p.start, NET_CU_PLAYBACK_END, NET_CU_PLAY_ENDED);
    EXPECT_EQ(p.handle, 0);
    EXPECT_EQ(p.message, GetXmlString(::playback::kTextPlayEnded));
}

// The device goes offline mid-playback: the pane stops and says so, a search
// is refused; back online it searches and plays again.
TEST_F(PlaybackMng, DeviceGoesOfflineMidPlayback) {
    AddOnline();
    dev.set_recordings(1, {At(9, 0, 9, 30)});
    pb->SetWndChannel(1, 1, 102);
    PumpAll();
    ASSERT_TRUE(pb->StartPlay(1));
    ASSERT_TRUE(Until([&] { return Playing(1); }));
    ASSERT_TRUE(Shows(1, [](const devsim::TimeCode& c) { return c.channel == 1; }));
    const uint16_t port = dev.port();
    dev.stop();
    rec.drop();
    ASSERT_TRUE(Until([&] { return pb->pane(1).handle == 0 && mgr->FindDevice(1)->Online == 0; }));
    ASSERT_TRUE(Until([&] { return pb->pane(1).message == GetXmlString(91); }));
    EXPECT_EQ(pb->pane(1).ChannelID, 102);  // still bound
    pb->SelectPane(1);
    EXPECT_EQ(pb->Tools().state, kStateRecords);
    pb->QueryRecords(1);
    PumpAll();
    EXPECT_EQ(notices.back(), GetXmlString(91));
    // Back: the library logs in again by itself.
    ASSERT_EQ(dev.start(port), port);
    ASSERT_TRUE(wait_state(1, NET_CU_EVENT_LOGGED_IN, 30000));
    pb->QueryRecords(1);
    PumpAll();
    EXPECT_EQ(notices.back(), "Found 1 item.");
    ASSERT_TRUE(pb->StartPlay(1));
    ASSERT_TRUE(Until([&] { return Playing(1); }));
    EXPECT_TRUE(Shows(1, [&](const devsim::TimeCode& c) { return c.ms() >= DayMs(9, 0, 0); }));
}

// Panes hold ids: a channel or device removed while it plays back closes every
// pane that shows it, cleanly, and the panes let it go.
TEST_F(PlaybackMng, RemovedChannelOrDeviceClosesItsPanes) {
    AddOnline();
    dev.set_recordings(0, {At(7, 0, 7, 20)});
    dev.set_recordings(1, {At(7, 0, 7, 20)});
    pb->SetWndChannel(0, 1, 101);
    PumpAll();
    pb->SetWndChannel(1, 1, 101);  // the same channel in a second pane
    PumpAll();
    pb->SetWndChannel(2, 1, 102);
    PumpAll();
    for (int i : {0, 1, 2}) ASSERT_TRUE(pb->StartPlay(i));
    ASSERT_TRUE(Until([&] { return Playing(0) && Playing(1) && Playing(2); }));

    mgr->RemoveChannel(101);
    EXPECT_EQ(pb->pane(0).handle, 0u);
    EXPECT_EQ(pb->pane(1).handle, 0u);
    EXPECT_TRUE(Playing(2));
    ASSERT_TRUE(Until([&] { return pb->pane(0).ChannelID == 0 && pb->pane(1).ChannelID == 0; }));
    EXPECT_EQ(pb->pane(0).title, GetXmlString(78) + "1");
    EXPECT_EQ(pb->time_line().GetSpanCount(0), 0);
    pb->QueryRecords(0);
    PumpAll();
    EXPECT_EQ(notices.back(), GetXmlString(128));

    mgr->RemoveDevice(1);
    EXPECT_EQ(pb->pane(2).handle, 0u);
    ASSERT_TRUE(Until([&] { return pb->pane(2).ChannelID == 0; }));
    EXPECT_EQ(pb->pane(2).title, GetXmlString(78) + "3");
    EXPECT_TRUE(Until([&] { return rec.sessions() == 0; }));
}

}  // namespace
}  // namespace pbtest
