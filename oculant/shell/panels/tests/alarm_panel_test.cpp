#include <gtest/gtest.h>

#include <QFontMetrics>
#include <QHeaderView>
#include <QLabel>
#include <QTextLayout>
#include <QTest>
#include <cerrno>
#include <thread>
#include <vector>

#include "alarm_info_dlg.h"
#include "dlg_info.h"
#include "write_failure.h"
#include "my_menu.h"
#include "panel_test_app.h"
#include "png_button.h"
#include "skin_list_ctrl.h"

namespace {

std::string cell(CSkinListCtrl* list, int row, int col) {
    QTableWidgetItem* it = list->item(row, col);
    return it ? it->text().toStdString() : std::string("<none>");
}

struct AlarmPanelFixture : ::testing::Test {
    std::vector<AlarmLogRow> logged;
    void SetUp() override {
        panel_app();
        load_texts(1);
    }
    std::unique_ptr<CAlarmInfoDlg> make(int cap = CAlarmInfoDlg::kDefaultRowCap) {
        return std::make_unique<CAlarmInfoDlg>(
            nullptr, skin_folder(),
            [this](const AlarmLogRow& r) {
                logged.push_back(r);
                return true;
            },
            cap);
    }
};

TEST_F(AlarmPanelFixture, RowsAreNumberedNewestOnTop) {
    auto panel = make();
    for (int i = 1; i <= 3; ++i)
        panel->AddAlarmRow("dev" + std::to_string(i), "10.0.0." + std::to_string(i), "Hall",
                           "2016-03-05 08:09:0" + std::to_string(i), "Motion", "detail");
    CSkinListCtrl* list = panel->AlarmList();
    ASSERT_EQ(list->rowCount(), 3);
    EXPECT_EQ(cell(list, 0, 0), "         3");
    EXPECT_EQ(cell(list, 2, 0), "         1");
    EXPECT_EQ(cell(list, 0, 1), "dev3");
    EXPECT_EQ(cell(list, 0, 4), "2016-03-05 08:09:03");
    EXPECT_EQ(cell(list, 0, 6), "detail");
    EXPECT_TRUE(logged.empty());
}

TEST_F(AlarmPanelFixture, TheRowCapDropsTheOldestAndKeepsNumbersUnique) {
    auto panel = make(5);
    for (int i = 1; i <= 8; ++i) panel->AddAlarmRow(std::to_string(i), "", "", "", "", "");
    CSkinListCtrl* list = panel->AlarmList();
    ASSERT_EQ(list->rowCount(), 5);
    EXPECT_EQ(cell(list, 0, 1), "8");
    EXPECT_EQ(cell(list, 4, 1), "4");
    EXPECT_EQ(cell(list, 0, 0), "         8");
}

TEST_F(AlarmPanelFixture, RowsFromAWorkerThreadArriveOnTheGuiThread) {
    auto panel = make();
    std::thread worker([&] {
        for (int i = 0; i < 50; ++i) panel->AddAlarmRow("w", "", "", "", "", std::to_string(i));
    });
    worker.join();
    QTRY_COMPARE_WITH_TIMEOUT(panel->AlarmList()->rowCount(), 50, 2000);
    EXPECT_EQ(cell(panel->AlarmList(), 0, 6), "49");
}

// A burst from another thread goes in at one turn: its newest rows up to the
// cap, numbered as if every row had been shown.
TEST_F(AlarmPanelFixture, ABurstFromAWorkerKeepsItsNewestRowsAndTheirNumbers) {
    auto panel = make(5);
    std::thread worker([&] {
        for (int i = 1; i <= 8; ++i) panel->AddAlarmRow(std::to_string(i), "", "", "", "", "");
    });
    worker.join();
    CSkinListCtrl* list = panel->AlarmList();
    QTRY_COMPARE_WITH_TIMEOUT(list->rowCount(), 5, 2000);
    EXPECT_EQ(cell(list, 0, 1), "8");
    EXPECT_EQ(cell(list, 0, 0), "         8");
    EXPECT_EQ(cell(list, 4, 1), "4");
    EXPECT_EQ(cell(list, 4, 0), "         4");
}

TEST_F(AlarmPanelFixture, InsertAlarmListsAndLogs) {
    auto panel = make();
    panel->InsertAlarm("Gate", "10.0.0.2", "Hall", 4, "2016-03-05 08:09:07", 190);
    ASSERT_EQ(panel->AlarmList()->rowCount(), 1);
    EXPECT_EQ(cell(panel->AlarmList(), 0, 5), GetXmlString(190));
    ASSERT_EQ(logged.size(), 1u);
    EXPECT_EQ(logged[0].device_name, "Gate");
    EXPECT_EQ(logged[0].time, "2016-03-05 08:09:07");
    EXPECT_EQ(logged[0].text_id, 190);
    EXPECT_EQ(logged[0].area_id, 4);
}

TEST_F(AlarmPanelFixture, ClearingNeedsARowUnderTheClick) {
    auto panel = make();
    panel->widget()->resize(900, 200);
    panel->on_size(900, 200);
    panel->widget()->show();
    for (int i = 0; i < 3; ++i) panel->AddAlarmRow("d", "", "", "", "", "");
    std::vector<int> offered;
    int answer = 0;
    panel->track_menu = [&](CMyMenu& menu, const QPoint&) {
        offered.push_back(int(menu.actions().size()));
        return answer;
    };
    CSkinListCtrl* list = panel->AlarmList();
    // Below the last row: an empty menu, nothing cleared.
    answer = CAlarmInfoDlg::ID_CLEAR_LIST;
    panel->OnListContextMenu(CAlarmInfoDlg::IDC_ALARM_LIST, QPoint(5, 190));
    EXPECT_EQ(list->rowCount(), 3);
    // On a row, dismissed: nothing cleared.
    const QPoint on_row = list->visualItemRect(list->item(1, 1)).center();
    answer = 0;
    panel->OnListContextMenu(CAlarmInfoDlg::IDC_ALARM_LIST, on_row);
    EXPECT_EQ(list->rowCount(), 3);
    answer = CAlarmInfoDlg::ID_CLEAR_LIST;
    panel->OnListContextMenu(CAlarmInfoDlg::IDC_ALARM_LIST, on_row);
    EXPECT_EQ(list->rowCount(), 0);
    EXPECT_EQ(offered, (std::vector<int>{0, 1, 1}));
    // Numbering starts again after clearing.
    panel->AddAlarmRow("d", "", "", "", "", "");
    EXPECT_EQ(cell(list, 0, 0), "         1");
}

TEST_F(AlarmPanelFixture, TabsSwitchTheLists) {
    auto panel = make();
    panel->widget()->resize(900, 200);
    panel->widget()->show();
    EXPECT_TRUE(panel->AlarmList()->isVisible());
    EXPECT_FALSE(panel->LocalList()->isVisible());
    panel->item_as<CPngButton>(CAlarmInfoDlg::IDC_TAB_LOCAL)->click();
    EXPECT_FALSE(panel->AlarmList()->isVisible());
    EXPECT_TRUE(panel->LocalList()->isVisible());
    EXPECT_TRUE(panel->item_as<CPngButton>(CAlarmInfoDlg::IDC_TAB_LOCAL)->IsCheckedState());
    EXPECT_FALSE(panel->item_as<CPngButton>(CAlarmInfoDlg::IDC_TAB_ALARM)->IsCheckedState());
    // The lists stand right of the tabs over the full height.
    panel->on_size(900, 200);
    const int tabs = panel->item(CAlarmInfoDlg::IDC_TAB_ALARM)->width();
    EXPECT_EQ(panel->LocalList()->geometry(), QRect(tabs, 0, 900 - tabs, 200));
    EXPECT_EQ(panel->item(CAlarmInfoDlg::IDC_TAB_LOCAL)->y(),
              panel->item(CAlarmInfoDlg::IDC_TAB_ALARM)->height());
}

// The slider ticked by hand: heights and timers after each step.
TEST(NoticeSlider, SlidesInWaitsAndSlidesOut) {
    NoticeSlider s(10);
    s.Start();
    EXPECT_TRUE(s.running(NoticeSlider::kSlideIn));
    int ticks = 0;
    while (s.running(NoticeSlider::kSlideIn)) {
        s.Tick(NoticeSlider::kSlideIn, false);
        ++ticks;
    }
    // 2 pixels a tick until the height is passed, one more tick to see it.
    EXPECT_EQ(s.shown(), 12);
    EXPECT_EQ(ticks, 7);
    EXPECT_TRUE(s.running(NoticeSlider::kWait));
    // The pointer over it keeps it up.
    for (int i = 0; i < 100; ++i) s.Tick(NoticeSlider::kWait, true);
    EXPECT_TRUE(s.running(NoticeSlider::kWait));
    s.Tick(NoticeSlider::kWait, false);
    EXPECT_FALSE(s.running(NoticeSlider::kWait));
    EXPECT_TRUE(s.running(NoticeSlider::kSlideOut));
    while (s.running(NoticeSlider::kSlideOut)) s.Tick(NoticeSlider::kSlideOut, false);
    EXPECT_TRUE(s.finished());
    EXPECT_EQ(s.shown(), -2);
}

TEST(NoticeSlider, ReversesWithoutJumping) {
    NoticeSlider s(10);
    s.Start();
    while (s.running(NoticeSlider::kSlideIn)) s.Tick(NoticeSlider::kSlideIn, false);
    s.Tick(NoticeSlider::kWait, false);
    s.Tick(NoticeSlider::kSlideOut, false);
    s.Tick(NoticeSlider::kSlideOut, false);
    EXPECT_EQ(s.shown(), 8);
    // A new notice while sliding out: it rises again from where it is.
    s.Start();
    s.Tick(NoticeSlider::kSlideIn, false);
    EXPECT_FALSE(s.running(NoticeSlider::kSlideOut));
    EXPECT_EQ(s.shown(), 10);
    // The pointer reaching it while it slides out sends it back up.
    while (s.running(NoticeSlider::kSlideIn)) s.Tick(NoticeSlider::kSlideIn, false);
    s.Tick(NoticeSlider::kWait, false);
    s.Tick(NoticeSlider::kSlideOut, false);
    const int at = s.shown();
    s.Tick(NoticeSlider::kSlideOut, true);
    EXPECT_EQ(s.shown(), at);
    EXPECT_TRUE(s.running(NoticeSlider::kSlideIn));
    s.Close();
    EXPECT_EQ(s.shown(), 0);
    for (int t : {NoticeSlider::kWait, NoticeSlider::kSlideIn, NoticeSlider::kSlideOut})
        EXPECT_FALSE(s.running(t));
}

TEST(NoticeSlider, RisesFromTheScreenBottomInFullScreen) {
    const QRect work(0, 0, 1024, 728), screen(0, 0, 1024, 768);
    EXPECT_EQ(NoticeRect(work, screen, false, 300, 50), QRect(724, 678, 300, 50));
    EXPECT_EQ(NoticeRect(work, screen, true, 300, 50), QRect(724, 718, 300, 50));
    EXPECT_EQ(NoticeRect(work, screen, false, 300, -2).height(), 0);
}

TEST(NoticePopup, TimersDriveTheWindow) {
    panel_app();
    load_texts(1);
    CDlgInfo info(skin_folder());
    info.ShowNotice("disk switched");
    EXPECT_EQ(info.item_text(CDlgInfo::IDC_TEXT), "disk switched");
    EXPECT_FALSE(info.item(CDlgInfo::IDC_OPEN_FILE)->isVisibleTo(info.widget()));
    // About 116 ticks of 10 ms to rise fully.
    QTRY_VERIFY_WITH_TIMEOUT(info.Slider().running(NoticeSlider::kWait), 5000);
    EXPECT_GE(info.widget()->height(), CDlgInfo::kHeight);
    info.ClosePopup();
    EXPECT_FALSE(info.widget()->isVisible());
}

// The lines the notice's text takes in its label, as the label lays it out (word wrap at the
// label's width and font): the line of each character.
std::vector<int> LineOfEach(const QLabel& label) {
    QString text = label.text();
    text.replace('\n', QChar::LineSeparator);
    QTextLayout layout(text, label.font());
    QTextOption option(label.alignment());
    option.setWrapMode(QTextOption::WordWrap);
    layout.setTextOption(option);
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine())
        line.setLineWidth(label.contentsRect().width());
    layout.endLayout();
    std::vector<int> out;
    for (int i = 0; i < text.size(); ++i) out.push_back(layout.lineForTextPosition(i).lineNumber());
    return out;
}

// A notice that names channels ("Recording of Cam1-通道01, Cam2-通道01 stopped: ...") wraps
// at the pop-up's width; no channel's name is broken across two lines (a line broke after the
// '-' or between two Chinese characters). The channel told first has a name of 0 to 24 more
// letters, so that the second name stands at every place of a line; both languages.
TEST(NoticePopup, AChannelsNameIsNeverBrokenAcrossLines) {
    panel_app();
    for (int language : {1, 0}) {
        load_texts(language);
        CDlgInfo info(skin_folder());
        info.widget()->resize(CDlgInfo::kWidth, CDlgInfo::kHeight);
        auto* label = info.item_as<QLabel>(CDlgInfo::IDC_TEXT);
        int lines = 0;
        for (int more = 0; more <= 24; ++more) {
            WriteFailureNotices notices;
            std::vector<QString> names;
            std::string notice;
            for (const std::string& name :
                 {"Door" + std::string(size_t(more), 'a'), std::string("Cam2-通道01")}) {
                names.push_back(QString::fromStdString(name));
                notice = notices.Add(kTextRecordingStopped, name, ENOSPC, 0);
            }
            info.ShowNotice(notice);
            info.on_size(CDlgInfo::kWidth, CDlgInfo::kHeight);
            ASSERT_GT(label->contentsRect().width(), 200);
            const std::vector<int> line_of = LineOfEach(*label);
            // The text as read: joiners left out, no-break spaces as spaces; where each
            // character of it stands in the label's text.
            const QString shown = label->text();
            QString read;
            std::vector<int> at;
            for (int i = 0; i < shown.size(); ++i) {
                if (shown[i] == QChar(0x2060)) continue;
                read += shown[i] == QChar(0x00A0) ? QChar(' ') : shown[i];
                at.push_back(i);
            }
            for (const QString& name : names) {
                const int start = read.indexOf(name);
                if (start < 0) {
                    ADD_FAILURE() << name.toStdString() << " not in " << read.toStdString();
                    continue;
                }
                const int first = line_of[size_t(at[size_t(start)])];
                const int last = line_of[size_t(at[size_t(start + name.size() - 1)])];
                EXPECT_EQ(first, last) << "language " << language << ": " << name.toStdString()
                                       << " in \"" << read.toStdString() << "\"";
            }
            lines = std::max(lines, line_of.back() + 1);
        }
        EXPECT_GT(lines, 2) << "the notices wrap";
        // The joiners take no room (no box drawn for them).
        const QFontMetrics metrics(label->font());
        for (const std::string name : {"Cam2-通道01", "Front door"})
            EXPECT_EQ(metrics.horizontalAdvance(QString::fromStdString(UnbrokenName(name))),
                      metrics.horizontalAdvance(QString::fromStdString(name)))
                << name;
        info.ClosePopup();
    }
    load_texts(1);
}

TEST(NoticePopup, SavedFileKinds) {
    panel_app();
    load_texts(1);
    ScratchDir dir;
    CDlgInfo info(skin_folder());
    std::vector<std::string> opened;
    info.open_document = [&](const std::string& p) {
        opened.push_back(p);
        return true;
    };
    info.SetInfoType(2);
    EXPECT_EQ(info.text(), GetXmlString(996));
    EXPECT_TRUE(info.item(CDlgInfo::IDC_OPEN_FILE)->isVisibleTo(info.widget()));
    EXPECT_FALSE(info.item(CDlgInfo::IDC_TEXT)->isVisibleTo(info.widget()));
    EXPECT_TRUE(info.SetFileIcon(skin_folder() + "MP4 File.png"));
    EXPECT_FALSE(info.ShowPicture(dir.path + "/missing.jpg"));
    info.SetFilePath(dir.path + "/CH1/20160305080907.mp4");
    info.item_as<QAbstractButton>(CDlgInfo::IDC_OPEN_FILE)->click();
    info.item_as<QAbstractButton>(CDlgInfo::IDC_OPEN_FOLDER)->click();
    EXPECT_EQ(opened,
              (std::vector<std::string>{dir.path + "/CH1/20160305080907.mp4", dir.path + "/CH1"}));
    // A new kind forgets the picture.
    info.SetInfoType(0);
    EXPECT_FALSE(info.PictureShown());
    EXPECT_EQ(info.text(), GetXmlString(129));
}

}  // namespace
