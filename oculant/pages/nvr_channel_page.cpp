/*
 * Lists the remote devices bound to an NVR's channels and lets the operator add, change or clear a
 * binding. The page reads the channel records in a long request and keeps them in rows_, in the
 * same order as the grid. A modal dialog edits a copy of one record, by hand or from the results
 * of a device search, and hands the result back to the page. The page sends it and, on success,
 * reads the whole list again. A busy flag keeps reading and sending from overlapping, and buffers
 * that hold device passwords are wiped after use.
 */
#include "nvr_channel_page.h"

#include <QApplication>
#include <QComboBox>
#include <QFormLayout>
#include <QFontMetrics>
#include <QGroupBox>
#include <QHeaderView>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>
#include <algorithm>
#include <cstddef>
#include <cstring>

#include "balloon_msg.h"
#include "device_obj_mgr.h"
#include "grid_list_ctrl.h"
#include "language_text.h"
#include "page_binder.h"
#include "save_result.h"
#include "ui/ui_message_box.h"
#include "ui/ui_text.h"

namespace pages {
namespace {

constexpr int kTextSave = 733, kTextCancel = 736, kTextAdd = 21, kTextModify = 22, kTextDelete = 23;
constexpr int kTextSearch = 1123;
using N = _NET_DEV_NVR_CHANNEL;
using D = CAddNVRChannelDlg;
using Item = _NET_DEV_MSG_NVR_DEV_ITEM;
using List = _NET_DEV_MSG_NVR_DEVLIST_RSP;

constexpr int kTextTip = 16, kTextNoRight = 2071;
enum : int {
    kTextEnabled = 2411,
    kTextAddress = 2412,
    kTextPort = 2413,
    kTextRemoteChannel = 2414,
    kTextProtocol = 2415,
    kTextCustom = 2416,
    kTextOther = 2417,
    kTextCaption = 2419,
    kTextCommandPort = 2420,
    kTextChannels = 2421,
    kTextNic = 2422,
    kTextSearchProtocol = 2423,
    kTextYes = 2425,
    kTextNo = 2426,
    kTextChannelName = 2427,
    kTextNothingFound = 2428,
};
// Caps how many entries are taken from a search reply, whose count field comes from outside the
// program.
constexpr int kMaxFound = 256;

// Serves both the channel's protocol box and the search's; the last number of an entry is the
// value stored or searched for.
const config::FieldChoice kProtocols[] = {{kTextCustom, nullptr, 0}, {0, "ONVIF", 1}};
// The Remote.RemoteDevice entries lie in an area shared with the address binding, so they describe
// a device only while RemoteType is 0; on_ok takes care of the change.
const config::FieldSpec kFields[] = {
    CFG_CHECK(N, Enable, D::IDC_ENABLE, kTextEnabled),
    // The NVR's channels; the dialog fills the list.
    CFG_CHOICE(N, No, D::IDC_CHANNEL, 48, {}),
    CFG_TEXT(N, Name, D::IDC_NAME, kTextChannelName),
    CFG_CHOICE(N, Remote.RemoteDevice.ProtolType, D::IDC_PROTOCOL, kTextProtocol, kProtocols),
    CFG_IPV4(N, Remote.RemoteDevice.IpAddr.IpV4, D::IDC_ADDRESS, kTextAddress),
    CFG_NUMBER(N, Remote.RemoteDevice.Port, D::IDC_PORT, kTextPort, 0, 65535),
    CFG_NUMBER(N, ChannNo, D::IDC_REMOTE_CHANNEL, kTextRemoteChannel, 0, 255),
    CFG_NUMBER(N, Remote.RemoteDevice.FromNIC, D::IDC_NIC, kTextNic, 0, 255),
    CFG_TEXT(N, Remote.RemoteDevice.UserName, D::IDC_USER, 541),
    CFG_SECRET(N, Remote.RemoteDevice.PassWord, D::IDC_PASSWORD, 542),
};
// The boxes of the remote device's entry (the shared area of the record).
constexpr int kDeviceBoxes[] = {D::IDC_PROTOCOL, D::IDC_ADDRESS, D::IDC_PORT,
                                D::IDC_NIC,      D::IDC_USER,    D::IDC_PASSWORD};

using ui::Q;

// Stops at the array's end, because a full field has no terminating zero.
std::string TextOf(const char* field, size_t size) {
    return std::string(field, strnlen(field, size));
}

// The mark makes a value filled in by the program count like a typed one when on_ok looks at the
// edited flags.
void SetBox(ui::Window& w, int id, const std::string& text) {
    auto* e = w.item_as<QLineEdit>(id);
    e->setText(Q(text));
    config::MarkEdited(e);
}

// Columns are numbered from 0 in the order given, so that order must agree with the kCol constants
// used to fill the cells. The list has no parent yet; the layout it is added to gives it one.
CGridListCtrlEx* MakeList(std::initializer_list<std::pair<int, int>> columns) {
    auto* list = new CGridListCtrlEx;
    list->SetDefaultRowTrait(new CGridRowTraitXP);
    int c = 0;
    const QFontMetrics metrics = list->horizontalHeader()->fontMetrics();
    for (auto [text, width] : columns) {
        // At least as wide as the heading in the current language.
        const std::string heading = GetXmlString(text);
        // A heading 70 pixels wide widens a column of 60 to 86, while one of 40 needs only 56 and
        // leaves it at 60.
        width = std::max(width, metrics.horizontalAdvance(Q(heading)) + 16);
        list->InsertTraitColumn(c++, heading, width, new CGridColumnTraitText);
    }
    list->setSelectionBehavior(QAbstractItemView::SelectRows);
    list->setSelectionMode(QAbstractItemView::SingleSelection);
    // Cells cannot be edited in place; changes go through the dialog, so the grid keeps showing
    // the stored records.
    list->setEditTriggers(QAbstractItemView::NoEditTriggers);
    return list;
}

}  // namespace

// Knows more protocols than kProtocols offers: 17 gets a name in the lists but has no entry to
// choose in the dialog. A value without a case gets the general text.
std::string NvrProtocolName(int protocol) {
    switch (protocol) {
        case 0:
            return GetXmlString(kTextCustom);
        case 1:
            return "ONVIF";
        case 17:
            return "Vyrkon";
        default:
            return GetXmlString(kTextOther);
    }
}

// ---- the channel dialog -------------------------------------------------------

CAddNVRChannelDlg::CAddNVRChannelDlg(config::ParamOwner& owner, const config::RecordBytes* record,
                                     ui::Window* parent)
    : ui::Dialog(parent),
      owner_(owner),
      add_(record == nullptr),
      record_(record ? *record : config::RecordBytes(sizeof(N))) {
    // A null record means a new channel: add_ is set and record_ is a fresh buffer of sizeof(N)
    // bytes. Otherwise record_ is a copy, so cancelling leaves the caller's record as it was.
    set_text(GetXmlString(kTextCaption));
    auto* layout = new QVBoxLayout(widget());
    auto* form = new QFormLayout;
    config::BuildControls(*this, kFields, form);
    layout->addLayout(form);
    auto* channels = item_as<QComboBox>(IDC_CHANNEL);
    // Must come before ShowForm, which can only select a channel number that is in the list. With
    // EncChnCount 4 the choices are 0 to 3.
    for (int i = 0; i < owner.device().Capability.EncChnCount; ++i)
        channels->addItem(QString::number(i), i);

    auto* search_box = new QGroupBox(Text(kTextSearch));
    auto* search_layout = new QVBoxLayout(search_box);
    auto* search_row = new QHBoxLayout;
    auto* protocols = new QComboBox;
    // This box is not in kFields, so it steers the search without becoming part of the channel
    // record.
    config::FillChoices(protocols, kProtocols);
    add_item(IDC_SEARCH_PROTOCOL, protocols);
    auto* search = new QPushButton(Text(kTextSearch));
    add_item(IDC_SEARCH, search);
    search_row->addWidget(new QLabel(Text(kTextSearchProtocol)));
    search_row->addWidget(protocols, 1);
    search_row->addWidget(search);
    search_layout->addLayout(search_row);
    found_ = MakeList(
        {{kTextAddress, 110}, {kTextCommandPort, 80}, {kTextChannels, 80}, {kTextProtocol, 80}});
    add_item(IDC_FOUND, found_);
    found_->setMinimumHeight(140);
    search_layout->addWidget(found_);
    search_label_ = new QLabel;
    search_layout->addWidget(search_label_);
    layout->addWidget(search_box);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    for (auto [id, text] :
         {std::pair{int(IDC_SAVE), kTextSave}, std::pair{int(IDC_CANCEL), kTextCancel}}) {
        auto* b = new QPushButton(Text(text));
        add_item(id, b);
        buttons->addWidget(b);
    }
    layout->addLayout(buttons);
    on_command(IDC_SEARCH, [this] { Search(); });
    QObject::connect(found_, &QTableWidget::cellClicked, widget(),
                     [this](int row, int) { TakeFound(row); });

    config::Form values;
    config::ReadFields(kFields, record_.data(), record_.size(), values);
    config::ShowForm(*this, kFields, values);
    widget()->resize(460, 640);
}

// Also covers a cancelled dialog, where on_ok has not cleared the typed password.
CAddNVRChannelDlg::~CAddNVRChannelDlg() { config::ClearSecrets(*this, kFields); }

void CAddNVRChannelDlg::Search() {
    if (searching_) return;
    auto* protocols = item_as<QComboBox>(IDC_SEARCH_PROTOCOL);
    const uint32_t protocol = uint32_t(protocols->currentData().toLongLong());
    found_->setRowCount(0);
    // The entries and taken_ are reset together, because taken_ is an index into them; a stale
    // index would make on_ok fetch a password from a list that no longer exists.
    found_entries_.Wipe();
    found_count_ = 0;
    taken_ = -1;
    searching_ = true;
    enable_item(IDC_SEARCH, false);
    search_status_.clear();
    search_label_->clear();
    // Qt keeps override cursors on a stack, so this call needs exactly one restore. That is why
    // the completion holds a weak handle and checks it itself instead of using alive_.guard.
    QApplication::setOverrideCursor(Qt::WaitCursor);
    struct Job {
        std::vector<uint8_t> list;
        config::Answer answer;
        // The reply carries device passwords. Wiping in the destructor covers the early returns
        // too, and happens whichever holder lets go of the job last.
        ~Job() {
            if (!list.empty()) explicit_bzero(list.data(), list.size());
        }
    };
    auto job = std::make_shared<Job>();
    // The target is copied for the worker, but the link is only referenced and must stay alive
    // until the request ends.
    const config::Target target = owner_.target();
    config::DeviceLink& link = owner_.link();
    owner_.runner().Run(
        [job, target, protocol, &link] {
            job->answer = link.NvrSearch(target, protocol, job->list);
        },
        [job, alive = alive_.weak()] {
            // The wait ends whatever came, even for a dialog closed meanwhile.
            QApplication::restoreOverrideCursor();
            CAddNVRChannelDlg* dialog = alive.get();
            if (!dialog) return;
            CAddNVRChannelDlg& d = *dialog;
            // Cleared before the answer is judged, so a failed search can be repeated and OK works
            // again.
            d.searching_ = false;
            d.enable_item(IDC_SEARCH, true);
            // A reply too short to hold the list structure is handled like a failed request,
            // before its count is read.
            if (!job->answer.ok() || job->list.size() < sizeof(List)) {
                d.search_status_ = config::StatusLine(
                    config::PageStatus{config::PageState::kNotLoaded, job->answer});
                d.search_label_->setText(Q(d.search_status_));
                return;
            }
            int32_t count;
            memcpy(&count, job->list.data(), sizeof count);
            // A count of 300 becomes 256 and a count of -1 becomes 0, so the size computed from it
            // cannot turn huge through a negative value.
            count = std::clamp<int32_t>(count, 0, kMaxFound);
            // The entries are kept whole because the grid shows only part of them; TakeFound needs
            // the user name and on_ok the password.
            d.found_entries_ = config::RecordBytes(size_t(count) * sizeof(Item));
            if (count)
                memcpy(d.found_entries_.data(), job->list.data() + offsetof(List, Devices),
                       d.found_entries_.size());
            d.found_count_ = count;
            // Entry i goes into row i, which is what lets TakeFound use the clicked row as an
            // index into found_entries_.
            for (int i = 0; i < count; ++i) {
                Item e;
                memcpy(&e, d.found_entries_.data() + size_t(i) * sizeof e, sizeof e);
                const int row = d.found_->InsertItem(i, TextOf(e.IpV4, sizeof e.IpV4));
                d.found_->SetItemText(row, kColPort, std::to_string(e.Port));
                d.found_->SetItemText(row, kColChannels, std::to_string(e.ChannNum));
                d.found_->SetItemText(row, kColProtocol, NvrProtocolName(e.ProtolType));
                // The local copy contains the password, so it is zeroed on each pass and not left
                // on the stack.
                explicit_bzero(&e, sizeof e);
            }
            if (count == 0) {
                d.search_status_ = GetXmlString(kTextNothingFound);
                d.search_label_->setText(Q(d.search_status_));
            }
        });
}

// Copies a found device into the boxes; nothing reaches record_ until OK. The row is checked
// against found_count_, since the entries may have been replaced or emptied.
void CAddNVRChannelDlg::TakeFound(int row) {
    if (row < 0 || row >= found_count_) return;
    Item e;
    memcpy(&e, found_entries_.data() + size_t(row) * sizeof e, sizeof e);
    auto* protocol = item_as<QComboBox>(IDC_PROTOCOL);
    // A protocol that the box does not offer, such as 17, gives index -1 and leaves the present
    // choice alone.
    if (const int index = protocol->findData(QVariant::fromValue<qlonglong>(e.ProtolType));
        index >= 0) {
        protocol->setCurrentIndex(index);
        config::MarkEdited(protocol);
    }
    SetBox(*this, IDC_ADDRESS, TextOf(e.IpV4, sizeof e.IpV4));
    SetBox(*this, IDC_PORT, std::to_string(e.Port));
    // The remote channel and the network card go back to 0, so numbers set for an earlier device
    // do not go along with the new address.
    SetBox(*this, IDC_REMOTE_CHANNEL, "0");
    SetBox(*this, IDC_NIC, "0");
    SetBox(*this, IDC_USER, TextOf(e.UserName, sizeof e.UserName));
    // Its password goes with it, unseen, unless the operator types one.
    auto* password = item_as<QLineEdit>(IDC_PASSWORD);
    password->clear();
    // on_ok takes the found password only while this flag is clear, so typing in the box
    // afterwards overrides it.
    config::ClearEdited(password);
    taken_ = row;
    explicit_bzero(&e, sizeof e);
}

void CAddNVRChannelDlg::on_ok() {
    // A search under way will replace found_entries_ and has already reset taken_, so OK waits for
    // it to end.
    if (searching_) return;
    CloseBalloonMsg();
    config::Form values = config::CollectForm(*this, kFields);
    // All changes go into a copy. After a refusal record_ is untouched, and the next OK starts
    // from the same state.
    config::RecordBytes out = record_;
    N& n = out.as<N>();
    // Editing the remote device of an address binding makes it a device
    // binding: the shared area is cleared before the device's fields go in.
    bool device_edited = taken_ >= 0;
    // Changing only the name of an address binding leaves it an address binding; an edited address
    // or a found device turns it into a device binding.
    for (int id : kDeviceBoxes) device_edited |= values[id].edited;
    if (device_edited && n.RemoteType != 0) {
        n.RemoteType = 0;
        // The old binding's bytes share this area, and any left behind would be read as fields of
        // the device.
        memset(&n.Remote, 0, sizeof n.Remote);
    }
    refusal_ = config::WriteFields(kFields, values, out.data(), out.size());
    // The found password is used only if the fields were accepted, a found device was taken and no
    // password was typed. It must follow WriteFields, which works on the same record.
    if (!refusal_ && taken_ >= 0 && !values[IDC_PASSWORD].edited) {
        Item e;
        memcpy(&e, found_entries_.data() + size_t(taken_) * sizeof e, sizeof e);
        memcpy(n.Remote.RemoteDevice.PassWord, e.PassWord, sizeof e.PassWord);
        // The last copied byte becomes zero, so a password that filled its whole array still ends
        // as a string.
        n.Remote.RemoteDevice.PassWord[sizeof e.PassWord - 1] = 0;
        explicit_bzero(&e, sizeof e);
    }
    // Placed before the refusal check so that both ways out wipe the collected password; the one
    // in the box stays for another try.
    config::WipeSecrets(kFields, values);
    if (refusal_) {
        ShowBalloonMsg(GetXmlString(kTextTip), config::RefusalText(kFields, refusal_),
                       item(refusal_.control), widget(), 2, true, 0);
        return;
    }
    config::ClearSecrets(*this, kFields);
    // From here record_ is the result, which the page reads through record() once the dialog has
    // ended with IDOK.
    record_ = std::move(out);
    end_dialog(ui::IDOK);
}

// ---- the page -------------------------------------------------------------------

CNVRChannelCfgDlg::CNVRChannelCfgDlg(config::ParamOwner& owner, ui::Window* parent)
    : ui::Window(parent), owner_(owner) {
    auto* layout = new QVBoxLayout(widget());
    status_label_ = new QLabel;
    status_label_->setStyleSheet("color: #C00000");
    status_label_->setWordWrap(true);
    add_item(IDC_STATUS, status_label_);
    layout->addWidget(status_label_);
    list_ = MakeList({{917, 70},
                      {kTextEnabled, 60},
                      {kTextAddress, 120},
                      {kTextPort, 90},
                      {kTextRemoteChannel, 110},
                      {kTextProtocol, 100}});
    add_item(IDC_LIST, list_);
    list_->setMinimumHeight(300);
    layout->addWidget(list_, 1);
    // A double click passes its row straight to Modify, without going through the selection check
    // of the button.
    QObject::connect(list_, &QTableWidget::cellDoubleClicked, widget(),
                     [this](int row, int) { Modify(row); });
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    for (auto [id, text] :
         {std::pair{int(IDC_ADD), kTextAdd}, std::pair{int(IDC_MODIFY), kTextModify},
          std::pair{int(IDC_DELETE), kTextDelete}}) {
        auto* b = new QPushButton(Text(text));
        add_item(id, b);
        buttons->addWidget(b);
    }
    layout->addLayout(buttons);
    on_command(IDC_ADD, [this] { Add(); });
    on_command(IDC_MODIFY, [this] { ModifySelected(); });
    on_command(IDC_DELETE, [this] { Delete(); });
    // Add and Modify open their dialog through this member, so it can be replaced to answer the
    // dialog without showing it.
    run_dialog = [](CAddNVRChannelDlg& dlg) { return dlg.do_modal(); };
    // The page starts as not loaded, which keeps the three buttons disabled until a list has been
    // read.
    SetStatus(config::PageState::kNotLoaded, {});
}

CNVRChannelCfgDlg::~CNVRChannelCfgDlg() {
    // A list still being asked ends with the page (after the channel in hand).
    list_stop_.request_stop();
    rows_.clear();
}

void CNVRChannelCfgDlg::Open() { Refresh(); }

// Reads busy_ to decide on the buttons, so callers must update busy_ first: Refresh sets it before
// kLoading, and the completions clear it before reporting. kFailed leaves the buttons usable,
// because the rows read earlier are still there.
void CNVRChannelCfgDlg::SetStatus(config::PageState state, const config::Answer& answer) {
    status_ = config::PageStatus{state, answer};
    const std::string line = config::StatusLine(status_);
    status_label_->setText(Q(line));
    status_label_->setVisible(!line.empty());
    status_label_->setStyleSheet(state == config::PageState::kSaved ? "color: #007000"
                                                                    : "color: #C00000");
    const bool usable = !busy_ && state != config::PageState::kNotLoaded;
    enable_item(IDC_ADD, usable);
    enable_item(IDC_MODIFY, usable);
    enable_item(IDC_DELETE, usable);
}

void CNVRChannelCfgDlg::Refresh() {
    if (busy_) return;
    busy_ = true;
    SetStatus(config::PageState::kLoading, {});
    struct Job {
        std::vector<std::vector<uint8_t>> records;
        config::Answer answer;
        // The raw records may hold passwords and are wiped with the job, also when the page is
        // gone and nobody takes them over.
        ~Job() {
            for (auto& r : records) explicit_bzero(r.data(), r.size());
        }
    };
    auto job = std::make_shared<Job>();
    const config::Target target = owner_.target();
    // The channel count is read here, before the request starts, so the worker uses its own copy
    // and not the owner's device data.
    const int channels = owner_.device().Capability.EncChnCount;
    config::DeviceLink& link = owner_.link();
    // Asked channel by channel: a long request, beside the other pages' ones.
    list_stop_ = owner_.runner().RunLong(
        [job, target, channels, &link](std::stop_token stop, const config::ToGui&) {
            job->answer = link.NvrChannels(target, channels, stop, job->records);
        },
        alive_.guard([job](CNVRChannelCfgDlg& p) {
            p.busy_ = false;
            p.rows_.clear();
            // The channels that answered before the list ended stay listed.
            for (const auto& r : job->records) {
                // The rows are later read as N, so a record of any other size is left out instead
                // of being cut or padded.
                if (r.size() != sizeof(N)) continue;
                config::RecordBytes row(sizeof(N));
                memcpy(row.data(), r.data(), sizeof(N));
                p.rows_.push_back(std::move(row));
            }
            p.ShowRows();
            // A list that ended early is reported as kNotLoaded: its rows are shown, but the three
            // buttons stay disabled.
            p.SetStatus(
                job->answer.ok() ? config::PageState::kLoaded : config::PageState::kNotLoaded,
                job->answer);
        }));
}

// Rebuilds the grid so that row i shows rows_[i], which SelectedRow and Modify rely on. The row is
// not the channel number: with records for channels 0, 1 and 3, row 2 shows channel 3.
void CNVRChannelCfgDlg::ShowRows() {
    list_->setRowCount(0);
    for (size_t i = 0; i < rows_.size(); ++i) {
        const N& n = rows_[i].as<N>();
        const int row = list_->InsertItem(int(i), std::to_string(n.No));
        list_->SetItemText(row, kColEnable, GetXmlString(n.Enable ? kTextYes : kTextNo));
        // RemoteType decides which member of the shared area may be read. An address binding has
        // its port cell left blank.
        if (n.RemoteType == 0) {
            const _NET_DEV_REMOTE_DEVICE& d = n.Remote.RemoteDevice;
            list_->SetItemText(row, kColAddress, TextOf(d.IpAddr.IpV4, sizeof d.IpAddr.IpV4));
            list_->SetItemText(row, kColPort, std::to_string(d.Port));
            list_->SetItemText(row, kColProtocol, NvrProtocolName(d.ProtolType));
        } else {
            // An address binding: its first stream's address.
            const _NET_DEV_REMOTE_RTSP& r = n.Remote.RemoteRtsp;
            list_->SetItemText(row, kColAddress, TextOf(r.RtspUrl0, sizeof r.RtspUrl0));
            list_->SetItemText(row, kColProtocol, "RTSP");
        }
        list_->SetItemText(row, kColRemoteChannel, std::to_string(n.ChannNo));
    }
}

// A grid can have a current row that is not selected, so both are checked; -1 means there is
// nothing to act on.
int CNVRChannelCfgDlg::SelectedRow() const {
    const int row = list_->currentRow();
    return row >= 0 && size_t(row) < rows_.size() && list_->selectionModel()->isRowSelected(row, {})
               ? row
               : -1;
}

void CNVRChannelCfgDlg::TipChooseChannel() {
    CloseBalloonMsg();
    ShowBalloonMsg(GetXmlString(kTextTip), GetXmlString(kTextChooseChannel), list_, widget(), 2,
                   true, 0);
}

void CNVRChannelCfgDlg::Add() {
    // Repeats the condition behind the disabled button, so a direct call is held back as well.
    if (busy_ || status_.state == config::PageState::kNotLoaded) return;
    CAddNVRChannelDlg dlg(owner_, nullptr, this);
    if (run_dialog(dlg) == ui::IDOK) Send(dlg.record());
}

void CNVRChannelCfgDlg::ModifySelected() {
    const int row = SelectedRow();
    if (row < 0) return TipChooseChannel();
    Modify(row);
}

void CNVRChannelCfgDlg::Modify(int row) {
    // The row may come from a double click, so it is checked here and not only in SelectedRow.
    if (busy_ || row < 0 || size_t(row) >= rows_.size()) return;
    // Events keep running while the modal dialog is open, so it works from a copy that does not
    // depend on rows_ staying as it is.
    const config::RecordBytes copy = rows_[size_t(row)];
    CAddNVRChannelDlg dlg(owner_, &copy, this);
    if (run_dialog(dlg) == ui::IDOK) Send(dlg.record());
}

// There is no separate delete request: the channel's record is sent through Send with the channel
// switched off and the device's fields zeroed. The right to configure is checked before the
// question, so an operator without it is not asked in vain.
void CNVRChannelCfgDlg::Delete() {
    if (busy_) return;
    const int row = SelectedRow();
    if (row < 0) return TipChooseChannel();
    if (!owner_.rights().Has(kRightConfigure)) {
        ui::message_box(this, GetXmlString(kTextNoRight), GetXmlString(kTextTip),
                        ui::MB_OK | ui::MB_ICONWARNING);
        return;
    }
    // Changes a copy, so the shown row stays correct if the operator says no or the NVR refuses.
    config::RecordBytes record = rows_[size_t(row)];
    N& n = record.as<N>();
    std::string question = GetXmlString(kTextConfirmDelete);
    if (size_t at = question.find("%1"); at != std::string::npos)
        question.replace(at, 2, std::to_string(n.No));
    if (ui::message_box(this, question, GetXmlString(kTextTip),
                        ui::MB_YESNO | ui::MB_ICONQUESTION) != ui::IDYES)
        return;
    // The channel keeps its number, name and remote channel; the device goes.
    n.Enable = 0;
    // Zeroing the whole structure removes the address, user name and password together.
    memset(&n.Remote.RemoteDevice, 0, sizeof n.Remote.RemoteDevice);
    Send(std::move(record));
}

// Takes the record by value and moves it into the job, so the dialog it came from can go while the
// request runs.
void CNVRChannelCfgDlg::Send(config::RecordBytes record) {
    busy_ = true;
    SetStatus(config::PageState::kSaving, {});
    auto job = std::make_shared<std::pair<config::RecordBytes, config::Answer>>(std::move(record),
                                                                                config::Answer{});
    const config::Target target = owner_.target();
    config::DeviceLink& link = owner_.link();
    owner_.runner().Run(
        [job, target, &link] {
            job->second = link.SetNvrChannel(target, job->first.data());
            // The completion needs only the answer, so the record with its password is wiped as
            // soon as the call returns.
            job->first.Wipe();
        },
        alive_.guard([job](CNVRChannelCfgDlg& p) {
            // Must be cleared before Refresh below, which returns at once while busy_ is set.
            p.busy_ = false;
            p.owner_.ShowSaveResult(job->second);
            if (!job->second.ok()) {
                // The list stays as read; the line says what the NVR answered.
                p.SetStatus(config::PageState::kFailed, job->second);
                return;
            }
            // Reads the list again instead of patching the row, so the grid shows what the NVR now
            // reports.
            p.Refresh();
        }));
}

}  // namespace pages
