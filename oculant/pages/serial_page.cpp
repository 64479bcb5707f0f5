/*
 * Builds the serial port page from a field table laid over the serial record, with a port list on
 * top that decides which record the table shows. Opening the page and picking a port both go
 * through ChoosePort, which starts a load with the port as its argument. AfterStatus then brings
 * the list in line with the controller: locked while a request runs, otherwise set to the port of
 * the last load. The port count is fixed at construction, and a count of zero turns the page into
 * a message.
 */
#include "serial_page.h"
#include "serial_record.h"

#include <QComboBox>
#include <QFormLayout>
#include <QLabel>

#include "device_obj_mgr.h"
#include "language.h"

namespace pages {
namespace {

constexpr int kTextSerialPortNo = 846;
using S = _NET_DEV_SERIAL_CFG;
using P = CSerialCfgDlg;

// The device values of the three uses (the list shows no entry for others).
const config::FieldChoice kModes[] = {{211, nullptr, 0}, {0, "PTZ", 1}, {1024, nullptr, 3}};
const config::FieldChoice kBauds[] = {
    {0, "115200", 115200}, {0, "57600", 57600}, {0, "38400", 38400},
    {0, "19200", 19200},   {0, "9600", 9600},   {0, "4800", 4800},
    {0, "2400", 2400},     {0, "1200", 1200},   {0, "600", 600}};
const config::FieldChoice kDataBits[] = {{0, "5", 5}, {0, "6", 6}, {0, "7", 7}, {0, "8", 8}};
const config::FieldChoice kStopBits[] = {{0, "1", 1}, {0, "2", 2}};
const config::FieldChoice kParities[] = {{293, nullptr, 0}, {294, nullptr, 1}, {295, nullptr, 2}};
const config::FieldChoice kFlows[] = {{750, nullptr, 0}, {751, nullptr, 1}, {752, nullptr, 2}};

const config::FieldSpec kFields[] = {
    CFG_CHOICE(S, WorkMode, P::IDC_MODE, 847, kModes),
    CFG_CHOICE(S, BaudRate, P::IDC_BAUD, 456, kBauds),
    CFG_CHOICE(S, DataBit, P::IDC_DATA, 457, kDataBits),
    CFG_CHOICE(S, StopBit, P::IDC_STOP, 458, kStopBits),
    CFG_CHOICE(S, Verify, P::IDC_PARITY, 459, kParities),
    CFG_CHOICE(S, FlowControl, P::IDC_FLOW, 749, kFlows),
};
const config::PageSpec kSpec{34, sizeof(S), kFields};

}  // namespace

CSerialCfgDlg::CSerialCfgDlg(config::ParamOwner& owner, ui::Window* parent)
    : CParamPage(owner, parent, kSpec) {
    const auto& caps = owner.device().Capability;
    // A device with 1 RS-232 and 2 RS-485 ports gives 3, and the list numbers them 0, 1, 2 without
    // a break between the two kinds.
    ports_ = int(caps.Rs232Count) + int(caps.Rs485Count);
    auto* list = new QComboBox;
    add_item(IDC_PORT, list);
    for (int i = 0; i < ports_; ++i) list->addItem(QString::number(i), i);
    form()->insertRow(0, QString::fromStdString(GetXmlString(kTextSerialPortNo)), list);
    // The activated signal comes from the operator's choice only, so setCurrentIndex in ChoosePort
    // and AfterStatus does not start another load.
    QObject::connect(list, &QComboBox::activated, widget(),
                     [this](int index) { ChoosePort(index); });
    AddButtons(IDC_REFRESH, IDC_SAVE);
}

void CSerialCfgDlg::Open() {
    if (ports_ == 0) {
        // Nothing to read: the page says so and offers nothing.
        AfterStatus(controller().status());
        return;
    }
    ChoosePort(0);
}

void CSerialCfgDlg::ChoosePort(int port) {
    // A choice made during a request is dropped, and AfterStatus later puts the list back on the
    // loaded port.
    if (port < 0 || port >= ports_ || controller().Busy()) return;
    item_as<QComboBox>(IDC_PORT)->setCurrentIndex(port);
    controller().Load(uint32_t(port));
}

void CSerialCfgDlg::AfterStatus(const config::PageStatus&) {
    auto* list = item_as<QComboBox>(IDC_PORT);
    list->setEnabled(ports_ > 0 && !controller().Busy());
    // The port whose record is shown stays chosen.
    if (ports_ > 0 && !controller().Busy()) list->setCurrentIndex(int(controller().arg()));
    if (ports_ == 0) {
        enable_item(IDC_REFRESH, false);
        auto* status = item_as<QLabel>(IDC_STATUS);
        status->setText(QString::fromStdString(GetXmlString(kTextNoPort)));
        status->setVisible(true);
    }
}

}  // namespace pages
