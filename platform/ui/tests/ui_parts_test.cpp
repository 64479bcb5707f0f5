/*
 * Checks the smaller parts of the UI library on real widgets: translations, message boxes, menus,
 * picture strips, skins and the stored profile. Message boxes and popup menus block in an event
 * loop of their own, so the click or key that ends them is queued with a single-shot timer before
 * the call. The tests share one QApplication, so a translation, palette, font or style sheet that
 * one test leaves applied is what the next one in the process starts with.
 */
#include <QDialog>
#include <QDir>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QPainter>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>
#include <set>
#include <unistd.h>

#include "base/testing/run_dir.h"
#include "ui/ui_image_list.h"
#include "ui/ui_locale.h"
#include "ui/ui_menu.h"
#include "ui/ui_message_box.h"
#include "ui/ui_profile.h"
#include "ui/ui_skin.h"
#include "ui/ui_window.h"
#include "ui_test_app.h"

namespace {

class UiParts : public testing::Test {
protected:
    // Widgets cannot be made before the QApplication exists; the first call makes it and later
    // ones return the same.
    void SetUp() override { test_app(); }
};

TEST_F(UiParts, ToolkitTextsFollowTheProgramsLanguage) {
    // The standard buttons of message boxes and file dialogs.
    QMessageBox box;
    box.setStandardButtons(QMessageBox::Cancel);
    EXPECT_EQ(box.button(QMessageBox::Cancel)->text(), "Cancel");
    ASSERT_TRUE(ui::InstallToolkitTranslation("zh_CN"));
    EXPECT_EQ(QCoreApplication::translate("QPlatformTheme", "Cancel"), QString::fromUtf8("取消"));
    // A second box, because the first one got its button text before the translation was
    // installed.
    QMessageBox chinese;
    chinese.setStandardButtons(QMessageBox::Cancel);
    EXPECT_EQ(chinese.button(QMessageBox::Cancel)->text(), QString::fromUtf8("取消"));
    // Back to English; an unknown locale installs nothing.
    EXPECT_FALSE(ui::InstallToolkitTranslation(""));
    // The empty name did take the Chinese texts away, though it returned false: the result tells
    // whether a translation is installed now, not whether something changed.
    EXPECT_EQ(QCoreApplication::translate("QPlatformTheme", "Cancel"), "Cancel");
    EXPECT_FALSE(ui::InstallToolkitTranslation("xx_XX"));
}

TEST_F(UiParts, MessageBoxReturnsTheButtonId) {
    std::string seen;
    // The hook answers in place of the box, so no window opens and the call returns at once. It
    // gets the text before the caption; joining them the other way round shows a swap.
    ui::set_message_box_hook(
        [&](const std::string& text, const std::string& caption, unsigned type) {
            seen = caption + "|" + text + "|" + std::to_string(type);
            return ui::IDNO;
        });
    EXPECT_EQ(ui::message_box(nullptr, "程序已经运行", "提示", ui::MB_YESNO | ui::MB_ICONWARNING),
              ui::IDNO);
    EXPECT_EQ(seen, "提示|程序已经运行|" + std::to_string(ui::MB_YESNO | ui::MB_ICONWARNING));
    // The hook refers to a local of this test, and the calls below need the real box.
    ui::set_message_box_hook(nullptr);

    // The real box: press its "No" button once it is up.
    QTimer::singleShot(20, [] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (box) box->button(QMessageBox::No)->click();
    });
    EXPECT_EQ(ui::message_box(nullptr, "text", "caption", ui::MB_YESNOCANCEL), ui::IDNO);
    QTimer::singleShot(20, [] {
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget()))
            box->button(QMessageBox::Ok)->click();
    });
    EXPECT_EQ(ui::message_box(nullptr, "text", "caption", ui::MB_OK), ui::IDOK);
}

TEST_F(UiParts, MenusCarryCommandIds) {
    ui::Menu m;
    m.append(32771, "Full screen");
    m.append_separator();
    m.append(32772, "Show caption", ui::MF_CHECKED);
    m.append(32773, "Close all", ui::MF_GRAYED);
    ui::Menu& sub = m.append_popup("Split");
    sub.append(32780, "4");
    // Three commands, the separator and the popup make 3 + 1 + 1 = 5; the item inside the popup is
    // not counted.
    EXPECT_EQ(m.count(), 5);
    EXPECT_TRUE(m.is_checked(32772));
    EXPECT_FALSE(m.is_enabled(32773));
    m.check(32772, false);
    m.enable(32773, true);
    EXPECT_FALSE(m.is_checked(32772));
    EXPECT_TRUE(m.is_enabled(32773));
    // The lookup by id reaches into the popup, and an id the menu does not have counts as not
    // enabled.
    EXPECT_TRUE(m.is_enabled(32780));
    EXPECT_FALSE(m.is_enabled(99));

    // Pick the first item with the keyboard.
    QTimer::singleShot(30, [&] {
        // Down marks the first entry and Return picks it. The keys have to be queued first, as
        // track_popup returns only after the menu has closed.
        QTest::keyClick(m.qmenu(), Qt::Key_Down);
        QTest::keyClick(m.qmenu(), Qt::Key_Return);
    });
    EXPECT_EQ(m.track_popup(nullptr, 10, 10), 32771);

    ui::Window owner;
    std::vector<uintptr_t> commands;
    owner.on(ui::WM_COMMAND, [&](uintptr_t w, intptr_t) -> intptr_t {
        commands.push_back(ui::LOWORD(w));
        return 0;
    });
    QTimer::singleShot(30, [&] { QTest::keyClick(m.qmenu(), Qt::Key_Escape); });
    // With false as the last argument the result is 0 whether an item was picked or not; a pick
    // reaches the owner as WM_COMMAND with the id in the low word.
    EXPECT_EQ(m.track_popup(&owner, 10, 10, false), 0);
    QTimer::singleShot(30, [&] {
        QTest::keyClick(m.qmenu(), Qt::Key_Down);
        QTest::keyClick(m.qmenu(), Qt::Key_Return);
    });
    EXPECT_EQ(m.track_popup(&owner, 10, 10, false), 0);
    // The command may arrive after track_popup has returned, hence the pumping. The exact
    // comparison also shows that the menu closed with Escape sent none.
    ui::pump_until([&] { return !commands.empty(); }, 2000);
    EXPECT_EQ(commands, std::vector<uintptr_t>{32771});
}

TEST_F(UiParts, ImageListFromStrip) {
    QImage strip(48, 16, QImage::Format_RGB32);
    // Three squares side by side: red for x 0 to 15, green for 16 to 31, blue for 32 to 47.
    for (int x = 0; x < 48; ++x)
        for (int y = 0; y < 16; ++y)
            strip.setPixel(x, y, x < 16 ? 0xFF0000 : x < 32 ? 0x00FF00 : 0x0000FF);
    std::string path = testing::TempDir() + "/strip_" + std::to_string(getpid()) + ".png";
    ASSERT_TRUE(strip.save(QString::fromStdString(path)));
    ui::ImageList list;
    // A picture width of 64 is more than the whole strip's 48, so not one picture fits and the
    // strip is refused.
    EXPECT_FALSE(list.create_from_strip(path, 64));
    EXPECT_FALSE(list.create_from_strip("/nonexistent.png", 16));
    ASSERT_TRUE(list.create_from_strip(path, 16));
    ASSERT_EQ(list.count(), 3);
    QImage canvas(16, 16, QImage::Format_RGB32);
    canvas.fill(Qt::black);
    {
        // The painter has to end before the canvas is read, so it gets a scope of its own.
        QPainter p(&canvas);
        EXPECT_TRUE(list.draw(p, 1, 0, 0));
        // The valid indexes are 0 to 2; 3 is the first one past the end and draws nothing.
        EXPECT_FALSE(list.draw(p, 3, 0, 0));
    }
    // The mask drops the alpha byte. Green is the middle square, so index 1 took the pixels from x
    // = 16 on.
    EXPECT_EQ(canvas.pixel(8, 8) & 0xFFFFFF, 0x00FF00u);
}

TEST_F(UiParts, SkinFromIni) {
    std::string path = testing::TempDir() + "/skin_" + std::to_string(getpid()) + ".ini";
    FILE* f = std::fopen(path.c_str(), "w");
    // The file starts with a UTF-8 byte order mark and a comment, and has spaces around one equals
    // sign only; the loader has to cope with each of these.
    std::fputs(
        "\xEF\xBB\xBF; comment\n[Colors]\nWindow = #102030\nButton=1,2,3\nBad=#12\n"
        "[Font]\nFace=WenQuanYi Micro Hei\nSize=11\n",
        f);
    std::fclose(f);
    ui::Skin skin;
    EXPECT_FALSE(skin.load("/nonexistent.ini"));
    ASSERT_TRUE(skin.load(path));
    // Both notations give 0xRRGGBB: the decimal 1,2,3 becomes 0x010203. A colour with too few
    // digits counts as absent and yields the caller's default.
    EXPECT_EQ(skin.colour("Colors", "Window", 0), 0x102030u);
    EXPECT_EQ(skin.colour("Colors", "Button", 0), 0x010203u);
    EXPECT_EQ(skin.colour("Colors", "Bad", 0xABCDEF), 0xABCDEFu);
    EXPECT_EQ(skin.int_value("Font", "Size", 9), 11);
    EXPECT_EQ(skin.value("Font", "Face"), "WenQuanYi Micro Hei");
    EXPECT_EQ(skin.value("Nope", "x", "d"), "d");
    skin.apply(test_app());
    EXPECT_EQ(QApplication::palette().color(QPalette::Window), QColor(0x10, 0x20, 0x30));
    EXPECT_EQ(QApplication::font().pointSize(), 11);
    EXPECT_NE(skin.style_sheet().find("#010203"), std::string::npos);

    ui::Skin shipped;
    ASSERT_TRUE(shipped.load(UI_DATA_DIR "/Skin/Style/NormalBlue.ini"));
    EXPECT_NE(shipped.value("Font", "Face"), "");
    // The default lies one above 0xFFFFFF, the largest RGB value, so getting it back could only
    // mean that no colour was read.
    EXPECT_NE(shipped.colour("Colors", "Window", 0x1000000), 0x1000000u);
}

// Under the shipped skin a button that cannot be used looks different from
// one that can: its text and face are another colour.
TEST_F(UiParts, SkinShowsDisabledButtonsGrey) {
    ui::Skin skin;
    ASSERT_TRUE(skin.load(UI_DATA_DIR "/Skin/Style/NormalBlue.ini"));
    skin.apply(test_app());
    // Draws a new button and returns one pixel near its upper edge, clear of the centred text, as
    // the face, together with the set of colours found in the picture.
    auto colours = [](bool enabled) {
        QPushButton b("Configure map");
        b.setEnabled(enabled);
        b.resize(140, 30);
        const QImage img = b.grab().toImage();
        std::set<QRgb> seen;
        for (int y = 0; y < img.height(); ++y)
            for (int x = 0; x < img.width(); ++x) seen.insert(img.pixel(x, y));
        return std::make_pair(img.pixel(70, 5), seen);
    };
    const auto [enabled_face, enabled_colours] = colours(true);
    const auto [disabled_face, disabled_colours] = colours(false);
    EXPECT_NE(enabled_face, disabled_face);
    // Smoothed glyph edges mix text and face colours, so the test asks only that the exact grey
    // occurs somewhere; a set counts it as 0 or 1.
    const QRgb grey = QColor(0x8C, 0x96, 0xA3).rgb();
    EXPECT_EQ(enabled_colours.count(grey), 0u);
    EXPECT_EQ(disabled_colours.count(grey), 1u);
    EXPECT_EQ(QApplication::palette().color(QPalette::Disabled, QPalette::ButtonText),
              QColor(grey));
    // The style sheet belongs to the application, so it would also style the widgets of later
    // tests.
    test_app().setStyleSheet(QString());
}

// The skinned font draws Chinese glyphs: the label with text differs from
// the same label without.
TEST_F(UiParts, ChineseTextRendersGlyphs) {
    ui::Skin skin;
    ASSERT_TRUE(skin.load(UI_DATA_DIR "/Skin/Style/NormalBlue.ini"));
    skin.apply(test_app());
    ui::Dialog d;
    auto* label = new QLabel;
    d.add_item(1201, label);
    label->setGeometry(0, 0, 200, 40);
    d.widget()->resize(200, 40);
    // The same dialog is drawn before the text is set, so differing pixels come from the text
    // alone.
    QImage empty = d.widget()->grab().toImage();
    d.set_item_text(1201, "用户登录 设备管理");
    QImage text = d.widget()->grab().toImage();
    int differing = 0;
    for (int y = 0; y < empty.height(); ++y)
        for (int x = 0; x < empty.width(); ++x) differing += empty.pixel(x, y) != text.pixel(x, y);
    // At 200 by 40 there are about 8000 pixels; asking for more than 100 keeps a stray dot from
    // passing as text.
    EXPECT_GT(differing, 100);
    // QFontInfo tells the font really in use, not the one asked for, so a silent substitute would
    // show here.
    QFontInfo info(label->font());
    EXPECT_TRUE(info.family().contains("WenQuanYi", Qt::CaseInsensitive))
        << info.family().toStdString();
}

TEST_F(UiParts, ProfileRoundTrip) {
    // Empty at the start: a folder named by the process id may be an earlier run's.
    std::string dir = base::testing::run_dir(testing::TempDir(), "profile").string();
    // Has to be set before the profile is made: its path is expected under this folder, away from
    // the user's own settings.
    setenv("XDG_CONFIG_HOME", dir.c_str(), 1);
    {
        ui::Profile p("QivDvrClient");
        EXPECT_EQ(p.path(),
                  QDir::cleanPath(QString::fromStdString(dir + "/QivDvrClient/QivDvrClient.ini"))
                      .toStdString());
        // Nothing is stored yet, so the default comes back. The reading further down passes the
        // same 80 and gets 120, which can then only be the stored value.
        EXPECT_EQ(p.get_int("ListCtrls", "Width0", 80), 80);
        p.write_int("ListCtrls", "Width0", 120);
        p.write_string("Settings", "Layout", "分屏 4");
        EXPECT_TRUE(p.sync());
    }
    // Made after the first profile has synced and ended, so the values come from the file and not
    // from the object that wrote them.
    ui::Profile back("QivDvrClient");
    EXPECT_EQ(back.get_int("ListCtrls", "Width0", 80), 120);
    EXPECT_EQ(back.get_string("Settings", "Layout", ""), "分屏 4");
    unsetenv("XDG_CONFIG_HOME");
}

}  // namespace
