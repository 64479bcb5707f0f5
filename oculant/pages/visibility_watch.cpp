/*
 * Passes a widget's show and hide events to a callback as true and false; the widget owns the
 * watch as its parent.
 */
#include "visibility_watch.h"

#include <QEvent>
#include <QWidget>

namespace pages {

VisibilityWatch::VisibilityWatch(QWidget* w, std::function<void(bool)> shown)
    : QObject(w), shown_(std::move(shown)) {
    w->installEventFilter(this);
}

bool VisibilityWatch::eventFilter(QObject*, QEvent* e) {
    if (e->type() == QEvent::Show) shown_(true);
    if (e->type() == QEvent::Hide) shown_(false);
    // False lets the widget still handle the event itself.
    return false;
}

}  // namespace pages
