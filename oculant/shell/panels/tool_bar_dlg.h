// The strip of picture buttons across the top of the main frame: live view and
// remote playback, the dialogs of device management, configuration, file
// management and the local log, the help menu, the user's name and the switch
// of user.
//
// What the bar needs from the application comes in ToolBarHost. A command
// whose window the host does not supply stays disabled with a tip saying the
// window is not available; privileged commands check the user's rights first.
#pragma once

#include <QImage>
#include <functional>
#include <string>

#include "ui/ui_window.h"
#include "user_rights.h"

class CSystemConfig;
class CMyMenu;
class QPoint;

struct ToolBarHost {
    // Switches the main frame's work mode (0 live view, 1 remote playback).
    std::function<void(int mode)> switch_mode;
    // True when the remote playback mode exists.
    bool playback_available = false;
    // Modal dialogs; empty while the window does not exist.
    std::function<void()> open_device_manager, open_configuration, open_file_manager,
        open_log_query, open_map;
    // The application's about box.
    std::function<void()> about;
    // Closes the main frame without asking and starts the program again at the
    // log-in dialog.
    std::function<void()> restart_for_switch_user;
};

class CToolBarDlg : public ui::Window {
public:
    enum : int {
        IDC_PREVIEW = 1015,
        IDC_DEVICES = 1022,
        IDC_PLAYBACK = 1016,
        IDC_CONFIG = 1019,
        IDC_FILES = 1021,
        IDC_LOG = 1020,
        IDC_MAP = 1023,
        IDC_HELP = 1018,
        IDC_SWITCH_USER = 1124,
        IDC_USER_NAME = 1070,
        ID_USER_MANUAL = 32921,
        ID_ABOUT = 32920,
    };

    // config: the program's settings (language, program folder, the automatic
    // log-in user that a switch of user clears); it outlives the bar.
    CToolBarDlg(ui::Window* parent, CSystemConfig& config, std::string skin_folder,
                ToolBarHost host);
    ~CToolBarDlg() override;

    void SetUserName(const std::string& name);
    void SetUserRights(UserRights rights) { rights_ = rights; }
    // The main frame's mode changed elsewhere: the two view buttons follow.
    void ShowMode(int mode);

    // The user manual for the configured language (it may be missing).
    static std::string ManualPath(const CSystemConfig& config);
    // Opens it with the desktop when it is installed; false when it is not.
    bool OpenManual();

    // Pops a menu and returns the chosen command (tests answer without a screen).
    std::function<int(CMyMenu& menu, const QPoint& global)> track_menu;
    // Opens a document with the desktop (tests record the path).
    std::function<bool(const std::string& path)> open_document;

    void on_paint(QPainter& painter) override;
    void on_size(int width, int height) override;

private:
    void Create();
    void Guard(int id, ClientRight right, const std::function<void()>& action);
    void OnHelp();
    void OnSwitchUser();

    CSystemConfig& config_;
    std::string skin_;
    ToolBarHost host_;
    UserRights rights_;
    QImage background_;
};
