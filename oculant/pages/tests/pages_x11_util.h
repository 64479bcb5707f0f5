// What the page tests on a real X server share: screenshots of a window for
// the looking-at, real clicks (xdotool) at a widget's point, the popup menu
// a click opened, and a click on a container's tree entry.
#pragma once

#include <QApplication>
#include <QGuiApplication>
#include <QMenu>
#include <QPushButton>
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
#include "wait_loading_wnd.h"

namespace pagetest {

// Each helper waits for what its input did (the popup open, the click or keys taken by
// the widgets, the page shown and idle), never for a time: the deadlines only bound a
// failure on a loaded machine and lie beyond the pages' own request time-outs.
inline constexpr int kInputWaitMs = 60000;

inline QMenu* WaitPopup() {
    QMenu* menu = nullptr;
    ui::pump_until([&] { return (menu = qobject_cast<QMenu*>(QApplication::activePopupWidget())); },
                   kInputWaitMs);
    return menu;
}

// Applies the layouts a change left pending (a status line hidden, a page shown), so the
// geometry read next is the one the window shows when the input comes.
inline void Settle() { QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest); }

// A real click at a point of a widget; true once the click's release reached this process.
inline bool ClickAt(QWidget* w, const QPoint& at, const char* button = "1") {
    Settle();
    const QPoint g = w->mapToGlobal(at);
    return xtest::xdo_received(
        {"mousemove", QString::number(g.x()), QString::number(g.y()), "click", button}, 1);
}

// Real keys ("ctrl+a"); true once every key's release reached this process.
inline bool Key(const QString& keys) {
    return xtest::xdo_received({"key", keys}, int(keys.count('+')) + 1);
}

// A real click on a container's tree entry; waits until its page is shown and idle. Null
// when the page did not come.
inline config::CParamPage* ClickEntry(config::CParamContainer& dlg, config::PageId page) {
    QTreeWidget* tree = dlg.tree();
    QTreeWidgetItem* item = dlg.ItemOf(page);
    tree->scrollToItem(item);
    // The point clicked, once the tree has laid the entry out in view.
    auto point = [&] {
        const QRect r = tree->visualItemRect(item);
        return QPoint(r.left() + 40, r.center().y());
    };
    ui::pump_until([&] { return tree->viewport()->rect().contains(point()); }, kInputWaitMs);
    if (!ClickAt(tree->viewport(), point())) return nullptr;
    ui::pump_until([&] { return dlg.CurrentPageId() == page; }, kInputWaitMs);
    if (dlg.CurrentPageId() != page) return nullptr;
    auto* p = dynamic_cast<config::CParamPage*>(dlg.CurrentPage());
    if (p) ui::pump_until([p] { return !p->controller().Busy(); }, kInputWaitMs);
    return p;
}

// A page's Save clicked for real; true once the container's popup tells the device took
// the record.
inline bool SavedByClick(config::CParamContainer& dlg, config::CParamPage& page, int save_id) {
    auto* save = page.item_as<QPushButton>(save_id);
    if (!save || !ClickAt(save, save->rect().center())) return false;
    ui::pump_until([&] { return dlg.popup().shown(); }, kInputWaitMs);
    return dlg.popup().shown() && dlg.popup().success();
}

}  // namespace pagetest
