#include <QDialog>
#include <QImage>
#include <QScreen>
#include <QLineEdit>
#include <QTest>
#include <gtest/gtest.h>

#include <string>

#include "balloon_msg.h"
#include "test_app.h"

namespace {

TEST(Balloon, AnchorAndKeys) {
    const QRect control(100, 50, 80, 20);
    EXPECT_EQ(BalloonAnchor(control, true, nullptr), QPoint(139, 70));  // below the control
    EXPECT_EQ(BalloonAnchor(control, false, nullptr), QPoint(100, 70));
    const QRect r(5, 6, 10, 10);
    EXPECT_EQ(BalloonAnchor(control, true, &r), QPoint(5, 6));
    EXPECT_EQ(BalloonKeyAction(Qt::Key_Escape), 2);
    EXPECT_EQ(BalloonKeyAction(Qt::Key_F7), 2);
    EXPECT_EQ(BalloonKeyAction(Qt::Key_Down), 2);
    EXPECT_EQ(BalloonKeyAction(Qt::Key_A), 1);
    EXPECT_EQ(BalloonKeyAction(Qt::Key_Shift), 0);
}

TEST(Balloon, KeysCloseAndEscIsSwallowed) {
    test_app();
    QDialog dialog;
    auto* edit = new QLineEdit(&dialog);
    dialog.resize(200, 100);
    dialog.show();
    ShowBalloonMsg("Device", "Choose a device first", edit, &dialog, 2);
    ASSERT_NE(BalloonMsgWindow(), nullptr);
    ShowBalloonMsg("Device", "Second message", edit, &dialog, 1);  // replaces the first
    ASSERT_NE(BalloonMsgWindow(), nullptr);
    // The balloon hangs below the field it speaks of and leaves it readable.
    const QRect field(edit->mapToGlobal(QPoint(0, 0)), edit->size());
    EXPECT_FALSE(BalloonMsgWindow()->frameGeometry().intersects(field))
        << BalloonMsgWindow()->frameGeometry().top() << " " << field.bottom();
    EXPECT_LE(std::abs(BalloonMsgWindow()->frameGeometry().top() - field.bottom()), 4);
    QTest::keyClick(edit, Qt::Key_Shift);
    EXPECT_NE(BalloonMsgWindow(), nullptr);
    QTest::keyClick(edit, Qt::Key_Escape);
    EXPECT_EQ(BalloonMsgWindow(), nullptr);
    EXPECT_TRUE(dialog.isVisible());  // the Esc never reached the dialog
    QTest::keyClick(edit, Qt::Key_Escape);
    EXPECT_FALSE(dialog.isVisible());  // without a tip it closes the dialog
    dialog.show();

    ShowBalloonMsg("", "Letters pass on", edit, &dialog, 1, false);
    QTest::keyClick(edit, Qt::Key_A);
    EXPECT_EQ(BalloonMsgWindow(), nullptr);
    EXPECT_EQ(edit->text(), "a");

    ShowBalloonMsg("", "", edit, &dialog);  // nothing to show
    EXPECT_EQ(BalloonMsgWindow(), nullptr);
    ShowBalloonMsg("", "gone", nullptr, &dialog);
    EXPECT_EQ(BalloonMsgWindow(), nullptr);
}

// A long text at a control near the screen's left edge: the balloon slides onto the
// screen and its stem still points at the control's centre.
TEST(Balloon, StaysOnTheScreen) {
    test_app();
    QWidget panel;
    panel.setGeometry(0, 20, 120, 300);
    panel.show();
    ShowBalloonMsg("Tip", "A sentence much wider than the control it points at, as tips are.",
                   &panel, &panel, 2);
    QWidget* tip = BalloonMsgWindow();
    ASSERT_NE(tip, nullptr);
    const QRect screen = panel.screen()->availableGeometry();
    ASSERT_GT(tip->width(), 2 * 60) << "the text is meant to be wider than the control";
    EXPECT_TRUE(screen.contains(tip->frameGeometry())) << tip->x() << " " << tip->width();
    // The stem's point, the tip's darkest pixel on its top row, stands at the control's centre.
    const QImage shot = tip->grab().toImage();
    int darkest = -1, value = 256;
    for (int x = 0; x < shot.width(); ++x) {
        const int v = qGray(shot.pixel(x, 0));
        if (qAlpha(shot.pixel(x, 0)) > 0 && v < value) value = v, darkest = x;
    }
    EXPECT_LE(std::abs(tip->x() + darkest - panel.mapToGlobal(QPoint(60, 0)).x()), 2);
    CloseBalloonMsg();
}

TEST(Balloon, TimeOutCloses) {
    test_app();
    QWidget dialog;
    dialog.show();
    ShowBalloonMsg("T", "one second", &dialog, &dialog, 1, true, 1);
    ASSERT_NE(BalloonMsgWindow(), nullptr);
    EXPECT_TRUE(QTest::qWaitFor([] { return BalloonMsgWindow() == nullptr; }, 3000));
    CloseBalloonMsg();  // safe when none is shown
}

}  // namespace
