/*
 * Checks DrawImageInRect by painting small pictures of coloured columns on a black canvas and
 * reading single pixels back, for tiling, stretching and null arguments.
 */
#include "draw_image.h"

#include <QImage>
#include <QPainter>
#include <gtest/gtest.h>

namespace {

// One pixel column per colour, so a pixel's x alone tells which part of the picture landed there.
QImage columns(std::initializer_list<QRgb> colours, int height) {
    QImage img(int(colours.size()), height, QImage::Format_RGB32);
    int x = 0;
    for (QRgb c : colours) {
        for (int y = 0; y < height; ++y) img.setPixel(x, y, c);
        ++x;
    }
    return img;
}

TEST(DrawImage, TilesAtOwnWidthAndStretches) {
    const QRgb red = 0xFFFF0000, green = 0xFF00FF00, blue = 0xFF0000FF, black = 0xFF000000;
    QImage canvas(20, 8, QImage::Format_RGB32);
    canvas.fill(black);
    QImage tile = columns({red, green, blue}, 2);
    {
        // The inner scope ends the painter before the canvas is read.
        QPainter p(&canvas);
        DrawImageInRect(&p, RECT{0, 0, 10, 6}, false, &tile);
    }
    // Tiles at 0, 3, 6 and 9; the last one runs to x = 11.
    QRgb expected[] = {red, green, blue};
    for (int x = 0; x < 12; ++x) EXPECT_EQ(canvas.pixel(x, 3), expected[x % 3]) << x;
    EXPECT_EQ(canvas.pixel(12, 3), black);
    EXPECT_EQ(canvas.pixel(0, 6), black);  // the rectangle's height, not the picture's

    canvas.fill(black);
    QImage two = columns({red, blue}, 1);
    {
        QPainter p(&canvas);
        // Two columns over 10 pixels give red at x 2 to 6 and blue at 7 to 11; right 12 and bottom
        // 5 lie outside.
        DrawImageInRect(&p, RECT{2, 1, 12, 5}, true, &two);
        DrawImageInRect(&p, RECT{0, 0, 20, 8}, true, nullptr);
        DrawImageInRect(nullptr, RECT{0, 0, 20, 8}, true, &two);
    }
    EXPECT_EQ(canvas.pixel(3, 2), red);
    EXPECT_EQ(canvas.pixel(10, 4), blue);
    EXPECT_EQ(canvas.pixel(1, 2), black);
    EXPECT_EQ(canvas.pixel(12, 2), black);
    EXPECT_EQ(canvas.pixel(5, 5), black);
}

}  // namespace
