// The area dialog: a new area under its parent or a new name; names are
// bounded like every name in the trees; an empty name keeps the dialog open.
#include <gtest/gtest.h>

#include <QLineEdit>

#include "area_dlg.h"
#include "area_form.h"
#include "balloon_msg.h"
#include "language.h"
#include "test_app.h"

using namespace devdlg;

// Covers what Accept does to a typed name: control characters alone count as empty, a slash
// becomes an underscore, and 200 bytes are cut to kMaxFoundName.
TEST(AreaForm, NamesAreCheckedAndBounded) {
    const struct {
        std::string typed;
        int text;
        std::string stored;
    } cases[] = {
        {"", 43, ""},
        {"Lobby", 0, "Lobby"},
        {"   ", 0, "   "},  // the operator's choice
        {"\x01\x02", 43, ""},
        {"a/b", 0, "a_b"},
        {std::string(200, 'x'), 0, std::string(kMaxFoundName, 'x')},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        AreaData out;
        // A marker value: finding it again after a refusal shows that Accept left the caller's
        // record alone.
        out.AreaName = "untouched";
        Refusal r = AreaForm::ForAdd(5).Accept(c.typed, out);
        EXPECT_EQ(r.text, c.text);
        if (r) {
            EXPECT_EQ(r.box, kBoxAreaName);
            EXPECT_EQ(out.AreaName, "untouched");
        } else {
            EXPECT_EQ(out.AreaName, c.stored);
            // The parent is the argument of ForAdd, and the id stays 0 for an area that has no row
            // yet.
            EXPECT_EQ(out.ParentAreaID, 5);
            EXPECT_EQ(out.AreaID, 0);
        }
    }
}

TEST(AreaForm, RenameKeepsTheAreaAndItsParent) {
    // The order is name, area id, parent id, as the checks below show.
    AreaData a{"Hall", 7, 2};
    AreaForm f = AreaForm::ForRename(a);
    EXPECT_EQ(f.TitleText(), 171);
    EXPECT_EQ(f.name(), "Hall");
    AreaData out;
    // A Refusal converts to true when it carries a text, so false means accepted.
    ASSERT_FALSE(f.Accept("Main hall", out));
    EXPECT_EQ(out.AreaID, 7);
    EXPECT_EQ(out.ParentAreaID, 2);
    EXPECT_EQ(out.AreaName, "Main hall");
    EXPECT_EQ(AreaForm::ForAdd(1).TitleText(), 170);
}

TEST(AreaDlg, EmptyNameKeepsTheDialogOpenWithABalloon) {
    TestApp();
    CAreaAddDlg dlg(nullptr, AreaForm::ForRename({"Hall", 7, 1}), "");
    dlg.widget()->show();
    EXPECT_EQ(dlg.text(), GetXmlString(171));
    EXPECT_EQ(dlg.item_text(kBoxAreaName), "Hall");
    EXPECT_EQ(dlg.item_text(kBoxParentArea), "") << "the root has no parent";
    dlg.set_item_text(kBoxAreaName, "");
    // OK is pressed by its command message, so the test needs no modal loop.
    dlg.window_proc(ui::WM_COMMAND, ui::MAKEWPARAM(ui::IDOK, ui::BN_CLICKED), 0);
    EXPECT_EQ(dlg.refusal().text, 43);
    EXPECT_TRUE(dlg.widget()->isVisible());
    EXPECT_NE(BalloonMsgWindow(), nullptr);
    CloseBalloonMsg();
    dlg.set_item_text(kBoxAreaName, "Yard");
    dlg.window_proc(ui::WM_COMMAND, ui::MAKEWPARAM(ui::IDOK, ui::BN_CLICKED), 0);
    // The second OK replaces the first one's refusal: refusal() speaks for the last OK.
    EXPECT_FALSE(dlg.refusal());
    EXPECT_EQ(dlg.area().AreaName, "Yard");
    EXPECT_EQ(dlg.area().AreaID, 7);
    EXPECT_FALSE(dlg.widget()->isVisible());
}
