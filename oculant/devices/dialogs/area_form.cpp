#include "area_form.h"

#include "found_texts.h"

namespace devdlg {

AreaForm AreaForm::ForAdd(int parent_area_id) {
    AreaForm f;
    f.adding_ = true;
    f.area_.ParentAreaID = parent_area_id;
    return f;
}

AreaForm AreaForm::ForRename(const AreaData& area) {
    AreaForm f;
    f.adding_ = false;
    f.area_ = area;
    return f;
}

Refusal AreaForm::Accept(const std::string& name, AreaData& out) const {
    if (name.empty()) return {43, kBoxAreaName};
    std::string safe = FoundText(name.data(), name.size());
    if (safe.empty()) {
        // Nothing showable left: refused, unless the name is all blanks (the
        // operator's choice), which is kept, bounded.
        if (name.find_first_not_of(' ') != std::string::npos) return {43, kBoxAreaName};
        safe = name.substr(0, kMaxFoundName);
    }
    out = area_;
    out.AreaName = safe;
    return {};
}

}  // namespace devdlg
