/*
 * Decodes pictures and shows one with its pins, zoomed and scrolled. Zoom picks the step and
 * prepares a reduced copy when shrinking; GetMapRect combines step, view size and scroll into the
 * rectangle that painting, hit testing and placing all use, so they agree on where a pin is.
 * Whatever changes the step, the scroll or the view size must be followed by ClampScroll. Pin
 * edits change the list first and then call pins_changed.
 */
#include "map_view.h"

#include <QBuffer>
#include <QImageReader>
#include <QMouseEvent>
#include <QPainter>

namespace emap {

QImage DecodePicture(const std::string& bytes, PictureError* why) {
    auto fail = [&](PictureError e) {
        *why = e;
        return QImage();
    };
    // Wraps the caller's bytes without copying them, so they must stay alive and unchanged until
    // the reader is done.
    const QByteArray data = QByteArray::fromRawData(bytes.data(), qsizetype(bytes.size()));
    QBuffer buffer;
    buffer.setData(data);
    if (!buffer.open(QIODevice::ReadOnly)) return fail(PictureError::Damaged);
    QImageReader reader(&buffer);
    // 8192 * 8192 pixels at 4 bytes are 256 MB, the largest picture the caps allow. The limit is
    // static in Qt, so it applies to every QImageReader in the process.
    reader.setAllocationLimit(int(int64_t(kMaxPictureSide) * kMaxPictureSide * 4 >> 20));
    // Detected from the content, as the reader is given no file name; a PNG named .jpg is refused
    // here.
    const QByteArray format = reader.format();
    if (format != "bmp" && format != "jpeg") return fail(PictureError::NotPicture);
    // The decoder fills the rows a cut file lacks with whatever it has.
    if (format == "bmp")
        if (const PictureError e = CheckBmpPixels(bytes); e != PictureError::None) return fail(e);
    const QSize size = reader.size();
    if (!size.isValid() || size.isEmpty()) return fail(PictureError::Damaged);
    if (size.width() > kMaxPictureSide || size.height() > kMaxPictureSide)
        return fail(PictureError::TooLarge);
    QImage image = reader.read();
    if (image.isNull()) return fail(PictureError::Damaged);
    *why = PictureError::None;
    return image;
}

QImage LoadPicture(const std::string& path, std::string* error) {
    std::string bytes;
    PictureError why = ReadPictureFile(path, &bytes);
    QImage image;
    if (why == PictureError::None) image = DecodePicture(bytes, &why);
    if (error) *error = PictureErrorReason(why);
    return image;
}

CMapView::CMapView(QWidget* parent) : QWidget(parent) {
    setAutoFillBackground(true);
    QPalette p = palette();
    p.setColor(QPalette::Window, Qt::black);
    setPalette(p);
}

bool CMapView::LoadMap(const std::string& path, std::string* error) {
    QImage image = LoadPicture(path, error);
    if (image.isNull()) return false;
    ShowPicture(std::move(image));
    return true;
}

// The scroll is reset before Zoom, which keeps and merely clamps the one it finds. Pins are left
// as they are.
void CMapView::ShowPicture(QImage picture) {
    picture_ = std::move(picture);
    reduced_ = {};
    scroll_ = {};
    Zoom(kNaturalStep);
}

void CMapView::ClearMap() {
    picture_ = {};
    reduced_ = {};
    update();
}

void CMapView::Zoom(int step) {
    if (picture_.isNull()) return;
    step_ = std::clamp(step, kMinStep, kMaxStep);
    // Only a reduction is copied (smoothed once, never larger than the
    // picture); an enlargement of a large picture would take seconds and
    // gigabytes, so paintEvent enlarges the part in view instead.
    reduced_ = {};
    if (StepPercent(step_) < 100) {
        const Size z = ZoomedSize(natural(), step_);
        // A side that ZoomedSize truncates to 0 is raised to 1, since scaling to an empty size
        // gives a null image.
        reduced_ = picture_.scaled(std::max(1, z.w), std::max(1, z.h), Qt::IgnoreAspectRatio,
                                   Qt::SmoothTransformation);
    }
    // The scroll is in zoomed pixels and is not rescaled, so after a step down it may lie past the
    // new end.
    ClampScroll();
    update();
}

// ClampScroll allows a scroll only along a side larger than the view, where MapRect starts at 0.
// An 800 pixel wide map in a 300 pixel view, scrolled by 500, runs from -500 to 300.
Rect CMapView::GetMapRect() const {
    if (picture_.isNull()) return {};
    Rect r = MapRect({width(), height()}, ZoomedSize(natural(), step_));
    r.left -= scroll_.x();
    r.right -= scroll_.x();
    r.top -= scroll_.y();
    r.bottom -= scroll_.y();
    return r;
}

void CMapView::ClampScroll() {
    const Size z = ZoomedSize(natural(), step_);
    scroll_.setX(std::clamp(scroll_.x(), 0, std::max(0, z.w - width())));
    scroll_.setY(std::clamp(scroll_.y(), 0, std::max(0, z.h - height())));
}

void CMapView::resizeEvent(QResizeEvent*) { ClampScroll(); }

// Accepts a square of 8 pixels each way around the pin, slightly more than the drawn radius of 7.
// Where squares overlap, the lowest index wins.
int CMapView::PinAt(const QPoint& p) const {
    const Rect r = GetMapRect();
    for (size_t i = 0; i < pins.size(); ++i) {
        int x = 0, y = 0;
        PictureToView(r, step_, pins[i].x, pins[i].y, &x, &y);
        if (std::abs(p.x() - x) <= 8 && std::abs(p.y() - y) <= 8) return int(i);
    }
    return -1;
}

void CMapView::paintEvent(QPaintEvent*) {
    if (picture_.isNull()) return;
    QPainter painter(this);
    const Rect r = GetMapRect();
    if (!reduced_.isNull()) {
        painter.drawImage(r.left, r.top, reduced_);
    } else {
        const QRectF map(r.left, r.top, r.right - r.left, r.bottom - r.top);
        const QRectF shown = map.intersected(QRectF(rect()));
        const double factor = StepPercent(step_) / 100.0;
        // Converts the visible part back to picture pixels: at 200 percent with the map at -500
        // and a view 300 wide, the source starts at 500 / 2 = 250 and is 150 wide.
        const QRectF source((shown.left() - map.left()) / factor,
                            (shown.top() - map.top()) / factor, shown.width() / factor,
                            shown.height() / factor);
        painter.setRenderHint(QPainter::SmoothPixmapTransform, factor != 1.0);
        if (!shown.isEmpty()) painter.drawImage(shown, picture_, source);
    }
    painter.setRenderHint(QPainter::Antialiasing);
    for (const Pin& pin : pins) {
        int x = 0, y = 0;
        PictureToView(r, step_, pin.x, pin.y, &x, &y);
        const bool online = device_online && device_online(pin.dev_id);
        painter.setPen(QPen(Qt::black, 1));
        painter.setBrush(online ? QColor(40, 200, 60) : QColor(150, 150, 150));
        painter.drawEllipse(QPoint(x, y), 7, 7);
        const QString name = QString::fromStdString(device_name ? device_name(pin.dev_id)
                                                                : std::to_string(pin.dev_id));
        const QRect text = painter.fontMetrics().boundingRect(name).adjusted(-3, -1, 3, 1);
        // The text rectangle is relative to the baseline, so its own left and centre are
        // subtracted; the box then starts 10 pixels right of the pin, clear of the circle, and is
        // centred on its height.
        const QRect box = text.translated(x + 10 - text.left(), y - text.center().y());
        painter.setBrush(QColor(255, 255, 255, 220));
        painter.drawRect(box);
        painter.drawText(box, Qt::AlignCenter, name);
    }
}

void CMapView::mousePressEvent(QMouseEvent* e) {
    const QPoint at = e->position().toPoint();
    if (edit && e->button() == Qt::RightButton) {
        if (const int i = PinAt(at); i >= 0) {
            pins.erase(pins.begin() + i);
            update();
            if (pins_changed) pins_changed();
        }
        return;
    }
    if (e->button() != Qt::LeftButton) return;
    if (edit && chosen_device > 0 && !picture_.isNull()) {
        int x = 0, y = 0;
        if (ViewToPicture(GetMapRect(), step_, natural(), at.x(), at.y(), &x, &y)) {
            // One mark per device: placing it again moves it.
            std::erase_if(pins, [&](const Pin& p) { return p.dev_id == chosen_device; });
            // The old mark is erased before this test, so a device already placed can still be
            // moved when the list is full.
            if (pins.size() < kMaxPins) pins.push_back({chosen_device, x, y});
            update();
            if (pins_changed) pins_changed();
        }
        return;
    }
    // Also reached in edit mode when no device is chosen, so the map can still be dragged then.
    dragging_ = true;
    last_ = e->globalPosition().toPoint();
}

void CMapView::mouseMoveEvent(QMouseEvent* e) {
    if (!dragging_ || picture_.isNull()) return;
    const QPoint now = e->globalPosition().toPoint();
    const QPoint moved = now - last_;
    // Updated even when the clamp holds the scroll at an edge, so reversing the drag takes effect
    // at once.
    last_ = now;
    setCursor(Qt::ClosedHandCursor);
    // Dragging right shows more of the right side.
    scroll_ += moved;
    ClampScroll();
    update();
}

void CMapView::mouseReleaseEvent(QMouseEvent*) {
    dragging_ = false;
    unsetCursor();
}

}  // namespace emap
