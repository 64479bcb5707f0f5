// The local log query: the prefix and time texts, the query over both logs
// (newest first, whole-octet prefixes, both ends of the range included), its
// pages, and the window's controls offscreen.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QHeaderView>
#include <QPushButton>
#include <QSpinBox>
#include <QTableWidget>
#include <QTimeEdit>

#include "../../devices/data/tests/dev_data_test_util.h"
#include "query_log_dlg.h"
#include "type_texts.h"

using namespace logquery;

namespace {

// QApplication keeps a reference to argc and the argv pointers for its whole life, so all three
// are static. The object is built on the first call and kept to the end of the process, because Qt
// allows one application object at a time and the window tests share it.
QApplication& App() {
    static int argc = 1;
    static char name[] = "oculant_logquery_tests";
    static char* argv[] = {name, nullptr};
    static QApplication* app = new QApplication(argc, argv);
    return *app;
}

TEST(AddressPrefix, ZeroFieldsAreCutFromTheEndOnly) {
    struct {
        int a, b, c, d;
        const char* want;
    } cases[] = {
        {192, 168, 1, 0, "192.168.1"}, {192, 168, 0, 0, "192.168"},
        {10, 0, 0, 0, "10"},           {0, 0, 0, 0, ""},
        {192, 0, 1, 0, "192.0.1"},     {192, 168, 1, 5, "192.168.1.5"},
        {0, 0, 0, 7, "0.0.0.7"},
    };
    for (auto& c : cases) EXPECT_EQ(AddressPrefix(c.a, c.b, c.c, c.d), c.want);
}

// The zero padding is what makes text order equal time order. Without it "2026-9-1" would sort
// after "2026-10-1", because '9' is greater than '1', and range queries would miss entries.
TEST(TimeText, FixedWidthFields) {
    EXPECT_EQ(TimeText(2026, 1, 2, 3, 4, 5), "2026-01-02 03:04:05");
    EXPECT_EQ(TimeText(2026, 12, 31, 23, 59, 59), "2026-12-31 23:59:59");
}

// Members are destroyed in reverse order, so db goes before dir: keep dir declared first, or the
// folder object would be gone while the database object still exists.
class LogQueryTest : public ::testing::Test {
protected:
    // The order counts: the application must exist before a test builds a window, and the folder
    // must be set before the database is opened in it. A failed assertion here makes gtest skip
    // the test body, so no test runs on a database that did not open.
    void SetUp() override {
        App();
        LoadEnglishTexts();
        db.SetDatabaseFolder(dir.folder());
        ASSERT_TRUE(db.InitSQLiteDatabase()) << db.LastError().message;
    }
    // An ASSERT inside a helper leaves only the helper: the test is marked failed but goes on with
    // the entry absent. The device name is "cam " plus the address, which the checks on the device
    // column rely on.
    void Alarm(const std::string& ip, const std::string& time, int type) {
        ASSERT_TRUE(db.AddLocalAlarmLog({"cam " + ip, ip, "Root", time, type}));
    }
    void Operation(const std::string& ip, const std::string& time, int text) {
        ASSERT_TRUE(db.AddLocalOperateLog({"cam " + ip, ip, "Root", time, text}));
    }
    // The window opens with the current day as its range, so entries it should list need today's
    // date. The clock must be in the two-digit form "08:00:00" to compare correctly as text.
    static std::string Today(const char* clock) {
        return QDate::currentDate().toString("yyyy-MM-dd").toStdString() + " " + clock;
    }
    DevDataFolder dir;
    CDevDataAgent db;
};

TEST_F(LogQueryTest, EntriesOfTheRangeNewestFirstWithWholeOctetPrefixes) {
    Alarm("192.168.1.7", "2026-03-01 08:00:00", 0);
    Alarm("192.168.10.5", "2026-03-01 09:00:00", 1);
    Alarm("192.168.1.8", "2026-03-01 10:00:00", 2);
    Alarm("10.0.0.1", "2026-03-02 00:00:00", 3);
    Operation("192.168.1.7", "2026-03-01 08:30:00", 1219);
    // One form serves all the cases, so each Run must replace the rows of the one before. The case
    // with begin after end shows it: it follows a query that gave four rows and must leave none.
    LogQueryForm form(db);
    struct {
        const char* what;
        LogQuery query;
        std::vector<std::string> times;
    } cases[] = {
        {"the day, both ends included",
         {kAlarmLog, "2026-03-01 08:00:00", "2026-03-01 10:00:00", false, ""},
         {"2026-03-01 10:00:00", "2026-03-01 09:00:00", "2026-03-01 08:00:00"}},
        {"prefix of three octets",
         {kAlarmLog, "2026-03-01 00:00:00", "2026-03-02 23:59:59", true, "192.168.1"},
         {"2026-03-01 10:00:00", "2026-03-01 08:00:00"}},
        {"prefix unused without the filter",
         {kAlarmLog, "2026-03-01 00:00:00", "2026-03-02 23:59:59", false, "192.168.1"},
         {"2026-03-02 00:00:00", "2026-03-01 10:00:00", "2026-03-01 09:00:00",
          "2026-03-01 08:00:00"}},
        {"empty prefix lists all",
         {kAlarmLog, "2026-03-01 00:00:00", "2026-03-02 23:59:59", true, ""},
         {"2026-03-02 00:00:00", "2026-03-01 10:00:00", "2026-03-01 09:00:00",
          "2026-03-01 08:00:00"}},
        {"begin after end",
         {kAlarmLog, "2026-03-02 00:00:00", "2026-03-01 00:00:00", false, ""},
         {}},
        {"operation log",
         {kOperationLog, "2026-03-01 00:00:00", "2026-03-02 23:59:59", false, ""},
         {"2026-03-01 08:30:00"}},
    };
    // PageRows gives only the page shown, but no case yields more than four rows, far below the
    // page size of 100, so that page is the whole result.
    for (auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_TRUE(form.Run(c.query));
        std::vector<std::string> times;
        for (const LogRow& r : form.PageRows()) times.push_back(r.time);
        EXPECT_EQ(times, c.times);
    }
    // Events as text: the alarm type, the operation's language text.
    form.Run({kAlarmLog, "2026-03-01 08:00:00", "2026-03-01 08:00:00", false, ""});
    // Begin and end are the same second, which still finds the 08:00:00 entry as both ends count.
    // This must be an ASSERT, since the lines below read row 0.
    ASSERT_EQ(form.count(), 1u);
    EXPECT_EQ(form.PageRows()[0].event, GetAlarmTypeString(0));
    EXPECT_EQ(form.PageRows()[0].device, "cam 192.168.1.7");
    EXPECT_EQ(form.PageRows()[0].area, "Root");
    // The program's own events are stored as the text the alarm list showed.
    for (int text : {306, 308, 317, 1115, 1026}) {
        SCOPED_TRACE(text);
        // Each pass adds another entry with the same address and time, so the query finds one row
        // in the first pass and five in the last. Row 0 must still be the entry just added: among
        // equal times the later insertion comes first.
        Alarm("10.0.0.9", "2026-03-03 08:00:00", text);
        form.Run({kAlarmLog, "2026-03-03 08:00:00", "2026-03-03 08:00:00", false, ""});
        ASSERT_GE(form.count(), 1u);
        EXPECT_EQ(form.PageRows()[0].event, GetXmlString(text));
        // The comparison above would also hold if both texts were empty, so this makes sure that
        // the language file really has the text.
        EXPECT_FALSE(form.PageRows()[0].event.empty());
    }
    form.Run({kOperationLog, "2026-03-01 00:00:00", "2026-03-02 00:00:00", false, ""});
    ASSERT_EQ(form.count(), 1u);
    EXPECT_EQ(form.PageRows()[0].event, GetXmlString(1219));
}

TEST_F(LogQueryTest, PagesOfAHundredRows) {
    // Minute i of the day gives each entry its own time: i = 0 is 00:00 and i = 249 is 04:09,
    // since 249 = 4 * 60 + 9. With no equal times the order of the rows is fixed.
    for (int i = 0; i < 250; ++i) Alarm("10.0.0.1", TimeText(2026, 3, 1, i / 60, i % 60, 0), 0);
    LogQueryForm form(db);
    // Before the first query there is still one page, with no rows on it.
    EXPECT_EQ(form.pages(), 1);
    EXPECT_TRUE(form.PageRows().empty());
    ASSERT_TRUE(form.Run({kAlarmLog, "2026-03-01 00:00:00", "2026-03-01 23:59:59", false, ""}));
    EXPECT_EQ(form.count(), 250u);
    // 250 rows at 100 a page round up to 3 pages of 100, 100 and 50.
    EXPECT_EQ(form.pages(), 3);
    EXPECT_EQ(form.PageRows().size(), 100u);
    EXPECT_EQ(form.PageRows().front().time, TimeText(2026, 3, 1, 4, 9, 0));
    // Pages count from 0, so 2 is the last one and ends with the oldest entry, 00:00.
    EXPECT_EQ(form.SetPage(2), 2);
    ASSERT_EQ(form.PageRows().size(), 50u);
    EXPECT_EQ(form.PageRows().back().time, TimeText(2026, 3, 1, 0, 0, 0));
    // With three pages, 7 is clamped to 2 and -1 to 0, and the return value tells the caller which
    // page it really got.
    EXPECT_EQ(form.SetPage(7), 2);
    EXPECT_EQ(form.SetPage(-1), 0);
    EXPECT_EQ(form.PageRows().front().time, TimeText(2026, 3, 1, 4, 9, 0));
    form.Clear();
    EXPECT_EQ(form.count(), 0u);
}

// Opening: today's range, an empty list, the address control disabled. OK
// lists today's entries newest first in alternating colours; a new log kind
// empties the list and retitles columns 3 and 4; ticking the filter only
// enables the address control; editing one of its fields queries at once.
TEST_F(LogQueryTest, TheWindowQueriesByKindTimeAndAddress) {
    // The operation at 11:00 is later than all three alarms, so it would take the top row if the
    // window mixed the two logs.
    Alarm("192.168.1.7", Today("08:00:00"), 0);
    Alarm("192.168.10.5", Today("09:00:00"), 1);
    Alarm("192.168.1.8", Today("10:00:00"), 2);
    Operation("192.168.1.7", Today("11:00:00"), 1219);
    CQueryLogDlg dlg(nullptr, db);
    EXPECT_EQ(dlg.text(), GetXmlString(965));
    EXPECT_EQ(dlg.begin_date()->date(), QDate::currentDate());
    EXPECT_EQ(dlg.begin_time()->time(), QTime(0, 0, 0));
    EXPECT_EQ(dlg.end_time()->time(), QTime(23, 59, 59));
    EXPECT_EQ(dlg.list()->rowCount(), 0);
    EXPECT_FALSE(dlg.item(kIdAddress)->isEnabled());
    EXPECT_EQ(dlg.list()->horizontalHeaderItem(3)->text().toStdString(), GetXmlString(979));

    // The command message goes straight to the window procedure, so the path of the OK button is
    // tested without a mouse.
    dlg.window_proc(ui::WM_COMMAND, ui::MAKEWPARAM(ui::IDOK, ui::BN_CLICKED), 0);
    ASSERT_EQ(dlg.list()->rowCount(), 3);
    EXPECT_EQ(dlg.list()->item(0, 3)->text().toStdString(), Today("10:00:00"));
    EXPECT_EQ(dlg.list()->item(0, 0)->background().color(), QColor(180, 180, 180));
    EXPECT_EQ(dlg.list()->item(1, 0)->background().color(), QColor(160, 160, 160));
    // Page index 0 of 1 page, 3 entries in all; with a single page there is nothing to turn to.
    EXPECT_EQ(dlg.page_text(), PageText(0, 1, 3));
    EXPECT_FALSE(dlg.next_page()->isEnabled());

    dlg.filter()->setChecked(true);
    EXPECT_TRUE(dlg.item(kIdAddress)->isEnabled());
    EXPECT_EQ(dlg.list()->rowCount(), 3) << "ticking does not query";
    // Each setValue queries at once, with the prefixes "192", "192.168" and "192.168.1" in turn.
    // The first two still match all three alarms; only the third leaves out 192.168.10.5. The
    // fourth field is left alone and adds no octet.
    for (int i : {0, 1, 2}) dlg.field(i)->setValue(i == 0 ? 192 : i == 1 ? 168 : 1);
    ASSERT_EQ(dlg.list()->rowCount(), 2) << "192.168.1: not 192.168.10.5";
    EXPECT_EQ(dlg.list()->item(1, 1)->text().toStdString(), "192.168.1.7");

    dlg.kind()->setCurrentIndex(1);
    EXPECT_EQ(dlg.list()->rowCount(), 0);
    EXPECT_EQ(dlg.list()->horizontalHeaderItem(3)->text().toStdString(), GetXmlString(982));
    EXPECT_EQ(dlg.list()->horizontalHeaderItem(4)->text().toStdString(), GetXmlString(983));
    dlg.on_ok();
    ASSERT_EQ(dlg.list()->rowCount(), 1);
    EXPECT_EQ(dlg.list()->item(0, 4)->text().toStdString(), GetXmlString(1219));
}

TEST_F(LogQueryTest, TheWindowPagesThroughLongLogs) {
    // The first 11 characters of Today are the date and its blank; the text from position 11 of
    // TimeText is the clock. The entries run from 01:00:00 to 01:01:59, one a second, and fill one
    // page of 100 and one of 20.
    for (int i = 0; i < 120; ++i)
        Alarm("10.0.0.1",
              Today("01:00:00").substr(0, 11) + TimeText(2000, 1, 1, 1, i / 60, i % 60).substr(11),
              0);
    CQueryLogDlg dlg(nullptr, db);
    dlg.Query();
    EXPECT_EQ(dlg.list()->rowCount(), 100);
    EXPECT_FALSE(dlg.prev_page()->isEnabled());
    ASSERT_TRUE(dlg.next_page()->isEnabled());
    dlg.next_page()->click();
    EXPECT_EQ(dlg.list()->rowCount(), 20);
    // The page index counts from 0, so 1 of 2 is the last page, while 120 is the count of the
    // whole result and not of this page.
    EXPECT_EQ(dlg.page_text(), PageText(1, 2, 120));
    EXPECT_FALSE(dlg.next_page()->isEnabled());
    dlg.prev_page()->click();
    EXPECT_EQ(dlg.list()->rowCount(), 100);
}

}  // namespace
