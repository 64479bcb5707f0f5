#include "ptz_cfg_page.h"

#include <QLabel>
#include <QVBoxLayout>

#include "language.h"
#include "param_owner.h"
// The message core's PTZ header also declares a PTZ command record that clashes
// with the device access API's (which the page framework includes): its
// records are read into a namespace.
#include "pt_codec.h"
#include "pt_encode_cfg.h"
namespace ptbody {
#include "bodies/pt_control_ptz_encode.h"
}

namespace pages {
namespace {

using R = ptbody::_NET_DEV_PTZ_CFG;
using P = CPTZCfgDlg;

constexpr int kTextPassThroughNote = 1247;

const config::FieldChoice kProtocols[] = {{0, "pelcoD", 0}, {0, "pelcoP", 1}, {0, "csj", 2},
                                          {0, "tuoan", 3},  {0, "jg", 4},     {0, "fsa", 5},
                                          {0, "pd", 6}};
const config::FieldChoice kBaudRates[] = {
    {0, "115200", 115200}, {0, "57600", 57600}, {0, "38400", 38400}, {0, "19200", 19200},
    {0, "9600", 9600},     {0, "4800", 4800},   {0, "2400", 2400},   {0, "1800", 1800},
    {0, "1200", 1200},     {0, "600", 600}};
const config::FieldChoice kDataBits[] = {{0, "5", 5}, {0, "6", 6}, {0, "7", 7}, {0, "8", 8}};
const config::FieldChoice kStopBits[] = {{0, "1", 1}, {0, "2", 2}};
const config::FieldChoice kParity[] = {{293, nullptr, 0}, {294, nullptr, 1}, {295, nullptr, 2}};
const config::FieldChoice kFlow[] = {{750, nullptr, 0}, {751, nullptr, 1}, {752, nullptr, 2}};
const config::FieldChoice kByPass[] = {
    {0, "No ByPass", 0}, {0, "ByPass Camera", 1}, {0, "ByPass Motion", 2}};

const config::FieldSpec kFields[] = {
    CFG_NUMBER(R, SerialNo, P::IDC_SERIAL_NO, 846, 0, 65535),
    CFG_NUMBER(R, PtzAddr, P::IDC_PTZ_ADDR, 460, 0, 65535),
    CFG_CHOICE(R, Protol, P::IDC_PROTOCOL, 455, kProtocols),
    CFG_CHOICE(R, BaudRate, P::IDC_BAUD_RATE, 456, kBaudRates),
    CFG_CHOICE(R, DataBit, P::IDC_DATA_BITS, 457, kDataBits),
    CFG_CHOICE(R, StopBit, P::IDC_STOP_BITS, 458, kStopBits),
    CFG_CHOICE(R, Verify, P::IDC_PARITY, 459, kParity),
    CFG_CHOICE(R, FlowControl, P::IDC_FLOW_CONTROL, 749, kFlow),
    CFG_CHOICE(R, ByPassMode, P::IDC_BYPASS, 1246, kByPass),
};
const ChooserSpec kSpec{{33, sizeof(R), kFields}, P::IDC_CHANNEL, ChooserItems::kChannels};

}  // namespace

CPTZCfgDlg::CPTZCfgDlg(config::ParamOwner& owner, ui::Window* parent)
    : CChooserPage(owner, parent, kSpec) {
    auto* note = new QLabel(QString::fromStdString(GetXmlString(kTextPassThroughNote)));
    note->setWordWrap(true);
    note->setStyleSheet("color: rgb(255, 0, 0)");
    add_item(IDC_NOTE, note);
    content()->addWidget(note);
    AddPageButtons();
    AddButtons(IDC_REFRESH, IDC_SAVE);
}

void AddPtzPages(config::PageRegistry& registry) {
    registry[config::PageId::kPtz] = [](config::ParamOwner& owner,
                                        ui::Window* parent) -> std::unique_ptr<ui::Window> {
        return std::make_unique<CPTZCfgDlg>(owner, parent);
    };
}

}  // namespace pages
