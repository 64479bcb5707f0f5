#include "map_view.h"

#include <QFileInfo>
#include <QImageReader>
#include <QMouseEvent>
#include <QPainter>

namespace emap {

QImage LoadPicture(const std::string& path, std::string* error) {
    auto fail = [&](const char* why) {
        if (error) *error = why;
        return QImage();
    };
    const QFileInfo info(QString::fromStdString(path));
    if (!info.isFile()) return fail("no such picture file");
    if (info.size() > kMaxPictureBytes) return fail("picture file too large");
    QImageReader reader(info.filePath());
    reader.setAllocationLimit(int(int64_t(kMaxPictureSide) * kMaxPictureSide * 4 >> 20));
    const QByteArray format = reader.format();
    if (format != "bmp" && format != "jpeg") return fail("not a BMP or JPEG picture");
    const QSize size = reader.size();
    if (!size.isValid() || size.width() > kMaxPictureSide || size.height() > kMaxPictureSide)
        return fail("picture too large");
    QImage image = reader.read();
    if (image.isNull()) return fail("picture cannot be decoded");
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
    picture_ = std::move(image);
    scroll_ = {};
    Zoom(kNaturalStep);
    return true;
}

void CMapView::ClearMap() {
    picture_ = {};
    scaled_ = {};
    update();
}

void CMapView::Zoom(int step) {
    if (picture_.isNull()) return;
    step_ = std::clamp(step, kMinStep, kMaxStep);
    const Size z = ZoomedSize(natural(), step_);
    scaled_ = picture_.scaled(std::max(1, z.w), std::max(1, z.h), Qt::IgnoreAspectRatio,
                              Qt::SmoothTransformation);
    ClampScroll();
    update();
}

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
    painter.drawImage(r.left, r.top, scaled_);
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
            if (pins.size() < kMaxPins) pins.push_back({chosen_device, x, y});
            update();
            if (pins_changed) pins_changed();
        }
        return;
    }
    dragging_ = true;
    last_ = e->globalPosition().toPoint();
}

void CMapView::mouseMoveEvent(QMouseEvent* e) {
    if (!dragging_ || picture_.isNull()) return;
    const QPoint now = e->globalPosition().toPoint();
    const QPoint moved = now - last_;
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
