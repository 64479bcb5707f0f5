// Drawing a picture into a rectangle of a window: stretched over it, or
// tiled across it at the picture's own width and the rectangle's height.
#pragma once

#include "gdi/gdi.h"  // RECT

class QPainter;
class QImage;

void DrawImageInRect(QPainter* painter, const RECT& rect, bool stretch, const QImage* image);
