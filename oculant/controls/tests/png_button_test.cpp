/*
 * Checks the picture-based button, a placement helper and a painted table header. The rules for
 * picking a state slice and for fitting a picture are tested as plain functions with numbers; the
 * widgets are tested through sent mouse events and grabbed pixels. WriteButtonPng gives the slices
 * different colours, so one pixel of the button shows which state was drawn.
 */
#include <QApplication>
#include <QDir>
#include <QMouseEvent>
#include <QPainter>
#include <QSignalSpy>
#include <QTableWidget>
#include <QTest>
#include <gtest/gtest.h>

#include "ui/control_notify.h"
#include "png_button.h"
#include "test_app.h"

namespace {

// Four 10x10 slices in four colours, each with a transparent 2-pixel border.
std::string WriteButtonPng() {
    QImage img(40, 10, QImage::Format_ARGB32);
    img.fill(Qt::transparent);
    const QColor colours[4] = {Qt::red, Qt::green, Qt::blue, Qt::gray};
    QPainter p(&img);
    for (int k = 0; k < 4; ++k) p.fillRect(k * 10 + 2, 2, 6, 6, colours[k]);
    p.end();
    const std::string path = scratch_folder() + "/button.png";
    save_whole(img, path, "PNG");
    return path;
}

TEST(PngButton, StatesAndShape) {
    // The first argument false wins with slice 3, the disabled one. Otherwise the second or the
    // third gives 2, the fourth alone 1, and none of them 0.
    EXPECT_EQ(PngButtonState(false, true, true, true), 3);
    EXPECT_EQ(PngButtonState(true, false, true, false), 2);
    EXPECT_EQ(PngButtonState(true, true, false, false), 2);
    EXPECT_EQ(PngButtonState(true, false, false, true), 1);
    EXPECT_EQ(PngButtonState(true, false, false, false), 0);

    test_app();
    const QImage img(QString::fromStdString(WriteButtonPng()));
    // The region is relative to its slice: slice 1 starts at x 10 of the picture, yet the bounds
    // begin at 2.
    const QRegion r = PngStateRegion(img, 1);
    EXPECT_TRUE(r.contains(QPoint(5, 5)));
    EXPECT_FALSE(r.contains(QPoint(0, 0)));
    EXPECT_EQ(r.boundingRect(), QRect(2, 2, 6, 6));
}

TEST(PngButton, ClicksCheckedAndDisabledSlices) {
    test_app();
    QWidget parent;
    parent.resize(40, 40);
    CPngButton button(&parent);
    ASSERT_TRUE(button.SetPngImage(WriteButtonPng()));
    EXPECT_EQ(button.size(), QSize(10, 10));
    // A failed load keeps the earlier slices, as the clicks and colours below show.
    EXPECT_FALSE(button.SetPngImage(std::string(600, 'x')));
    parent.show();
    QSignalSpy clicks(&button, &QAbstractButton::clicked);
    QTest::mouseClick(&button, Qt::LeftButton, {}, QPoint(5, 5));
    EXPECT_EQ(clicks.count(), 1);
    // The second press of a quick pair arrives as a double click: it still clicks.
    QMouseEvent dbl(QEvent::MouseButtonDblClick, QPointF(5, 5), button.mapToGlobal(QPointF(5, 5)),
                    Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&button, &dbl);
    // clicked is emitted on release, so the double click needs this second event to count.
    QMouseEvent up(QEvent::MouseButtonRelease, QPointF(5, 5), button.mapToGlobal(QPointF(5, 5)),
                   Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(&button, &up);
    EXPECT_EQ(clicks.count(), 2);
    QTest::qWait(50);
    QTest::mouseClick(&parent, Qt::LeftButton, {}, QPoint(0, 0));  // transparent border
    EXPECT_EQ(clicks.count(), 2);

    button.SetChecked(true);
    EXPECT_EQ(button.CurrentState(), 2);
    EXPECT_EQ(button.grab().toImage().pixelColor(5, 5), QColor(Qt::blue));
    button.setEnabled(false);
    EXPECT_EQ(button.grab().toImage().pixelColor(5, 5), QColor(Qt::gray));
}

TEST(ShowStaic, KeepAspectPlacement) {
    // Control size comes first, picture size next. A picture too large is scaled down to fit and
    // centred: 200x100 in 100x100 becomes 100x50 at y 25. A smaller one keeps its size, and halves
    // round down, as in (100 - 25) / 2 = 37. With false the control is simply filled.
    EXPECT_EQ(ShowStaticRect(100, 100, 200, 100, true), QRect(0, 25, 100, 50));
    EXPECT_EQ(ShowStaticRect(100, 100, 50, 40, true), QRect(25, 30, 50, 40));
    EXPECT_EQ(ShowStaticRect(100, 100, 50, 200, true), QRect(37, 0, 25, 100));
    EXPECT_EQ(ShowStaticRect(100, 50, 400, 200, true), QRect(0, 0, 100, 50));
    EXPECT_EQ(ShowStaticRect(100, 100, 300, 600, true), QRect(25, 0, 50, 100));
    EXPECT_EQ(ShowStaticRect(80, 60, 300, 600, false), QRect(0, 0, 80, 60));
}

TEST(SkinHeader, PaintsBackgroundAndWhiteTitles) {
    test_app();
    QTableWidget table(2, 2);
    auto* header = new CSkinHeaderCtrl("/nonexistent/");
    table.setHorizontalHeader(header);
    table.setHorizontalHeaderLabels({"Time", "A very long alarm description"});
    table.setColumnWidth(0, 60);
    table.setColumnWidth(1, 60);
    table.resize(300, 100);
    table.show();
    // The header paints in its viewport. The two columns take 120 pixels, so x 280 is bare
    // background; white is searched for because glyph positions depend on the font.
    const QImage img = header->viewport()->grab().toImage();
    EXPECT_EQ(img.pixel(280, 10), QColorOfRef(0x76554C).rgb());  // right of the last item
    bool white = false;
    for (int x = 0; x < 60 && !white; ++x)
        for (int y = 0; y < 21 && !white; ++y) white = img.pixel(x, y) == qRgb(255, 255, 255);
    EXPECT_TRUE(white);
}

}  // namespace
