// The local log query's logic: which log, the time range and the address
// prefix the operator chose, the rows they give (newest first) and the page
// of them the list shows. Plain code; CQueryLogDlg only binds its controls.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "dev_data_agent.h"

namespace logquery {

enum LogKind : int { kAlarmLog = 0, kOperationLog = 1 };

// "%04d-%02d-%02d %02d:%02d:%02d", the form the database compares as text.
std::string TimeText(int year, int month, int day, int hour, int minute, int second);

// The address control's four fields as a prefix: zero fields are cut from
// the end only ("192.168.1.0" gives "192.168.1", "192.0.1.0" "192.0.1",
// "0.0.0.0" the empty prefix, which lists everything). The database matches
// it on whole octets.
std::string AddressPrefix(int a, int b, int c, int d);

// Columns of the list for a log: language text and width.
std::vector<std::pair<int, int>> LogColumns(LogKind kind);
// The event column of an alarm-log row: a device alarm's type, or the
// language text of one of the program's own events.
std::string AlarmLogEventText(int info);

struct LogQuery {
    LogKind kind = kAlarmLog;
    std::string begin, end;  // TimeText, both included
    bool filter = false;
    std::string prefix;  // with filter only
};

struct LogRow {
    std::string device, address, area, time, event;
};

class LogQueryForm {
public:
    static constexpr int kPageSize = 100;

    explicit LogQueryForm(CDevDataAgent& db) : db_(db) {}

    // Reads the log: the matching entries, newest first, the event as text
    // (alarm type or the operation's language text). False when the database
    // failed (the rows read before the failure are kept).
    bool Run(const LogQuery& query);
    // Empties the rows (a new log kind shows nothing until the next query).
    void Clear();

    size_t count() const { return rows_.size(); }
    int pages() const;  // at least 1
    int page() const { return page_; }
    // Goes to a page (clamped); returns the page shown.
    int SetPage(int page);
    // The rows of the page shown.
    std::vector<LogRow> PageRows() const;

private:
    CDevDataAgent& db_;
    std::vector<LogRow> rows_;  // GUI thread
    int page_ = 0;
};

}  // namespace logquery
