/*
 * Builds a page's window from its field table and carries records between the controls and the
 * controller. Open and Refresh start a load, Save and WriteChange start a write, and a refusal
 * ends in ShowRefusal as a balloon. The controller reaches the page through the view it is given:
 * ShowRecord fills the controls, CollectRecord writes them back into a record, and ShowStatus
 * renders a state and decides what is usable. The constructor makes no buttons; they come with a
 * later call of AddButtons.
 */
#include "param_page.h"

#include <QFormLayout>
#include <algorithm>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include "balloon_msg.h"
#include "device_obj_mgr.h"
#include "language.h"
#include "page_binder.h"
#include "save_result.h"
#include "ui/ui_text.h"

namespace config {
namespace {

using ui::Q;

constexpr int kTextTip = 16;
constexpr int kTextNotAvailable = 2070;
constexpr int kTextNotSentList = 3160;   // "The device did not send: %1."
constexpr int kTextPartial = 3163;       // "The page cannot show all of what the device sent: %1."
constexpr int kTextUnshownParts = 3169;  // "parts this page does not show"

// The names once each, in order.
std::string Joined(const std::vector<std::string>& names) {
    std::string out;
    std::vector<std::string> seen;
    for (const std::string& n : names) {
        if (std::find(seen.begin(), seen.end(), n) != seen.end()) continue;
        seen.push_back(n);
        // The separator depends on whether anything is written yet, so "A", "B", "A" gives "A, B".
        out += (out.empty() ? "" : ", ") + n;
    }
    return out;
}

// A label's text without the colon a row puts after it.
std::string Bare(std::string label) {
    while (!label.empty() && (label.back() == ':' || label.back() == ' ')) label.pop_back();
    return label;
}

}  // namespace

// The controller gets a callable for the target, which reads the owner's target whenever it is
// called. The page and that callable both hold a reference to the owner, so the owner must outlive
// the page.
CParamPage::CParamPage(ParamOwner& owner, ui::Window* parent, const PageSpec& spec)
    : ui::Window(parent),
      owner_(owner),
      controller_(spec, owner.link(), owner.runner(), [&owner] { return owner.target(); }) {
    controller_.SetView(this);
    controller_.on_saved = [this](const Answer& a) { owner_.ShowSaveResult(a); };
    auto* outer = new QVBoxLayout(widget());
    // The rows sit in a box that shows only once the page titles them.
    form_box_ = new QGroupBox;
    form_box_->setFlat(true);
    form_box_->setStyleSheet("QGroupBox { border: 0; margin: 0; padding: 0; }");
    form_ = new QFormLayout(form_box_);
    form_->setContentsMargins(0, 0, 0, 0);
    form_->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);
    outer->addWidget(form_box_);
    BuildControls(*this, spec.fields, form_);
    content_ = new QVBoxLayout;
    outer->addLayout(content_);
    outer->addStretch(1);
    // The status line shares the bottom row with the buttons: a save's answer
    // never moves a row the operator is about to click.
    status_ = new QLabel;
    status_->setStyleSheet("color: #C00000");
    status_->setWordWrap(true);
    add_item(IDC_STATUS, status_);
    bottom_ = new QHBoxLayout;
    bottom_->addWidget(status_, 1);
    outer->addLayout(bottom_);
    // No record is loaded yet, so the fields start disabled; ShowStatus enables them once one is
    // there. This must follow BuildControls because the controls are looked up by id.
    SetFieldsEnabled(false);
}

CParamPage::~CParamPage() = default;

void CParamPage::AddButtons(int refresh_id, int save_id,
                            std::initializer_list<std::pair<int, int>> more) {
    refresh_id_ = refresh_id;
    save_id_ = save_id;
    std::vector<std::pair<int, int>> buttons(more);
    buttons.insert(buttons.end(), {{refresh_id, 732}, {save_id, 733}});
    for (auto [id, text] : buttons) {
        if (!id) continue;
        auto* b = new QPushButton(Q(GetXmlString(text)));
        add_item(id, b);
        bottom_->addWidget(b, 0, Qt::AlignBottom);
    }
    if (refresh_id) on_command(refresh_id, [this] { Refresh(); });
    if (save_id) on_command(save_id, [this] { Save(); });
    // The new buttons take their state from the current status instead of waiting for the next
    // change. ShowStatus ends in the virtual AfterStatus, so a derived constructor that calls
    // AddButtons must first set up whatever its own AfterStatus uses.
    ShowStatus(controller_.status());
}

uint32_t CParamPage::FirstArg() const {
    const _CHANNEL_INFO__* ch = owner_.channel();
    return ch ? uint32_t(ch->ChIndex) : 0;
}

// Undoes the flat, borderless look the constructor gave the box: the empty style sheet brings the
// normal frame back, and the margins keep the rows off it.
void CParamPage::TitleFields(int text) {
    form_box_->setFlat(false);
    form_box_->setStyleSheet(QString());
    form_box_->setTitle(Q(GetXmlString(text)));
    form_->setContentsMargins(9, 9, 9, 9);
}

void CParamPage::Open() { controller_.Load(FirstArg()); }

// Takes the argument the controller holds, not FirstArg, so a page that has moved to another index
// reloads that one.
void CParamPage::Refresh() { controller_.Load(controller_.arg()); }

void CParamPage::Save() {
    CloseBalloonMsg();
    ShowRefusal(controller_.Save());
}

// The first change is written at once and starts the timer; changes that come while it runs only
// set a flag, and its timeout makes one write for all of them. With 100 ms spacing, changes at 0,
// 30 and 60 ms lead to writes at 0 and about 100 ms.
void CParamPage::WriteChange() {
    if (spacing_ && spacing_->isActive()) {
        change_waiting_ = true;
        return;
    }
    CloseBalloonMsg();
    change_waiting_ = false;
    ShowRefusal(controller_.SaveOnChange());
    if (change_spacing_ms_ <= 0) return;
    if (!spacing_) {
        spacing_ = new QTimer(widget());
        spacing_->setSingleShot(true);
        QObject::connect(spacing_, &QTimer::timeout, widget(), [this] {
            // A single-shot timer is no longer active when its timeout fires, so this call passes
            // the check at the top of WriteChange and starts the next interval itself.
            if (change_waiting_) WriteChange();
        });
    }
    spacing_->start(change_spacing_ms_);
}

void CParamPage::WriteEveryChange() {
    // Read by ShowStatus, which then keeps the fields enabled during a save. Without it each write
    // would disable the control the operator is still moving.
    live_ = true;
    WatchChanges(*this, spec().fields, [this](int) { WriteChange(); });
    // A refusal the controller reports through this callback, and not as the result of
    // SaveOnChange, gets the same balloon.
    controller_.on_refused = [this](const Refusal& r) { ShowRefusal(r); };
}

void CParamPage::ShowRefusal(const Refusal& refusal) {
    // Stored even when empty, so an accepted save clears the previous refusal.
    refusal_ = refusal;
    if (!refusal_) return;
    QWidget* at = RefusalControl(refusal_);
    ShowBalloonMsg(GetXmlString(kTextTip), RefusalLine(refusal_), at ? at : widget(), widget(), 2,
                   true, 0);
}

std::string CParamPage::RefusalLine(const Refusal& refusal) const {
    if (refusal.text != kTextNotGiven || refusal.control != 0)
        return RefusalText(spec().fields, refusal);
    // A byte the page's own code wrote: named by the field or part that holds it.
    std::string name = GetXmlString(kTextUnshownParts);
    // For this kind of refusal `low` is read as a byte offset in the whole record. A field at
    // offset 8 with size 4 in a section based at 100 matches offsets 108 to 111.
    const auto at = uint32_t(refusal.low);
    for (const Section& s : Sections())
        for (const FieldSpec& f : s.fields)
            if (at >= s.base + f.offset && at < s.base + f.offset + f.size)
                name = (s.prefix ? GetXmlString(s.prefix) + ": " : "") + FieldLabel(f);
    // Parts are searched last and overwrite the name, so a part wins over a field that covers the
    // same byte. With no match the general text set above stays.
    for (const Part& p : parts_)
        if (at >= p.offset && at < p.offset + p.size) name = GetXmlString(p.label);
    return FillText(GetXmlString(kTextNotGiven), {Bare(name)});
}

// Overrides feed GivenNotice and RefusalLine only. ShowRecord and CollectRecord handle just the
// page's own table, so the fields of further sections have to go through AfterShow and
// CollectMore.
std::vector<CParamPage::Section> CParamPage::Sections() const {
    return {{this, spec().fields, 0, 0}};
}

// Reads the loaded record again into temporary forms instead of asking the controls, so the
// operator's edits do not change the notice.
std::string CParamPage::GivenNotice() const {
    const RecordBytes& record = controller_.loaded();
    const uint8_t* given = record.given();
    std::vector<std::string> absent, partial;
    std::vector<bool> covered(record.size(), false);
    auto cover = [&](size_t at, size_t size) {
        // Stops at the end of the record, so a field or part that reaches past a short record
        // marks only the bytes that exist.
        for (size_t i = at; i < at + size && i < covered.size(); ++i) covered[i] = true;
    };
    for (const Section& s : Sections()) {
        Form form;
        ReadFields(s.fields, record.data(), record.size(), form, s.base, given);
        const std::string prefix = s.prefix ? GetXmlString(s.prefix) + ": " : "";
        for (const FieldSpec& f : s.fields) {
            const FieldValue& v = form[f.control];
            if (f.kind != FieldKind::kSecret && v.partial)
                partial.push_back(prefix + FieldLabel(f));
            if (v.given == Given::kNo) absent.push_back(prefix + FieldLabel(f));
            // Marked even when the field is absent: it is already listed by name and must not
            // count as an unshown part too.
            cover(s.base + f.offset, f.size);
        }
    }
    for (const Part& p : parts_) {
        // The offset check comes first because the subtraction would wrap for a part that starts
        // past the end. A part at 90 with size 20 in a record of 100 bytes is judged by its last
        // 10 bytes inside.
        if (p.offset < record.size() &&
            GivenOf(given, p.offset, std::min<size_t>(p.size, record.size() - p.offset)) ==
                Given::kNo)
            absent.push_back(Bare(GetXmlString(p.label)));
        cover(p.offset, p.size);
    }
    // Without a map the loop does not run. One missing byte that no field or part claims is enough
    // for the general entry, hence the break.
    for (size_t i = 0; given && i < record.size(); ++i)
        if (given[i] == kNotGiven && !covered[i]) {
            absent.push_back(GetXmlString(kTextUnshownParts));
            break;
        }
    std::string notice;
    if (!absent.empty()) notice = FillText(GetXmlString(kTextNotSentList), {Joined(absent)});
    if (!partial.empty())
        notice +=
            (notice.empty() ? "" : " ") + FillText(GetXmlString(kTextPartial), {Joined(partial)});
    return notice;
}

QWidget* CParamPage::RefusalControl(const Refusal& refusal) const { return item(refusal.control); }

void CParamPage::ShowRecord(const RecordBytes& record) {
    Form form;
    ReadFields(spec().fields, record.data(), record.size(), form, 0, record.given());
    ShowForm(*this, spec().fields, form);
    AfterShow(record);
    // Runs after AfterShow, so the marking of missing parts has the last word over what the hook
    // did to their controls.
    for (const Part& p : parts_)
        if (p.offset < record.size())
            MarkNotGiven(item(p.control),
                         GivenOf(record.given(), p.offset,
                                 std::min<size_t>(p.size, record.size() - p.offset)) == Given::kNo);
}

Refusal CParamPage::CollectRecord(RecordBytes& record) {
    const Form form = CollectForm(*this, spec().fields);
    // A refusal from the table ends the collection here, so CollectMore runs only on a record that
    // already holds the table's values.
    if (Refusal r =
            WriteFields(spec().fields, form, record.data(), record.size(), 0, record.given()))
        return r;
    return CollectMore(record);
}

void CParamPage::ForgetSecrets() { ClearSecrets(*this, spec().fields); }

void CParamPage::SetFieldsEnabled(bool enabled) {
    for (const FieldSpec& f : spec().fields)
        if (f.kind != FieldKind::kLabel) EnableField(item(f.control), enabled);
}

void CParamPage::ShowStatus(const PageStatus& status) {
    std::string line = StatusLine(status);
    // The notice is left out during a load, when the record still held is about to be replaced.
    if (!controller_.loaded().empty() && status.state != PageState::kLoading) {
        const std::string notice = GivenNotice();
        if (!notice.empty()) line += (line.empty() ? "" : " ") + notice;
    }
    status_->setText(Q(line));
    status_->setStyleSheet(status.state == PageState::kSaved ? "color: #007000" : "color: #C00000");
    // A page that writes every change stays usable while it writes.
    const bool busy = controller_.Busy() && !(live_ && status.state == PageState::kSaving);
    // `busy` is false for a live page that is saving but stays true while it loads, so a load
    // locks its fields as on other pages. An id of 0 means the button was left out.
    if (refresh_id_) enable_item(refresh_id_, !busy);
    if (save_id_) enable_item(save_id_, !busy && controller_.CanSave());
    SetFieldsEnabled(!controller_.loaded().empty() && !busy);
    // Comes last so that a page can adjust the enabling done above.
    AfterStatus(status);
}

CPendingPage::CPendingPage(ui::Window* parent) : ui::Window(parent) {
    auto* layout = new QVBoxLayout(widget());
    auto* label = new QLabel(Q(GetXmlString(kTextNotAvailable)));
    label->setAlignment(Qt::AlignCenter);
    layout->addWidget(label);
}

}  // namespace config
