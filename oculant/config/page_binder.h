// The one binder between a page's field table and its window: it makes the
// control of every field (by kind), shows a Form in them and reads them back,
// marking a field edited only when the operator changed its control.
//
// Kinds and controls: text, address and number fields are line edits
// (numbers take digits only; their range is checked on save), secrets are
// password edits that start empty, checks are check boxes, choices are lists
// whose items carry their record value, editable lists are lists with an
// edit of digits that shows the record's value (an item or not) and whose
// text is written, labels are read-only edits, sliders are sliders with
// their value beside them.
#pragma once

#include <functional>

#include "param_fields.h"
#include "ui/ui_window.h"

class QFormLayout;
class QWidget;

namespace config {

// Makes the controls of the table as items of `window` (by control id) and
// adds a labelled row for each to `layout`.
void BuildControls(ui::Window& window, FieldTable fields, QFormLayout* layout);
// The control of one field alone (for pages that place it themselves); the
// window takes it as its item.
QWidget* MakeControl(ui::Window& window, const FieldSpec& field);

// Shows the form; every control counts as unchanged afterwards. A choice
// without an entry for its value shows an entry of its own named by the
// number and marked as not in the list (SelectValue). A field the device did
// not send is shown empty and disabled, saying so; one it sends again later
// is usable again.
void ShowForm(ui::Window& window, FieldTable fields, const Form& form);
// Reads the controls back.
Form CollectForm(const ui::Window& window, FieldTable fields);
// Calls `changed` with the control id each time the operator changes a
// field (after it is marked edited): a slider moved, a box ticked, an entry
// picked, an edit left after typing. For pages that write every change.
void WatchChanges(ui::Window& window, FieldTable fields, std::function<void(int control)> changed);
// Empties the secret controls (and forgets that they were typed in).
void ClearSecrets(ui::Window& window, FieldTable fields);
// Marks a control changed (pages that set a control on the operator's behalf).
void MarkEdited(QWidget* control);
void ClearEdited(QWidget* control);
bool IsEdited(const QWidget* control);

// Fills a list with the choices (texts in the current language).
void FillChoices(QWidget* list, std::span<const FieldChoice> choices);
// Shows a device's value in a list or a row of choices: its entry, or, when
// no entry carries it, an entry added for it ("23 (not in the list)") that
// stands for the value as the device holds it. Choosing that entry changes
// nothing (CollectForm reads it as not edited; a page's own list writes the
// value it carries, the device's own). Another value later takes it away.
void SelectValue(QWidget* list, int64_t value);
// The entry SelectValue added is the one chosen.
bool UnlistedChosen(const QWidget* list);
// The text of such an entry.
std::string UnlistedText(int64_t value);
// A field the device did not send: its control empty, disabled and saying so
// (false: as the page makes it).
void MarkNotGiven(QWidget* control, bool not_given);
bool IsNotGiven(const QWidget* control);
// Enables or disables a field's control; one the device did not send stays
// disabled.
void EnableField(QWidget* control, bool enabled);

}  // namespace config
