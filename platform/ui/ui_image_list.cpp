/*
 * Holds pictures in a vector, cut from a strip or added singly, and draws them by index.
 */
#include "ui/ui_image_list.h"

#include <QPainter>

namespace ui {

bool ImageList::create_from_strip(const std::string& path, int cx) {
    QPixmap strip;
    if (cx <= 0 || !strip.load(QString::fromStdString(path)) || strip.width() < cx) return false;
    // Cleared only after the checks, so a failed load keeps the old pictures.
    images_.clear();
    // A remainder narrower than cx is dropped: width 100 with cx 32 gives three pictures.
    for (int x = 0; x + cx <= strip.width(); x += cx)
        images_.push_back(strip.copy(x, 0, cx, strip.height()));
    return true;
}

int ImageList::add(const QPixmap& picture) {
    images_.push_back(picture);
    return int(images_.size()) - 1;
}

const QPixmap* ImageList::image(int index) const {
    return index >= 0 && index < count() ? &images_[size_t(index)] : nullptr;
}

bool ImageList::draw(QPainter& painter, int index, int x, int y) const {
    const QPixmap* p = image(index);
    if (!p) return false;
    painter.drawPixmap(x, y, *p);
    return true;
}

}  // namespace ui
