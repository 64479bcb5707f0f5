// The toolkit's file dialog that a real click opens, looked at and closed, for
// the X server tests (ui/testing/x_app.h). The dialog runs its own event loop
// inside the click, so a timer looks at it from within that loop: its folder
// and its visible texts are kept, then it is closed with Esc once it has the
// keyboard (by hand after 20 s without, which fails the test).
#pragma once

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QLabel>
#include <QTimer>
#include <functional>
#include <memory>
#include <string>

#include "ui/testing/x_app.h"

namespace xtest {

struct FileDialogSeen {
    bool opened = false;
    std::string folder;  // the folder it showed first
    QStringList texts;   // of its visible buttons and labels
};

// Runs `click` (a real click that opens the dialog); `opened` runs while the dialog is
// shown and laid out (a screenshot, say) before it is closed.
inline FileDialogSeen look_at_file_dialog(const std::function<void()>& click,
                                          std::function<void(QFileDialog*)> opened = {}) {
    auto seen = std::make_shared<FileDialogSeen>();
    auto* poll = new QTimer;
    auto ticks = std::make_shared<int>(0);
    poll->setInterval(50);
    QObject::connect(poll, &QTimer::timeout, [poll, ticks, seen, opened] {
        ++*ticks;
        auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        if (!dialog || !dialog->isVisible()) {
            if (seen->opened || *ticks > 400) poll->deleteLater();  // closed, or never came
            return;
        }
        if (!seen->opened) {
            seen->opened = true;
            *ticks = 0;
            seen->folder = dialog->directory().absolutePath().toStdString();
            for (auto* b : dialog->findChildren<QAbstractButton*>())
                if (b->isVisible() && !b->text().isEmpty()) seen->texts << b->text();
            for (auto* l : dialog->findChildren<QLabel*>())
                if (l->isVisible() && !l->text().isEmpty()) seen->texts << l->text();
            if (opened) opened(dialog);
            dialog->activateWindow();
        }
        if (*ticks > 400) {
            ADD_FAILURE() << "the file dialog did not close with Esc";
            dialog->reject();
        } else if (QApplication::activeWindow() == dialog && *ticks % 20 == 1) {
            xdo({"key", "Escape"});
        }
    });
    poll->start();
    click();
    EXPECT_TRUE(
        QTest::qWaitFor([&] { return seen->opened && !QApplication::activeModalWidget(); }, 30000))
        << (seen->opened ? "the file dialog stayed open" : "no file dialog opened");
    return *seen;
}

}  // namespace xtest
