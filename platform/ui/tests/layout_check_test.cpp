// The layout check finds each kind of fault in a small window made to have
// it, and nothing in the same window laid out well.
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QTimer>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <functional>
#include <gtest/gtest.h>
#include <memory>

#include "ui/testing/layout_check.h"
#include "ui_test_app.h"

namespace {

// Runs the layout check on small windows placed by hand, so the sizes given here, not a layout,
// decide whether a fault is there. Each row of the case table is built twice in a fresh 400 by 300
// window: the sound form must give no finding, the faulty one exactly one, holding the row's text.
// Two separate tests cover a page in a scroll area and the wait for a window to come to rest.
const QString kLong = "A text far too long for the little room it is given";

struct Case {
    // Widgets are made only inside the call, because the table itself is built before any test has
    // started the application.
    const char* name;
    // Lays out the window with the fault (bad) or without it.
    std::function<void(QWidget& window, bool bad)> build;
    // Searched for as a part of the finding, so a change of wording in the check must be followed
    // here.
    const char* finding;
};

// The window takes ownership, so the widgets made with a bare new go with it. `at` is in the
// window's coordinates.
void Place(QWidget* w, QWidget& window, const QRect& at) {
    w->setParent(&window);
    w->setGeometry(at);
}

const Case kCases[] = {
    {"overlap",
     [](QWidget& w, bool bad) {
         Place(new QLabel("one"), w, QRect(10, 10, 60, 20));
         // The first label covers y 10 to 29: a top of 25 shares five rows with it, a top of 40
         // leaves a gap.
         Place(new QLabel("two"), w, QRect(10, bad ? 25 : 40, 60, 20));
     },
     "overlaps"},
    {"label cut",
     [](QWidget& w, bool bad) { Place(new QLabel(kLong), w, QRect(10, 10, bad ? 80 : 380, 20)); },
     "is cut"},
    {"wrapped label cut in height",
     [](QWidget& w, bool bad) {
         auto* l = new QLabel(kLong);
         l->setWordWrap(true);
         Place(l, w, QRect(10, 10, 120, bad ? 16 : 120));
     },
     "is cut"},
    {"button cut",
     [](QWidget& w, bool bad) {
         Place(new QPushButton("Finish editing"), w, QRect(10, 10, bad ? 50 : 160, 28));
     },
     "is cut"},
    {"check box cut",
     [](QWidget& w, bool bad) {
         Place(new QCheckBox("Abnormal video detection"), w, QRect(10, 10, bad ? 70 : 300, 24));
     },
     "is cut"},
    {"edit squashed",
     [](QWidget& w, bool bad) { Place(new QLineEdit, w, QRect(10, 10, 120, bad ? 8 : 30)); },
     "squashed"},
    {"drop-down text cut",
     [](QWidget& w, bool bad) {
         auto* c = new QComboBox;
         c->addItem(kLong);
         Place(c, w, QRect(10, 10, bad ? 90 : 390, 30));
     },
     "text cut"},
    {"control outside its box",
     [](QWidget& w, bool bad) {
         auto* box = new QWidget;
         Place(box, w, QRect(10, 10, 200, 100));
         auto* b = new QPushButton("OK", box);
         // At 150 the button ends at 240, past the box's width of 200 but well inside the window,
         // so only the box cuts it.
         b->setGeometry(bad ? 150 : 10, 10, 90, 30);
     },
     "cut off by QWidget"},
    {"control outside the window",
     [](QWidget& w, bool bad) {
         // 350 + 90 = 440, past the window's width of 400.
         Place(new QPushButton("OK"), w, QRect(bad ? 350 : 10, 10, 90, 30));
     },
     "cut off by the window"},
    {"tree row cut",
     [](QWidget& w, bool bad) {
         auto* t = new QTreeWidget;
         t->setHeaderHidden(true);
         t->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
         auto* group = new QTreeWidgetItem(t, {"Alarms"});
         new QTreeWidgetItem(group, {"Abnormal video detection"});
         // The item must already be in the tree, or expanding it has no effect; while the group is
         // closed its child row is not shown.
         group->setExpanded(true);
         Place(t, w, QRect(10, 10, bad ? 90 : 380, 200));
     },
     "row \"Abnormal video detection\" is cut"},
    {"window larger than the screen",
     [](QWidget& w, bool bad) {
         // Replaces the 400 by 300 set before the build; 1100 exceeds the default screen's width
         // of 1024.
         w.resize(bad ? 1100 : 400, 300);
         Place(new QLabel("one"), w, QRect(10, 10, 60, 20));
     },
     "larger than the screen"},
};

class LayoutCheck : public ::testing::TestWithParam<Case> {
protected:
    void SetUp() override { test_app(); }
    // The window is kept in the fixture, so it lives until the next call replaces it or the test
    // ends.
    std::vector<std::string> Check(bool bad) {
        window_ = std::make_unique<QWidget>();
        window_->resize(400, 300);
        GetParam().build(*window_, bad);
        window_->show();
        return uitest::LayoutProblems(window_.get());
    }
    std::unique_ptr<QWidget> window_;
};

TEST_P(LayoutCheck, FindsTheFaultAndNothingWithoutIt) {
    const std::vector<std::string> good = Check(false);
    EXPECT_TRUE(good.empty()) << uitest::JoinProblems(good);
    const std::vector<std::string> bad = Check(true);
    // Stops the test here on a wrong count, since bad[0] is read next.
    ASSERT_EQ(bad.size(), 1u) << uitest::JoinProblems(bad);
    EXPECT_NE(bad[0].find(GetParam().finding), std::string::npos) << bad[0];
}

// Test names take only letters, digits and underscores: "drop-down text cut" becomes
// "drop_down_text_cut".
INSTANTIATE_TEST_SUITE_P(Faults, LayoutCheck, ::testing::ValuesIn(kCases), [](const auto& info) {
    std::string n = info.param.name;
    for (char& c : n)
        if (!isalnum(static_cast<unsigned char>(c))) c = '_';
    return n;
});

// A page taller than its scroll area's view: what lies below the view is
// scrolled to, not cut.
TEST(LayoutCheckScroll, APageInAScrollAreaIsNotCut) {
    test_app();
    QWidget window;
    window.resize(300, 200);
    auto* area = new QScrollArea(&window);
    area->setGeometry(0, 0, 300, 200);
    auto* page = new QWidget;
    auto* rows = new QVBoxLayout(page);
    for (int i = 0; i < 20; ++i) rows->addWidget(new QPushButton(QString("Row %1").arg(i)));
    area->setWidget(page);
    // The page follows the view's width but keeps its least height, which twenty buttons push
    // beyond 200.
    area->setWidgetResizable(true);
    window.show();
    const std::vector<std::string> problems = uitest::LayoutProblems(&window);
    EXPECT_TRUE(problems.empty()) << uitest::JoinProblems(problems);
}

// Settle waits for the layouts a change left pending, and says so when the
// window never comes to rest.
TEST(LayoutCheckSettle, WaitsForPendingLayoutsAndGivesUpOnAWindowThatKeepsMoving) {
    test_app();
    QWidget window;
    auto* rows = new QVBoxLayout(&window);
    auto* label = new QLabel("Edit");
    rows->addWidget(label);
    window.show();
    ASSERT_TRUE(uitest::Settle(&window));
    const int before = label->width();
    // A longer text: the window grows once its layout runs.
    label->setText(kLong);
    // The new text has only posted a layout request and no events have run since, so the growth
    // checked below comes from Settle.
    EXPECT_EQ(label->width(), before);
    ASSERT_TRUE(uitest::Settle(&window));
    EXPECT_GE(label->width(), label->fontMetrics().horizontalAdvance(kLong));
    EXPECT_TRUE(uitest::LayoutProblems(&window).empty());

    // Declared after the window, so it is destroyed first and cannot fire on a deleted label.
    QTimer mover;
    QObject::connect(&mover, &QTimer::timeout,
                     [label] { label->move(label->x() + 1, label->y()); });
    mover.start(1);
    EXPECT_FALSE(uitest::Settle(&window, 300));
}

}  // namespace
