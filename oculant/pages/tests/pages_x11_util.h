// What the page tests on a real X server share: screenshots of a window for
// the looking-at, real clicks (xdotool) at a widget's point, the popup menu
// a click opened, and a click on a container's tree entry.
#pragma once

#include <QApplication>
#include <QGuiApplication>
#include <QMenu>
#include <QScreen>
#include <QTest>
#include <QTreeWidget>
#include <cstdlib>
#include <string>

#include "ui/testing/x_app.h"
#include "pages_shot.h"
#include "param_container.h"
#include "param_page.h"
#include "tree_ctrl_bt.h"

namespace pagetest {

inline QMenu* WaitPopup() {
    for (int i = 0; i < 40; ++i) {
        if (auto* m = qobject_cast<QMenu*>(QApplication::activePopupWidget())) return m;
        QTest::qWait(50);
    }
    return nullptr;
}

inline bool ClickAt(QWidget* w, const QPoint& at, const char* button = "1") {
    const QPoint g = w->mapToGlobal(at);
    const bool ok =
        xtest::xdo({"mousemove", QString::number(g.x()), QString::number(g.y()), "click", button});
    QTest::qWait(80);
    return ok;
}

// A real click on a container's tree entry; waits until its page is idle.
inline config::CParamPage* ClickEntry(config::CParamContainer& dlg, config::PageId page) {
    QTreeWidget* tree = dlg.tree();
    QTreeWidgetItem* item = dlg.ItemOf(page);
    tree->scrollToItem(item);
    QTest::qWait(50);
    const QRect r = tree->visualItemRect(item);
    if (!ClickAt(tree->viewport(), QPoint(r.left() + 40, r.center().y()))) return nullptr;
    for (int i = 0; i < 40 && dlg.CurrentPageId() != page; ++i) QTest::qWait(50);
    auto* p = dynamic_cast<config::CParamPage*>(dlg.CurrentPage());
    if (p) ui::pump_until([p] { return !p->controller().Busy(); }, 15000);
    return p;
}

}  // namespace pagetest
