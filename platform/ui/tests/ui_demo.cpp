// Shows a skinned dialog with Chinese texts and saves a screenshot of it:
//   ui_demo <out.png> [skin.ini]
#include <QApplication>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QTimer>
#include <cstdio>

#include "ui/ui_skin.h"
#include "ui/ui_window.h"

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s out.png [skin.ini]\n", argv[0]);
        return 2;
    }
    QApplication app(argc, argv);
    ui::Skin skin;
    // Without a second argument the skin is looked for beside the program, whatever the working
    // directory; asking for that folder needs the QApplication made above.
    std::string ini = argc > 2 ? argv[2]
                               : QCoreApplication::applicationDirPath().toStdString() +
                                     "/Skin/Style/NormalBlue.ini";
    // A skin that does not load is only reported: the dialog is still shown and saved.
    if (!skin.load(ini)) std::fprintf(stderr, "no skin at %s\n", ini.c_str());
    skin.apply(app);

    ui::Dialog dlg;
    dlg.set_text("用户登录");
    auto* grid = new QGridLayout(dlg.widget());
    struct Row {
        int label_id, edit_id;
        const char* label;
        const char* value;
    } rows[] = {{1001, 1002, "用户名:", "admin"}, {1003, 1004, "密码:", ""}};
    int r = 0;
    for (const auto& row : rows) {
        auto* l = new QLabel;
        auto* e = new QLineEdit;
        dlg.add_item(row.label_id, l);
        dlg.add_item(row.edit_id, e);
        dlg.set_item_text(row.label_id, row.label);
        dlg.set_item_text(row.edit_id, row.value);
        grid->addWidget(l, r, 0);
        // The label and its edit share row r, which moves on after the second. The loop leaves r
        // at 2, so the note spans row 2 and the buttons stand in row 3.
        grid->addWidget(e, r++, 1);
    }
    auto* note = new QLabel;
    dlg.add_item(1005, note);
    dlg.set_item_text(1005, "欢迎使用视频监控客户端 Welcome");
    grid->addWidget(note, r++, 0, 1, 2);
    auto* ok = new QPushButton;
    auto* cancel = new QPushButton;
    dlg.add_item(ui::IDOK, ok);
    dlg.add_item(ui::IDCANCEL, cancel);
    dlg.set_item_text(ui::IDOK, "登录");
    dlg.set_item_text(ui::IDCANCEL, "取消");
    grid->addWidget(ok, r, 0);
    grid->addWidget(cancel, r, 1);
    dlg.widget()->resize(360, 180);
    dlg.show();

    // Stays 1, a failure, if the event loop ends before the picture is saved.
    int status = 1;
    // Half a second of event loop lets the window appear and paint before it is captured.
    QTimer::singleShot(500, [&] {
        QPixmap shot = QGuiApplication::primaryScreen()->grabWindow(dlg.widget()->winId());
        // Where the platform cannot grab the screen the picture is null or tiny; the widget then
        // draws itself into one.
        if (shot.isNull() || shot.width() < 10) shot = dlg.widget()->grab();
        status = shot.save(QString::fromLocal8Bit(argv[1])) ? 0 : 1;
        app.quit();
    });
    app.exec();
    return status;
}
