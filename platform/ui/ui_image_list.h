// Image lists: equal-width pictures cut from one strip image or added one by
// one, drawn by index.
#pragma once

#include <QPixmap>
#include <string>
#include <vector>

class QPainter;

namespace ui {

class ImageList {
public:
    // Cuts the strip into pictures cx pixels wide; false when the file
    // cannot be read or is narrower than cx.
    bool create_from_strip(const std::string& path, int cx);
    int add(const QPixmap& picture);
    int count() const { return int(images_.size()); }
    const QPixmap* image(int index) const;
    // False for an index outside the list.
    bool draw(QPainter& painter, int index, int x, int y) const;

private:
    std::vector<QPixmap> images_;
};

}  // namespace ui
