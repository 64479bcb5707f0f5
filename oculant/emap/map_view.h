// The map view: the map picture at one of ten zoom steps, centred when it is
// smaller than the view, scrolled by dragging when it is larger, with the
// devices placed on it drawn as marks (green online, grey offline). In edit
// mode a left click places the chosen device there and a right click on a
// mark takes it off; every change is saved at once.
#pragma once

#include <QImage>
#include <QWidget>
#include <functional>
#include <string>

#include "map_model.h"

namespace emap {

// Decodes a BMP or JPEG picture within the caps (pixels per side, checked
// from the header before decoding; a BMP must hold the rows it promises). A
// null picture and why when it is refused or cannot be decoded.
QImage DecodePicture(const std::string& bytes, PictureError* why);
// The same from a file (at most kMaxPictureBytes); the reason as text.
QImage LoadPicture(const std::string& path, std::string* error);

class CMapView : public QWidget {
public:
    explicit CMapView(QWidget* parent = nullptr);

    // Loads the picture: on failure nothing changes. Zooms to the natural step.
    bool LoadMap(const std::string& path, std::string* error = nullptr);
    // Shows a picture already decoded, at the natural step.
    void ShowPicture(QImage picture);
    void ClearMap();
    bool loaded() const { return !picture_.isNull(); }
    void Zoom(int step);
    int step() const { return step_; }
    // The map rectangle in view coordinates (scroll applied).
    Rect GetMapRect() const;
    QPoint scroll() const { return scroll_; }
    Size natural() const { return {picture_.width(), picture_.height()}; }
    // The reduced copy drawn at the steps below the natural size (null at and
    // above it: larger steps draw the part in view through the painter).
    QSize reduced_size() const { return reduced_.size(); }

    std::vector<Pin> pins;
    bool edit = false;
    int chosen_device = 0;  // placed by the next click in edit mode
    std::function<std::string(int dev_id)> device_name;
    std::function<bool(int dev_id)> device_online;
    // Called after a pin was placed, moved or removed.
    std::function<void()> pins_changed;

protected:
    void paintEvent(QPaintEvent*) override;
    void resizeEvent(QResizeEvent*) override;
    void mousePressEvent(QMouseEvent*) override;
    void mouseMoveEvent(QMouseEvent*) override;
    void mouseReleaseEvent(QMouseEvent*) override;

private:
    void ClampScroll();
    int PinAt(const QPoint& p) const;

    QImage picture_;  // GUI thread, all members
    QImage reduced_;  // never larger than picture_
    int step_ = kNaturalStep;
    QPoint scroll_;
    bool dragging_ = false;
    QPoint last_;
};

}  // namespace emap
