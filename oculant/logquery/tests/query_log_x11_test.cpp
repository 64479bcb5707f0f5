// The local log query on a real X server: a real click on Search lists the
// day's entries, a real click on the next page button turns the page.
// Screenshots in both languages go to OCULANT_SCREENSHOT_DIR.
#include <QGuiApplication>
#include <QPushButton>
#include <QScreen>
#include <QTableWidget>
#include <cstdlib>

#include "ui/testing/x_app.h"
#include "../../devices/data/tests/dev_data_test_util.h"
#include "query_log_dlg.h"
#include "ui/testing/layout_check.h"
#include "ui/ui_skin.h"

using namespace logquery;

namespace {

// The parameter is the language number: 1 for English, 0 for Chinese.
class QueryLogX11 : public ::testing::TestWithParam<int> {};

TEST_P(QueryLogX11, ClicksOnSearchAndNextPage) {
    REQUIRE_X_SERVER();
    // The language is loaded before the dialog is built, so that its texts come from the language
    // under test.
    InitXmlString(GetLanguageFilePath(SUITE_SOURCE_DIR "/data/", GetParam()));
    DevDataFolder dir;
    CDevDataAgent db;
    db.SetDatabaseFolder(dir.folder());
    ASSERT_TRUE(db.InitSQLiteDatabase());
    const std::string day = QDate::currentDate().toString("yyyy-MM-dd").toStdString();
    const char* names[] = {"Gate camera", "大门摄像机"};
    // 105 entries make one full page and five more. Second i after 08:00:00 dates each one, so i =
    // 104 is the newest at 08:01:44. substr(10) starts at the blank before the clock, which joins
    // it to the day.
    for (int i = 0; i < 105; ++i)
        ASSERT_TRUE(db.AddLocalAlarmLog(
            {names[GetParam() == 1 ? 0 : 1], "192.168.1." + std::to_string(10 + i % 3),
             GetParam() == 1 ? "Entrance" : "入口",
             day + TimeText(2000, 1, 1, 8, i / 60, i % 60).substr(10), i % 5}));
    ui::Skin skin;
    ASSERT_TRUE(skin.load(SUITE_SOURCE_DIR "/data/Skin/Style/NormalBlue.ini"));
    skin.apply(*xtest::app());
    CQueryLogDlg dlg(nullptr, db);
    // The screenshot below takes the screen from its top left corner, so the window has to stand
    // there.
    dlg.widget()->move(0, 0);  // at the size it opens with
    dlg.widget()->show();
    // A real click lands on whatever the screen shows at that point, so the window must be up
    // first.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(dlg.widget()));
    QTest::qWait(100);
    auto* search = dlg.item_as<QPushButton>(ui::IDOK);
    ASSERT_TRUE(xtest::click(search, search->rect().center()));
    // The click travels through the X server and the event loop, so its result is waited for and
    // not read at once.
    ASSERT_TRUE(QTest::qWaitFor([&] { return dlg.list()->rowCount() > 0; }, xtest::kInputWaitMs));
    ASSERT_EQ(dlg.list()->rowCount(), 100);
    EXPECT_EQ(dlg.list()->item(0, 3)->text().toStdString(), day + " 08:01:44");
    const std::vector<std::string> problems = uitest::LayoutProblems(dlg.widget());
    EXPECT_TRUE(problems.empty()) << uitest::JoinProblems(problems);
    if (const char* out = std::getenv("OCULANT_SCREENSHOT_DIR"); out && out[0]) {
        QTest::qWait(300);  // for a look only (never in a check): time to paint
        QGuiApplication::primaryScreen()
            ->grabWindow(0, 0, 0, dlg.widget()->width(), dlg.widget()->height())
            .save(QString::fromStdString(std::string(out) + "/log_query" +
                                         (GetParam() == 1 ? "_en" : "_zh") + ".png"));
    }
    // The wait ends on any change from 100 rows; the exact count of 5 is checked after it, so a
    // wrong page shows as a wrong number and not as a timeout.
    ASSERT_TRUE(xtest::click(dlg.next_page(), dlg.next_page()->rect().center()));
    EXPECT_TRUE(
        QTest::qWaitFor([&] { return dlg.list()->rowCount() != 100; }, xtest::kInputWaitMs));
    EXPECT_EQ(dlg.list()->rowCount(), 5);
    EXPECT_EQ(dlg.form().page(), 1);
    // The application object outlives this test, so the skin is taken off again before the next
    // language runs.
    xtest::app()->setStyleSheet(QString());
}

// The generator gives the runs readable names; gtest accepts only letters, digits and underscores
// in them.
INSTANTIATE_TEST_SUITE_P(Languages, QueryLogX11, ::testing::Values(1, 0),
                         [](const auto& info) { return info.param == 1 ? "English" : "Chinese"; });

}  // namespace
