// The exported C functions: each passes its arguments to the one facade and
// returns its result. The facade is built when the library is loaded and
// destroyed when it is unloaded; its destructor joins the heartbeat thread.
#include "exchange.h"
#include "facade.h"
#include "nimbra.h"

namespace {

// The one object behind all exports, so every caller in the process shares its session and its
// device and user objects.
nimbra::Main g_main;

// A request that needs a session: 8000 without sending anything when none is kept.
template <class Request>
int32_t with_session(Request request) {
    // The check runs before the request, so its code reaches the caller ahead of any argument
    // check made further down.
    if (const int32_t check = g_main.check_session(); check != 0) return check;
    return request(g_main.user().session_key());
}

// A device request sent with whatever key is kept (the empty text before a log-in).
template <class Request>
int32_t with_key(Request request) {
    // No session check here: whether an empty key is acceptable is left to the service, whose code
    // comes back as the result.
    return request(g_main.user().session_key());
}

}  // namespace

extern "C" {

// The account functions go straight to the user object, without with_session or with_key, since
// they pass no key from here.
int32_t CKiroUserReg(const char* user_name, const char* password, const char* user_type,
                     const char* core_code) {
    return g_main.user().reg(user_name, password, user_type, core_code);
}

int32_t CKiroUserRegCheck(const char* user_name, const char* active_code) {
    return g_main.user().reg_check(user_name, active_code);
}

int32_t CKiroUserForgetPwd(const char* user_name) {
    return g_main.user().forget_password(user_name);
}

int32_t CKiroUserForgetPwdCheck(const char* user_name, const char* check_code,
                                const char* new_password) {
    return g_main.user().forget_password_check(user_name, check_code, new_password);
}

// The first parameter is unnamed and ignored: any value gives the same result. It has to stay,
// because removing it would change the exported signature.
int32_t CKiroUserEdit(int32_t, const char* new_password) {
    return g_main.user().edit(new_password);
}

// As a parameter user_id is a plain pointer, so the compiler does not enforce the array size; the
// caller must provide KIRO_USER_ID_SIZE bytes. Logging in and out goes through the facade itself
// and not through user().
int32_t CKiroLogIn(const char* user_name, const char* password, char user_id[KIRO_USER_ID_SIZE]) {
    return g_main.log_in(user_name, password, user_id);
}

int32_t CKiroLogOut(void) { return g_main.log_out(); }

// Can be called before a log-in. info is filled only from a complete answer.
int32_t CKiroDeviceProductInfo(const char* device_id, KiroDevProductInfo* info) {
    return with_key(
        [&](const auto& key) { return g_main.device().device_info(key, device_id, info); });
}

// Release the list with CKiroFreeDeviceRecordList.
int32_t CKiroDeviceRecordList(const KiroRecordQuery* query, KiroRecordList** list) {
    return with_key([&](const auto& key) { return g_main.device().record_list(key, query, list); });
}

// Without a session, get types other than 3 return the session code even if page or page_size is
// out of range, because those limits are tested later, in user_device_list.
int32_t CKiroUserDevList(const char* get_type, int32_t page, int32_t page_size,
                         KiroUserDevList** list) {
    // Named because both branches below use it. Capturing by reference is fine, as it runs before
    // this function returns.
    auto request = [&](const auto& key) {
        return g_main.device().user_device_list(key, get_type, page, page_size, list);
    };
    // Get type 3 asks for devices that need no log-in.
    return nimbra::decimal(get_type) == 3 ? with_key(request) : with_session(request);
}

// A non-zero result can come from the session check, from the transport or an unusable answer, or
// from the service itself.
int32_t CKiroUserDevAdd(const char* device_id, const char* name) {
    return with_session(
        [&](const auto& key) { return g_main.device().user_device_add(key, device_id, name); });
}

// Sends the same members as CKiroUserDevAdd, the device id and the name, under another command.
int32_t CKiroUserDevEdit(const char* device_id, const char* name) {
    return with_session(
        [&](const auto& key) { return g_main.device().user_device_edit(key, device_id, name); });
}

int32_t CKiroUserDevDel(const char* device_id) {
    return with_session(
        [&](const auto& key) { return g_main.device().user_device_del(key, device_id); });
}

// action must be a number written as text; it is converted before it is sent.
int32_t CKiroUserDevShare(const char* device_id, const char* user_name, const char* action) {
    return with_session([&](const auto& key) {
        return g_main.device().user_device_share(key, device_id, user_name, action);
    });
}

// Returns at most 50 names, all in one block that CKiroFreeUserDevShareList releases.
int32_t CKiroUserDevShareList(const char* device_id, KiroDevShareList** list) {
    return with_session([&](const auto& key) {
        return g_main.device().user_device_share_list(key, device_id, list);
    });
}

int32_t CKiroUserDevShareDel(const char* device_id) {
    return with_session(
        [&](const auto& key) { return g_main.device().user_device_share_del(key, device_id); });
}

// Release the list with CKiroFreeUserDevServicesGet. If the call fails, *list is not written, so
// set it to null beforehand when it will be freed regardless.
int32_t CKiroUserDevServicesGet(const char* device_id, KiroDevServiceList** list) {
    return with_session([&](const auto& key) {
        return g_main.device().user_device_services_get(key, device_id, list);
    });
}

// Both service arguments are numbers written as text.
int32_t CKiroUserDevServicesApply(const char* device_id, const char* service_type,
                                  const char* service_value) {
    return with_session([&](const auto& key) {
        return g_main.device().user_device_services_apply(key, device_id, service_type,
                                                          service_value);
    });
}

// days is handed on as a bare pointer without a length, so this layer cannot check how many
// entries it has.
int32_t CKiroRecordSet(const char* device_id, const int32_t* days) {
    return with_session(
        [&](const auto& key) { return g_main.device().record_set(key, device_id, days); });
}

int32_t CKiroRecordGet(const char* device_id, int32_t* days) {
    return with_session(
        [&](const auto& key) { return g_main.device().record_get(key, device_id, days); });
}

// Needs a session, unlike CKiroGetSysPushList, which sends whatever key is kept.
int32_t CKiroGetPushList(const char* device_id, int32_t page, int32_t page_size,
                         KiroPushList** list) {
    return with_session([&](const auto& key) {
        return g_main.device().push_list(key, device_id, page, page_size, list);
    });
}

int32_t CKiroPushSetRead(int32_t msg_id) {
    return with_session(
        [&](const auto& key) { return g_main.device().push_set_read(key, msg_id); });
}

// active is a number written as text, not a flag.
int32_t CKiroUserSetLike(const char* device_id, const char* active) {
    return with_session(
        [&](const auto& key) { return g_main.device().user_set_like(key, device_id, active); });
}

int32_t CKiroUserGetLikeList(void) {
    return with_session([&](const auto& key) { return g_main.device().user_get_like(key); });
}

// This and the two setters below use no session wrapper; the user object is given only the new
// value, so any session handling is its own.
int32_t CKiroUserSetLikeName(const char* like_name) {
    return g_main.user().set_like_name(like_name);
}

int32_t CKiroUserSetSign(const char* sign_text) { return g_main.user().set_sign(sign_text); }

int32_t CKiroUserSetPhoto(const char* photo) { return g_main.user().set_photo(photo); }

int32_t CKiroUserInfo(const char* user_name, KiroUserInfo* info) {
    return g_main.user().info(user_name, info);
}

// Page 1 with a size of 50 is fixed here, so callers of the export cannot ask for later entries.
int32_t CKiroDeviceRomCheck(const char* device_id, KiroRomList** list) {
    return with_key(
        [&](const auto& key) { return g_main.device().rom_check(key, device_id, 1, 50, list); });
}

int32_t CKiroDeviceRomConfirm(const char* device_id, const char* confirm) {
    return with_key(
        [&](const auto& key) { return g_main.device().rom_confirm(key, device_id, confirm); });
}

// Works without a log-in. A null device_ids or a count of zero or less still sends a request, with
// no ids in it. The result may hold fewer records than ids.
int32_t CKiroDeviceCheckIsAdded(const char* const* device_ids, int32_t count,
                                KiroDevCheckList** list) {
    return with_key([&](const auto& key) {
        return g_main.device().device_check_is_added(key, device_ids, count, list);
    });
}

int32_t CKiroServicetypeList(KiroServiceTypeList** list) {
    return g_main.user().servicetype_list(list);
}

// The issue is passed by value, so the size and layout of KiroIssue are part of the binary
// interface: changing the struct breaks callers that are not rebuilt with it.
int32_t CKiroIssueAdd(KiroIssue issue, int32_t* issue_id) {
    return g_main.user().issue_add(issue, issue_id);
}

// file_body comes without a length; only the pointer is handed on.
int32_t CKiroIssueAddAtt(int32_t issue_id, const char* file_name, const char* file_body,
                         const char* file_md5) {
    return g_main.user().issue_add_attachment(issue_id, file_name, file_body, file_md5);
}

int32_t CKiroIssueList(const char* name, int32_t page, int32_t page_size, KiroIssueList** list) {
    return g_main.user().issue_list(name, page, page_size, list);
}

int32_t CKiroIssueFbList(const char* name, int32_t issue_id, KiroFeedbackList** list) {
    return g_main.user().feedback_list(name, issue_id, list);
}

int32_t CKiroIssueFbAdd(int32_t issue_id, const char* body, int32_t* fb_id) {
    return g_main.user().feedback_add(issue_id, body, fb_id);
}

// Takes the same file arguments as CKiroIssueAddAtt, but the id is that of a feedback entry and
// not of an issue.
int32_t CKiroIssueFbAddtt(int32_t fb_id, const char* file_name, const char* file_body,
                          const char* file_md5) {
    return g_main.user().feedback_add_attachment(fb_id, file_name, file_body, file_md5);
}

int32_t CKiroIssueSetStatusValue(int32_t issue_id, int32_t value) {
    return g_main.user().issue_set_status(issue_id, value);
}

// The kept key is sent even when it is empty, so this works before a log-in.
int32_t CKiroGetSysPushList(const char* device_id, int32_t page, int32_t page_size,
                            KiroSysPushList** list) {
    return with_key([&](const auto& key) {
        return g_main.device().sys_push_list(key, device_id, page, page_size, list);
    });
}

int32_t CKiroSysPushSetRead(int32_t id) {
    return with_key([&](const auto& key) { return g_main.device().sys_push_set_read(key, id); });
}

// This and the functions below release lists inside the library, with the same C runtime that
// allocated them; a caller's own free() might belong to another heap. One call is enough, since a
// list is a single block. The pointer is nulled, so a second call with the same address does
// nothing and again returns 0. Only a null address returns 1.
int32_t CKiroFreeUserDevList(KiroUserDevList** list) { return nimbra::free_list(list); }
int32_t CKiroFreeUserDevShareList(KiroDevShareList** list) { return nimbra::free_list(list); }
int32_t CKiroFreeUserDevServicesGet(KiroDevServiceList** list) { return nimbra::free_list(list); }
int32_t CKiroFreeGetPushList(KiroPushList** list) { return nimbra::free_list(list); }
int32_t CKiroFreeDeviceRomCheck(KiroRomList** list) { return nimbra::free_list(list); }
int32_t CKiroFreeDeviceRecordList(KiroRecordList** list) { return nimbra::free_list(list); }
int32_t CKiroFreeDeviceCheckIsAdded(KiroDevCheckList** list) { return nimbra::free_list(list); }
int32_t CKiroFreeServicetypeList(KiroServiceTypeList** list) { return nimbra::free_list(list); }
int32_t CKiroFreeIssueList(KiroIssueList** list) { return nimbra::free_list(list); }
int32_t CKiroFreeIssueFbList(KiroFeedbackList** list) { return nimbra::free_list(list); }
int32_t CKiroFreeGetSysPushList(KiroSysPushList** list) { return nimbra::free_list(list); }

// Despite its name this gives a list, through user_record_list; the single record comes from
// CKiroDeviceCloudRecDetailInf.
int32_t CKiroDeviceGetCloudRecordInfo(const char* device_id, int32_t chan_no, double day_time,
                                      int32_t page, int32_t page_size, KiroCloudRecList** list) {
    return with_key([&](const auto& key) {
        return g_main.device().user_record_list(key, device_id, chan_no, day_time, page, page_size,
                                                list);
    });
}

// Pairs with CKiroDeviceGetCloudRecordInfo and follows the same rules as the other free functions.
int32_t CKiroFreeDeviceGetCloudRecordInfo(KiroCloudRecList** list) {
    return nimbra::free_list(list);
}

// Takes a record provided by the caller, so there is no list to free afterwards.
int32_t CKiroDeviceCloudRecDetailInf(const char* device_id, int32_t chan_no, double cur_time,
                                     KiroCloudRecInfo* info) {
    return with_key([&](const auto& key) {
        return g_main.device().record_info(key, device_id, chan_no, cur_time, info);
    });
}

int32_t CKiroSessionState(void) { return g_main.session_state(); }

}  // extern "C"
