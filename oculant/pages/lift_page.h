// The lift floor page (dialog 345, parameter 59, per channel): how many
// floors the lift serves, the floor it is on, where and in which colour the
// floor's name is drawn on a 704 x 576 picture, and every floor's name. The
// floor list is edited in place; its two buttons set the number of rows and
// number the names from a given row.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "param_page.h"

class CGridListCtrlEx;
class QPushButton;

namespace pages {

// The rows of the floor list after "set the number of floors" with n: cut
// to n, or new rows named by their index (no bound: saving refuses the rest).
std::vector<std::string> ResizeFloors(std::vector<std::string> names, uint32_t n);
// "Number the names" from row `start`: rows start.. get 1, 2, ...; nothing
// when start is not below the row count.
std::vector<std::string> NumberFloors(std::vector<std::string> names, uint32_t start);

class CLiftConfigDlg : public config::CParamPage {
public:
    enum : int {
        IDC_CHANNEL = 1032,
        IDC_COUNT = 1048,
        IDC_CURRENT = 1049,
        IDC_X = 1053,
        IDC_Y = 1091,
        IDC_COLOR = 1506,
        IDC_FLOORS = 2081,
        IDC_START = 1050,
        IDC_SET_COUNT = 2080,
        IDC_NUMBER = 2088,
        IDC_REFRESH = 1,
        IDC_SAVE = 2,
    };
    enum : int {
        kTextFloorCount = 2400,
        kTextSetCount = 2401,
        kTextStart = 2402,
        kTextNumber = 2403
    };
    static constexpr int kTextCurrentFloor = 1290;

    CLiftConfigDlg(config::ParamOwner& owner, ui::Window* parent);

    void ChooseChannel(int channel);
    // The two list buttons.
    void SetFloorCount();
    void NumberNames();
    // The operator's colour (0xRRGGBB), as a choice in the colour dialog does.
    void SetColor(uint32_t rgb);
    uint32_t color() const { return color_; }
    CGridListCtrlEx* floors() const { return floors_; }
    std::vector<std::string> FloorNames() const;
    // An in-place edit of a floor's name, as the list's editor ends it.
    void RenameFloor(int row, const std::string& name);

protected:
    void AfterShow(const config::RecordBytes& record) override;
    config::Refusal CollectMore(config::RecordBytes& record) override;
    void AfterStatus(const config::PageStatus& status) override;
    std::string RefusalLine(const config::Refusal& refusal) const override;

private:
    void ShowFloors(const std::vector<std::string>& names);
    void ShowColor();

    CGridListCtrlEx* floors_ = nullptr;
    QPushButton* color_button_ = nullptr;
    uint32_t color_ = 0;
    bool color_edited_ = false;
    bool floors_edited_ = false;
};

}  // namespace pages
