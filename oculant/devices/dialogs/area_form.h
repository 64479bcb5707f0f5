// The area dialog's logic: a new area under a parent, or a new name for an
// area. Only the name is the dialog's; the caller stores the record.
#pragma once

#include <string>

#include "dev_data_agent.h"
#include "server_info_form.h"

namespace devdlg {

// Control ids of the area dialog.
enum : int { kBoxAreaName = 1079, kBoxParentArea = 1080 };

class AreaForm {
public:
    static AreaForm ForAdd(int parent_area_id);
    static AreaForm ForRename(const AreaData& area);

    bool adding() const { return adding_; }
    int TitleText() const { return adding_ ? 170 : 171; }
    int parent_area_id() const { return area_.ParentAreaID; }
    // The name box's text at opening.
    const std::string& name() const { return area_.AreaName; }

    // OK with the name box's text: an empty name is refused; any other is
    // bounded like every name shown in the trees (control characters
    // dropped, at most 63 bytes) and put into `out`.
    Refusal Accept(const std::string& name, AreaData& out) const;

private:
    bool adding_ = true;
    AreaData area_;
};

}  // namespace devdlg
