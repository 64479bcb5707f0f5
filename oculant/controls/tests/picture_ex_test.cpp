/*
 * Feeds small pictures built in memory or on disk to the GIF walker, CPictureEx and
 * CPictureLoader, and checks what they report and draw. Gif supplies streams with chosen delays
 * and disposals, both for walking the bytes directly and for playing an animation. Quadrants
 * supplies a picture whose colour tells which quarter a grabbed pixel came from, so paint
 * rectangles can be checked point by point. For CPictureEx the order is Load, then Draw, then
 * grabbing the widget.
 */
#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QPainter>
#include <QTest>
#include <gtest/gtest.h>

#include "ui/picture_ex.h"
#include "test_app.h"

namespace {

// 1x1 GIF frames: a graphic control extension (delay, disposal) and a one-pixel image.
std::vector<uint8_t> Gif(const std::vector<std::pair<int, int>>& frames) {
    std::vector<uint8_t> d = {'G',  'I', 'F', '8', '9', 'a', 1,    0,    1,   0,
                              0x80, 0,   0,   0,   0,   0,   0xFF, 0xFF, 0xFF};
    for (auto [delay, disposal] : frames) {
        // The delay goes in low byte first and the disposal two bits up: {20, 3} gives the bytes
        // 12, 20, 0. A delay above 65535 would lose its upper bits.
        const uint8_t gce[] = {
            0x21, 0xF9, 4, uint8_t(disposal << 2), uint8_t(delay & 0xFF), uint8_t(delay >> 8),
            0,    0};
        // The lengths 8 and 15 are the sizes of the two arrays and must change with them.
        d.insert(d.end(), gce, gce + 8);
        const uint8_t img[] = {0x2C, 0, 0, 0, 0, 1, 0, 1, 0, 0, 2, 2, 0x44, 0x01, 0};
        d.insert(d.end(), img, img + 15);
    }
    d.push_back(0x3B);
    return d;
}

TEST(GifWalk, FramesDelaysAndDamage) {
    const auto two = Gif({{3, 2}, {20, 3}});
    const auto frames = GifWalkFrames(two.data(), two.size());
    ASSERT_EQ(frames.size(), 2u);
    EXPECT_EQ(frames[0].delay, 3);
    EXPECT_EQ(frames[0].disposal, 2);
    EXPECT_EQ(frames[1].delay, 20);
    EXPECT_EQ(frames[1].disposal, 3);
    EXPECT_EQ(frames[1].width, 1);
    // Delays are in hundredths of a second. 20 becomes 200 ms, while 3, which would be 30 ms, and
    // a negative delay both come out as 100 ms.
    EXPECT_EQ(GifFrameMs(3), 100);
    EXPECT_EQ(GifFrameMs(20), 200);
    EXPECT_EQ(GifFrameMs(-1), 100);

    // Every cut of the data walks without reading past it.
    for (size_t n = 0; n < two.size(); ++n) {
        const auto cut = GifWalkFrames(two.data(), n);
        EXPECT_LE(cut.size(), 2u);
    }
    // 19 bytes are what Gif writes before the first frame, so the walk meets 0x99 where a block
    // should start.
    std::vector<uint8_t> broken(two.begin(), two.begin() + 19);
    broken.push_back(0x99);  // no block can be skipped
    EXPECT_TRUE(GifWalkFrames(broken.data(), broken.size()).empty());
    const uint8_t notGif[] = {'P', 'N', 'G'};
    EXPECT_TRUE(GifWalkFrames(notGif, 3).empty());
}

TEST(PictureEx, StillAndAnimated) {
    test_app();
    CPictureEx pic;
    const auto one = Gif({{10, 0}});
    ASSERT_TRUE(pic.Load(one.data(), one.size()));
    EXPECT_TRUE(pic.Draw());
    EXPECT_EQ(pic.GetSize(), QSize(1, 1));
    EXPECT_FALSE(pic.IsPlaying());

    const auto two = Gif({{3, 0}, {20, 0}});
    ASSERT_TRUE(pic.Load(two.data(), two.size()));
    // Draw returns true for the still but false for an animation it has started, so false alone is
    // no sign of failure; IsPlaying tells.
    EXPECT_FALSE(pic.Draw());
    EXPECT_TRUE(pic.IsPlaying());
    EXPECT_EQ(pic.CurrentFrame(), 0);
    // Frame 0 stays 100 ms, frame 1 200 ms, then the loop starts over.
    EXPECT_TRUE(QTest::qWaitFor([&] { return pic.CurrentFrame() == 1; }, 2000));
    EXPECT_TRUE(QTest::qWaitFor([&] { return pic.CurrentFrame() == 0; }, 2000));
    pic.Stop();
    EXPECT_FALSE(pic.IsPlaying());

    EXPECT_FALSE(pic.Load("/nonexistent/splash_ENU.jpg"));
    EXPECT_FALSE(pic.Draw());
    const uint8_t junk[] = {'G', 'I', 'F', '8', '9', 'a', 0, 0, 0, 0, 0, 0, 0, 0x99};
    EXPECT_FALSE(pic.Load(junk, sizeof junk));
}

// A square PNG of four differently coloured quadrants: red, green / blue, yellow.
const QRgb kQuad[4] = {qRgb(255, 0, 0), qRgb(0, 160, 0), qRgb(0, 0, 255), qRgb(255, 255, 0)};
QByteArray Quadrants(int side) {
    QImage img(side, side, QImage::Format_RGB32);
    const int h = side / 2;
    QPainter p(&img);
    // q % 2 is the column and q / 2 the row, so q 3 lands at (h, h). side must be even, or the
    // last row and column stay unpainted.
    for (int q = 0; q < 4; ++q) p.fillRect((q % 2) * h, (q / 2) * h, h, h, QColor(kQuad[q]));
    p.end();
    QByteArray png;
    QBuffer buf(&png);
    buf.open(QIODevice::WriteOnly);
    img.save(&buf, "PNG");
    return png;
}

// Callers pass a temporary that is gone before Draw runs, so Load must take what it needs from the
// bytes during the call.
bool LoadBytes(CPictureEx& pic, const QByteArray& b) {
    return pic.Load(reinterpret_cast<const uint8_t*>(b.constData()), size_t(b.size()));
}

TEST(PictureEx, PaintRectShowsItsPartFromTheCorner) {
    test_app();
    CPictureEx pic;
    ASSERT_TRUE(LoadBytes(pic, Quadrants(20)));
    ASSERT_TRUE(pic.Draw());
    pic.show();
    EXPECT_TRUE(pic.GetPaintRect().isEmpty());
    struct Case {
        QRect rect;
        QPoint at;
        QRgb want;
    } cases[] = {
        {{}, {2, 2}, kQuad[0]},
        {{}, {17, 17}, kQuad[3]},
        {{10, 10, 10, 10}, {0, 0}, kQuad[3]},
        {{10, 10, 10, 10}, {9, 9}, kQuad[3]},
        {{5, 0, 10, 20}, {0, 0}, kQuad[0]},
        {{5, 0, 10, 20}, {6, 0}, kQuad[1]},
        {{5, 0, 10, 20}, {0, 15}, kQuad[2]},
        {{15, 0, 30, 8}, {4, 7}, kQuad[1]},
    };
    // A widget point shows the picture point found by adding the rectangle's corner: {5, 0, 10,
    // 20} at (6, 0) shows (11, 0), in the green right half. An empty rectangle shows the whole
    // picture.
    for (const Case& c : cases) {
        pic.SetPaintRect(c.rect);
        EXPECT_EQ(pic.grab().toImage().pixel(c.at), c.want) << c.rect.x() << "," << c.rect.y();
    }
    // Nothing is shown beyond the rectangle's part.
    pic.SetPaintRect(QRect(10, 10, 10, 10));
    EXPECT_NE(pic.grab().toImage().pixel(14, 14), kQuad[3]);
    // From x 15 the 20-pixel picture has five columns left, so widget columns 0 to 4 are filled
    // whatever width is asked for.
    pic.SetPaintRect(QRect(15, 0, 30, 8));
    EXPECT_NE(pic.grab().toImage().pixel(6, 2), kQuad[1]);  // past the picture's edge

    pic.UnLoad();
    EXPECT_TRUE(pic.GetPaintRect().isEmpty());
    // Set with no picture loaded, this must not outlive the next Load: otherwise (2, 2) would show
    // picture point (12, 12), which is yellow.
    pic.SetPaintRect(QRect(10, 10, 10, 10));
    ASSERT_TRUE(LoadBytes(pic, Quadrants(20)));  // a new picture starts whole
    ASSERT_TRUE(pic.Draw());
    EXPECT_EQ(pic.grab().toImage().pixel(2, 2), kQuad[0]);
}

// Pictures for a look by eye, beside the control gallery's.
TEST(PictureEx, GalleryWholeAndPaintRect) {
    test_app();
    const QString dir = gallery_dir();
    CPictureEx pic;
    ASSERT_TRUE(LoadBytes(pic, Quadrants(80)));
    ASSERT_TRUE(pic.Draw());
    pic.show();
    const QImage whole = pic.grab().toImage();
    EXPECT_TRUE(whole.save(dir + "/picture_ex.png"));
    EXPECT_EQ(whole.pixel(10, 10), kQuad[0]);
    pic.SetPaintRect(QRect(20, 20, 40, 40));  // the middle, one quarter of each colour
    const QImage part = pic.grab().toImage();
    EXPECT_TRUE(part.save(dir + "/picture_ex_paint_rect.png"));
    const QPoint at[4] = {{5, 5}, {35, 5}, {5, 35}, {35, 35}};
    for (int q = 0; q < 4; ++q) EXPECT_EQ(part.pixel(at[q]), kQuad[q]) << q;
    // (70, 70) is yellow in the whole picture but lies outside the 40x40 part, so nothing of the
    // earlier painting may remain.
    EXPECT_NE(part.pixel(70, 70), kQuad[3]);
}

TEST(PictureLoader, LoadSizeAndShow) {
    test_app();
    const std::string dir = std::string(SUITE_BINARY_DIR) + "/controls_picture_loader";
    QDir().mkpath(QString::fromStdString(dir));
    QImage map(4, 2, QImage::Format_RGB32);
    map.fill(Qt::red);
    // One blue pixel in the bottom right corner of a red picture gives away a flipped or mirrored
    // drawing.
    map.setPixel(3, 1, qRgb(0, 0, 255));
    ASSERT_TRUE(map.save(QString::fromStdString(dir + "/map.png")));
    QFile junk(QString::fromStdString(dir + "/junk.png"));
    ASSERT_TRUE(junk.open(QIODevice::WriteOnly));
    junk.write("not a picture");
    junk.close();

    CPictureLoader pic;
    EXPECT_EQ(pic.GetImageSize(), QSize(0, 0));
    ASSERT_TRUE(pic.Load(dir + "/map.png"));
    EXPECT_EQ(pic.GetImageSize(), QSize(4, 2));
    QImage out(10, 10, QImage::Format_RGB32);
    out.fill(Qt::white);
    {
        QPainter p(&out);
        pic.Show(p, QRect(5, 5, 0, 0));  // natural size from the top-left
    }
    EXPECT_EQ(out.pixel(5, 5), qRgb(255, 0, 0));
    EXPECT_EQ(out.pixel(8, 6), qRgb(0, 0, 255));  // not drawn upside down
    EXPECT_EQ(out.pixel(9, 5), qRgb(255, 255, 255));
    {
        QPainter p(&out);
        // Twice the natural size: the blue pixel (3, 1) now covers x 6 to 7 and y 2 to 3.
        pic.Show(p, QRect(0, 0, 8, 4));
    }
    EXPECT_EQ(out.pixel(7, 3), qRgb(0, 0, 255));

    EXPECT_FALSE(pic.Load(dir + "/junk.png"));  // the old picture is gone too
    EXPECT_EQ(pic.GetImageSize(), QSize(0, 0));
    EXPECT_FALSE(pic.Load(dir + "/missing.png"));
    ASSERT_TRUE(pic.Load(dir + "/map.png"));
    pic.FreePicture();
    EXPECT_FALSE(pic.HasPicture());
}

}  // namespace
