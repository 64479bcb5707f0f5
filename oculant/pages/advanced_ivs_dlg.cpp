/*
 * Shows the analysis block as a form and writes the edited values back into it. One table,
 * kFields, drives every step: it builds the controls, reads the block's bytes into form values,
 * shows them, and on OK collects and writes them again. A new setting therefore needs a table row,
 * plus list items if they are filled in code as for the frame rate. OK works on a scratch copy, so
 * params_ changes only when all fields were accepted.
 */
#include "advanced_ivs_dlg.h"

#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>

#include "balloon_msg.h"
#include "language.h"
#include "page_binder.h"

namespace pages {
namespace {

constexpr int kTextOk = 735, kTextCancel = 736;
constexpr int kTextCaption = 1293;
using A = _NET_DEV_PEAOSC_ANALYTICS;
using D = CAdvancedIVSParamDlg;
constexpr int kTextTip = 16;
// The last number of an entry is the code stored in the block, and it does not follow the list
// order: the second entry stores 3 and the third stores 1. Never take the list position for the
// code.
const config::FieldChoice kQualities[] = {{815, nullptr, 0}, {1300, nullptr, 3},
                                          {816, nullptr, 1}, {1301, nullptr, 4},
                                          {817, nullptr, 2}, {1302, nullptr, 5}};
const config::FieldChoice kSwitch[] = {{1303, nullptr, 0}, {734, nullptr, 1}};
// The frame-rate list (1 to 30) is filled by the dialog.
const config::FieldSpec kFields[] = {
    CFG_CHOICE(A, IvsProFPS, D::IDC_FPS, 410, {}),
    CFG_CHOICE(A, IvsProQuality, D::IDC_QUALITY, 2632, kQualities),
    CFG_SLIDER(A, IvsProSensitivity, D::IDC_SENSITIVITY, 753, 0, 100),
    CFG_CHOICE(A, IvsFaceDectEnable, D::IDC_FACE, 2633, kSwitch),
    CFG_CHOICE(A, IvsObjEnterExitEnable, D::IDC_ENTER_EXIT, 2634, kSwitch),
    CFG_SLIDER(A, ObjectSizeWidthMin, D::IDC_WIDTH_MIN, 1294, 0, 100),
    CFG_SLIDER(A, ObjectSizeWidthMax, D::IDC_WIDTH_MAX, 1296, 0, 100),
    CFG_SLIDER(A, ObjectSizeHeightMin, D::IDC_HEIGHT_MIN, 1295, 0, 100),
    CFG_SLIDER(A, ObjectSizeHeightMax, D::IDC_HEIGHT_MAX, 1297, 0, 100),
};

}  // namespace

CAdvancedIVSParamDlg::CAdvancedIVSParamDlg(const _NET_DEV_PEAOSC_ANALYTICS& params,
                                           ui::Window* parent)
    : ui::Dialog(parent), params_(params) {
    set_text(GetXmlString(kTextCaption));
    auto* form = new QFormLayout;
    config::BuildControls(*this, kFields, form);
    auto* fps = item_as<QComboBox>(IDC_FPS);
    // The items must be there before ShowForm runs, or the stored rate would have no entry to
    // select. The number is attached as item data beside its text.
    for (int i = 1; i <= 30; ++i) fps->addItem(QString::number(i), qlonglong(i));
    config::Form values;
    config::ReadFields(kFields, reinterpret_cast<const uint8_t*>(&params_), sizeof params_, values);
    config::ShowForm(*this, kFields, values);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    for (auto [id, text] :
         {std::pair{int(IDC_OK), kTextOk}, std::pair{int(IDC_CANCEL), kTextCancel}}) {
        auto* b = new QPushButton(QString::fromStdString(GetXmlString(text)));
        add_item(id, b);
        buttons->addWidget(b);
    }
    on_command(IDC_OK, [this] { on_ok(); });
    on_command(IDC_CANCEL, [this] { on_cancel(); });
    auto* layout = new QVBoxLayout(widget());
    layout->addLayout(form);
    layout->addLayout(buttons);
    widget()->setMinimumWidth(420);
}

config::FieldTable CAdvancedIVSParamDlg::Fields() { return kFields; }

void CAdvancedIVSParamDlg::on_ok() {
    CloseBalloonMsg();
    // Starting from params_ keeps the bytes that no field covers. A refusal drops this copy, so
    // GetParams still gives the block as it was.
    A edited = params_;
    refusal_ = config::WriteFields(kFields, config::CollectForm(*this, kFields),
                                   reinterpret_cast<uint8_t*>(&edited), sizeof edited);
    if (refusal_) {
        // If the refused field has no control, the balloon points at the dialog itself.
        QWidget* at = item(refusal_.control);
        ShowBalloonMsg(GetXmlString(kTextTip), config::RefusalText(kFields, refusal_),
                       at ? at : widget(), widget(), 2, true, 0);
        return;
    }
    params_ = edited;
    end_dialog(ui::IDOK);
}

}  // namespace pages
