// A program of its own for the locale test (the toolkit reads the system's locale once,
// when the application starts): made with ui::ProgramLocale as the programs make theirs,
// it opens the toolkit's file dialog on a folder and prints each row the dialog lists
// (name, kind and date as shown, tab-separated), then the environment's LC_ALL and the C
// library's locale as they are afterwards.
//   platform_ui_locale_probe LOCALE FOLDER
#include <QApplication>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QFileSystemModel>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "ui/ui_locale.h"

int main(int argc, char** argv) {
    if (argc != 3) return 2;
    const std::string locale = argv[1];
    ui::ProgramLocale program_locale(locale);
    QApplication app(argc, argv);
    program_locale.Take();
    if (locale == "zh_CN") ui::InstallToolkitTranslation(locale);
    QFileDialog dialog(nullptr, QString(), QString::fromLocal8Bit(argv[2]));
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setViewMode(QFileDialog::Detail);
    dialog.show();
    auto* model = dialog.findChild<QFileSystemModel*>();
    if (!model) return 3;
    const QModelIndex folder = model->index(QString::fromLocal8Bit(argv[2]));
    QElapsedTimer waited;
    waited.start();
    while (model->rowCount(folder) < 2 && waited.elapsed() < 20000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    for (int r = 0; r < model->rowCount(folder); ++r) {
        const QModelIndex name = model->index(r, 0, folder);
        std::printf("%s\t%s\t%s\n", qPrintable(name.data().toString()),
                    qPrintable(name.siblingAtColumn(2).data().toString()),
                    qPrintable(name.siblingAtColumn(3).data().toString()));
    }
    const char* all = std::getenv("LC_ALL");
    std::printf("LC_ALL\t%s\n", all ? all : "-");
    std::printf("C\t%s\n", std::setlocale(LC_ALL, nullptr));
    return 0;
}
