/*
 * Runs a log query against the database and keeps all its rows in memory, newest first; paging
 * then only cuts slices out of them. The free functions build the time and address texts a query
 * is made of, and the headings and event texts its list shows.
 */
#include "query_log_form.h"

#include <algorithm>
#include <cstdio>

#include "language.h"
#include "type_texts.h"

namespace logquery {

// Zero-padded fields make the text order the time order: 2024, 3, 5, 7, 8, 9 gives 2024-03-05
// 07:08:09.
std::string TimeText(int year, int month, int day, int hour, int minute, int second) {
    char text[32];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d", year, month, day, hour,
                  minute, second);
    return text;
}

std::string AddressPrefix(int a, int b, int c, int d) {
    const int fields[4] = {a, b, c, d};
    int keep = 4;
    while (keep > 0 && fields[keep - 1] == 0) --keep;
    std::string out;
    for (int i = 0; i < keep; ++i) {
        if (i) out += '.';
        out += std::to_string(std::clamp(fields[i], 0, 255));
    }
    return out;
}

std::vector<std::pair<int, int>> LogColumns(LogKind kind) {
    const bool alarm = kind == kAlarmLog;
    return {{537, 100}, {555, 100}, {978, 75}, {alarm ? 979 : 982, 140}, {alarm ? 981 : 983, 150}};
}

std::string AlarmLogEventText(int info) {
    // Device alarms keep their type code (0..6); the program's own events
    // (device offline, stream stopped, ...) the language text the alarm list
    // showed, whose numbers lie above every type code.
    std::string text = GetAlarmTypeString(info);
    if (text.empty() && info > 0) text = GetXmlString(info);
    return text;
}

bool LogQueryForm::Run(const LogQuery& query) {
    // Done before the database is asked, so rows of the previous query do not outlive a failed
    // call.
    Clear();
    std::vector<LocalLogData> logs;
    const std::string prefix = query.filter ? query.prefix : std::string();
    const bool ok = query.kind == kAlarmLog
                        ? db_.GetLocalAlarmLog(query.begin, query.end, prefix, logs)
                        : db_.GetLocalOperateLog(query.begin, query.end, prefix, logs);
    rows_.reserve(logs.size());
    // The database gives them oldest first; the list shows the newest first.
    for (auto it = logs.rbegin(); it != logs.rend(); ++it)
        rows_.push_back(
            {it->DeviceName, it->DeviceIP, it->Area, it->Time,
             query.kind == kAlarmLog ? AlarmLogEventText(it->Info) : GetXmlString(it->Info)});
    return ok;
}

void LogQueryForm::Clear() {
    rows_.clear();
    page_ = 0;
}

int LogQueryForm::pages() const {
    // Rounds up, so one row beyond a full page makes a second page. No rows still make one page,
    // which keeps the upper bound in SetPage from falling below 0.
    return std::max<int>(1, int((rows_.size() + kPageSize - 1) / kPageSize));
}

int LogQueryForm::SetPage(int page) {
    page_ = std::clamp(page, 0, pages() - 1);
    return page_;
}

std::vector<LogRow> LogQueryForm::PageRows() const {
    const size_t from = size_t(page_) * kPageSize;
    // With no rows 0 >= 0 holds and the page is empty.
    if (from >= rows_.size()) return {};
    const size_t to = std::min(rows_.size(), from + kPageSize);
    return {rows_.begin() + long(from), rows_.begin() + long(to)};
}

}  // namespace logquery
