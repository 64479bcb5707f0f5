#include "draw_image.h"

#include <QImage>
#include <QPainter>

void DrawImageInRect(QPainter* painter, const RECT& rect, bool stretch, const QImage* image) {
    if (!painter || !image || image->isNull()) return;
    int width = rect.right - rect.left, height = rect.bottom - rect.top;
    if (stretch) {
        painter->drawImage(QRect(rect.left, rect.top, width, height), *image);
        return;
    }
    // The last tile may reach beyond the right edge, as the callers expect.
    for (int drawn = 0; drawn < width; drawn += image->width())
        painter->drawImage(QRect(rect.left + drawn, rect.top, image->width(), height), *image);
}
