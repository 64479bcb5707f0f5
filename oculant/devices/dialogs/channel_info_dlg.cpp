/*
 * Edits a copy of one channel record and writes it back on request. The constructor builds the
 * controls from the copy, on_ok moves the edits into it, and GetChannelInfo hands it out together
 * with the choice of applying protocol and stream type to the whole device. EditStoredChannel
 * wraps this in a read before the dialog and one or two writes after it, leaving the display of
 * the dialog to its run argument.
 */
#include "channel_info_dlg.h"

#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QWidget>

#include "language.h"
#include "ui/ui_message_box.h"

namespace {

// The position of a text is also its stored value: on_ok writes the current index straight into
// the record, so reordering or inserting texts changes what is saved.
QComboBox* choice_list(std::initializer_list<int> texts) {
    auto* box = new QComboBox;
    for (int t : texts) box->addItem(QString::fromStdString(GetXmlString(t)));
    return box;
}

QLabel* label(int text) { return new QLabel(QString::fromStdString(GetXmlString(text))); }

}  // namespace

CChannelInfoDlg::CChannelInfoDlg(const ChannelData& channel, ui::Window* parent)
    : ui::Dialog(parent), channel_(channel) {
    set_text(GetXmlString(92));
    auto* number = new QLineEdit(QString::number(channel.ChNo));
    number->setReadOnly(true);
    auto* name = new QLineEdit(QString::fromStdString(channel.ChName));
    auto* protocol = choice_list({467, 468});
    auto* stream = choice_list({470, 471});
    auto* apply = choice_list({474, 475});
    // A stored value outside the list shows no selection and is kept.
    protocol->setCurrentIndex(channel.ProtocolType < protocol->count() ? channel.ProtocolType : -1);
    stream->setCurrentIndex(channel.StreamType < stream->count() ? channel.StreamType : -1);
    // Entry 0 stands for this channel alone; on_ok takes index 1 as the whole device.
    apply->setCurrentIndex(0);

    auto* group = new QGroupBox(QString::fromStdString(GetXmlString(476)));
    const std::pair<int, QWidget*> items[] = {
        {IDC_NUMBER, number},
        {IDC_NAME, name},
        {IDC_PROTOCOL, protocol},
        {IDC_STREAM, stream},
        {IDC_APPLY_TO, apply},
        {IDC_GROUP, group},
        {IDC_NUMBER_LABEL, label(446)},
        {IDC_NAME_LABEL, label(452)},
        {IDC_PROTOCOL_LABEL, label(466)},
        {IDC_STREAM_LABEL, label(477)},
        {IDC_APPLY_LABEL, label(478)},
    };
    // Registration has to come before the layout code and on_ok, which fetch the controls by id
    // through item and item_as.
    for (const auto& [id, w] : items) add_item(id, w);
    auto* ok = new QPushButton(QString::fromStdString(GetXmlString(735)));
    auto* cancel = new QPushButton(QString::fromStdString(GetXmlString(736)));
    ok->setDefault(true);
    add_item(ui::IDOK, ok);
    add_item(ui::IDCANCEL, cancel);

    auto* inner = new QGridLayout(group);
    const int rows[][2] = {{IDC_PROTOCOL_LABEL, IDC_PROTOCOL},
                           {IDC_STREAM_LABEL, IDC_STREAM},
                           {IDC_APPLY_LABEL, IDC_APPLY_TO}};
    for (int r = 0; r < 3; ++r) {
        inner->addWidget(item(rows[r][0]), r, 0);
        inner->addWidget(item(rows[r][1]), r, 1);
    }
    auto* grid = new QGridLayout(widget());
    grid->addWidget(item(IDC_NUMBER_LABEL), 0, 0);
    grid->addWidget(number, 0, 1);
    grid->addWidget(item(IDC_NAME_LABEL), 1, 0);
    grid->addWidget(name, 1, 1);
    grid->addWidget(group, 2, 0, 1, 2);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(ok);
    buttons->addWidget(cancel);
    grid->addLayout(buttons, 3, 0, 1, 2);
    grid->setColumnStretch(1, 1);
    widget()->setMinimumWidth(320);
    name->setFocus();
}

void CChannelInfoDlg::on_ok() {
    const std::string name = item_as<QLineEdit>(IDC_NAME)->text().toStdString();
    // Only the empty name is refused; a name of spaces is a name.
    if (name.empty()) {
        ui::message_box(this, GetXmlString(43), GetXmlString(44), ui::MB_OK | ui::MB_ICONWARNING);
        return;
    }
    channel_.ChName = name;
    const int protocol = item_as<QComboBox>(IDC_PROTOCOL)->currentIndex();
    const int stream = item_as<QComboBox>(IDC_STREAM)->currentIndex();
    // Index -1 means the stored value had no entry and nothing was picked, so that value stays as
    // it was.
    if (protocol >= 0) channel_.ProtocolType = protocol;
    if (stream >= 0) channel_.StreamType = stream;
    apply_all_ = item_as<QComboBox>(IDC_APPLY_TO)->currentIndex() == 1 ? 1 : 0;
    end_dialog(ui::IDOK);
}

int CChannelInfoDlg::GetChannelInfo(ChannelData& out) const {
    // Before a successful OK this is still the record given to the constructor, with apply_all_ at
    // 0.
    out = channel_;
    return apply_all_;
}

bool EditStoredChannel(CDevDataAgent& db, int channel_id,
                       const std::function<int(CChannelInfoDlg&)>& run) {
    ChannelData channel;
    if (!db.GetChannelDataFromID(channel_id, channel) || channel.ChannelID != channel_id)
        return false;
    CChannelInfoDlg dlg(channel);
    if (run(dlg) != ui::IDOK) return false;
    const int all = dlg.GetChannelInfo(channel);
    if (!db.ModifyChannel(channel)) return false;
    // The second write runs just for the whole-device choice and after the channel's own row, so
    // false from here can leave that row already changed.
    return !all || db.ModifyChannel2(channel);
}
