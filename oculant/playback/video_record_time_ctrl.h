// The record time line's window: paints the time line model (record_time_line)
// double-buffered and hands it the mouse, the wheel and the keys. A click or
// drag that chooses a time on a row calls on_seek with the row.
#pragma once

#include <QImage>
#include <QWidget>
#include <functional>
#include <string>

#include "record_time_line.h"

namespace playback {

class CVideoRecordTimeCtrl : public QWidget {
public:
    // skin_folder: where "RecPlayCtr.bmp" (the zoom buttons) lies.
    CVideoRecordTimeCtrl(RecordTimeLine& line, const std::string& skin_folder,
                         QWidget* parent = nullptr);
    RecordTimeLine& line() { return line_; }
    std::function<void(int row)> on_seek;

    // The time line at a size, as the window paints it (for pictures in tests too).
    QImage Render() const;

protected:
    void paintEvent(QPaintEvent*) override;
    void resizeEvent(QResizeEvent*) override;
    void mousePressEvent(QMouseEvent*) override;
    void mouseMoveEvent(QMouseEvent*) override;
    void mouseReleaseEvent(QMouseEvent*) override;
    void wheelEvent(QWheelEvent*) override;
    void keyPressEvent(QKeyEvent*) override;
    void leaveEvent(QEvent*) override;
    void focusInEvent(QFocusEvent*) override;
    void focusOutEvent(QFocusEvent*) override;
    bool event(QEvent*) override;

private:
    void Paint(QPainter& p) const;
    RecordTimeLine& line_;
    QImage buttons_;  // eight 16 x 16 pictures: zoom in (normal, hover, pressed, both), zoom out
};

}  // namespace playback
