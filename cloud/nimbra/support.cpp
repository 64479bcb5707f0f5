// The support-desk commands of the account request object.
#include "answer.h"
#include "exchange.h"
#include "request.h"
#include "user.h"

#include "base/text_cut.h"

#include <cstdlib>
#include <cstring>
#include <vector>

namespace nimbra {

namespace {

// Fixed text fields of records the caller fills may lack their zero.
std::string_view field(const char* text, size_t size) {
    // The view points into the caller's record and copies nothing, so it is good only while that
    // record lives.
    return std::string_view(text, strnlen(text, size));
}

// "att_info" of an issue or a feedback entry: up to 20 slots, ended early by
// an element without a file name.
void read_attachments(Fields& item, KiroAttachment* slots, int32_t& count) {
    // A missing or wrong "att_info" shows in item.ok(), which the loop tests before it looks at an
    // element.
    const Json::Value& atts = item.array("att_info");
    count = 0;
    for (Json::ArrayIndex k = 0; item.ok() && k < atts.size() && k < KIRO_MAX_ATTACHMENTS; ++k) {
        Fields att(atts[k]);
        // An entry is put together here and stored once it is whole, so `count` covers complete
        // slots only.
        KiroAttachment a{};
        att.text("file_name", a.file_name);
        // Tested before the other two texts are read, so the element that ends the list may lack
        // them. File names "x", "" and "y" give one attachment. A name of the wrong kind is not
        // taken for the end; it goes on to the failure below.
        if (att.ok() && a.file_name[0] == '\0') break;
        att.text("file_id", a.file_id);
        att.text("file_url", a.file_url);
        if (!att.ok()) {
            // `att` reports errors for its own element only. Without passing them on, the issue
            // would be kept with attachments missing.
            item.fail();
            return;
        }
        slots[count++] = a;
    }
}

// "device_ids" of an issue: one text, ids separated by ';', empty pieces skipped.
void read_device_ids(const std::string& text, KiroIssueItem& item) {
    size_t start = 0;
    // `device_count` is added to, not reset, so the item must come in with it at zero. The text
    // "A;B;;C;" gives A, B and C: the gap between the two separators and the one after the last
    // are empty pieces.
    while (start <= text.size() && item.device_count < KIRO_MAX_ISSUE_DEVICES) {
        size_t end = text.find(';', start);
        // The last piece has no separator behind it and runs to the end of the text.
        if (end == std::string::npos) end = text.size();
        if (end > start) {
            const std::string piece = text.substr(start, end - start);
            base::copy_text(item.device_ids[item.device_count++], 64, piece.data(), piece.size());
        }
        // After the last piece this lies one past the text's size, which ends the loop.
        start = end + 1;
    }
}

}  // namespace

// Asks for page 1 with a page size of 100 and keeps at most 100 types. The caller gets no say in
// the paging, and the service's total serves only as a bound.
int32_t User::servicetype_list(KiroServiceTypeList** list) {
    Json::Value root;
    const int32_t code = exchange(
        *transport_, "ServicetypeList", 36,
        JsonObject().text("session_key", session_key()).number("query_type", 1), 1, 100, root);
    if (code != 0) return code;
    const Json::Value* items;
    int32_t total = 0;
    if (!list_answer(root, "body", items, total)) return KIRO_ERR_FAILED;
    return hand_over(list, fill_list<KiroServiceTypeList, KiroServiceType>(
                               *items, bounded_count(total, 100, *items),
                               [](Fields& item, KiroServiceType& out) {
                                   item.i32("type_id", out.type_id);
                                   item.text("type_desc", out.type_desc);
                                   return true;
                               }));
}

// Sends a new issue and hands back the id the service gives it. `issue_id` may be null; otherwise
// it is written only when the answer holds an id.
int32_t User::issue_add(const KiroIssue& issue, int32_t* issue_id) {
    // These are views of the caller's texts, which must stay in place until body.texts() below has
    // copied them into the request.
    std::vector<std::string_view> ids;
    // A null array gives an empty list whatever `device_count` says, and a null entry is sent as
    // an empty text.
    for (int32_t i = 0; issue.device_ids != nullptr && i < issue.device_count; ++i)
        ids.push_back(arg(issue.device_ids[i]));
    JsonObject body;
    body.text("session_key", session_key()).number("servicetype_id", issue.servicetype_id);
    // The text members of KiroIssue are fixed arrays, so they go through field(), which needs no
    // ending zero.
    body.text("name", field(issue.name, sizeof issue.name));
    body.text("mail_addr", field(issue.mail_addr, sizeof issue.mail_addr));
    body.text("phone", field(issue.phone, sizeof issue.phone));
    body.text("content", field(issue.content, sizeof issue.content));
    body.texts("device_ids", ids).number("app_type", 1);
    body.text("app_imei", field(issue.app_imei, sizeof issue.app_imei));
    body.text("app_info", field(issue.app_info, sizeof issue.app_info));
    body.text("app_netinfo", field(issue.app_netinfo, sizeof issue.app_netinfo));
    body.text("other_info", field(issue.other_info, sizeof issue.other_info));
    Json::Value root;
    const int32_t code = exchange(*transport_, "IssueAdd", 37, body, 0, 0, root);
    if (code != 0) return code;
    int32_t id = 0;
    // The service has already answered with code 0 at this point, so a failure here does not mean
    // that the issue was not stored.
    if (!first_body_int(root, "issue_id", id)) return KIRO_ERR_FAILED;
    if (issue_id != nullptr) *issue_id = id;
    return 0;
}

// Shared by issue and feedback attachments, which differ in the command, its request number `id`
// and the member that names the target. `id_value` is the issue or feedback entry itself. The
// three file texts are sent as given, a null one as an empty text, with no check of the body
// against its MD5.
int32_t User::attachment(const char* cmd, int id, const char* id_name, int32_t id_value,
                         const char* file_name, const char* file_body, const char* file_md5) {
    JsonObject body;
    body.text("session_key", session_key()).number(id_name, id_value);
    body.text("file_name", arg(file_name)).text("file_body", arg(file_body));
    body.text("file_md5", arg(file_md5));
    return simple(cmd, id, body);
}

int32_t User::issue_add_attachment(int32_t issue_id, const char* file_name, const char* file_body,
                                   const char* file_md5) {
    return attachment("IssueAddAtt", 38, "issue_id", issue_id, file_name, file_body, file_md5);
}

// Differs from issue_add_attachment in its target: a feedback entry, named by "fb_id".
int32_t User::feedback_add_attachment(int32_t fb_id, const char* file_name, const char* file_body,
                                      const char* file_md5) {
    return attachment("IssueFbAddAtt", 56, "fb_id", fb_id, file_name, file_body, file_md5);
}

// Lists issues with their device ids and attachments. Paging out of range is refused before a
// request is sent, and `page_size` also bounds the items: an answer with 25 issues and a count of
// 35 gives 20 items for a page size of 20, and `total` is 35.
int32_t User::issue_list(const char* name, int32_t page, int32_t page_size, KiroIssueList** list) {
    if (page < 0 || page_size > 20) return KIRO_ERR_FAILED;
    Json::Value root;
    const int32_t code =
        exchange(*transport_, "IssueList", 39,
                 JsonObject().text("session_key", session_key()).text("name", arg(name)), page,
                 page_size, root);
    if (code != 0) return code;
    const Json::Value* items;
    int32_t total = 0;
    if (!list_answer(root, "body", items, total)) return KIRO_ERR_FAILED;
    KiroIssueList* out = fill_list<KiroIssueList, KiroIssueItem>(
        *items, bounded_count(total, page_size, *items), [](Fields& item, KiroIssueItem& it) {
            item.i32("issue_id", it.issue_id);
            item.i32("servicetype_id", it.servicetype_id);
            item.text("name", it.name);
            item.text("mail_addr", it.mail_addr);
            item.text("phone", it.phone);
            item.text("content", it.content);
            item.i32("app_type", it.app_type);
            item.text("app_imei", it.app_imei);
            item.text("app_info", it.app_info);
            item.text("app_netinfo", it.app_netinfo);
            item.text("other_info", it.other_info);
            item.real("create_time", it.create_time);
            item.i32("status", it.status);
            // The ids come back as one text with separators, although issue_add sends them as an
            // array.
            read_device_ids(item.string("device_ids"), it);
            // A bad attachment marks `item` as failed, and with it the request, even though the
            // reader returns true below.
            read_attachments(item, it.attachments, it.attachment_count);
            return true;
        });
    if (out != nullptr) out->total = total;
    return hand_over(list, out);
}

// Like servicetype_list, this asks for one fixed page of up to 100 entries and passes no total to
// the caller.
int32_t User::feedback_list(const char* name, int32_t issue_id, KiroFeedbackList** list) {
    Json::Value root;
    JsonObject body;
    body.text("session_key", session_key()).text("name", arg(name)).number("issue_id", issue_id);
    const int32_t code = exchange(*transport_, "IssueFbList", 40, body, 1, 100, root);
    if (code != 0) return code;
    const Json::Value* items;
    int32_t total = 0;
    if (!list_answer(root, "body", items, total)) return KIRO_ERR_FAILED;
    return hand_over(list, fill_list<KiroFeedbackList, KiroFeedbackItem>(
                               *items, bounded_count(total, 100, *items),
                               [](Fields& item, KiroFeedbackItem& it) {
                                   item.i32("issue_id", it.issue_id);
                                   item.i32("fb_id", it.fb_id);
                                   item.i32("record_type", it.record_type);
                                   item.text("body", it.body);
                                   item.real("create_time", it.create_time);
                                   item.i32("is_read", it.is_read);
                                   read_attachments(item, it.attachments, it.attachment_count);
                                   return true;
                               }));
}

// Adds a text to an issue; "record_type" is fixed at 1 for entries sent from here. The new entry's
// id, which feedback_add_attachment needs, comes back through `fb_id` unless that is null.
int32_t User::feedback_add(int32_t issue_id, const char* text, int32_t* fb_id) {
    JsonObject body;
    body.text("session_key", session_key()).number("issue_id", issue_id).number("record_type", 1);
    body.text("body", arg(text));
    Json::Value root;
    const int32_t code = exchange(*transport_, "IssueFbAdd", 43, body, 0, 0, root);
    if (code != 0) return code;
    int32_t id = 0;
    if (!first_body_int(root, "fb_id", id)) return KIRO_ERR_FAILED;
    if (fb_id != nullptr) *fb_id = id;
    return 0;
}

// The status itself is fixed at 7, and `value` goes out as "appr_value". A call with 5 sends
// "status":7 and "appr_value":5, so this cannot put an issue into another status.
int32_t User::issue_set_status(int32_t issue_id, int32_t value) {
    JsonObject body;
    body.text("session_key", session_key()).number("issue_id", issue_id).number("status", 7);
    body.number("appr_value", value);
    return simple("IssueSetStatus", 57, body);
}

}  // namespace nimbra
