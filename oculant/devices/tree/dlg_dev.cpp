/*
 * Shows the device tree in a window and joins the tree view, the model, the commands and the
 * device manager. Clicks, selection changes, drops and menu choices go to the commands, while the
 * manager's window messages update the model's pictures or are handed back to the manager. Most
 * command results land in last_result_, from which ShowResult makes a balloon for refusals and
 * failures. The callbacks must be in place before the tree is built, and the destructor undoes the
 * links before the model goes. Icons are cut from the skin's picture strip or drawn when the strip
 * lacks them.
 */
#include "dlg_dev.h"

#include <QFileInfo>
#include <QHeaderView>
#include <QIcon>
#include <QImage>
#include <QPainter>
#include <QPixmap>

#include "balloon_msg.h"
#include "language.h"
#include "multi_tree.h"
#include "my_menu.h"

namespace devtree {
namespace {

// The size of one picture in the strip, of the drawn ones and of the view's icons; all three must
// agree.
constexpr int kFrameWidth = 18, kFrameHeight = 16;

// Offline devices, channels without a device and the spare pictures fall through to grey.
QColor DrawnColour(int picture) {
    switch (picture) {
        case kPicArea:
            return QColor(214, 160, 60);
        case kPicDeviceOnline:
        case kPicChannelLive:
            return QColor(40, 170, 60);
        case kPicDeviceLoggingIn:
            return QColor(230, 150, 30);
        case kPicChannelIdle:
            return QColor(50, 110, 200);
        default:
            return QColor(150, 150, 150);
    }
}

// Stands in for a strip picture. The shape follows the kind and the colour the state, so each node
// stays recognisable without a skin file.
QPixmap DrawnPicture(int picture) {
    QPixmap pm(kFrameWidth, kFrameHeight);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    const QColor c = DrawnColour(picture);
    p.setPen(c.darker(140));
    p.setBrush(c);
    switch (KindOfPicture(picture)) {
        case Kind::Area:  // a folder
            p.drawRect(2, 5, 13, 9);
            p.drawRect(2, 3, 6, 2);
            break;
        case Kind::Device:  // a box with a status light
            p.drawRoundedRect(2, 3, 13, 10, 2, 2);
            p.setBrush(Qt::white);
            p.drawEllipse(QPoint(12, 8), 1, 1);
            break;
        default:  // a camera
            p.drawRoundedRect(2, 5, 9, 7, 1, 1);
            p.drawPolygon(QPolygon({QPoint(11, 8), QPoint(15, 5), QPoint(15, 12)}));
            // The red dot marks a live channel apart from its green colour.
            if (picture == kPicChannelLive) {
                p.setBrush(Qt::red);
                p.drawEllipse(QPoint(5, 8), 1, 1);
            }
            break;
    }
    return pm;
}

}  // namespace

// Keeps one strip in memory for the last folder asked for and reloads it when the folder changes.
// The file name is appended directly, so skin_folder must end with a separator. The statics have
// no lock, so calls belong on the GUI thread.
QIcon TreePicture(const std::string& skin_folder, int picture) {
    static std::string loaded_from;
    static QImage strip;
    const std::string file = skin_folder + "ImageList.bmp";
    if (loaded_from != file) {
        // Noted even when the file is missing, so the disk is not asked again for every icon. A
        // file that turns up later is read only after another folder was asked for.
        loaded_from = file;
        strip = QFileInfo::exists(QString::fromStdString(file))
                    ? QImage(QString::fromStdString(file)).convertToFormat(QImage::Format_ARGB32)
                    : QImage();
        // Pixels of this grey are the strip's background and become transparent; the comparison
        // leaves out the alpha byte.
        const QRgb mask = qRgb(205, 205, 207);
        for (int y = 0; y < strip.height(); ++y)
            for (int x = 0; x < strip.width(); ++x)
                if ((strip.pixel(x, y) & 0xFFFFFF) == (mask & 0xFFFFFF))
                    strip.setPixel(x, y, qRgba(0, 0, 0, 0));
    }
    // Picture 12 needs a strip at least 13 * 18 = 234 pixels wide and is cut from x = 216. A
    // missing or unreadable file gives width 0, so every picture is then drawn.
    if (strip.width() >= (picture + 1) * kFrameWidth && strip.height() >= kFrameHeight)
        return QIcon(
            QPixmap::fromImage(strip.copy(picture * kFrameWidth, 0, kFrameWidth, kFrameHeight)));
    return QIcon(DrawnPicture(picture));
}

static_assert(kTreeRolePicture == CXTreeCtrl::kImageRole, "the drag tree reads the pictures");

CDlgDev::CDlgDev(ui::Window* parent, CDevDataAgent& db, CDeviceObjMgr& mgr,
                 const std::string& skin_folder)
    : ui::Window(parent),
      mgr_(mgr),
      skin_folder_(skin_folder),
      model_(db, mgr),
      commands_(model_, db, mgr),
      tree_(new CXTreeCtrl) {
    SetUpTree();
    ConnectTree();
    HandleMessages();
    // Refused log-ins are tried again at their pace (minutes): looked at every few seconds.
    set_timer(kRetryTimer, kRetryPollMs);
    // Comes last because the build reports each expanded node through expansion_changed, which
    // needs the view and its model connected.
    model_.BuildTree();
}

void CDlgDev::SetUpTree() {
    tree_->header()->hide();
    tree_->setIconSize(QSize(kFrameWidth, kFrameHeight));
    tree_->SetBkImage(skin_folder_ + "ServerTreeBk.bmp");
    add_item(1004, tree_);
    tree_->SetNotify(handle());
    model_.picture_icon = [this](int picture) { return TreePicture(skin_folder_, picture); };
    // Carries the model's expansion to the view; ConnectTree carries the user's own opening and
    // closing back to the nodes.
    model_.expansion_changed = [this](const QModelIndex& index, bool expanded) {
        tree_->setExpanded(index, expanded);
    };
    tree_->setModel(&model_);
    // From here on the manager reports its changes to the model; the destructor takes this back.
    mgr_.SetDevTreeDlg(&model_);
}

void CDlgDev::ConnectTree() {
    tree_->onNotify = [this](int code, const QModelIndex& item, const QPoint& point) {
        if (code == NM_RCLICK) RightClick(item, point);
    };
    tree_->onSelChanged = [this](const QModelIndex& item, bool selecting) {
        // The tree also tells of items losing the selection; those calls are passed over, so the
        // current item does not jump back to the old one.
        if (selecting) commands_.SelectionChanged(NodeOf(item));
    };
    QObject::connect(tree_, &QAbstractItemView::doubleClicked, tree_, [this](const QModelIndex& i) {
        last_result_ = commands_.DoubleClick(NodeOf(i));
    });
    // Writes the view's state into the node, because SetExpanded compares against that flag and
    // would skip a needed change if it were stale. When the model caused the change the flag
    // already has this value, so nothing goes round in circles.
    QObject::connect(tree_, &QTreeView::expanded, tree_, [](const QModelIndex& i) {
        if (TreeNode* n = NodeOf(i)) n->expanded = true;
    });
    QObject::connect(tree_, &QTreeView::collapsed, tree_, [](const QModelIndex& i) {
        if (TreeNode* n = NodeOf(i)) n->expanded = false;
    });
}

void CDlgDev::HandleMessages() {
    // Shared by the stopped and the error message: a stream that failed leaves its channel idle
    // just like one that ended.
    auto stopped = [this](uintptr_t, intptr_t ch) -> intptr_t {
        model_.StreamStopped(int(ch));
        return 0;
    };
    // The id's place differs by message: online and offline carry the device in the first
    // parameter, the log-in state carries it in the second, and the stream messages carry the
    // channel in the second.
    const std::pair<uint32_t, Handler> handlers[] = {
        {WM_DEVICE_LOGIN_STATE,
         [this](uintptr_t code, intptr_t dev) -> intptr_t {
             // The manager looks the device up again; a removed one is dropped.
             mgr_.HandleLoginState(int32_t(dev), int(code & 0xFFFF));
             return 0;
         }},
        {ui::WM_TIMER,
         [this](uintptr_t id, intptr_t) -> intptr_t {
             // The timer fires far more often than a retry is due; the pace is kept by the
             // manager, not here.
             if (id == kRetryTimer) mgr_.RetryRefusedLogins();
             return 0;
         }},
        {WM_DEVICE_TALK_STARTED,
         [this](uintptr_t number, intptr_t result) { return OnTalkStarted(number, result); }},
        {WM_DEVICE_ONLINE,
         [this](uintptr_t dev, intptr_t) -> intptr_t {
             model_.DeviceOnline(int(dev));
             return 0;
         }},
        {WM_DEVICE_OFFLINE,
         [this](uintptr_t dev, intptr_t) -> intptr_t {
             model_.DeviceOffline(int(dev));
             return 0;
         }},
        {WM_STREAM_STARTED,
         [this](uintptr_t, intptr_t ch) -> intptr_t {
             model_.StreamStarted(int(ch));
             return 0;
         }},
        {WM_STREAM_STOPPED, stopped},
        {WM_STREAM_ERROR, stopped},
        {WM_TREE_ITEM_DROPPED,
         [this](uintptr_t record, intptr_t mode) { return OnItemDropped(record, mode); }},
    };
    for (const auto& [msg, handler] : handlers) on(msg, handler);
}

intptr_t CDlgDev::OnTalkStarted(uintptr_t number, intptr_t result) {
    const CommandResult r = commands_.TalkStarted(uint32_t(number), int(result));
    // An answer to a start that was stopped meanwhile must not overwrite the last result or raise
    // a balloon.
    if (r == CommandResult::Ignored) return 0;
    last_result_ = r;
    ShowResult();
    return 0;
}

intptr_t CDlgDev::OnItemDropped(uintptr_t record, intptr_t mode) {
    // The tree keeps the record until its next drop; its item is a
    // persistent index, invalid once the node went meanwhile.
    const auto* drop = reinterpret_cast<const CXTreeCtrl::DropRecord*>(record);
    TreeNode* node = drop ? NodeOf(drop->item) : nullptr;
    // mode is passed on as the drop target, 0 for a preview pane and 1 for a playback window, and
    // drop->pane is its number. With no record or no node left, nothing is run.
    if (node) last_result_ = commands_.Drop(node, int(mode), drop->pane);
    return 1;
}

// The manager is detached first so that it no longer calls the model, then the view lets go of it.
// Members are destroyed before the base window, so a view still alive at that point would
// otherwise use a dead model. The callback is cleared because it captures this window.
CDlgDev::~CDlgDev() {
    mgr_.SetDevTreeDlg(nullptr);
    tree_->setModel(nullptr);
    model_.expansion_changed = nullptr;
}

void CDlgDev::RightClick(const QModelIndex& item, const QPoint& viewport_point) {
    TreeNode* node = NodeOf(item);
    // A click on empty space gives null, which clears the current item, so a command does not act
    // on an earlier one.
    model_.SetCurrent(node);
    OpenMenu(node, tree_->viewport()->mapToGlobal(viewport_point));
}

// Sets the current item itself because it can be called without RightClick, and the chosen command
// later works on that item. The menu depends on the node and on how many items are selected.
CMyMenu* CDlgDev::OpenMenu(TreeNode* node, const QPoint& global) {
    model_.SetCurrent(node);
    return PopupMenuTable(commands_.ContextMenu(node, tree_->GetSelectedCount()), GetXmlString,
                          skin_folder_, tree_, global,
                          [this](int command) { RunCommand(command); });
}

void CDlgDev::RunCommand(int command) {
    // Collected before the command runs, because a delete changes the tree while the selection is
    // being worked through. The pointers are good for this one call.
    std::vector<TreeNode*> selection;
    for (QModelIndex it = tree_->GetFirstSelectedItem(); it.isValid();
         it = tree_->GetNextSelectedItem(it))
        if (TreeNode* n = NodeOf(it)) selection.push_back(n);
    last_result_ = commands_.Run(command, selection);
    ShowResult();
}

// Done, Ignored and NotAvailable show nothing. The failure text belongs to the last Failed result,
// so this must run before another command replaces it.
void CDlgDev::ShowResult() {
    if (last_result_ == CommandResult::Refused)
        ShowBalloonMsg(GetXmlString(16), GetXmlString(kTextNoRight), tree_, widget(), 2, true, 5);
    else if (last_result_ == CommandResult::Failed)
        ShowBalloonMsg(GetXmlString(16), GetXmlString(commands_.failure_text()), tree_, widget(), 2,
                       true, 5);
}

void CDlgDev::ShowBalloonTip() {
    const QRect r = widget()->rect();
    // A one-pixel rectangle makes the balloon point at the middle: a widget of 200 by 400 gives
    // the point (99, 199).
    const QRect at(r.center(), QSize(1, 1));
    ShowBalloonMsg(GetXmlString(16), GetXmlString(1000), tree_, widget(), 1, true, 5, &at);
}

void CDlgDev::on_size(int width, int height) { tree_->setGeometry(0, 0, width, height); }

}  // namespace devtree
