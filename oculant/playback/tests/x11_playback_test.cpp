// The playback windows on a real X server with real input (xdotool): a day
// picked in the calendar, the search button, a click on the record time line,
// Play, Pause and the stop-all menu; the picture on the screen tells the
// recording time it shows. Pictures of the work area, its tool bar, the time
// line and the search bar in both languages land in build/playback_gallery/.
#include <QApplication>
#include <filesystem>
#include <QDir>
#include <QElapsedTimer>
#include <QScreen>

#include "calendar_wnd.h"
#include "check_list_ctrl.h"
#include "download_clip.h"
#include "file_names.h"
#include "language.h"
#include "left_play_back_bar.h"
#include "mp4/mp4_reader.h"
#include "mgr_fixture.h"
#include "play_back_dlg.h"
#include "play_back_mng_dlg.h"
#include "play_back_tool_dlg.h"
#include "png_button.h"
#include "rec_file_down_dlg.h"
#include "record_server.h"
#include "request_runner.h"
#include "time_picture.h"
#include "../video_record_time_ctrl.h"
#include "base/testing/time_scale.h"
#include "ui/testing/x_app.h"

namespace {

using namespace ::playback;

QImage Grab(QWidget* w) { return w->screen()->grabWindow(w->winId()).toImage(); }

void Save(QWidget* w, const QString& name) {
    const QString dir = QString(SUITE_BINARY_DIR) + "/playback_gallery";
    QDir().mkpath(dir);
    Grab(w).save(dir + "/" + name + ".png");
}

bool CodeOnScreen(QWidget* video, devsim::TimeCode* code) {
    const QImage img = Grab(video).convertToFormat(QImage::Format_RGB32);
    if (img.isNull()) return false;
    std::vector<uint32_t> pixels(size_t(img.width()) * size_t(img.height()));
    for (int y = 0; y < img.height(); ++y)
        memcpy(&pixels[size_t(y) * size_t(img.width())], img.constScanLine(y),
               size_t(img.width()) * 4);
    return devsim::ReadTimeCode(pixels.data(), img.width(), img.height(), code);
}

class PlaybackX : public mgrtest::ManagerTest {
protected:
    void SetUp() override {
        REQUIRE_X_SERVER();
        ManagerTest::SetUp();
        ASSERT_GT(rec.start(), 0);
        // The device's data side serves downloads, its RTSP side playbacks.
        if (data_side) {
            ASSERT_GT(data.start(), 0);
            set_media_port(data.port());
        } else {
            set_media_port(rec.port());
        }
        set_capabilities(1);
        add(1);
        mgr->LoginDevice(1);
        ASSERT_TRUE(wait_state(1, NET_CU_EVENT_LOGGED_IN));
        // The 12th of the month the calendar opens on.
        const CalDate today = CalToday();
        day = DayStart(today.year, today.month, 12);
        auto at = [this](int h, int m) { return uint32_t(day + h * 3600 + m * 60); };
        dev.set_recordings(0, {{2, uint32_t(day - 1800), at(1, 0), ""},
                               {2, at(9, 0), at(9, 40), ""},
                               {4, at(9, 50), at(10, 30), ""},
                               {4, at(10, 0), at(10, 10), ""},
                               {2, at(21, 0), at(23, 0), ""}});
        started_ = true;
    }
    void TearDown() override {
        if (!started_) return;
        view.reset();
        bar.reset();
        runner.reset();  // its searches end before the device library goes
        rec.stop();
        data.stop();
        ManagerTest::TearDown();
    }
    void Open(const char* lang) {
        InitXmlString(std::string(OCULANT_DATA_DIR) + "/Language/" + lang + ".xml");
        const std::string skin = std::string(OCULANT_DATA_DIR) + "/Skin/";
        view.reset();
        bar = std::make_unique<CLeftPlayBackBar>(skin, nullptr);
        bar->widget()->setGeometry(10, 20, 212, 470);
        CPlayBackMng::Hooks hooks;
        hooks.search_criteria = [this](int* type, time_t* d) {
            return bar->GetSearchCriteria(type, d);
        };
        hooks.notice = [this](const std::string& text) { notices.push_back(text); };
        hooks.download_folder = [this] { return download_folder; };
        hooks.file_notice = [this](int kind, const std::string& path) {
            saved.push_back({kind, path});
        };
        hooks.clip_file = [this](int32_t, int32_t) {
            return clip_folder.empty() ? std::string()
                                       : clip_folder + "/clip" + std::to_string(++clips) + ".mp4";
        };
        // Searches on a request worker, the bar's button their Stop, as the program has them.
        hooks.requests = runner.get();
        hooks.selected_searching = [this](bool on) { bar->SetSearching(on); };
        view = std::make_unique<CPlayBackMngDlg>(*mgr, std::move(hooks), skin, nullptr);
        view->widget()->setGeometry(230, 20, 780, 700);
        bar->selected_channel = [](int* d, int* c) {
            *d = 1;
            *c = 101;
            return true;
        };
        bar->search = [this](int d, int c) {
            CPlayBackMng& m = view->model();
            if (m.Searching(m.selected()))
                m.StopSearch(m.selected());
            else
                m.SearchSelected(d, c);
        };
        bar->widget()->show();
        view->widget()->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(view->widget()));
        ASSERT_TRUE(QTest::qWaitForWindowExposed(bar->widget()));
    }
    // The GUI thread's events and the manager's state messages, until done.
    bool Until(const std::function<bool()>& done, int ms = 15000) {
        QElapsedTimer t;
        t.start();
        while (t.elapsed() < base::testing::scaled_ms(ms)) {
            pump();
            if (done()) return true;
            QTest::qWait(20);
        }
        return false;
    }
    bool Click(QWidget* w, const QPoint& at) { return xtest::click(w, at); }

    bool data_side = false;
    devsim::DataServer data;
    std::string download_folder;
    std::string clip_folder;
    int clips = 0;
    std::vector<std::pair<int, std::string>> saved;
    devsim::RecordServer rec{dev};
    time_t day = 0;
    std::unique_ptr<config::ThreadRunner> runner =
        std::make_unique<config::ThreadRunner>(config::ThreadRunner::QtEventLoop());
    std::unique_ptr<CLeftPlayBackBar> bar;
    std::unique_ptr<CPlayBackMngDlg> view;
    std::vector<std::string> notices;
    bool started_ = false;
};

TEST_F(PlaybackX, PickADayClickTheTimeLineAndPlay) {
    for (const char* lang : {"ENU", "CHS"}) {
        SCOPED_TRACE(lang);
        Open(lang);
        CPlayBackMng& model = view->model();
        CCalendarWnd& cal = bar->calendar();
        ASSERT_TRUE(Click(&cal, cal.DayRect(12).center()));
        ASSERT_TRUE(Until([&] { return cal.GetCurrentDate().day == 12; }));
        QWidget* search = bar->item(CLeftPlayBackBar::IDC_SEARCH);
        ASSERT_TRUE(Click(search, search->rect().center()));
        ASSERT_TRUE(Until([&] { return model.time_line().GetSpanCount(0) == 5; }));
        EXPECT_EQ(model.pane(0).ChannelID, 101);
        Save(bar->widget(), QString("search_bar_") + lang);

        // A click on row 0 at 09:20 picks the time to play from.
        CVideoRecordTimeCtrl& line = view->record_bar().time_line();
        RecordTimeLine& tl = model.time_line();
        const int x = tl.origin() + SecondToPixel(tl.scale(), tl.cell_width(), 9 * 3600 + 20 * 60);
        ASSERT_TRUE(Click(&line, QPoint(x, kHeaderHeight + 12)));
        ASSERT_TRUE(Until([&] { return model.pane(0).start_second >= 0; }));
        const int picked = model.pane(0).start_second;
        EXPECT_LE(std::abs(picked - (9 * 3600 + 20 * 60)),
                  base::day_scale::cell_seconds(tl.scale()) / tl.cell_width() + 1);
        EXPECT_EQ(tl.CursorX(0), x);  // the cursor under the pointer
        Save(&line, QString("time_line_") + lang);

        QWidget* play = view->tool_bar().item(kToolPlay);
        ASSERT_TRUE(play->isEnabled());
        ASSERT_TRUE(Click(play, play->rect().center()));
        ASSERT_TRUE(Until([&] { return model.pane(0).play == PlayState::Playing; }));
        QWidget* video = view->pane_window(0).video().widget();
        devsim::TimeCode code;
        ASSERT_TRUE(Until([&] { return CodeOnScreen(video, &code); }));
        // The first picture read from the screen lies just after the picked second.
        const uint64_t from = (uint64_t(day) + uint64_t(picked)) * 1000;
        EXPECT_GE(code.ms(), from);
        EXPECT_LT(code.ms(), from + 6000);  // read from the screen a moment later
        EXPECT_EQ(code.channel, 0);
        QTest::qWait(600);
        Save(view->widget(), QString("playback_window_") + lang);

        QWidget* pause = view->tool_bar().item(kToolPause);
        ASSERT_TRUE(Click(pause, pause->rect().center()));
        ASSERT_TRUE(Until([&] { return model.Tools().state == kStatePaused; }));
        EXPECT_TRUE(view->tool_bar().item(kToolPlay)->isEnabled());
        EXPECT_FALSE(view->tool_bar().item(kToolPause)->isEnabled());
        Save(view->tool_bar().widget(), QString("tool_bar_paused_") + lang);

        // The stop-all menu: its first entry stops every pane and empties the rows.
        QWidget* stop_all = view->tool_bar().item(kToolStopAll);
        ASSERT_TRUE(Click(stop_all, stop_all->rect().center()));
        QWidget* menu = nullptr;
        ASSERT_TRUE(QTest::qWaitFor([&] { return (menu = QApplication::activePopupWidget()); },
                                    xtest::kInputWaitMs))
            << "the click opened no menu";
        ASSERT_TRUE(Click(menu, QPoint(40, 10)));
        ASSERT_TRUE(Until([&] { return model.pane(0).handle == 0 && tl.GetSpanCount(0) == 0; }));
        EXPECT_EQ(model.Tools().state, kStateNoRecords);
        Save(view->tool_bar().widget(), QString("tool_bar_idle_") + lang);
    }
}

// A double click on a pane's video fills the area with it; a second one brings
// the four panes back with that pane selected.
TEST_F(PlaybackX, DoubleClickMaximisesAPane) {
    Open("ENU");
    CPlayBackMng& model = view->model();
    QWidget* video = view->pane_window(3).video().widget();
    // xdotool's 80 ms between the clicks lie within the double-click time.
    const QStringList twice = {"click", "--repeat", "2", "--delay", "80", "1"};
    ASSERT_TRUE(xtest::xdo_received(xtest::move_to(video, video->rect().center()) + twice, 2));
    ASSERT_TRUE(Until([&] { return model.maximised(); }));
    EXPECT_EQ(model.selected(), 3);
    EXPECT_FALSE(view->pane_window(0).widget()->isVisible());
    Save(view->widget(), "playback_maximised_ENU");
    ASSERT_TRUE(xtest::xdo_received(xtest::move_to(video, video->rect().center()) + twice, 2));
    ASSERT_TRUE(Until([&] { return !model.maximised(); }));
    EXPECT_TRUE(view->pane_window(0).widget()->isVisible());
    EXPECT_EQ(model.selected(), 3);
}

// A day's search on a slow device: the bar's button reads Stop while the
// selected pane searches, and a real click on it stops the search there.
TEST_F(PlaybackX, TheSearchButtonStopsASlowSearch) {
    Open("ENU");
    CPlayBackMng& model = view->model();
    int type = 0;
    ASSERT_TRUE(bar->GetSearchCriteria(&type, &day));
    std::vector<devsim::Recording> list;
    for (uint32_t i = 0; i < 5000; ++i)
        list.push_back({2, uint32_t(day) + i * 16, uint32_t(day) + i * 16 + 10, ""});
    dev.set_recordings(0, list);
    dev.set_answer_delay(1006, 300);
    auto* search = bar->item_as<CPngButton>(CLeftPlayBackBar::IDC_SEARCH);
    ASSERT_TRUE(Click(search, search->rect().center()));
    ASSERT_TRUE(Until([&] { return model.time_line().GetSpanCount(0) >= 512; }));
    ASSERT_TRUE(model.Searching(0));
    EXPECT_EQ(search->Caption().toStdString(), GetXmlString(152));
    ASSERT_TRUE(Click(search, search->rect().center()));
    ASSERT_TRUE(Until([&] { return !model.Searching(0); }));
    const int rows = model.time_line().GetSpanCount(0);
    EXPECT_LT(rows, 5000);
    EXPECT_EQ(notices.back(), "Stopped: " + std::to_string(rows) + " rows listed.");
    EXPECT_EQ(search->Caption().toStdString(), GetXmlString(145));
    dev.set_answer_delay(1006, 0);
}

// The clip button by real clicks: pushed in, it stays so while the clip records; the
// clip's notice comes at the second click, not before, and the file holds the seconds of
// pictures between the clicks (read back by the MP4 reader the local player uses).
TEST_F(PlaybackX, TheClipButtonRecordsUntilItsSecondClick) {
    clip_folder = std::string(SUITE_BINARY_DIR) + "/playback_clip." + std::to_string(getpid());
    std::filesystem::remove_all(clip_folder);
    std::filesystem::create_directories(clip_folder);
    Open("ENU");
    CPlayBackMng& model = view->model();
    int type = 0;
    ASSERT_TRUE(bar->GetSearchCriteria(&type, &day));  // the day the search bar shows
    dev.set_recordings(0, {{2, uint32_t(day + 3600), uint32_t(day + 7200), ""}});
    model.SetWndChannel(0, 1, 101);
    ASSERT_TRUE(Until([&] { return model.time_line().GetSpanCount(0) == 1; }));
    QWidget* play = view->tool_bar().item(kToolPlay);
    ASSERT_TRUE(Until([&] { return play->isEnabled(); }));
    ASSERT_TRUE(Click(play, play->rect().center()));
    ASSERT_TRUE(Until([&] { return model.pane(0).play == PlayState::Playing; }));

    auto* clip = view->tool_bar().item_as<CPngButton>(kToolClip);
    ASSERT_TRUE(Until([&] { return clip->isEnabled(); }));
    ASSERT_TRUE(Click(clip, clip->rect().center()));
    ASSERT_TRUE(Until([&] { return model.Tools().clip_on; }));
    // Until the clip being written holds two seconds of pictures (the clip's length is what the
    // test looks at), however slowly the playback comes.
    auto clip_holds = [&](int64_t ms, int pictures) {
        for (const auto& f : std::filesystem::directory_iterator(clip_folder)) {
            auto reader = mp4::Reader::open(f.path().string());
            int frames = 0;
            int64_t last_ms = -1;
            for (mp4::VideoFrame v; reader && reader->next(&v) == 1; last_ms = v.time_ms) ++frames;
            if (frames >= pictures && last_ms >= ms) return true;
        }
        return false;
    };
    ASSERT_TRUE(Until([&] { return clip_holds(2200, 55); }, 30000));
    EXPECT_TRUE(saved.empty()) << "told before the second click";
    EXPECT_TRUE(clip->IsCheckedState());
    EXPECT_TRUE(model.Tools().clip_on);

    ASSERT_TRUE(Click(clip, clip->rect().center()));
    ASSERT_TRUE(Until([&] { return saved.size() == 1; }));
    EXPECT_FALSE(model.Tools().clip_on);
    EXPECT_TRUE(Until([&] { return !clip->IsCheckedState(); }));
    EXPECT_EQ(saved[0].first, 2);
    auto reader = mp4::Reader::open(saved[0].second);
    ASSERT_TRUE(reader) << saved[0].second;
    int frames = 0;
    int64_t last_ms = -1;
    for (mp4::VideoFrame f; reader->next(&f) == 1; last_ms = f.time_ms) ++frames;
    EXPECT_GE(last_ms, 2000) << saved[0].second;
    EXPECT_GE(frames, 50);
    reader.reset();
    model.StopSelected();
    std::filesystem::remove_all(clip_folder);
}

// The record download dialog: the tool bar's download button shows the
// selected pane's records, two rows ticked by their check boxes download one
// after the other with the start button, and the stop button ends a running
// download without leaving a file. Pictures in both languages.
class PlaybackDownloadX : public PlaybackX {
protected:
    PlaybackDownloadX() { data_side = true; }
};

TEST_F(PlaybackDownloadX, TickStartAndStopWithTheMouse) {
    if (!started_) return;
    const auto frames = DownloadClip();
    ASSERT_FALSE(frames.empty());
    data.add_recording("a", frames, 320, 240);
    data.add_recording("b", frames, 320, 240);
    data.set_chunk(4000);
    const std::string root =
        std::string(SUITE_BINARY_DIR) + "/playback_down." + std::to_string(getpid());
    for (const char* lang : {"ENU", "CHS"}) {
        SCOPED_TRACE(lang);
        std::filesystem::remove_all(root);
        download_folder = root + "/" + lang + "/";
        saved.clear();
        data.set_fault(devsim::DataServer::Fault::None);
        Open(lang);
        int type = 0;
        ASSERT_TRUE(bar->GetSearchCriteria(&type, &day));  // the day the search bar shows
        dev.set_recordings(0, {{2, uint32_t(day + 3600), uint32_t(day + 3603), "a"},
                               {4, uint32_t(day + 7200), uint32_t(day + 7203), "b"}});
        CPlayBackMng& model = view->model();
        model.SetWndChannel(0, 1, 101);
        ASSERT_TRUE(Until([&] { return model.time_line().GetSpanCount(0) == 2; }));
        QWidget* down = view->tool_bar().item(kToolDownload);
        ASSERT_TRUE(Until([&] { return down->isEnabled(); }));
        ASSERT_TRUE(Click(down, down->rect().center()));
        CRecFileDownDlg& dlg = view->download_dialog(0);
        ASSERT_TRUE(Until([&] { return dlg.widget()->isVisible(); }));
        ASSERT_TRUE(QTest::qWaitForWindowExposed(dlg.widget()));
        CCheckListCtrl* list = dlg.list();
        ASSERT_EQ(list->rowCount(), 2);
        for (int r = 0; r < 2; ++r) {
            const QRect cell = list->visualItemRect(list->item(r, 0));
            ASSERT_TRUE(Click(list->viewport(), cell.center()));
            ASSERT_TRUE(Until([&] { return list->GetCheck(r); })) << "row " << r;
        }
        QWidget* start = dlg.item(CRecFileDownDlg::IDC_RD_START);
        ASSERT_TRUE(Click(start, start->rect().center()));
        ASSERT_TRUE(Until([&] { return dlg.model().rows()[1].data == kDownQueued; }));
        Save(dlg.widget(), QString("record_download_queued_") + lang);
        ASSERT_TRUE(Until([&] { return saved.size() == 2; }, 30000));
        ASSERT_TRUE(Until([&] { return !dlg.model().active(); }));
        for (int r = 0; r < 2; ++r) {
            EXPECT_EQ(list->item(r, kDownColState)->text().toStdString(),
                      GetXmlString(kTextDownDone));
            const auto& item = model.time_line().row(0).records[size_t(r)].item;
            const std::string target = download_folder + "127.0.0.1/CH1/" +
                                       files::TimeDigits(item.BeginTime) + "-" +
                                       files::TimeDigits(item.EndTime) + ".mp4";
            EXPECT_EQ(saved[size_t(r)].second, target);
            EXPECT_TRUE(std::filesystem::exists(target)) << target;
        }
        Save(dlg.widget(), QString("record_download_done_") + lang);

        // A slow download stopped with the stop button leaves no file of it at all.
        std::filesystem::remove(saved[1].second);
        const std::string digits =
            files::TimeDigits(model.time_line().row(0).records[1].item.BeginTime);
        data.set_fault(devsim::DataServer::Fault::Slow);
        const QRect cell = list->visualItemRect(list->item(0, 0));
        ASSERT_TRUE(Click(list->viewport(), cell.center()));  // row 1 stays ticked alone
        ASSERT_TRUE(Until([&] { return !list->GetCheck(0); }));
        ASSERT_TRUE(Click(start, start->rect().center()));
        ASSERT_TRUE(
            Until([&] { return list->item(1, kDownColState)->text().endsWith('%'); }, 20000));
        QWidget* stop = dlg.item(CRecFileDownDlg::IDC_RD_STOP);
        ASSERT_TRUE(Click(stop, stop->rect().center()));
        ASSERT_TRUE(Until([&] { return !dlg.model().active(); }));
        EXPECT_EQ(list->item(1, kDownColState)->text().toStdString(), GetXmlString(kTextDownIdle));
        // A while on purpose: a file the stopped download still wrote would come meanwhile.
        QTest::qWait(300);
        EXPECT_EQ(saved.size(), 2u);
        for (auto& e : std::filesystem::recursive_directory_iterator(download_folder))
            EXPECT_EQ(e.path().filename().string().find(digits), std::string::npos) << e.path();
        // Play with no row selected does nothing.
        list->clearSelection();
        QWidget* play = dlg.item(CRecFileDownDlg::IDC_RD_PLAY);
        ASSERT_TRUE(Click(play, play->rect().center()));
        // A while on purpose: a play the click started would be under way meanwhile.
        QTest::qWait(200);
        EXPECT_TRUE(dlg.widget()->isVisible());
        EXPECT_EQ(model.pane(0).handle, 0u);
        // The manager's stop for the pane hides the dialog.
        model.StopDownloadOfSelected();
        EXPECT_FALSE(dlg.widget()->isVisible());
    }
    std::filesystem::remove_all(root);
}

}  // namespace
