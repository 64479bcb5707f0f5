/*
 * Builds a row of eight picture buttons with the user's corner after them, and turns clicks into
 * calls on the host's callbacks. Create makes the items, disables those whose window callback is
 * empty and wires the commands; device management and configuration go through Guard, which checks
 * the rights first. ShowMode changes only the two view buttons and does not call the host, so
 * outside code can use it to follow a mode change. on_size does the whole layout and runs again
 * when the user name changes.
 */
#include "tool_bar_dlg.h"

#include <QCursor>
#include <QPainter>
#include <QWidget>
#include <algorithm>
#include <iterator>

#include "color_combo.h"
#include "draw_image.h"
#include "language.h"
#include "local_paths.h"
#include "my_menu.h"
#include "panel_texts.h"
#include "png_button.h"
#include "shell_util.h"
#include "system_config.h"
#include "ui/ui_message_box.h"

namespace {

// One row per button: on_size places them in table order and divides the width by the number of
// rows, so a new row can narrow the others.
struct ButtonSpec {
    int id;
    const char* picture;
    int caption;  // language text, 0 for none
    int x;        // caption offset
};

// Caption font heights in pixels: the skin's, and the least a caption that
// does not fit its button shrinks to.
constexpr int kCaptionFont = 20, kSmallestCaptionFont = 10;

// Left to right on the bar.
const ButtonSpec kButtons[] = {
    {CToolBarDlg::IDC_PREVIEW, "ToolBar_Preview.png", 72, 43},
    {CToolBarDlg::IDC_DEVICES, "ToolBar_Log.png", 488, 38},
    {CToolBarDlg::IDC_PLAYBACK, "ToolBar_PlayBack.png", 73, 38},
    {CToolBarDlg::IDC_CONFIG, "ToolBar_Param.png", 75, 43},
    {CToolBarDlg::IDC_FILES, "ToolBar_Log.png", 984, 38},
    {CToolBarDlg::IDC_LOG, "ToolBar_Log.png", 964, 38},
    {CToolBarDlg::IDC_MAP, "ToolBar_Log.png", 2106, 38},
    {CToolBarDlg::IDC_HELP, "ToolBar_Help.png", 76, 38},
};

}  // namespace

CToolBarDlg::CToolBarDlg(ui::Window* parent, CSystemConfig& config, std::string skin_folder,
                         ToolBarHost host)
    : ui::Window(parent), config_(config), skin_(std::move(skin_folder)), host_(std::move(host)) {
    track_menu = [](CMyMenu& menu, const QPoint& at) { return menu.TrackPopupMenu(at); };
    open_document = OpenWithDesktop;
    Create();
}

CToolBarDlg::~CToolBarDlg() = default;

void CToolBarDlg::Create() {
    background_ = QImage(QString::fromStdString(skin_ + "ToolbarBk.png"));
    for (const auto& b : kButtons) {
        auto* button = new CPngButton;
        add_item(b.id, button);
        button->SetPngImage(skin_ + b.picture);
        button->SetButtonText(b.x, 8, 0, GetXmlString(b.caption), 0xFFFFFF, kCaptionFont);
    }
    auto* user = new CPngButton;
    add_item(IDC_SWITCH_USER, user);
    user->SetPngImage(skin_ + "ToolBar_User.png");
    user->SetTooltipText(GetXmlString(107));
    auto* name = new CColorStatic;
    add_item(IDC_USER_NAME, name);
    name->SetTextColor(0xFFFFFF);

    // Windows that do not exist yet: disabled, with a tip that says so.
    const std::pair<int, const std::function<void()>*> windows[] = {
        {IDC_DEVICES, &host_.open_device_manager},
        {IDC_CONFIG, &host_.open_configuration},
        {IDC_FILES, &host_.open_file_manager},
        {IDC_LOG, &host_.open_log_query},
        {IDC_MAP, &host_.open_map},
    };
    // Playback is not in this table because ShowMode, called next and on each change of mode,
    // decides whether that button is enabled.
    for (const auto& [id, open] : windows) {
        if (*open) continue;
        enable_item(id, false);
        item_as<CPngButton>(id)->SetTooltipText(GetXmlString(kTextWindowNotAvailable));
    }
    ShowMode(0);

    // The bar updates its own buttons before the host is told, so preview is already disabled when
    // switch_mode runs.
    on_command(IDC_PREVIEW, [this] {
        ShowMode(0);
        if (host_.switch_mode) host_.switch_mode(0);
    });
    on_command(IDC_PLAYBACK, [this] {
        if (!host_.playback_available) return;
        ShowMode(1);
        if (host_.switch_mode) host_.switch_mode(1);
    });
    on_command(IDC_DEVICES,
               [this] { Guard(IDC_DEVICES, kRightDeviceManage, host_.open_device_manager); });
    on_command(IDC_CONFIG,
               [this] { Guard(IDC_CONFIG, kRightConfigure, host_.open_configuration); });
    on_command(IDC_FILES, [this] {
        if (host_.open_file_manager) host_.open_file_manager();
    });
    on_command(IDC_LOG, [this] {
        if (host_.open_log_query) host_.open_log_query();
    });
    on_command(IDC_MAP, [this] {
        if (host_.open_map) host_.open_map();
    });
    on_command(IDC_HELP, [this] { OnHelp(); });
    on_command(IDC_SWITCH_USER, [this] { OnSwitchUser(); });
    on_size(widget()->width(), widget()->height());
}

// The button of the current mode is the disabled one: mode 0 leaves preview off and playback on if
// the host has it, mode 1 the reverse. Without playback that button stays off in both.
void CToolBarDlg::ShowMode(int mode) {
    enable_item(IDC_PREVIEW, mode != 0);
    enable_item(IDC_PLAYBACK, mode == 0 && host_.playback_available);
    if (!host_.playback_available)
        item_as<CPngButton>(IDC_PLAYBACK)->SetTooltipText(GetXmlString(kTextWindowNotAvailable));
}

void CToolBarDlg::SetUserName(const std::string& name) {
    set_item_text(IDC_USER_NAME, name);
    on_size(widget()->width(), widget()->height());
}

// An empty action returns before the rights check, so a window that does not exist brings no
// message about rights.
void CToolBarDlg::Guard(int, ClientRight right, const std::function<void()>& action) {
    if (!action) return;
    if (!rights_.Has(right)) {
        ui::message_box(this, GetXmlString(kTextNoRight), GetXmlString(16),
                        ui::MB_OK | ui::MB_ICONWARNING);
        return;
    }
    action();
}

// The file name is joined to ProgramFolder without a separator, so the folder must end in one.
// Language 1 gives the EN manual, any other value the CH one.
std::string CToolBarDlg::ManualPath(const CSystemConfig& config) {
    return config.ProgramFolder +
           (config.Language == 1 ? "User Manual_EN.html" : "User Manual_CH.html");
}

// Looks for the file again, as it may have gone while the help menu was open; open_document is not
// called for a missing file.
bool CToolBarDlg::OpenManual() {
    const std::string path = ManualPath(config_);
    return IsFileExist(path) && open_document(path);
}

void CToolBarDlg::OnHelp() {
    CMyMenu menu(100, 20, skin_, widget());
    MenuItemData manual, about;
    manual.text = GetXmlString(1020);
    about.text = GetXmlString(1);
    const std::string path = ManualPath(config_);
    // A manual that is not installed is offered greyed rather than failing later.
    menu.AppendItem(ID_USER_MANUAL, &manual, false, IsFileExist(path));
    menu.AppendItem(ID_ABOUT, &about, false, bool(host_.about));
    QWidget* help = item(IDC_HELP);
    const int chosen = track_menu(menu, help->mapToGlobal(QPoint(0, help->height())));
    if (chosen == ID_USER_MANUAL)
        OpenManual();
    else if (chosen == ID_ABOUT && host_.about)
        host_.about();
}

// The automatic log-in user is cleared and SavePath called before the restart, since that callback
// closes the main frame.
void CToolBarDlg::OnSwitchUser() {
    config_.AutoLoginUser.clear();
    config_.SavePath();
    if (host_.restart_for_switch_user) host_.restart_for_switch_user();
}

void CToolBarDlg::on_paint(QPainter& p) {
    const QRect r = widget()->rect();
    // The dark fill comes first, so whatever the picture leaves uncovered still has a background.
    p.fillRect(r, QColor(0x14, 0x14, 0x14));
    const RECT rc{0, 0, r.width(), r.height()};
    DrawImageInRect(&p, rc, false, &background_);
}

void CToolBarDlg::on_size(int width, int height) {
    QWidget* first = item(IDC_PREVIEW);
    if (!first) return;
    auto* first_button = item_as<CPngButton>(IDC_PREVIEW);
    const int picture_width = first_button->PictureStateWidth();
    const int button_height = first->height();
    QWidget* user = item(IDC_SWITCH_USER);
    auto* name = item(IDC_USER_NAME);
    // The text's width plus 8 pixels, held between 40 and 160: a 100 pixel name gets 108, a 300
    // pixel one gets 160.
    const int name_width = std::clamp(
        name->fontMetrics().horizontalAdvance(name->property("text").toString()) + 8, 40, 160);
    const int user_area = 5 + user->width() + 10 + name_width + 5;
    // The buttons share what the user's corner leaves, never wider than their
    // picture; a caption that does not fit its button takes a smaller font.
    const int count = int(std::size(kButtons));
    // With a width of 1024 and a user's corner of 200, each of the 8 buttons gets (1024 - 200) / 8
    // = 103 pixels, if the picture is at least that wide. A width of 0 gives the picture's own
    // width.
    const int button_width =
        width > 0 ? std::clamp((width - user_area) / count, 48, picture_width) : picture_width;
    int x = 0;
    for (const auto& b : kButtons) {
        auto* button = item_as<CPngButton>(b.id);
        button->setGeometry(x, 0, button_width, button_height);
        const QString caption = QString::fromStdString(GetXmlString(b.caption));
        // A 103 pixel button with offset 43 leaves 103 - 43 - 4 = 56 pixels for its caption. The
        // font shrinks until the caption fits or reaches 10, and half the lost height moves the
        // text down: font 16 gives 8 + 2 = 10.
        int font = kCaptionFont;
        while (font > kSmallestCaptionFont &&
               CPngButton::CaptionWidth(caption, font) > button_width - b.x - 4)
            --font;
        button->SetButtonText(b.x, 8 + (kCaptionFont - font) / 2, 0, caption.toStdString(),
                              0xFFFFFF, font);
        x += button_width;
    }
    x += 5;
    const int top = (height - user->height()) / 2;
    user->move(x, top);
    x += user->width() + 10;
    name->setGeometry(x, top, name_width, 20);
}
