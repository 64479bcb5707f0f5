// A drop-down control that opens a tree instead of a list. Items are addressed
// by paths of item texts joined with "/"; the chosen item shows as
// "parent(item)". Optional three-state check boxes. Notifies the parent with
// WM_COMMAND (MAKEWPARAM(id, code)).
#pragma once

#include <QPointer>
#include <QWidget>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "ui/control_notify.h"

class QFrame;
class QLabel;
class QLineEdit;
class QTimer;
class QToolButton;
class QTreeWidget;
class QTreeWidgetItem;

inline constexpr uint16_t CBN_SELCHANGE = 1, CBN_DBLCLK = 2, CBN_KILLFOCUS = 4, CBN_DROPDOWN = 7,
                          CBN_SELENDOK = 9, CBN_SELENDCANCEL = 10;
inline constexpr uint16_t CTN_CHECKCHANGED = 35059;

// First part of a path and the rest ("" when there is no separator).
std::pair<std::string, std::string> ComboTreeSplitPath(const std::string& path, char sep = '/');
// Check state of a parent (1 unchecked, 2 checked, 3 partly) from its children's.
int ComboTreeParentState(const std::vector<int>& children);
// The state a check mode (0 check, 1 uncheck, 2 toggle) gives an item.
int ComboTreeCheckState(int current, int mode);
// "parent(item)" or the item's text alone at the top level.
std::string ComboTreeDisplayText(const std::string& parent, const std::string& item);
// A tree text needs the hover tip when its right edge is not left of the
// tree's client right edge.
inline bool ComboTreeTipNeeded(int textLeft, int textWidth, int clientRight) {
    return textLeft + textWidth >= clientRight;
}

class ComboTree : public QWidget {
public:
    using Item = QTreeWidgetItem*;

    explicit ComboTree(QWidget* parent = nullptr);
    ~ComboTree() override;

    bool Create(const QRect& rect, int dropWidth, int dropHeight, HWND notifyParent, int id);
    bool GetHasCheckboxes() const { return checks_; }
    bool SetHasCheckboxes(bool on);
    // A press on the closed field opens the tree (not only the button), and a
    // single click on an item picks it and closes the tree (not a double
    // click). Off by default.
    void SetPickOnClick(bool on) { pickOnClick_ = on; }

    Item AddString(const std::string& path);
    Item FindString(const std::string& path, Item start = nullptr) const;
    Item SelectString(const std::string& path, Item start = nullptr);
    std::string GetItemPath(Item item) const;
    intptr_t GetItemData(Item item) const;
    int SetItemData(Item item, intptr_t data);
    void ExpandAll(Item item);
    Item GetCurSel() const;
    Item GetParentItem(Item item) const;
    bool GetDroppedState() const { return dropped_; }
    void SetDisplayText(const std::string& text);
    std::string GetDisplayText() const;

    // 0 check, 1 uncheck, 2 toggle, 3 re-apply to relatives without notifying.
    void SetCheck(Item item, int mode);
    int GetCheck(Item item) const;

    void OpenDrop();
    void ApplySelection();
    void CancelDrop();

    QTreeWidget* Tree() const { return tree_; }
    // The popup window the tree sits in while open.
    QWidget* DropWindow() const;
    // The hover tip over tree texts that do not fit (shown 200 ms after the move).
    QWidget* TipWindow() const;
    const QString& TipText() const { return tipText_; }

protected:
    virtual void BeforeNotify(uint16_t) {}
    void Notify(uint16_t code);
    void keyPressEvent(QKeyEvent*) override;
    void resizeEvent(QResizeEvent*) override;
    bool eventFilter(QObject*, QEvent*) override;

private:
    friend class ComboTreeDropList;
    friend class ComboTreePopup;
    void CloseDrop();
    // The tree is closed from outside (a click beside it, the parent moving,
    // the application losing the focus): CBN_KILLFOCUS, then a cancel.
    void KillFocusCancel();
    // A press outside the open tree at a global point: true when it landed on
    // the control's own field or button (it applies, and is not passed on).
    bool OnOutsidePress(const QPoint& global);
    void WatchParent(bool on);
    void OnTreeHover(const QPoint& pos);
    void HideTip();
    Item FindPart(Item first, const std::string& text, bool topLevel) const;

    QFrame* popup_;  // owns tree_
    QTreeWidget* tree_;
    QLineEdit* edit_;
    QToolButton* button_;
    QLabel* tip_ = nullptr;
    QTimer* tipTimer_ = nullptr;
    QTreeWidgetItem* tipItem_ = nullptr;
    QString tipText_;
    std::string openPath_;
    // The widgets watched while open: the control's parent and its window
    // (guarded: one may go while the tree is open).
    std::vector<QPointer<QWidget>> watched_;
    int dropW_ = 200, dropH_ = 200;
    bool dropped_ = false, checks_ = false, inCheck_ = false, pickOnClick_ = false;
    CControlNotify notify_;
};

// The combo tree of the remote file manager: online devices and their channels.
class CDeviceComboTree : public ComboTree {
public:
    struct Device {
        std::string name;
        int channels = 0;
        const void* record = nullptr;
    };
    using ComboTree::ComboTree;
    // Devices in the order the device manager lists them, each channel at
    // its ChannelPath; the tree is not cleared.
    void InitDeviceTree(const std::vector<Device>& online, const std::string& channel_text);
    // "<name>/<channel_text><number>": channel index 0 reads as number 1, as the record
    // folders number channels, in two digits at least as the device tree names them
    // ("Channel01").
    static std::string ChannelPath(const std::string& device, const std::string& channel_text,
                                   int channel);
    // The chosen device's record, or null; channel 0 for a device item.
    const void* GetSelectedDevice(int& channel) const;
};
