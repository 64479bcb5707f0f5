#include "ui_locale.h"

#include <clocale>
#include <cstdlib>
#include <cstring>
#include <memory>

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

namespace ui {

namespace {

// The system's translation, with the contexts the toolkit moved texts to (newer than
// the translation) looked up under the ones the translation still has.
class ToolkitTranslator : public QTranslator {
public:
    QString translate(const char* context, const char* source, const char* disambiguation,
                      int n) const override {
        QString text = QTranslator::translate(context, source, disambiguation, n);
        static constexpr struct {
            const char *now, *before;
        } kMoved[] = {{"QAbstractFileIconProvider", "QFileDialog"}};
        for (const auto& m : kMoved)
            if (text.isEmpty() && context && std::strcmp(context, m.now) == 0)
                text = QTranslator::translate(m.before, source, disambiguation, n);
        return text;
    }
};

std::unique_ptr<QTranslator> g_translator;  // GUI thread only

}  // namespace

bool InstallToolkitTranslation(const std::string& locale) {
    if (g_translator) {
        QCoreApplication::removeTranslator(g_translator.get());
        g_translator.reset();
    }
    if (locale.empty()) return false;
    auto t = std::make_unique<ToolkitTranslator>();
    if (!t->load(QString::fromStdString("qtbase_" + locale),
                 QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        return false;
    QCoreApplication::installTranslator(t.get());
    g_translator = std::move(t);
    return true;
}

ProgramLocale::ProgramLocale(std::string locale) : locale_(std::move(locale)) {
    if (locale_.empty()) {
        restored_ = true;
        return;
    }
    if (const char* all = std::getenv("LC_ALL")) lc_all_ = all;
    // Every category the toolkit reads: LC_ALL stands before each of them.
    setenv("LC_ALL", (locale_ + ".UTF-8").c_str(), 1);
}

ProgramLocale::~ProgramLocale() { Restore(); }

void ProgramLocale::Take() {
    if (restored_) return;
    // Read now at the latest, while the environment still names it.
    (void)QLocale::system();
    QLocale::setDefault(QLocale(QString::fromStdString(locale_)));
    Restore();
}

void ProgramLocale::Restore() {
    if (restored_) return;
    restored_ = true;
    if (lc_all_)
        setenv("LC_ALL", lc_all_->c_str(), 1);
    else
        unsetenv("LC_ALL");
    // The application object set the C library's locale from the changed environment
    // (where that locale is not installed, to "C"): the user's again.
    setlocale(LC_ALL, "");
}

}  // namespace ui
