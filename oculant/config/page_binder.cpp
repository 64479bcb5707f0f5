/*
 * Builds Qt controls from a table of FieldSpec entries and moves values between them and a Form.
 * BuildControls makes and lays out the controls, ShowForm fills them, CollectForm reads them back,
 * and WatchChanges reports changes by control id. What must be remembered between these calls sits
 * on the widgets as dynamic properties: edited, not given, and added for a value outside the
 * choices. Loading a form does not count as an edit, because the signals used come from the
 * operator alone or, for sliders, are blocked meanwhile.
 */
#include "page_binder.h"

#include <QCheckBox>
#include <algorithm>
#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QRegularExpressionValidator>
#include <QSignalBlocker>
#include <QSlider>

#include "language.h"
#include "ui/ui_text.h"

namespace config {
namespace {

constexpr const char* kEdited = "cfg_edited";
constexpr const char* kNotGivenMark = "cfg_not_given";
constexpr const char* kUnlisted = "cfg_unlisted";  // the radio button SelectValue added
// The list entry SelectValue added carries this role.
constexpr int kUnlistedRole = Qt::UserRole + 1;
// Language text shown in an empty secret box.
constexpr int kTextSecretHint = 2317;
constexpr int kTextUnlisted = 3159;  // "%1 (not in the list)"
constexpr int kTextNotSent = 3161;   // "not sent by the device"

using ui::Q;

// A row of radio buttons, one per choice; the row is the field's control.
QWidget* MakeRadios(const FieldSpec& f) {
    auto* row = new QWidget;
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    for (const FieldChoice& c : f.choices) {
        // A choice whose text id is 0 has no language entry and shows its literal instead.
        auto* b = new QRadioButton(c.text ? Q(GetXmlString(c.text)) : QString::fromUtf8(c.literal));
        b->setProperty("cfg_value", QVariant::fromValue<qlonglong>(c.value));
        layout->addWidget(b);
        // Qt emits clicked for the operator's action but not for setChecked, so SelectValue does
        // not mark the row.
        QObject::connect(b, &QRadioButton::clicked, row, [row] { MarkEdited(row); });
    }
    // The stretch must stay the last item, since SelectValue inserts its extra button just before
    // it.
    layout->addStretch(1);
    return row;
}

QList<QRadioButton*> Radios(const QWidget* row) {
    return row->findChildren<QRadioButton*>(QString(), Qt::FindDirectChildrenOnly);
}

// The label beside a slider that shows its value.
QLabel* ValueLabel(const QWidget* slider) {
    return qobject_cast<QLabel*>(slider->property("cfg_value_label").value<QObject*>());
}

QSlider* MakeSlider(const FieldSpec& f) {
    auto* s = new QSlider(Qt::Horizontal);
    s->setRange(int(f.min), int(f.max));
    // A sixteenth of the range, but at least 1: a range of 0 to 255 steps by 15, and 0 to 10 would
    // give 0 without the max.
    s->setPageStep(std::max(1, int((f.max - f.min) / 16)));
    auto* value = new QLabel(QString::number(f.min));
    // Room for five digits, so that the slider does not change its length as the number grows.
    value->setMinimumWidth(value->fontMetrics().horizontalAdvance("00000"));
    s->setProperty("cfg_value_label", QVariant::fromValue<QObject*>(value));
    QObject::connect(s, &QSlider::valueChanged, value,
                     [value](int v) { value->setText(QString::number(v)); });
    return s;
}

// Digits only, as many as a 32-bit field holds.
QValidator* DigitsValidator(QObject* parent, bool sign) {
    // Limits the shape and not the range: 9999999999 and an empty box both pass.
    return new QRegularExpressionValidator(
        QRegularExpression(sign ? "-?[0-9]{0,10}" : "[0-9]{0,10}"), parent);
}

// An editable list takes what is typed as it stands: no completion from its
// items (typing "1" would end as "10") and no item made of a typed value.
QComboBox* MakeEditList(const FieldSpec& f) {
    auto* c = new QComboBox;
    c->setEditable(true);
    c->setInsertPolicy(QComboBox::NoInsert);
    c->setCompleter(nullptr);
    c->lineEdit()->setValidator(DigitsValidator(c, false));
    FillChoices(c, f.choices);
    return c;
}

// textEdited, clicked and activated are not raised by setText, setChecked or setCurrentIndex,
// which keeps program changes apart from the operator's. An editable list needs two connections,
// one for a picked item and one for typing. Radio rows match no branch here; MakeRadios has
// connected their buttons already.
void WatchEdits(QWidget* w) {
    if (auto* e = qobject_cast<QLineEdit*>(w))
        QObject::connect(e, &QLineEdit::textEdited, e, [e] { MarkEdited(e); });
    else if (auto* c = qobject_cast<QCheckBox*>(w))
        QObject::connect(c, &QCheckBox::clicked, c, [c] { MarkEdited(c); });
    else if (auto* l = qobject_cast<QComboBox*>(w)) {
        QObject::connect(l, &QComboBox::activated, l, [l] { MarkEdited(l); });
        if (QLineEdit* e = l->lineEdit())
            QObject::connect(e, &QLineEdit::textEdited, l, [l] { MarkEdited(l); });
    } else if (auto* s = qobject_cast<QSlider*>(w))
        // ShowForm sets sliders with their signals blocked: this is the operator.
        QObject::connect(s, &QSlider::valueChanged, s, [s] { MarkEdited(s); });
}

// Nothing, or no number: out of every range, refused with the field named.
int64_t NumberOf(const QString& text) {
    // A lone "-" gets past the validator but is no number and ends as INT64_MIN, just as an empty
    // box does.
    bool ok = false;
    const qlonglong n = text.toLongLong(&ok);
    return ok ? n : INT64_MIN;
}

}  // namespace

void MarkEdited(QWidget* control) {
    if (control) control->setProperty(kEdited, true);
}

void ClearEdited(QWidget* control) {
    if (control) control->setProperty(kEdited, false);
}

// A control that was never marked lacks the property, and the invalid QVariant then reads as
// false.
bool IsEdited(const QWidget* control) { return control && control->property(kEdited).toBool(); }

// Replaces the whole list, including an entry SelectValue added. Values are stored as qlonglong,
// the type SelectValue and ShowForm search with.
void FillChoices(QWidget* list, std::span<const FieldChoice> choices) {
    auto* combo = qobject_cast<QComboBox*>(list);
    if (!combo) return;
    combo->clear();
    for (const FieldChoice& c : choices)
        combo->addItem(c.text ? Q(GetXmlString(c.text)) : QString::fromUtf8(c.literal),
                       QVariant::fromValue<qlonglong>(c.value));
}

QWidget* MakeControl(ui::Window& window, const FieldSpec& f) {
    QWidget* w = nullptr;
    switch (f.kind) {
        case FieldKind::kText:
        case FieldKind::kIpv4:
            w = new QLineEdit;
            break;
        case FieldKind::kSecret: {
            auto* e = new QLineEdit;
            e->setEchoMode(QLineEdit::Password);
            e->setPlaceholderText(Q(GetXmlString(kTextSecretHint)));
            w = e;
            break;
        }
        case FieldKind::kNumber: {
            auto* e = new QLineEdit;
            e->setValidator(DigitsValidator(e, true));
            w = e;
            break;
        }
        case FieldKind::kEditList:
            w = MakeEditList(f);
            break;
        // A read-only line edit instead of a QLabel, so that ShowForm and CollectForm handle it as
        // text like the other boxes.
        case FieldKind::kLabel: {
            auto* e = new QLineEdit;
            e->setReadOnly(true);
            w = e;
            break;
        }
        case FieldKind::kCheck:
            w = new QCheckBox(Q(FieldLabel(f)));
            break;
        case FieldKind::kChoice: {
            auto* c = new QComboBox;
            FillChoices(c, f.choices);
            w = c;
            break;
        }
        case FieldKind::kRadio:
            w = MakeRadios(f);
            break;
        case FieldKind::kSlider:
            w = MakeSlider(f);
            break;
    }
    // Registered under its control id, which is how ShowForm, CollectForm and WatchChanges find it
    // again.
    window.add_item(f.control, w);
    WatchEdits(w);
    return w;
}

void BuildControls(ui::Window& window, FieldTable fields, QFormLayout* layout) {
    for (const FieldSpec& f : fields) {
        QWidget* w = MakeControl(window, f);
        QLayout* field = nullptr;
        // A slider gets its value label where other fields show their unit; f.unit is not looked
        // at for sliders.
        if (QLabel* value = f.kind == FieldKind::kSlider ? ValueLabel(w) : nullptr) {
            auto* row = new QHBoxLayout;
            row->addWidget(w, 1);
            row->addWidget(value);
            field = row;
        } else if (f.unit) {
            auto* row = new QHBoxLayout;
            row->addWidget(w, 1);
            row->addWidget(new QLabel(Q(GetXmlString(f.unit))));
            field = row;
        }
        // A check box carries its label as its own text, so the label column stays empty.
        if (f.kind == FieldKind::kCheck)
            field ? layout->addRow(QString(), field) : layout->addRow(QString(), w);
        else if (field)
            layout->addRow(new QLabel(Q(FieldLabel(f))), field);
        else
            layout->addRow(new QLabel(Q(FieldLabel(f))), w);
    }
}

std::string UnlistedText(int64_t value) {
    return FillText(GetXmlString(kTextUnlisted), {std::to_string(value)});
}

// Selects the entry with this value, adding a marked one when no choice has it. With choices 1 and
// 2, a value of 7 adds an entry for 7; a later value of 2 removes that entry and selects 2.
// Earlier additions go first, so there is at most one at a time.
void SelectValue(QWidget* list, int64_t value) {
    const QVariant data = QVariant::fromValue<qlonglong>(value);
    if (auto* l = qobject_cast<QComboBox*>(list)) {
        // Runs backwards because removing an item shifts the ones behind it.
        for (int i = l->count() - 1; i >= 0; --i)
            if (l->itemData(i, kUnlistedRole).toBool()) l->removeItem(i);
        int index = l->findData(data);
        if (index < 0) {
            l->addItem(Q(UnlistedText(value)), data);
            index = l->count() - 1;
            l->setItemData(index, true, kUnlistedRole);
        }
        l->setCurrentIndex(index);
        return;
    }
    if (!list) return;
    QRadioButton* chosen = nullptr;
    for (QRadioButton* b : Radios(list)) {
        if (b->property(kUnlisted).toBool()) {
            // Deleted at once and not later, so that the second Radios() call below no longer
            // finds it. The loop walks a separate list, which the deletion does not change.
            delete b;
            continue;
        }
        if (b->property("cfg_value").toLongLong() == value) chosen = b;
    }
    if (!chosen) {
        chosen = new QRadioButton(Q(UnlistedText(value)));
        chosen->setProperty("cfg_value", data);
        chosen->setProperty(kUnlisted, true);
        auto* row = qobject_cast<QHBoxLayout*>(list->layout());
        // Inserting into the layout also makes the row the button's parent; Radios() finds only
        // direct children.
        if (row) row->insertWidget(row->count() - 1, chosen);  // before the stretch
        QObject::connect(chosen, &QRadioButton::clicked, list, [list] { MarkEdited(list); });
    }
    for (QRadioButton* b : Radios(list)) {
        // Qt refuses to uncheck the checked button of an exclusive group, so exclusivity is off
        // while the state is set.
        b->setAutoExclusive(false);
        b->setChecked(b == chosen);
        b->setAutoExclusive(true);
    }
}

// CollectForm asks this for nearly every kind of control; one that is neither a list nor a radio
// row has no radio buttons and gives false.
bool UnlistedChosen(const QWidget* list) {
    if (auto* l = qobject_cast<const QComboBox*>(list))
        return l->currentIndex() >= 0 && l->itemData(l->currentIndex(), kUnlistedRole).toBool();
    for (QRadioButton* b : list ? Radios(list) : QList<QRadioButton*>())
        if (b->isChecked()) return b->property(kUnlisted).toBool();
    return false;
}

void MarkNotGiven(QWidget* w, bool not_given) {
    // Only a change of state goes on. Without this, each load would enable fields the page had
    // disabled and wipe the hint of a secret box.
    if (!w || IsNotGiven(w) == not_given) return;
    w->setProperty(kNotGivenMark, not_given);
    w->setToolTip(not_given ? Q(GetXmlString(kTextNotSent)) : QString());
    if (auto* e = qobject_cast<QLineEdit*>(w))
        e->setPlaceholderText(not_given ? Q(GetXmlString(kTextNotSent)) : QString());
    else if (auto* l = qobject_cast<QComboBox*>(w))
        l->setPlaceholderText(not_given ? Q(GetXmlString(kTextNotSent)) : QString());
    // Usable again once the device sends it: the page's own rules enable it then.
    w->setEnabled(!not_given);
}

bool IsNotGiven(const QWidget* w) { return w && w->property(kNotGivenMark).toBool(); }

// A field the device did not send stays disabled even when the page asks to enable it.
void EnableField(QWidget* w, bool enabled) {
    if (w) w->setEnabled(enabled && !IsNotGiven(w));
}

// A field without a control or without an entry in the form is left as it was, its edited mark
// included.
void ShowForm(ui::Window& window, FieldTable fields, const Form& form) {
    for (const FieldSpec& f : fields) {
        QWidget* w = window.item(f.control);
        auto it = form.find(f.control);
        if (!w || it == form.end()) continue;
        const FieldValue& v = it->second;
        const bool absent = v.given == Given::kNo;
        if (auto* e = qobject_cast<QLineEdit*>(w)) {
            if (absent)
                e->clear();
            else if (f.kind == FieldKind::kNumber)
                e->setText(QString::number(v.number));
            else
                e->setText(Q(v.text));
            e->setModified(false);
        } else if (auto* c = qobject_cast<QCheckBox*>(w)) {
            c->setChecked(!absent && v.number != 0);
        } else if (auto* l = qobject_cast<QComboBox*>(w)) {
            if (f.kind == FieldKind::kEditList) {
                // The value as the device sent it, whether an item carries it or not.
                l->setCurrentIndex(absent ? -1
                                          : l->findData(QVariant::fromValue<qlonglong>(v.number)));
                // Comes after the index, because setCurrentIndex rewrites the edit text. With
                // items 10 and 20 and a value of 15 the index is -1, yet the box reads 15.
                l->setEditText(absent ? QString() : QString::number(v.number));
                l->lineEdit()->setModified(false);
            } else if (absent) {
                l->setCurrentIndex(-1);
            } else {
                SelectValue(l, v.number);
            }
        } else if (auto* s = qobject_cast<QSlider*>(w)) {
            // Blocks the edited mark and the WatchChanges callback, but also the update of the
            // value label, which is therefore set by hand below.
            const QSignalBlocker quiet(s);
            // On a scale of 0 to 100, a device value of 130 puts the handle at 100 while the label
            // says 130. CollectForm then reads 100 with edited false, so the number counts only
            // together with that mark.
            s->setValue(int(std::clamp<int64_t>(v.number, s->minimum(), s->maximum())));
            // A device value off the slider's scale is shown as it is.
            if (QLabel* value = ValueLabel(s))
                value->setText(absent ? QString() : QString::number(v.number));
        } else if (f.kind == FieldKind::kRadio) {
            if (absent) {
                for (QRadioButton* b : Radios(w)) {
                    b->setAutoExclusive(false);  // lets every button go off for "none"
                    b->setChecked(false);
                    b->setAutoExclusive(true);
                }
            } else {
                SelectValue(w, v.number);
            }
        }
        MarkNotGiven(w, absent);
        // The control now shows the loaded value, so edits made before the load no longer count.
        w->setProperty(kEdited, false);
    }
}

// Fields without a control get no entry. Numbers are not checked against their range here: an
// empty number box arrives as INT64_MIN.
Form CollectForm(const ui::Window& window, FieldTable fields) {
    Form form;
    for (const FieldSpec& f : fields) {
        QWidget* w = window.item(f.control);
        if (!w) continue;
        FieldValue v;
        v.edited = IsEdited(w);
        if (auto* e = qobject_cast<QLineEdit*>(w)) {
            if (f.kind == FieldKind::kNumber)
                v.number = NumberOf(e->text());
            else
                v.text = e->text().toStdString();
        } else if (auto* c = qobject_cast<QCheckBox*>(w)) {
            v.number = c->isChecked();
        } else if (auto* l = qobject_cast<QComboBox*>(w); l && f.kind == FieldKind::kEditList) {
            // Takes the text and not the item data, since typing need not move the current index
            // and the data could belong to an item picked earlier.
            v.number = NumberOf(l->currentText());
        } else if (auto* l = qobject_cast<QComboBox*>(w)) {
            // has_choice tells an empty selection from a choice whose value is 0, as number is 0
            // in both cases.
            v.has_choice = l->currentIndex() >= 0;
            v.number = v.has_choice ? l->currentData().toLongLong() : 0;
        } else if (auto* s = qobject_cast<const QSlider*>(w)) {
            v.number = s->value();
        } else if (f.kind == FieldKind::kRadio) {
            v.has_choice = false;
            for (QRadioButton* b : Radios(w))
                if (b->isChecked())
                    v.has_choice = true, v.number = b->property("cfg_value").toLongLong();
        }
        // The entry that stands for the device's own value keeps it as it is.
        if (f.kind != FieldKind::kEditList && UnlistedChosen(w)) v.edited = false;
        // The rest of v then only mirrors an emptied control: an absent check box gives number 0,
        // the same as an unticked one, so given has to be looked at first.
        if (IsNotGiven(w)) v.given = Given::kNo;
        form[f.control] = std::move(v);
    }
    return form;
}

// Call this after the controls are made, since it looks them up in the window. Qt runs slots in
// the order they were connected, so the edited mark is already set when changed is called. A
// slider reports every step of a drag.
void WatchChanges(ui::Window& window, FieldTable fields, std::function<void(int)> changed) {
    for (const FieldSpec& f : fields) {
        QWidget* w = window.item(f.control);
        if (!w) continue;
        const int id = f.control;
        auto tell = [changed, id] { changed(id); };
        if (auto* e = qobject_cast<QLineEdit*>(w))
            QObject::connect(e, &QLineEdit::editingFinished, e, [e, tell] {
                // Pressing Enter raises editingFinished even when nothing was typed. The mark
                // stays set until the next load, so the same edit can be reported more than once.
                if (IsEdited(e)) tell();
            });
        else if (auto* c = qobject_cast<QCheckBox*>(w))
            QObject::connect(c, &QCheckBox::clicked, c, tell);
        else if (auto* l = qobject_cast<QComboBox*>(w)) {
            QObject::connect(l, &QComboBox::activated, l, tell);
            if (QLineEdit* e = l->lineEdit())
                QObject::connect(e, &QLineEdit::editingFinished, l, [l, tell] {
                    if (IsEdited(l)) tell();
                });
        } else if (auto* s = qobject_cast<QSlider*>(w))
            QObject::connect(s, &QSlider::valueChanged, s, tell);
        else if (f.kind == FieldKind::kRadio)
            for (QRadioButton* b : Radios(w)) QObject::connect(b, &QRadioButton::clicked, w, tell);
    }
}

// Empties the secret boxes and drops their edited marks, so that a later CollectForm does not
// present the empty text as a password the operator typed.
void ClearSecrets(ui::Window& window, FieldTable fields) {
    for (const FieldSpec& f : fields) {
        if (f.kind != FieldKind::kSecret) continue;
        if (auto* e = qobject_cast<QLineEdit*>(window.item(f.control))) {
            e->clear();
            e->setProperty(kEdited, false);
        }
    }
}

}  // namespace config
