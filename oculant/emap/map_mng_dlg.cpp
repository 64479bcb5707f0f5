/*
 * Runs the window that shows a map picture with its pins, a row of buttons and a device list.
 * record_ is what gets saved, while view_ holds the pins being displayed and edited; the
 * pins_changed hook copies them back and saves. Restore fills both from the map folder, and
 * Configure replaces name and picture together and drops the pins. Dialogs and questions go
 * through the run_dialog and ask hooks, which can be replaced.
 */
#include "map_mng_dlg.h"

#include <QListWidget>
#include <QPushButton>
#include <cstdio>

#include "language_text.h"
#include "map_config_dlg.h"
#include "ui/ui_message_box.h"

namespace emap {
CDlgMapMng::CDlgMapMng(ui::Window* parent, std::string map_folder)
    : ui::Window(parent),
      folder_(std::move(map_folder)),
      view_(new CMapView),
      list_(new QListWidget) {
    set_text(GetXmlString(2106));
    const std::pair<int, int> buttons[] = {{kIdEdit, 340},    {kIdStepDown, 147}, {kIdStepUp, 146},
                                           {kIdNatural, 342}, {kIdConfigure, 86}, {kIdPanels, 344}};
    for (auto [id, text] : buttons) {
        auto* b = new QPushButton(Text(text));
        add_item(id, b);
        // The init capture gives each handler its own copy of the id; a structured binding cannot
        // be captured by plain name in C++17.
        QObject::connect(b, &QPushButton::clicked, b, [this, id = id] {
            switch (id) {
                case kIdEdit:
                    SetEdit(!view_->edit);
                    break;
                case kIdStepDown:
                    view_->Zoom(StepDown(view_->step()));
                    break;
                case kIdStepUp:
                    view_->Zoom(StepUp(view_->step()));
                    break;
                case kIdNatural:
                    view_->Zoom(kNaturalStep);
                    break;
                case kIdConfigure:
                    Configure();
                    break;
                case kIdPanels:
                    ShowDevices(!list_shown_);
                    break;
            }
        });
    }
    item(kIdEdit)->setToolTip(Text(340));
    add_item(kIdDevices, list_);
    view_->setParent(widget());
    view_->device_name = [this](int id) {
        for (const MapDevice& d : devices_)
            if (d.dev_id == id) return d.name;
        // A pin whose device is no longer in the list is labelled with its number, e.g. "12".
        return std::to_string(id);
    };
    view_->device_online = [this](int id) { return device_online && device_online(id); };
    view_->pins_changed = [this] {
        record_.pins = view_->pins;
        Save();
    };
    QObject::connect(list_, &QListWidget::currentRowChanged, list_, [this](int row) {
        // Qt reports row -1 when nothing is current, which makes the chosen device 0.
        view_->chosen_device =
            row >= 0 && row < int(devices_.size()) ? devices_[size_t(row)].dev_id : 0;
    });
    run_dialog = [](ui::Dialog& d) { return d.do_modal() == ui::IDOK; };
    ask = [this](const std::string& question) {
        return ui::message_box(this, question, GetXmlString(0),
                               ui::MB_YESNO | ui::MB_ICONQUESTION) == ui::IDYES;
    };
    // Needs the buttons and the list in place, since it looks up the edit button and lays out the
    // row.
    SetEdit(false);
    widget()->resize(800, 560);
}

void CDlgMapMng::SetDevices(std::vector<MapDevice> devices) {
    // Replaced before the list is cleared and refilled, because the row handler uses the row as an
    // index into devices_.
    devices_ = std::move(devices);
    list_->clear();
    for (const MapDevice& d : devices_) list_->addItem(QString::fromStdString(d.name));
}

bool CDlgMapMng::Restore() {
    MapRecord saved;
    if (!LoadMap(folder_, saved, &error_)) return false;
    // Reached only after a successful load, so a failed one leaves the current record alone. If
    // the picture then cannot be shown, the result is false although record_ has already been
    // replaced.
    record_ = saved;
    view_->pins = record_.pins;
    const std::string path = PathInside(folder_, record_.picture);
    if (path.empty() || !view_->LoadMap(path, &error_)) {
        view_->ClearMap();
        return false;
    }
    return true;
}

void CDlgMapMng::SetEdit(bool on) {
    view_->edit = on;
    list_->setEnabled(on);
    // A map is configured only while editing.
    enable_item(kIdConfigure, on);
    item(kIdEdit)->setToolTip(Text(on ? 341 : 340));
    item_as<QPushButton>(kIdEdit)->setText(Text(on ? 341 : 340));
    LayOutButtons();  // the longer text gets its width
}

void CDlgMapMng::ShowDevices(bool on) {
    list_shown_ = on;
    list_->setVisible(on);
    // The window keeps its size here, so no resize would move the children; the layout is redone
    // by hand, then the current zoom step is applied to the view's new width.
    on_size(widget()->width(), widget()->height());
    view_->Zoom(view_->step());
}

bool CDlgMapMng::Configure() {
    CMapConfigDlg dlg(this, folder_, record_.name);
    // Asked only when there are pins to lose, as a new picture clears them.
    if (!record_.pins.empty())
        dlg.confirm = [this] {
            std::string question = GetXmlString(kTextDropPins);
            const size_t at = question.find("%d");
            // The two characters "%d" give way to the pin count: with 12 pins, "%d pins" becomes
            // "12 pins". A text without the mark is asked unchanged.
            if (at != std::string::npos)
                question.replace(at, 2, std::to_string(record_.pins.size()));
            return ask && ask(question);
        };
    if (!run_dialog || !run_dialog(dlg)) return false;
    const std::string copy = PathInside(folder_, dlg.copy());
    // Checked before anything changes, so a dialog that yields no copy or no picture leaves the
    // record and the view alone.
    if (copy.empty() || dlg.picture().isNull()) return false;
    const std::string old = record_.picture;
    view_->ShowPicture(dlg.picture());
    record_.name = dlg.name();
    record_.picture = dlg.copy();
    record_.pins.clear();
    view_->pins.clear();
    // The map keeps one picture: the one replaced goes, once the record names the new one.
    const std::string replaced = PathInside(folder_, old);
    // The old file is removed only after a successful save, so a saved record never loses the
    // picture it still names. The comparison with copy spares the new file when both paths are the
    // same.
    if (Save() && !replaced.empty() && replaced != copy) std::remove(replaced.c_str());
    return true;
}

bool CDlgMapMng::Save() { return SaveMap(folder_, record_, &error_); }

void CDlgMapMng::LayOutButtons() {
    int x = 4;
    for (int id : {kIdEdit, kIdStepDown, kIdStepUp, kIdNatural, kIdConfigure, kIdPanels}) {
        QWidget* b = item(id);
        // A size hint of 40 gives the minimum of 72, so a first button at x 4 puts the next at 80;
        // a hint of 90 gives 106 and puts it at 114.
        const int w = std::max(72, b->sizeHint().width() + 16);
        b->setGeometry(x, 6, w, 26);
        x += w + 4;
    }
}

void CDlgMapMng::on_size(int width, int height) {
    // With the list shown, 800 by 560 gives the view 600 by 522 below the 38 pixel bar and the
    // list the right-hand 200; hidden, the view takes the full width.
    const int bar = 38, strip = list_shown_ ? 200 : 0;
    LayOutButtons();
    view_->setGeometry(0, bar, width - strip, height - bar);
    list_->setGeometry(width - strip, bar, strip, height - bar);
}

}  // namespace emap
