#include "ui_locale.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QTranslator>
#include <memory>

namespace ui {

namespace {
std::unique_ptr<QTranslator> g_translator;  // GUI thread only
}  // namespace

bool InstallToolkitTranslation(const std::string& locale) {
    if (g_translator) {
        QCoreApplication::removeTranslator(g_translator.get());
        g_translator.reset();
    }
    if (locale.empty()) return false;
    auto t = std::make_unique<QTranslator>();
    if (!t->load(QString::fromStdString("qtbase_" + locale),
                 QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        return false;
    QCoreApplication::installTranslator(t.get());
    g_translator = std::move(t);
    return true;
}

}  // namespace ui
