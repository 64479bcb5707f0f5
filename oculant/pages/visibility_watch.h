// Tells a callback each time a widget is shown or hidden (the pages run their
// live preview only while shown).
#pragma once

#include <QObject>
#include <functional>

class QWidget;

namespace pages {

class VisibilityWatch : public QObject {
public:
    VisibilityWatch(QWidget* w, std::function<void(bool)> shown);
    bool eventFilter(QObject*, QEvent* e) override;

private:
    std::function<void(bool)> shown_;
};

}  // namespace pages
