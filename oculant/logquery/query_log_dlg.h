// The local log query window: the log kind, the time range, the optional
// address prefix and the list of entries, newest first, one page at a time.
// Its logic is LogQueryForm; this class binds the controls.
#pragma once

#include <memory>

#include "query_log_form.h"
#include "ui/ui_window.h"

class QCheckBox;
class QComboBox;
class QDateEdit;
class QLabel;
class QPushButton;
class QSpinBox;
class QTableWidget;
class QTimeEdit;

namespace logquery {

// Control ids.
enum : int {
    kIdKind = 1032,
    kIdBeginDate = 1170,
    kIdEndDate = 1171,
    kIdBeginTime = 1172,
    kIdEndTime = 1173,
    kIdList = 1717,
    kIdAddress = 1727,
    kIdFilter = 1728,
    kIdPrevPage = 1730,
    kIdNextPage = 1731,
    kIdPageText = 1732,
};

// The page line: text 2103 with %1 the page, %2 the pages, %3 the entries.
std::string PageText(int page, int pages, size_t entries);

class CQueryLogDlg : public ui::Dialog {
public:
    CQueryLogDlg(ui::Window* parent, CDevDataAgent& db);

    // OK: runs the query with the controls' values (the dialog stays open).
    void on_ok() override;
    void Query();
    // The query the controls describe now.
    LogQuery CurrentQuery() const;
    void ShowPage(int page);

    const LogQueryForm& form() const { return form_; }
    QTableWidget* list() const { return list_; }
    QComboBox* kind() const { return kind_; }
    QCheckBox* filter() const { return filter_; }
    // The address control's fields a, b, c, d.
    QSpinBox* field(int i) const { return fields_[i]; }
    QDateEdit* begin_date() const { return begin_date_; }
    QTimeEdit* begin_time() const { return begin_time_; }
    QDateEdit* end_date() const { return end_date_; }
    QTimeEdit* end_time() const { return end_time_; }
    QPushButton* next_page() const { return next_; }
    QPushButton* prev_page() const { return prev_; }
    std::string page_text() const;

private:
    // The steps of the constructor.
    void SetUpQueryControls();
    void MakeAddressFields();
    void SetUpList();
    void AddControls();
    void LayOut();
    void Connect();
    void SetColumns();

    LogQueryForm form_;  // GUI thread
    QTableWidget* list_;
    QComboBox* kind_;
    QDateEdit* begin_date_;
    QTimeEdit* begin_time_;
    QDateEdit* end_date_;
    QTimeEdit* end_time_;
    QCheckBox* filter_;
    QWidget* address_;
    QSpinBox* fields_[4];
    QPushButton* prev_;
    QPushButton* next_;
    QLabel* page_;
};

}  // namespace logquery
