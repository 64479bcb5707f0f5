// The device tree panel of the main window's left pane: the tree model shown
// by the drag tree view, the manager's state and stream messages, and the
// context menus, double clicks, selections and drops handed to the commands.
#pragma once

#include <QModelIndex>
#include <memory>
#include <string>

#include "dev_tree_commands.h"
#include "dev_tree_model.h"
#include "ui/ui_window.h"

class CXTreeCtrl;
class CMyMenu;
class QIcon;

namespace devtree {

// The picture of an item: frame `picture` of the skin's "ImageList.bmp"
// (18 x 16 frames, mask colour 205,205,207) when the skin has it, else a
// drawn one of the same size.
QIcon TreePicture(const std::string& skin_folder, int picture);

class CDlgDev : public ui::Window {
public:
    CDlgDev(ui::Window* parent, CDevDataAgent& db, CDeviceObjMgr& mgr,
            const std::string& skin_folder);
    ~CDlgDev() override;

    CXTreeCtrl* tree() const { return tree_; }
    DevTreeModel& model() { return model_; }
    DevTreeCommands& commands() { return commands_; }
    // The view's index of a node (invalid for none) and the node of an index.
    QModelIndex ItemOf(const TreeNode* node) const { return model_.IndexOf(node); }
    static TreeNode* NodeOf(const QModelIndex& index) { return DevTreeModel::NodeOf(index); }

    // Opens the context menu of item (null: empty space) at a screen point;
    // the chosen command runs when the menu closes. Null when no menu opens.
    CMyMenu* OpenMenu(TreeNode* item, const QPoint& global);
    // The tip pointing at the panel's centre (the switch to playback).
    void ShowBalloonTip();
    // What the last command answered (for the tests and the status bar).
    CommandResult last_result() const { return last_result_; }

    void on_size(int width, int height) override;

    // How often the panel asks the manager for the refused log-ins that are due.
    static constexpr int kRetryPollMs = 5000;

private:
    enum : int { kRetryTimer = 1 };
    // The steps of the constructor: the view over the model, the view's signals, the
    // manager's messages (one table).
    void SetUpTree();
    void ConnectTree();
    void HandleMessages();
    intptr_t OnTalkStarted(uintptr_t number, intptr_t result);
    intptr_t OnItemDropped(uintptr_t record, intptr_t mode);
    void RightClick(const QModelIndex& item, const QPoint& viewport_point);
    void RunCommand(int command);
    // The balloon of a refused or failed command (last_result_).
    void ShowResult();

    CDeviceObjMgr& mgr_;
    std::string skin_folder_;
    DevTreeModel model_;
    DevTreeCommands commands_;
    CXTreeCtrl* tree_;  // owned by the window
    CommandResult last_result_ = CommandResult::Ignored;
};

}  // namespace devtree
