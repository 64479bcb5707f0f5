/*
 * Fills the device boxes from a ServerInfoForm, keeps the name in step with a typed address, and
 * on OK hands the boxes back to the form to judge. The constructor puts the values into the
 * controls before it connects the two edit signals. OK runs TakeBoxes before Accept, because
 * Accept reads form_.fields and not the controls. The outcome is kept in refusal_ and device_ for
 * the caller. CP2PDeviceInfo supplies another form and shares this whole path.
 */
#include "server_info_dlg.h"

#include <QComboBox>
#include <QIntValidator>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>
#include <algorithm>

#include "balloon_msg.h"
#include "form_layout.h"
#include "language_text.h"
#include "system_config.h"
#include "ui/ui_text.h"

namespace devdlg {

namespace {

using ui::Q;

}  // namespace

CServerInfoDlg::CServerInfoDlg(ui::Window* parent, ServerInfoForm form,
                               const std::string& area_name)
    : ui::Dialog(parent),
      form_(std::move(form)),
      name_(new QLineEdit),
      address_(new QLineEdit),
      port_(new QLineEdit),
      channels_(new QLineEdit),
      user_(new QLineEdit),
      password_(new QLineEdit),
      auto_login_(new QComboBox),
      protocol_(new QComboBox) {
    set_text(GetXmlString(form_.TitleText()));
    const ServerInfoFields& v = form_.fields;
    auto* area = new QLineEdit(Q(area_name));
    area->setReadOnly(true);
    // Digits only; the range is checked on OK with its own message.
    port_->setValidator(new QIntValidator(0, 999999, port_));
    // Wider than what the form accepts: 40 can be typed, but outside a batch add Accept refuses
    // it, as more than 36 channels, with a balloon at this box.
    channels_->setValidator(new QIntValidator(0, 9999, channels_));
    password_->setEchoMode(QLineEdit::Password);
    auto_login_->addItem(Text(248), 0);
    auto_login_->addItem(Text(247), 1);
    // The type travels as item data because the row need not equal it: a P2P device's single entry
    // sits in row 0 whatever its type.
    for (int type : form_.Protocols()) protocol_->addItem(kProtocolNames[type], type);

    name_->setText(Q(v.name));
    address_->setText(Q(v.address));
    port_->setText(QString::number(v.port));
    channels_->setText(QString::number(v.channels));
    user_->setText(Q(v.user));
    password_->setText(Q(v.password));
    auto_login_->setCurrentIndex(v.auto_login ? 1 : 0);
    // findData gives -1 for a type that is not offered; max turns that into the first row.
    protocol_->setCurrentIndex(std::max(0, protocol_->findData(v.protocol)));

    LayOutForm(*this, 536,
               {{537, kBoxName, name_},
                {form_.AddressText(), kBoxAddress, address_},
                {539, kBoxPort, port_},
                {540, kBoxChannels, channels_},
                {541, kBoxUser, user_},
                {542, kBoxPassword, password_},
                {543, kBoxArea, area},
                {544, kBoxAutoLogin, auto_login_},
                {form_.ProtocolText(), kBoxProtocol, protocol_}},
               220);
    if (form_.note_text) {
        auto* note = new QLabel(Text(form_.note_text));
        note->setWordWrap(true);
        add_item(kNoteLine, note);
        if (auto* column = qobject_cast<QVBoxLayout*>(widget()->layout()))
            column->insertWidget(0, note);
    }

    // A batch add takes these four values from each found device, and Accept skips their checks,
    // so the boxes are locked.
    if (form_.batch()) {
        for (QLineEdit* e : {name_, address_, port_, channels_}) e->setEnabled(false);
        user_->setFocus();
    } else {
        name_->setFocus();
    }
    // Typed by the operator (not set by the address): the name stops following.
    QObject::connect(name_, &QLineEdit::textEdited, name_,
                     [this](const QString& text) { form_.NameEdited(text.toStdString()); });
    QObject::connect(address_, &QLineEdit::textEdited, address_, [this](const QString& text) {
        // Only a name that follows the address is set: any other is the
        // operator's (the form's copy is taken only on OK).
        form_.AddressChanged(text.toStdString());
        // setText does not emit textEdited, so this does not reach NameEdited, which would stop
        // the name following after one keystroke.
        if (form_.name_follows()) name_->setText(Q(form_.fields.name));
    });
}

void CServerInfoDlg::TakeBoxes() {
    ServerInfoFields& v = form_.fields;
    v.name = name_->text().toStdString();
    v.address = address_->text().trimmed().toStdString();
    // An empty box becomes -1, which the form's range checks refuse outside a batch add.
    v.port = port_->text().isEmpty() ? -1 : port_->text().toInt();
    v.channels = channels_->text().isEmpty() ? -1 : channels_->text().toInt();
    v.user = user_->text().toStdString();
    v.password = password_->text().toStdString();
    v.auto_login = auto_login_->currentIndex() != 0;
    v.protocol = protocol_->currentData().toInt();
}

void CServerInfoDlg::on_ok() {
    TakeBoxes();
    // Accept writes device_ on success alone; after a refusal it keeps its earlier content.
    refusal_ = form_.Accept(device_);
    EndOrRefuse(*this, refusal_);
}

CP2PDeviceInfo::CP2PDeviceInfo(ui::Window* parent, int area_id, const std::string& area_name)
    : CServerInfoDlg(parent,
                     ServerInfoForm::ForP2P(area_id, AppConfig().DeviceDefaultLoginUsername,
                                            AppConfig().DeviceDefaultLoginPassword),
                     area_name) {}

}  // namespace devdlg
