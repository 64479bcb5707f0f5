// The save-result popup of a container: a grey rounded box centred over the
// container for two seconds, with the success or failure picture, the
// headline and, for a failure, what the device answered. A second result
// within the two seconds replaces the text and starts the two seconds again.
#pragma once

#include <QImage>
#include <QRect>
#include <string>

#include "device_link.h"
#include "ui/ui_window.h"

namespace config {

class CWaitLoadingWnd : public ui::Window {
public:
    enum : int { kTimerHide = 1, kShowMs = 2000, kWidth = 280, kHeight = 80 };

    // skin_folder: where ok.png and error.png are (a picture that does not
    // load is left out).
    CWaitLoadingWnd(ui::Window* container, const std::string& skin_folder);

    // Places the popup over the container (screen rectangle) and shows the
    // answer.
    void ShowResult(const QRect& container, const Answer& answer);

    bool shown() const;
    const std::string& headline() const { return headline_; }
    const std::string& detail() const { return detail_; }
    bool success() const { return success_; }

    // The popup's place: centred on the container, halves rounded down.
    static QRect PopupRect(const QRect& container);

    intptr_t window_proc(uint32_t msg, uintptr_t wparam, intptr_t lparam) override;
    void on_paint(QPainter& painter) override;
    void on_size(int width, int height) override;

private:
    QImage ok_, error_;
    std::string headline_, detail_;
    bool success_ = false;
};

}  // namespace config
