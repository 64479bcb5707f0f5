/*
 * Shows the device's version record as read-only boxes. The field table pairs members of the
 * record with boxes and goes to the page base as its spec. The device type stays out of that table
 * because its number has to become a text, so the constructor makes its box by hand and AfterShow
 * fills it from each record shown.
 */
#include "version_page.h"

#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>

#include "language.h"
#include "page_binder.h"
#include "pt_control_capabilities.h"
#include "type_texts.h"

namespace pages {
namespace {

constexpr int kTextDeviceType = 630;
using V = _NET_DEV_VERSION;
using C = CSysInfoBase;

// The product name is not shown; the device type is a text of its number.
const config::FieldSpec kFields[] = {
    CFG_LABEL(V, SerialNo, C::IDC_SERIAL, 818),
    CFG_LABEL(V, SoftwareVer, C::IDC_SOFTWARE, 632),
    CFG_LABEL(V, SoftwareDate, C::IDC_SOFTWARE_DATE, 819),
    config::WithLiteral(CFG_LABEL(V, DspSoftwareVer, C::IDC_DSP, 632), "DSP "),
    config::WithLiteral(CFG_LABEL(V, DspSoftwareDate, C::IDC_DSP_DATE, 819), "DSP "),
    CFG_LABEL(V, PanelVer, C::IDC_PANEL, 634),
    CFG_LABEL(V, HardwareVer, C::IDC_HARDWARE, 633),
    CFG_LABEL(V, CompanyName, C::IDC_COMPANY, 1234),
    CFG_LABEL(V, CompanyAddr, C::IDC_ADDRESS, 1235),
};

const config::PageSpec kSpec{1, sizeof(V), kFields};

}  // namespace

CSysInfoBase::CSysInfoBase(config::ParamOwner& owner, ui::Window* parent)
    : CParamPage(owner, parent, kSpec) {
    auto* type = new QLineEdit;
    type->setReadOnly(true);
    add_item(IDC_DEV_TYPE, type);
    form()->insertRow(0, new QLabel(QString::fromStdString(GetXmlString(kTextDeviceType))), type);
    // The 0 stands where other pages pass their save button: nothing here can be changed.
    AddButtons(IDC_REFRESH, 0);
}

void CSysInfoBase::AfterShow(const config::RecordBytes& record) {
    set_item_text(IDC_DEV_TYPE, GetDevTypeString(record.as<V>().DevType));
}

}  // namespace pages
