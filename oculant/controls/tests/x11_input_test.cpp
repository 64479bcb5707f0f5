// Clicks, drags, modifier keys and the focus on a real X server (see x_app.h):
// the grid's click edits, check spreading and row drags, a group's task link,
// the multi-select tree's switches, the slider's focus rectangle and the
// calendar's cursors and popup window.
#include <QHeaderView>
#include <QLineEdit>
#include <QScreen>
#include <QStandardItemModel>
#include <gtest/gtest.h>
#include <memory>
#include <set>

#include "calendar_wnd.h"
#include "control_texts.h"
#include "grid_list_groups.h"
#include "language.h"
#include "multi_tree.h"
#include "test_app.h"
#include "ui/bitmap_slider.h"
#include "window/testing/recording_window.h"
#include "ui/testing/x_app.h"

namespace {

// A 16 by 16 icon in one opaque colour; the alpha of the argument is ignored. QPixmap needs the
// application object, so it can only be called once that exists.
QIcon Swatch(QRgb colour) {
    QPixmap pm(16, 16);
    pm.fill(QColor::fromRgb(colour));
    return QIcon(pm);
}

// A window on the X server that holds one control and has been shown.
template <class T>
struct Shown {
    // The control is a child of the host, with a 10 pixel border around it, and is deleted along
    // with it. That is why control is a bare pointer.
    explicit Shown(QSize size = {460, 260}) {
        host = std::make_unique<QWidget>();
        host->setGeometry(60, 60, size.width(), size.height());
        control = new T(host.get());
        control->setGeometry(10, 10, size.width() - 20, size.height() - 20);
    }
    // Kept apart from the constructor so that a test can set its flags and data first. It returns
    // false if the window is not exposed in time, and clicks sent before that could miss it.
    bool Show() {
        host->show();
        host->activateWindow();
        return QTest::qWaitForWindowExposed(host.get());
    }
    std::unique_ptr<QWidget> host;
    T* control = nullptr;
};

// --- The grid --------------------------------------------------------------------------

// Column 0 carries the boxes and a picture, 1 edits text, 2 edits text and
// shows one picture.
struct GridX : Shown<CGridListCtrlGroups> {
    // Builds five rows whose values all carry the row number, so that a row can be recognised
    // after it moved. The item data starts at 100 to tell it from a plain row index, and the
    // pictures alternate red and blue in column 0. The column objects are kept as pointers because
    // the tests change their flags after they were inserted.
    GridX() {
        CGridListCtrlGroups& g = *control;
        box = new CGridColumnTraitImage;
        g.InsertTraitColumn(0, "Cam", 90, box);
        name = new CGridColumnTraitEdit;
        g.InsertTraitColumn(1, "Name", 120, name);
        note = new CGridColumnTraitEdit;
        g.InsertTraitColumn(2, "Note", 120, note);
        red = g.AddImage(Swatch(0xFFFF0000));
        blue = g.AddImage(Swatch(0xFF0000FF));
        note->AddImageIndex(blue, "", true);
        g.SetCheckBoxes(true);
        for (int r = 0; r < 5; ++r) {
            g.InsertItem(r, "cam" + std::to_string(r));
            g.SetItemText(r, 1, "name" + std::to_string(r));
            g.SetItemText(r, 2, "note" + std::to_string(r));
            g.SetItemData(r, 100 + r);
            g.SetCellImage(r, 0, r % 2 ? blue : red);
            g.SetCellImage(r, 2, blue);
        }
        g.onEndLabelEdit = [this](int row, int col, const std::string&, int) {
            ends.emplace_back(row, col);
        };
    }
    // Rectangles from visualRect are in viewport coordinates, so these points must be sent to the
    // viewport and not to the grid itself.
    QPoint Cell(int row, int col) const {
        return control->visualRect(control->model()->index(row, col)).center();
    }
    // 6 pixels right and 8 down from the cell's corner falls on the 16 pixel picture at its left
    // and not on the text.
    QPoint Picture(int row, int col) const {
        return control->visualRect(control->model()->index(row, col)).topLeft() + QPoint(6, 8);
    }
    std::set<int> Selected() const {
        std::set<int> rows;
        for (const QModelIndex& i : control->selectionModel()->selectedRows()) rows.insert(i.row());
        return rows;
    }
    std::vector<bool> Checks() const {
        std::vector<bool> out;
        for (int r = 0; r < control->rowCount(); ++r) out.push_back(control->GetCheck(r));
        return out;
    }
    CGridColumnTraitImage* box;
    CGridColumnTraitEdit *name, *note;
    int red = -1, blue = -1;
    std::vector<std::pair<int, int>> ends;
};

// A click on a cell without the focus opens its editor only if the column allows single clicks and
// no modifier is held. On the picture of a column with one image, the second flag must be set as
// well.
TEST(GridX, ClicksThatOpenAnEditor) {
    REQUIRE_X_SERVER();
    struct Case {
        const char* what;
        int col;
        bool singleClick, oneImage, onPicture;
        const char* modifier;
        bool edits;
    };
    const Case cases[] = {
        {"plain click on another cell", 1, false, false, false, "", false},
        {"single-click column", 1, true, false, false, "", true},
        {"single-click column, Ctrl held", 1, true, false, false, "ctrl", false},
        {"single-click column, Shift held", 1, true, false, false, "shift", false},
        {"picture of a one-image column", 2, true, false, true, "", false},
        {"picture, edit with one image", 2, true, true, true, "", true},
        {"text of a one-image column", 2, true, false, false, "", true},
    };
    for (const Case& c : cases) {
        // Each case gets a new grid, so no open editor, selection or focus cell is left over from
        // the one before.
        GridX x;
        ASSERT_TRUE(x.Show());
        // Both flags are set through the image column type, and the casts give the two edit
        // columns that common type for the list.
        for (CGridColumnTraitImage* t :
             {(CGridColumnTraitImage*)x.name, (CGridColumnTraitImage*)x.note}) {
            t->SetEditOnSingleClick(c.singleClick);
            t->SetEditWithOneImage(c.oneImage);
        }
        // The focus cell is elsewhere (row 0, column 0): only the flags can make the click edit.
        ASSERT_TRUE(xtest::click(x.control->viewport(), x.Cell(0, 0) + QPoint(30, 0)));
        ASSERT_FALSE(x.control->IsEditing());
        // 20 pixels right of the centre is well clear of the picture, so this click counts as one
        // on the text.
        const QPoint at = c.onPicture ? x.Picture(2, c.col) : x.Cell(2, c.col) + QPoint(20, 0);
        // The grid opens its editors on the press itself, never later.
        ASSERT_TRUE(xtest::click(x.control->viewport(), at, c.modifier));
        EXPECT_EQ(x.control->IsEditing(), c.edits) << c.what;
        if (c.edits) {
            // The editor is a child of the viewport. Its text is compared with row 2 to show that
            // the clicked cell was opened and not the focus cell.
            auto* edit = x.control->viewport()->findChild<QLineEdit*>();
            ASSERT_NE(edit, nullptr) << c.what;
            EXPECT_EQ(edit->text().toStdString(), x.control->GetItemText(2, c.col)) << c.what;
        }
    }
}

TEST(GridX, BoxClickSpreadsToTheSelection) {
    REQUIRE_X_SERVER();
    // A box click sets the whole selection only if the flag is on, the clicked row is part of the
    // selection and Ctrl is not held. With rows 1 to 3 selected, a click on row 2 then checks all
    // three, while one on row 4 checks row 4 alone.
    struct Case {
        const char* what;
        bool toggle;
        int row;
        const char* modifier;
        std::vector<bool> checks;
    };
    const Case cases[] = {
        {"selected row, toggle flag", true, 2, "", {false, true, true, true, false}},
        {"selected row, no flag", false, 2, "", {false, false, true, false, false}},
        {"selected row, Ctrl held", true, 2, "ctrl", {false, false, true, false, false}},
        {"row outside the selection", true, 4, "", {false, false, false, false, true}},
    };
    for (const Case& c : cases) {
        GridX x;
        x.box->SetToggleSelection(c.toggle);
        ASSERT_TRUE(x.Show());
        for (int r : {1, 2, 3}) x.control->SelectRow(r, true);
        const QPoint box = x.control->GetCheckBoxRect(c.row).center();
        // An empty QRect has its centre at (0, 0), so this stops the case if the row has no box to
        // click.
        ASSERT_FALSE(box.isNull()) << c.what;
        ASSERT_TRUE(xtest::click(x.control->viewport(), box, c.modifier));
        EXPECT_EQ(x.Checks(), c.checks) << c.what;
        // The box does not select: the selection the check spread to stays.
        EXPECT_EQ(x.Selected(), (std::set<int>{1, 2, 3})) << c.what;
        EXPECT_FALSE(x.control->IsEditing()) << c.what;
    }
}

TEST(GridX, DraggedRowsMoveWithTheirData) {
    REQUIRE_X_SERVER();
    GridX x;
    ASSERT_TRUE(x.Show());
    // Only row 0 is checked, so the check can be followed to its new place.
    x.control->SetCheck(0, true);
    x.control->SelectRow(0, true);
    x.control->SelectRow(1, true);
    // Rows 0 and 1 dropped on row 3 land after it, each with its texts,
    // item data, check and pictures.
    ASSERT_TRUE(xtest::drag(x.control->viewport(), x.Cell(1, 1), x.Cell(3, 1)));
    // order[r] is the old number of the row that now stands at r. Old rows 0 and 1 end up at 2 and
    // 3, and old rows 2 and 3 move up to 0 and 1.
    const int order[] = {2, 3, 0, 1, 4};
    for (int r = 0; r < 5; ++r) {
        const int was = order[r];
        EXPECT_EQ(x.control->GetItemText(r, 0), "cam" + std::to_string(was)) << r;
        EXPECT_EQ(x.control->GetItemText(r, 2), "note" + std::to_string(was)) << r;
        EXPECT_EQ(x.control->GetItemData(r), 100 + was) << r;
        EXPECT_EQ(x.control->GetCheck(r), was == 0) << r;
        EXPECT_EQ(x.control->GetCellImage(r, 0), was % 2 ? x.blue : x.red) << r;
    }
    // The selection goes with the dragged rows and does not stay at the old indices 0 and 1.
    EXPECT_EQ(x.Selected(), (std::set<int>{2, 3}));
    EXPECT_EQ(x.control->GetDropRow(), -1);  // the drop mark is gone
}

TEST(GridX, TaskLinkClickTellsTheOwner) {
    REQUIRE_X_SERVER();
    GridX x;
    CGridListCtrlGroups& g = *x.control;
    // Rows 0 and 1 form the first group and rows 2 to 4 the second, so Hall gets id 2. The groups
    // have to exist before a task can be set on one.
    for (int r = 0; r < 5; ++r) g.SetItemText(r, 1, r < 2 ? "Gate" : "Hall");
    ASSERT_TRUE(g.GroupByColumn(1));
    ASSERT_TRUE(g.SetGroupTask(2, "Details"));
    std::vector<int> links;
    g.onLinkClick = [&](int id) { links.push_back(id); };
    // Row positions and the viewport width are read only after this, when the grid has its final
    // layout.
    ASSERT_TRUE(x.Show());
    // Hall's band is the first row of the group (row 2).
    const int y = g.rowViewportPosition(2) + g.BandHeight() / 2;
    QPoint link;
    // Looks for the link from the right edge inwards, since its place depends on the font. The
    // first hit is its last pixel, and the point is moved 3 pixels further in so the click does
    // not land on the edge.
    for (int px = g.viewport()->width() - 1; px > 0 && link.isNull(); --px)
        if (g.GroupTaskHitTest({px, y}) == 2) link = {px - 3, y};
    ASSERT_FALSE(link.isNull());
    ASSERT_TRUE(xtest::click(g.viewport(), link));
    EXPECT_EQ(links, std::vector<int>{2});
    EXPECT_FALSE(g.HasGroupState(2, LVGS_COLLAPSED));  // the link does not collapse
    // Pixel 40 is on the same band but off the link. The group must collapse and the link handler
    // must not run again.
    ASSERT_TRUE(xtest::click(g.viewport(), {40, y}));  // the rest of the band does
    EXPECT_TRUE(g.HasGroupState(2, LVGS_COLLAPSED));
    EXPECT_EQ(links, std::vector<int>{2});
}

// --- The multi-select tree -------------------------------------------------------------------

struct TreeX : Shown<CMultiTree> {
    // The model is a child of the control and is deleted with it. The handler logs each question
    // as the item's letter with + for selecting and - for clearing, and returns true to turn the
    // change down.
    TreeX() : Shown({300, 260}) {
        model = new QStandardItemModel(control);
        for (const char* t : {"a", "b", "c", "d", "e"}) model->appendRow(new QStandardItem(t));
        control->setModel(model);
        control->onSelChanging = [this](const QModelIndex& i, bool selecting) {
            asked.push_back(i.data().toString().toStdString() + (selecting ? "+" : "-"));
            return refuse == i.data().toString().toStdString();
        };
    }
    // 4 pixels in from the item's left edge hits even a text of a single letter, which the middle
    // of a wide row would miss.
    QPoint Text(int row) const {
        const QRect r = control->visualRect(model->index(row, 0));
        return {r.left() + 4, r.center().y()};
    }
    // Gives the selected rows as letters in row order, so the order of the clicks does not matter
    // to a comparison.
    std::string Selection() const {
        std::string out;
        for (int r = 0; r < 5; ++r)
            if (control->IsSelected(model->index(r, 0))) out += char('a' + r);
        return out;
    }
    // The caret is the current item, which can differ from the selection: a Ctrl click that clears
    // an item still moves the caret to it.
    std::string Caret() const { return control->currentIndex().data().toString().toStdString(); }
    QStandardItemModel* model;
    std::vector<std::string> asked;
    std::string refuse;
};

TEST(MultiTreeX, ModifierClicksWithMultiSelectOnAndOff) {
    REQUIRE_X_SERVER();
    struct Click {
        int row;
        const char* modifier;
    };
    struct Case {
        bool multi;
        std::vector<Click> clicks;
        const char *selection, *caret;
    };
    // With multi-select on, Ctrl adds or removes one item and Shift takes the run from the last
    // plain click, so b and then Shift on d gives bcd. In the third case the second Ctrl click on
    // b clears it, which leaves d selected with the caret on b.
    const Case cases[] = {
        {true, {{1, ""}, {3, "ctrl"}}, "bd", "d"},
        {true, {{1, ""}, {3, "shift"}}, "bcd", "d"},
        {true, {{1, ""}, {3, "ctrl"}, {1, "ctrl"}}, "d", "b"},
        // A single-selection tree ignores the modifiers: the last item alone.
        {false, {{1, ""}, {3, "ctrl"}}, "d", "d"},
        {false, {{1, ""}, {3, "shift"}}, "d", "d"},
        {false, {{1, ""}, {3, "ctrl"}, {1, "ctrl"}}, "b", "b"},
    };
    for (const Case& c : cases) {
        TreeX t;
        t.control->SetMultiSelect(c.multi);
        ASSERT_TRUE(t.Show());
        for (const Click& k : c.clicks)
            ASSERT_TRUE(xtest::click(t.control->viewport(), t.Text(k.row), k.modifier));
        EXPECT_EQ(t.Selection(), c.selection) << c.multi << " " << c.clicks.size();
        EXPECT_EQ(t.Caret(), c.caret) << c.multi << " " << c.clicks.size();
    }
}

TEST(MultiTreeX, SingleSelectionOffersEachChangeAndKeysFollow) {
    REQUIRE_X_SERVER();
    TreeX t;
    t.control->SetMultiSelect(false);
    ASSERT_TRUE(t.Show());
    ASSERT_TRUE(xtest::click(t.control->viewport(), t.Text(1)));
    // From here on the handler turns down any change to c, whether it comes from the mouse or from
    // the keyboard.
    t.refuse = "c";
    ASSERT_TRUE(xtest::click(t.control->viewport(), t.Text(2)));  // refused: b stays
    EXPECT_EQ(t.Selection(), "b");
    ASSERT_TRUE(xtest::key("Down"));  // refused again: the caret stays on b
    EXPECT_EQ(t.Selection(), "b");
    EXPECT_EQ(t.Caret(), "b");
    t.refuse.clear();
    // The caret was held on b, so the same key tries c again and this time gets it.
    ASSERT_TRUE(xtest::key("Down"));
    EXPECT_EQ(t.Selection(), "c");
    EXPECT_EQ(t.Caret(), "c");
    // One question for each attempt, the two refused ones included. Clearing b is not asked about
    // separately, so the log has no entry with a minus.
    EXPECT_EQ(t.asked, (std::vector<std::string>{"b+", "c+", "c+", "c+"}));
    EXPECT_FALSE(t.control->IsEmulatedNotify());
    // No band: a drag beside the items selects nothing.
    const QPoint beside(250, t.Text(0).y());
    ASSERT_TRUE(xtest::drag(t.control->viewport(), beside, {250, t.Text(4).y()}));
    EXPECT_EQ(t.Selection(), "c");
}

TEST(MultiTreeX, TextOnlyBandTouchesTexts) {
    REQUIRE_X_SERVER();
    struct Case {
        bool textOnly;
        int x0, x1;  // band from row a to row c between these columns
        const char* selection;
    };
    const Case cases[] = {
        {false, 250, 200, "abc"},  // beside the texts: the lines count
        {true, 250, 200, ""},      // only texts count, and the band misses them
        {true, 250, 12, "abc"},    // a band reaching into the texts takes them
    };
    for (const Case& c : cases) {
        // Multi-select is left as the tree starts out, and that must be on for a band to select
        // several rows.
        TreeX t;
        t.control->SetTextOnly(c.textOnly);
        ASSERT_TRUE(t.Show());
        ASSERT_TRUE(
            xtest::drag(t.control->viewport(), {c.x0, t.Text(0).y()}, {c.x1, t.Text(2).y()}));
        EXPECT_EQ(t.Selection(), c.selection) << c.textOnly << " " << c.x1;
    }
}

// --- The bitmap slider -----------------------------------------------------------------------

TEST(SliderX, FocusRectangleFollowsTheSwitchAndTheFocus) {
    REQUIRE_X_SERVER();
    for (bool on : {true, false}) {
        QWidget host;
        host.setGeometry(80, 80, 320, 120);
        // Tab follows the order in which the widgets are created, so the slider has to be made
        // between the two edits.
        auto* before = new QLineEdit(&host);
        before->setGeometry(10, 10, 100, 24);
        auto* slider = new CBitmapSlider(&host);
        slider->setGeometry(10, 50, 200, 20);
        auto* after = new QLineEdit(&host);
        after->setGeometry(10, 80, 100, 24);
        // Channel and thumb have the same light grey, so a dark pixel can only come from the focus
        // frame.
        slider->SetBitmapChannel(write_bmp("x11_focus_ch.bmp", 200, 20, 0xFFE0E0E0));
        slider->SetBitmapThumb(write_bmp("x11_focus_th.bmp", 10, 20, 0xFFE0E0E0));
        slider->SetDrawFocusRect(on);
        EXPECT_EQ(slider->GetDrawFocusRect(), on);
        host.show();
        host.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&host));
        // Gives the focus to the first edit, so that the slider is first seen without it and one
        // Tab reaches it.
        before->setFocus();
        // The dotted frame along the top edge: some pixels dark, the rest channel.
        auto dotted = [&] {
            const QImage img = slider->grab().toImage();
            int dark = 0;
            // Light grey 0xE0 is 224 and does not count as dark. The slider is 200 pixels wide, so
            // a line with every other pixel dark counts about 100, and the limits 50 and 150 rule
            // out both no frame and a solid one.
            for (int px = 0; px < img.width(); ++px) dark += qGray(img.pixel(px, 0)) < 100;
            return dark;
        };
        EXPECT_EQ(dotted(), 0);
        ASSERT_TRUE(xtest::key("Tab"));
        // The key takes its way through the X server, so the focus change has to be waited for.
        ASSERT_TRUE(QTest::qWaitFor([&] { return slider->hasFocus(); }, 2000));
        if (on) {
            EXPECT_GT(dotted(), 50);
            EXPECT_LT(dotted(), 150);  // dotted, not solid
        } else {
            EXPECT_EQ(dotted(), 0);
        }
        // This runs with the frame on and off: the switch affects only the drawing, not whether
        // the slider takes keys.
        ASSERT_TRUE(xtest::key("Right"));  // the arrows move the thumb
        EXPECT_EQ(slider->GetPos(), 1);
        ASSERT_TRUE(xtest::key("Tab"));  // and Tab leaves
        ASSERT_TRUE(QTest::qWaitFor([&] { return after->hasFocus(); }, 2000));
        EXPECT_EQ(dotted(), 0);
    }
}

// --- The calendar ----------------------------------------------------------------------------

TEST(CalendarX, CursorsFollowDaysAndButtons) {
    REQUIRE_X_SERVER();
    Shown<QWidget> host({420, 320});
    // The calendar is made after the plain widget in the same host, so it lies above it and gets
    // the pointer. It also has to be a child before the host is shown, to appear along with it.
    auto* cal = new CCalendarWnd(CalendarTexts{}, host.host.get());
    cal->Create(20, 20);
    cal->SetCurrentDate({2024, 3, 14});
    ASSERT_TRUE(host.Show());
    auto at = [&](const QPoint& p) { return xtest::move_pointer(cal, p); };
    // Waits up to 2 seconds for the id, as pointer events arrive late, and only then compares the
    // shape that Qt really shows for it.
    auto cursor = [&](int id) {
        return QTest::qWaitFor([&] { return cal->CursorId() == id; }, 2000) &&
               cal->cursor().shape() == CalCursorShape(id);
    };
    ASSERT_TRUE(at(cal->DayRect(10).center()));
    EXPECT_TRUE(cursor(kCalCursorHot));
    ASSERT_TRUE(xtest::input({"mousedown", "1"}));
    EXPECT_TRUE(cursor(kCalCursorPressed));
    // With the button held, the day it went down on is remembered. Another day shows only the hot
    // cursor, and coming back to day 10 shows the pressed one again, so the release there still
    // picks the 10th.
    ASSERT_TRUE(at(cal->DayRect(11).center()));  // the pressed day is left
    EXPECT_TRUE(cursor(kCalCursorHot));
    ASSERT_TRUE(at(cal->DayRect(10).center()));
    EXPECT_TRUE(cursor(kCalCursorPressed));
    ASSERT_TRUE(xtest::input({"mouseup", "1"}));
    EXPECT_TRUE(cursor(kCalCursorHot));  // still on a day
    EXPECT_EQ(cal->GetCurrentDate().day, 10);
    ASSERT_TRUE(at(cal->HeaderCellRect(3).center()));  // the caption has none
    EXPECT_TRUE(cursor(0));
    // This button moves on by a month: its release turns March into April.
    ASSERT_TRUE(at(cal->ButtonRect(3).center()));
    EXPECT_TRUE(cursor(kCalCursorHot));
    ASSERT_TRUE(xtest::input({"mousedown", "1"}));
    EXPECT_TRUE(cursor(kCalCursorPressed));
    ASSERT_TRUE(xtest::input({"mouseup", "1"}));
    EXPECT_TRUE(cursor(kCalCursorHot));
    EXPECT_EQ(cal->GetCurrentDate().month, 4);
    ASSERT_TRUE(at({cal->width() + 40, 10}));  // off the calendar: the arrow
    EXPECT_TRUE(cursor(0));
}

TEST(CalendarX, PopupStandsAloneAndTakesClicks) {
    REQUIRE_X_SERVER();
    auto parent = window::create<window::RecordingWindow>();
    Shown<QWidget> owner({200, 100});
    ASSERT_TRUE(owner.Show());
    // The calendar has no Qt parent and its owner is passed separately. Declared after the owner
    // and the recording window, it is destroyed before both.
    CCalendarWnd cal(CalendarTexts{}, nullptr);
    cal.CreatePopup(500, 300, owner.host.get());
    cal.SetCurrentDate({2024, 3, 14});
    // Set after the date, so that the messages compared below can only come from the click.
    cal.SetNotify(parent->handle(), 7);
    EXPECT_TRUE(cal.IsPopup());
    EXPECT_EQ(cal.GetOwner(), owner.host.get());
    cal.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&cal));
    EXPECT_TRUE(cal.isWindow());
    // A popup is placed in screen coordinates, so its corner must not be shifted by the owner's
    // position.
    EXPECT_EQ(cal.mapToGlobal(QPoint(0, 0)), QPoint(500, 300));
    // A window of its own has a raised border: light at the top left.
    const QImage img = cal.grab().toImage();
    EXPECT_EQ(img.pixel(0, 0), cal.palette().color(QPalette::Light).rgb());
    EXPECT_EQ(img.pixel(img.width() - 1, img.height() - 1),
              cal.palette().color(QPalette::Shadow).rgb());
    ASSERT_TRUE(xtest::click(&cal, cal.DayRect(20).center()));
    EXPECT_EQ(cal.GetCurrentDate().day, 20);
    // The press cleared the (empty) selection, the release changed the date.
    EXPECT_EQ(settle(*parent, 2), (std::vector<window::Message>{{WM_CALENDAR_SELCHANGED, 7, 0},
                                                                {WM_CALENDAR_DATECHANGED, 7, 0}}));
}

// --- Pictures ----------------------------------------------------------------------------------

// The groups grid with a footer, a task link and a title picture, and the
// calendar as a popup, in both languages: x11_groups_<language>.png.
TEST(GalleryX, GroupsAndPopupCalendarInBothLanguages) {
    REQUIRE_X_SERVER();
    for (const char* lang : {"ENU", "CHS"}) {
        // The strings are read while the grid and the calendar are being built, so the language
        // has to be loaded before either is made.
        InitXmlString(std::string(SUITE_SOURCE_DIR) + "/data/Language/" + lang + ".xml");
        QWidget win;
        win.setGeometry(0, 0, 640, 360);
        auto* grid = new CGridListCtrlGroups(&win);
        grid->setGeometry(10, 10, 420, 330);
        grid->InsertTraitColumn(0, GetXmlString(1038), 200, new CGridColumnTraitText);
        grid->InsertTraitColumn(1, GetXmlString(1064), 120, new CGridColumnTraitText);
        const int rules[] = {1075, 1077, 1078, 1080};
        for (int r = 0; r < 4; ++r) {
            grid->InsertItem(r, GetXmlString(rules[r]));
            // Rows alternate between two texts. Row 0 therefore opens group 1 and row 1 opens
            // group 2, the ids used below.
            grid->SetItemText(r, 1, GetXmlString(r % 2 ? 1071 : 1070));
        }
        ASSERT_TRUE(grid->GroupByColumn(1));
        const int picture = grid->AddImage(Swatch(0xFF2080C0));
        grid->SetGroupTitleImage(1, picture, GetXmlString(1079), GetXmlString(1086));
        grid->SetGroupFooter(1, GetXmlString(1080), LVGA_FOOTER_RIGHT);
        grid->SetGroupTask(2, GetXmlString(48));
        grid->SetGroupSubtitle(2, GetXmlString(1064));
        win.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&win));
        CCalendarWnd cal(CalendarLanguageTexts(), nullptr);
        cal.CreatePopup(440, 20, &win);
        cal.SetCurrentDate({2024, 3, 14});
        cal.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&cal));
        // An exposed window may not have finished painting, so both get a moment before the screen
        // is copied.
        QTest::qWait(100);
        // Copies the whole screen, because the popup is a window of its own and a grab of win
        // would leave it out.
        const QImage screen = win.screen()->grabWindow(0).toImage();
        EXPECT_TRUE(screen.save(gallery_dir() + "/x11_groups_" + lang + ".png")) << lang;
        EXPECT_TRUE(has_colour(screen, qRgb(0x20, 0x80, 0xC0))) << lang;  // the title picture
    }
}

}  // namespace
