/*
 * Moves the client's settings to a page of controls and back, with a plain record between them.
 * The constructor turns the settings into that record and fills the controls of both field tables
 * from it. A save starts from a fresh record of the settings, lays the collected controls over it
 * and stores it only after both tables were accepted, so a refused value leaves the settings as
 * they were. Plain copies of the password are wiped on each way out of a save.
 */
#include "local_options_page.h"

#include <QFormLayout>
#include <QGroupBox>
#include <QVBoxLayout>

#include <cstring>

#include "balloon_msg.h"
#include "language.h"
#include "base/text_cut.h"
#include "page_binder.h"
#include "system_config.h"

namespace pages {
namespace {

constexpr int kTextGeneral = 511, kTextDefaultLogin = 1327, kTextTip = 16;
using L = LocalOptions;
using P = CLocalParamOtherDlg;

const config::FieldChoice kModes[] = {{359, nullptr, 0}, {360, nullptr, 1}, {361, nullptr, 2}};
// A choice shows a numbered text or, with text 0, the literal caption; the last number is the
// value kept in the record.
const config::FieldChoice kSnapshots[] = {{0, "JPG", 0}, {0, "BMP", 1}};

// The hardware decoding check's text: the number the design gives it also
// names the P2P id box of the device dialogs.
constexpr int kTextHardwareDecoding = 2330;

const config::FieldSpec kGeneral[] = {
    config::WithUnit(CFG_NUMBER(L, SwitchTime, P::IDC_SWITCH_TIME, 505, 1, 60), 2331),
    CFG_CHECK(L, PreviewWndSave, P::IDC_KEEP_WINDOWS, 513),
    CFG_CHECK(L, UpdateDeviceTime, P::IDC_CLOCK, 515),
    CFG_CHECK(L, OpenVideoWhenAddDev, P::IDC_OPEN_VIDEO, 514),
    CFG_CHECK(L, AutoStart, P::IDC_AUTOSTART, 1231),
    CFG_CHECK(L, UseUDP, P::IDC_UDP, 1232),
    CFG_CHECK(L, HardwareAcc, P::IDC_HARDWARE, kTextHardwareDecoding),
    CFG_RADIO(L, PreviewMode, P::IDC_MODE, 1021, kModes),
    CFG_RADIO(L, SnapshotType, P::IDC_SNAPSHOT, 1291, kSnapshots),
    config::WithUnit(CFG_NUMBER(L, KeepAliveInterval, P::IDC_KEEPALIVE, 1314, 5, 120), 2332),
};
const config::FieldSpec kLogin[] = {
    CFG_TEXT(L, UserName, P::IDC_USER, 541),
    CFG_SECRET(L, Password, P::IDC_PASSWORD, 542),
    CFG_NUMBER(L, Port, P::IDC_PORT, 539, 1, 65535),
};

template <size_t N>
std::string Take(const char (&field)[N]) {
    // The length stops at the array's size, so a field filled to its last byte without a
    // terminator is not read past its end.
    return std::string(field, strnlen(field, N));
}

}  // namespace

LocalOptions OptionsOf(const CSystemConfig& c) {
    LocalOptions o{};
    o.SwitchTime = c.SwitchTime;
    o.PreviewWndSave = c.PreviewWndSave != 0;
    o.UpdateDeviceTime = c.UpdateDeviceTime != 0;
    // The second remainder brings negative settings into 0 to 2: -1 gives -1, then 2, then 2,
    // while 4 gives 1, 4, 1.
    o.PreviewMode = ((c.PreviewRealtimePreferred % 3) + 3) % 3;
    o.UseUDP = c.UseUDP != 0;
    o.AutoStart = c.AutoStart != 0;
    o.OpenVideoWhenAddDev = c.OpenVideoWhenAddDev != 0;
    o.SnapshotType = c.CaptureJPG != 0 ? 0 : 1;
    o.HardwareAcc = c.HardwareAcc != 0;
    o.KeepAliveInterval = c.KeepAliveInterval;
    base::copy_text(o.UserName, sizeof o.UserName, c.DeviceDefaultLoginUsername.c_str());
    base::copy_text(o.Password, sizeof o.Password, c.DeviceDefaultLoginPassword.c_str());
    o.Port = c.DeviceDefaultLoginPort;
    return o;
}

// Overwrites every setting the record covers, so the record must first be filled by OptionsOf. A
// preview mode of 4 comes back as 1.
void StoreOptions(const LocalOptions& o, CSystemConfig& c) {
    c.SwitchTime = o.SwitchTime;
    c.PreviewWndSave = o.PreviewWndSave;
    c.UpdateDeviceTime = o.UpdateDeviceTime;
    c.PreviewRealtimePreferred = o.PreviewMode;
    c.UseUDP = o.UseUDP;
    c.AutoStart = o.AutoStart;
    c.OpenVideoWhenAddDev = o.OpenVideoWhenAddDev;
    c.CaptureJPG = o.SnapshotType == 0 ? 1 : 0;
    c.HardwareAcc = o.HardwareAcc;
    c.KeepAliveInterval = o.KeepAliveInterval;
    c.DeviceDefaultLoginUsername = Take(o.UserName);
    c.DeviceDefaultLoginPassword = Take(o.Password);
    c.DeviceDefaultLoginPort = o.Port;
}

CLocalParamOtherDlg::CLocalParamOtherDlg(ui::Window* parent, const CSystemConfig& config)
    : CLocalSettingsPage(parent) {
    LocalOptions shown = OptionsOf(config);
    auto* layout = new QVBoxLayout(widget());
    auto* general = new QGroupBox(QString::fromStdString(GetXmlString(kTextGeneral)));
    auto* login = new QGroupBox(QString::fromStdString(GetXmlString(kTextDefaultLogin)));
    auto* general_form = new QFormLayout(general);
    auto* login_form = new QFormLayout(login);
    config::BuildControls(*this, kGeneral, general_form);
    config::BuildControls(*this, kLogin, login_form);
    layout->addWidget(general);
    layout->addWidget(login);
    layout->addStretch(1);
    for (config::FieldTable table : {config::FieldTable(kGeneral), config::FieldTable(kLogin)}) {
        config::Form form;
        config::ReadFields(table, reinterpret_cast<const uint8_t*>(&shown), sizeof shown, form);
        config::ShowForm(*this, table, form);
    }
    // An ordinary memset of a local about to go out of scope may be optimised away; explicit_bzero
    // is not.
    explicit_bzero(shown.Password, sizeof shown.Password);
}

bool CLocalParamOtherDlg::SaveToConfig(CSystemConfig& config) {
    CloseBalloonMsg();
    // What the operator changed goes over the settings as they are now.
    LocalOptions options = OptionsOf(config);
    // The general table goes first and the first refusal ends the save, so a bad port is reported
    // only once the general fields pass.
    for (config::FieldTable table : {config::FieldTable(kGeneral), config::FieldTable(kLogin)}) {
        config::Form form = config::CollectForm(*this, table);
        refusal_ =
            config::WriteFields(table, form, reinterpret_cast<uint8_t*>(&options), sizeof options);
        // Done before the refusal is looked at, so the collected password is wiped on both paths.
        config::WipeSecrets(table, form);
        if (refusal_) {
            ShowBalloonMsg(GetXmlString(kTextTip), config::RefusalText(table, refusal_),
                           item(refusal_.control), widget(), 2, true, 0);
            explicit_bzero(options.Password, sizeof options.Password);
            return false;
        }
    }
    // Reached only when both tables were written without a refusal; refusal_ is then empty.
    StoreOptions(options, config);
    explicit_bzero(options.Password, sizeof options.Password);
    config::ClearSecrets(*this, kLogin);
    return true;
}

}  // namespace pages
