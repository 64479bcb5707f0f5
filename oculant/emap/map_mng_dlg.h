// The electronic map window: a tool bar (edit, zoom down and up, natural
// size, configure, the device strip), the map view and, at the right, the
// devices that can be placed. The map record (name, picture, placed devices)
// lives in the map folder and is restored when the window opens.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "map_view.h"
#include "ui/ui_window.h"

class QListWidget;
class QPushButton;

namespace emap {

struct MapDevice {
    int dev_id = 0;
    std::string name;
};

class CDlgMapMng : public ui::Window {
public:
    enum : int {
        kIdEdit = 1098,
        kIdStepDown = 1099,
        kIdStepUp = 1100,
        kIdNatural = 1101,
        kIdPanels = 1010,
        kIdConfigure = 32881,
        kIdDevices = 1053,
    };

    // map_folder: the program's map folder (made when missing).
    CDlgMapMng(ui::Window* parent, std::string map_folder);

    // The devices offered for placing (the strip's list).
    void SetDevices(std::vector<MapDevice> devices);
    std::function<bool(int dev_id)> device_online;

    // Restores the saved map; false (and an empty view) when there is none
    // or it cannot be read.
    bool Restore();
    void SetEdit(bool on);
    bool edit() const { return view_->edit; }
    void ShowDevices(bool on);
    // Configure (32881): the configuration dialog; on OK the copied picture
    // is shown, the map saved and the picture it replaced removed from the
    // map folder. A map with placed devices asks first (they go with the old
    // picture). Runs the dialog through run_dialog, the question through ask.
    bool Configure();
    std::function<bool(ui::Dialog&)> run_dialog;
    std::function<bool(const std::string& question)> ask;

    CMapView* view() const { return view_; }
    QListWidget* devices() const { return list_; }
    const MapRecord& record() const { return record_; }
    const std::string& last_error() const { return error_; }

    void on_size(int width, int height) override;

    static constexpr int kTextDropPins = 3107;

private:
    bool Save();
    void LayOutButtons();

    std::string folder_;
    MapRecord record_;  // GUI thread
    std::string error_;
    std::vector<MapDevice> devices_;
    CMapView* view_;
    QListWidget* list_;
    bool list_shown_ = true;
};

}  // namespace emap
