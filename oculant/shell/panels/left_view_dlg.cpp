/*
 * Arranges the left pane: search field and list button on top, the device tree below, and at the
 * bottom the PTZ button and panel in mode 0 or the playback bar in mode 1. The tree, PTZ panel and
 * playback bar are handed in by setters and may be absent; a change of panel or mode ends in
 * on_size(), which recomputes the layout. Search() fills the combo box with persistent indexes
 * into the tree's model, and choosing an entry selects that item in the tree. Channel choices go
 * out through the callback given to SetPtzPanel().
 */
#include "left_view_dlg.h"

#include <QComboBox>
#include <QLineEdit>
#include <QPersistentModelIndex>
#include <QTreeView>
#include <QVariant>
#include <functional>

#include "language.h"
#include "panel_texts.h"
#include "png_button.h"

namespace {

int kind_of(const QModelIndex& item) { return item.data(kTreeRoleKind).toInt(); }

}  // namespace

CLeftViewDlg::CLeftViewDlg(ui::Window* parent, std::string skin_folder)
    : ui::Window(parent), skin_(std::move(skin_folder)) {
    auto* box = new QComboBox;
    box->setEditable(true);
    // Pressing Enter must not add the typed text, since an entry has to carry a tree index as its
    // data.
    box->setInsertPolicy(QComboBox::NoInsert);
    add_item(IDC_SEARCH_TEXT, box);
    QObject::connect(box, &QComboBox::activated, widget(),
                     [this](int index) { OnSearchSelected(index); });

    auto* search = new CPngButton;
    add_item(IDC_SEARCH, search);
    search->SetPngImage(skin_ + "BtSerach.png");
    search->SetTooltipText(GetXmlString(330));
    auto* list = new CPngButton;
    add_item(IDC_LIST, list);
    list->SetPngImage(skin_ + "BtList.png");
    // Centred, white, 20 pixels high (DT_CENTER | DT_VCENTER).
    list->SetButtonText(0, 0, 1 | 4, GetXmlString(270), 0xFFFFFF, 20);
    list->SetChecked(false);
    auto* ptz = new CPngButton;
    add_item(IDC_PTZ, ptz);
    ptz->SetPngImage(skin_ + "BtList.png");
    ptz->SetButtonText(0, 0, 1 | 4, "PTZ", 0xFFFFFF, 20);
    // No PTZ panel yet: the command says so rather than doing nothing.
    enable_item(IDC_PTZ, false);
    ptz->SetTooltipText(GetXmlString(kTextWindowNotAvailable));

    on_command(IDC_SEARCH, [this] { Search(); });
    on_command(IDC_LIST, [this] {
        item_as<CPngButton>(IDC_LIST)->SetChecked(false);
        if (tree_panel_) tree_panel_->show();
    });
    on_command(IDC_PTZ, [this] { TogglePtz(); });
    widget()->setAutoFillBackground(true);
    QPalette pal = widget()->palette();
    pal.setColor(QPalette::Window, Qt::black);
    widget()->setPalette(pal);
}

CLeftViewDlg::~CLeftViewDlg() = default;

QComboBox* CLeftViewDlg::SearchBox() const { return item_as<QComboBox>(IDC_SEARCH_TEXT); }

void CLeftViewDlg::SetDeviceTreePanel(QWidget* panel, QTreeView* tree) {
    tree_panel_ = panel;
    tree_ = tree;
    // A channel chosen in the tree reaches the PTZ panel through the tree's own
    // commands (SetPTZChannel), which pass only channels of online devices in the
    // live view.
    if (panel) {
        panel->setParent(widget());
        // setParent() hides a widget, so it has to be shown again.
        panel->show();
    }
    on_size(widget()->width(), widget()->height());
}

void CLeftViewDlg::SetPtzPanel(QWidget* panel, std::function<void(int, int)> set_channel) {
    ptz_ = panel;
    ptz_channel_ = std::move(set_channel);
    if (panel) {
        panel->setParent(widget());
        panel->setProperty("ctrl_id", int(IDC_PTZ_PANEL));
        panel->setVisible(mode_ == 0);
        enable_item(IDC_PTZ, true);
        item_as<CPngButton>(IDC_PTZ)->SetTooltipText("", false);
    }
    on_size(widget()->width(), widget()->height());
}

void CLeftViewDlg::SetPlaybackBar(QWidget* bar) {
    playback_ = bar;
    if (bar) {
        bar->setParent(widget());
        bar->setVisible(mode_ == 1);
    }
    on_size(widget()->width(), widget()->height());
}

void CLeftViewDlg::SetMode(int mode) {
    // Another mode leaves visibility alone, and PlaceBelow() then places nothing below the list
    // button. Returning to 0 shows the PTZ panel even if TogglePtz() had hidden it.
    if (mode == 0 || mode == 1) {
        item(IDC_PTZ)->setVisible(mode == 0);
        if (ptz_) ptz_->setVisible(mode == 0);
        if (playback_) playback_->setVisible(mode == 1);
        if (enable_drag) enable_drag(true);
    }
    mode_ = mode;
    on_size(widget()->width(), widget()->height());
}

void CLeftViewDlg::SetPTZChannel(int device, int channel) {
    if (ptz_channel_) ptz_channel_(device, channel);
}

// Succeeds for a channel that has a parent item, whose id is the device. The outputs are written
// on success only and must not be null.
bool CLeftViewDlg::GetSelectedDevice(int* device, int* channel) const {
    if (!tree_) return false;
    const QModelIndex item = tree_->currentIndex();
    if (!item.isValid() || kind_of(item) != kTreeChannel || !item.parent().isValid()) return false;
    *channel = item.data(kTreeRoleId).toInt();
    *device = item.parent().data(kTreeRoleId).toInt();
    return true;
}

void CLeftViewDlg::Search() {
    QComboBox* box = SearchBox();
    const QString text = box->currentText();
    if (text.isEmpty() || !tree_) return;
    box->clear();
    box->setEditText(text);
    // Depth first from the first root; every item below a root whose text
    // holds the search text is listed.
    const QAbstractItemModel* model = tree_->model();
    std::function<void(const QModelIndex&, int)> walk = [&](const QModelIndex& parent,
                                                            int area_id) {
        for (int i = 0; i < model->rowCount(parent); ++i) {
            const QModelIndex child = model->index(i, 0, parent);
            const bool area = kind_of(child) == kTreeArea;
            const QString child_text = child.data().toString();
            // A case-sensitive substring match. A miss does not end the branch: the walk goes on
            // into the children either way.
            if (child_text.contains(text)) {
                QString shown = child_text;
                // A hit that is not an area gets its area's name in brackets: "Gate" in area
                // "North" is listed as "Gate(North)". When area_name gives nothing, the text of
                // the nearest area above is used, and with no such area the brackets stay empty.
                if (!area) {
                    // The area the item lies in, by its record where the
                    // database knows it.
                    std::string name = area_name ? area_name(area_id) : std::string();
                    QModelIndex up = parent;
                    while (name.empty() && up.isValid() && kind_of(up) != kTreeArea)
                        up = up.parent();
                    if (name.empty() && up.isValid()) name = up.data().toString().toStdString();
                    shown += "(" + QString::fromStdString(name) + ")";
                }
                // A persistent index follows its item while rows are added or removed around it,
                // where a plain QModelIndex could point elsewhere.
                box->addItem(shown, QVariant::fromValue(QPersistentModelIndex(child)));
            }
            walk(child, area ? child.data(kTreeRoleId).toInt() : area_id);
        }
    };
    for (int i = 0; model && i < model->rowCount(); ++i) {
        const QModelIndex root = model->index(i, 0);
        walk(root, root.data(kTreeRoleId).toInt());
    }
    // Adding the first entry to an empty combo box makes it current and overwrites the edit field,
    // so the typed text is restored.
    box->setEditText(text);
    if (box->count() > 0) {
        box->setCurrentIndex(0);
        // setCurrentIndex() does not emit activated, so the first hit is selected in the tree
        // here.
        OnSearchSelected(0);
    }
}

void CLeftViewDlg::OnSearchSelected(int index) {
    QComboBox* box = SearchBox();
    if (index < 0 || index >= box->count()) return;
    SelectTreeItem(box->itemData(index).value<QPersistentModelIndex>());
}

// The model is compared because an entry may come from a tree that SetDeviceTreePanel() has since
// replaced.
void CLeftViewDlg::SelectTreeItem(const QModelIndex& target) {
    // The entry may name an item the tree dropped since the search: its
    // persistent index is invalid then.
    if (!tree_ || !target.isValid() || target.model() != tree_->model()) return;
    tree_->setCurrentIndex(target);
    tree_->scrollTo(target);
}

// Hidden by its own flag, not by a window not shown yet (the frame lays out before it shows).
bool CLeftViewDlg::PtzShown() const { return ptz_ && !ptz_->isHidden(); }

void CLeftViewDlg::TogglePtz() {
    if (!ptz_) return;
    ptz_->setVisible(ptz_->isHidden());
    on_size(widget()->width(), widget()->height());
}

intptr_t CLeftViewDlg::window_proc(uint32_t msg, uintptr_t wparam, intptr_t lparam) {
    // No channel is taken from the message itself; selected_pane is asked for it, and a false
    // answer leaves the PTZ channel as it was.
    if (msg == WM_PANE_SELECTED) {
        int device = 0, channel = 0;
        if (selected_pane && selected_pane(&device, &channel)) SetPTZChannel(device, channel);
        return 0;
    }
    return ui::Window::window_proc(msg, wparam, lparam);
}

void CLeftViewDlg::on_size(int width, int height) {
    QWidget* search = item(IDC_SEARCH);
    QWidget* list = item(IDC_LIST);
    if (!search || !list) return;
    const QSize s = search->size();
    search->move(width - s.width(), 0);
    item(IDC_SEARCH_TEXT)->setGeometry(0, 0, std::max(0, width - s.width()), s.height());
    list->setGeometry(0, s.height(), width, list->height());
    PlaceBelow(s.height() + list->height(), width, height);
}

void CLeftViewDlg::PlaceBelow(int top, int width, int height) {
    QWidget* ptz_button = item(IDC_PTZ);
    if (mode_ == 1) {
        // Never above top, so in a low window the bar shrinks instead of covering the list button.
        // Without a bar the tree reaches the bottom.
        const int bar_top = playback_ ? std::max(top, height - kPlaybackBarHeight) : height;
        if (tree_panel_) tree_panel_->setGeometry(0, top, width, std::max(0, bar_top - top));
        if (playback_) playback_->setGeometry(0, bar_top, width, height - bar_top);
        return;
    }
    if (mode_ != 0) return;
    // The PTZ button sits at the bottom; a shown PTZ panel stands above it.
    const int button_top = height - ptz_button->height();
    ptz_button->setGeometry(0, button_top, width, ptz_button->height());
    int tree_bottom = button_top;
    if (PtzShown()) {
        // A widget without a layout has an invalid size hint (-1); its current height is used
        // then.
        const int h = ptz_->sizeHint().height() > 0 ? ptz_->sizeHint().height() : ptz_->height();
        // With top 60, height 600, button 30 and panel 200 the panel spans 370 to 570 and the tree
        // 60 to 370. At height 250 it would start at 20, so it is held at 60 and cut to 160, and
        // the tree gets 0.
        tree_bottom = std::max(top, button_top - h);
        ptz_->setGeometry(0, tree_bottom, width, button_top - tree_bottom);
    }
    if (tree_panel_) tree_panel_->setGeometry(0, top, width, std::max(0, tree_bottom - top));
}
