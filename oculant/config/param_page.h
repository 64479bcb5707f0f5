// The window of a configuration page. A declared page is this class over its
// PageSpec: the table's fields in labelled rows, a status line that says
// whether the record is loaded and what the last save got from the device,
// and Refresh and Save. A page with behaviour the table cannot say derives
// and adds only that (its own controls in content(), the hooks below).
#pragma once

#include <initializer_list>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "page_controller.h"
#include "param_owner.h"

class QFormLayout;
class QGroupBox;
class QHBoxLayout;
class QLabel;
class QTimer;
class QVBoxLayout;

namespace config {

class CParamPage : public ui::Window, public PageView, public OpenablePage {
public:
    enum : int { IDC_STATUS = 2999 };

    CParamPage(ParamOwner& owner, ui::Window* parent, const PageSpec& spec);
    ~CParamPage() override;

    PageController& controller() { return controller_; }
    ParamOwner& owner() { return owner_; }
    const PageSpec& spec() const { return controller_.spec(); }

    // The container shows the page for the first time: it reads its record.
    void Open() override;
    virtual void Refresh();
    // Save; a refusal of the page is shown as a balloon at its control.
    void Save();
    // Writes the record now for a change of the operator (pages that write
    // every change); merged with a write under way.
    void WriteChange();
    // The last refusal of Save (tests look at it).
    const Refusal& refusal() const { return refusal_; }

    // The channel or index the page starts on: the channel container's
    // channel, else 0.
    uint32_t FirstArg() const;

    // PageView over the field table; the hooks add what the table cannot say.
    void ShowRecord(const RecordBytes& record) override;
    Refusal CollectRecord(RecordBytes& record) override;
    void ForgetSecrets() override;
    void ShowStatus(const PageStatus& status) override;

    // A field table the page shows over its record, on the window that holds
    // its controls: the page's own table, and the tables of its parts (a
    // stream's tab, a network card) at their place in the record.
    struct Section {
        const ui::Window* window;
        FieldTable fields;
        uint32_t base = 0;
        int prefix = 0;  // language text before the labels ("Sub stream"), 0 none
    };
    virtual std::vector<Section> Sections() const;
    // A part of the record the page edits with controls of its own (the
    // schedule, the area): named by a language text in the notices, its
    // control disabled while the device did not send it.
    struct Part {
        uint32_t offset, size;
        int label;
        int control;
    };
    void AddPart(const Part& part) { parts_.push_back(part); }
    // What the page says of the loaded record beside its state: the fields the
    // device did not send, the texts it shows only in part ("" when the
    // record came whole).
    std::string GivenNotice() const;

protected:
    // After the table's fields are shown.
    virtual void AfterShow(const RecordBytes&) {}
    // After the table's fields are written into the record.
    virtual Refusal CollectMore(RecordBytes&) { return {}; }
    // After the status line and the buttons follow a new state.
    virtual void AfterStatus(const PageStatus&) {}
    // The text of a refusal and the control its balloon points at (the
    // table's, unless the page has fields of its own).
    virtual std::string RefusalLine(const Refusal& refusal) const;
    virtual QWidget* RefusalControl(const Refusal& refusal) const;

    // Rows of the table's fields; pages may add rows of their own.
    QFormLayout* form() const { return form_; }
    // Frames the rows in a box titled with a language text (a page whose
    // record is one part of what it shows).
    void TitleFields(int text);
    // Below the rows, above the buttons.
    QVBoxLayout* content() const { return content_; }
    // Refresh and Save (language texts 732, 733) at the bottom right, right of
    // the status line; an id
    // of 0 leaves its button out (read-only pages have no Save).
    // `more`: buttons of the page's own (id, language text), before them.
    void AddButtons(int refresh_id, int save_id,
                    std::initializer_list<std::pair<int, int>> more = {});
    // Controls that are usable only with a loaded record.
    void SetFieldsEnabled(bool enabled);
    // Every change of a field of the table is written at once (WriteChange);
    // the fields stay usable while a write is under way.
    void WriteEveryChange();
    bool writes_every_change() const { return live_; }

public:
    // Writes on change are at least this far apart (a device applies each
    // picture change; a drag must not hammer it): a change within it waits
    // and goes with the next write, as one under way does. 0: no spacing.
    static constexpr int kChangeSpacingMs = 100;
    void set_change_spacing(int ms) { change_spacing_ms_ = ms; }
    // A change not written yet (waiting for the spacing or the write under way).
    bool ChangeWaiting() const { return change_waiting_ || controller_.ChangePending(); }

private:
    void ShowRefusal(const Refusal& refusal);
    ParamOwner& owner_;
    PageController controller_;
    QLabel* status_ = nullptr;
    QGroupBox* form_box_ = nullptr;
    QFormLayout* form_ = nullptr;
    QVBoxLayout* content_ = nullptr;
    QHBoxLayout* bottom_ = nullptr;  // the status line, then the buttons
    int refresh_id_ = 0, save_id_ = 0;
    bool live_ = false;
    int change_spacing_ms_ = kChangeSpacingMs;
    QTimer* spacing_ = nullptr;  // runs for the spacing after each change write
    bool change_waiting_ = false;
    Refusal refusal_;
    std::vector<Part> parts_;
};

// A tree entry whose page is not built yet.
class CPendingPage : public ui::Window {
public:
    explicit CPendingPage(ui::Window* parent);
};

}  // namespace config
