// Cloud records, push messages and firmware checks of the device request object.
#include "answer.h"
#include "device.h"
#include "device_answers.h"
#include "exchange.h"
#include "request.h"

#include "base/secret_wipe.h"

#include <cstring>

namespace nimbra {

// Gets where a cloud recording lies and the credentials to read it. The answer goes into a local
// record first and reaches `info` once the reads have succeeded, so a failed call leaves the
// caller's record as it was. A null `info` still sends the request and returns its result.
// `cur_time` goes out as a whole number: 1700000000.4 is sent as 1700000000.
int32_t Device::record_info(const Secret& key, const char* device_id, int32_t chan_no,
                            double cur_time, KiroCloudRecInfo* info) {
    Json::Value root;
    const int32_t code = exchange(
        *transport_, "UserDeviceGetRecordInfo", 141,
        keyed(key, device_id).number("chan_no", chan_no).whole("cur_time", cur_time), 0, 0, root);
    if (code != 0) return code;
    const Json::Value* first = first_body(root);
    if (first == nullptr) return KIRO_ERR_FAILED;
    KiroCloudRecInfo out{};
    Fields f(*first);
    f.i32("save_site", out.save_site);
    // The offset may arrive with decimals, which are dropped: 12.9 is stored as 12.
    f.i32_truncated("pos_offset", out.pos_offset);
    f.i32("video_type", out.video_type);
    f.i32("audio_type", out.audio_type);
    f.text("secret_id", out.secret_id);
    f.text("secret_key", out.secret_key);
    f.text("bucket", out.bucket);
    f.text("save_path", out.save_path);
    // The storage credentials go to the caller's record and stay nowhere else.
    wipe_member(*first, "secret_id");
    wipe_member(*first, "secret_key");
    // Asked after the two wipes above, so that they run for an answer with a bad field too.
    const bool ok = f.ok();
    if (ok && info != nullptr) {
        // `out` started as zeros, so without this line the struct copy below would reset the
        // caller's `spare`.
        out.spare = info->spare;  // not the request's to write
        *info = out;
    }
    // Reached on success and on failure, and also when `info` is null; the earlier returns happen
    // before `out` holds a credential.
    base::wipe(&out, sizeof out);
    return ok ? 0 : KIRO_ERR_FAILED;
}

// Lists the cloud recordings of one day. `day_time` is rounded when it is written, so 7.6 goes out
// as "data_time":8.
int32_t Device::user_record_list(const Secret& key, const char* device_id, int32_t chan_no,
                                 double day_time, int32_t page, int32_t page_size,
                                 KiroCloudRecList** list) {
    // Checked before anything is sent; a refused call leaves `*list` alone.
    if (page < 0 || page_size > 50) return KIRO_ERR_FAILED;
    Json::Value root;
    const int32_t code =
        exchange(*transport_, "UserRecordList", 141,
                 keyed(key, device_id).number("chan_no", chan_no).whole("data_time", day_time),
                 page, page_size, root);
    if (code != 0) return code;  // the caller's pointer stays as it was
    const Json::Value* items;
    int32_t total = 0;
    if (!list_answer(root, "body", items, total)) return KIRO_ERR_FAILED;
    // The bound here is the number of items in the answer; neither `total` nor `page_size` limits
    // the list.
    KiroCloudRecList* out = fill_list<KiroCloudRecList, KiroCloudRec>(
        *items, items->size(), [](Fields& item, KiroCloudRec& r) {
            // Returning false ends the list at this item without failing the request. With three
            // items of which the last has an empty id, the list holds two and `total` still says
            // 3.
            if (!device_id_first(item, r.device_id)) return false;
            item.i32("chan_no", r.chan_no);
            item.real("start_time", r.start_time);
            item.i32("time_len", r.time_len);
            item.i32("record_type", r.record_type);
            return true;
        });
    // `total` is the count the service names and may be larger than the number of items stored.
    // `out` can be null, so it is tested before the write, and hand_over gets it either way.
    if (out != nullptr) out->total = total;
    return hand_over(list, out);
}

// Lists recordings by a query record. `limit` bounds what is stored, not what the service counts:
// with 30 records and a limit of 10 the list holds 10 and `total` is 30.
int32_t Device::record_list(const Secret& key, const KiroRecordQuery* query,
                            KiroRecordList** list) {
    if (query == nullptr || query->paging < 0 || query->paging > 20) return KIRO_ERR_FAILED;
    // `device_id` is a fixed array that may be filled to its last byte without a zero, so the scan
    // stops at the array's size.
    const std::string_view id(query->device_id, strnlen(query->device_id, sizeof query->device_id));
    Json::Value root;
    const int32_t code =
        exchange(*transport_, "RecordList", 130,
                 keyed(key).text("device_id", id).number("chan_no", query->chan_no), query->paging,
                 query->paging, root);
    if (code != 0) return code;
    const Json::Value* items;
    int32_t total = 0;
    // The items come under "code_msg" here and in push_list; the other lists of this class in this
    // file read "body".
    if (!list_answer(root, "code_msg", items, total)) return KIRO_ERR_FAILED;
    // The reader returns true for every item, so an empty device id does not end this list as it
    // does in user_record_list.
    KiroRecordList* out = fill_list<KiroRecordList, KiroRecordItem>(
        *items, bounded_count(total, query->limit, *items), [](Fields& item, KiroRecordItem& r) {
            item.text("device_id", r.device_id);
            item.i32("chan_no", r.chan_no);
            item.real("start_time", r.start_time);
            item.i32("time_len", r.time_len);
            item.i32("save_site", r.save_site);
            item.text("save_path", r.save_path);
            item.i32("record_type", r.record_type);
            item.i32("record_size", r.record_size);
            return true;
        });
    if (out != nullptr) out->total = total;
    return hand_over(list, out);
}

// Reads the number of days through a local, so `*days` changes only when the answer holds a usable
// "total_days". A null `days` is allowed and drops the value.
int32_t Device::record_get(const Secret& key, const char* device_id, int32_t* days) {
    Json::Value root;
    const int32_t code = exchange(*transport_, "RecordGet", 110, keyed(key, device_id), 0, 0, root);
    if (code != 0) return code;
    int32_t value = 0;
    if (!first_body_int(root, "total_days", value)) return KIRO_ERR_FAILED;
    if (days != nullptr) *days = value;
    return 0;
}

// Here `days` is an input and must not be null, since there would be no value to send. The
// answer's data is not read; the result is that of the exchange.
int32_t Device::record_set(const Secret& key, const char* device_id, const int32_t* days) {
    if (days == nullptr) return KIRO_ERR_FAILED;
    Json::Value root;
    return exchange(*transport_, "RecordSet", 109,
                    keyed(key, device_id).number("total_days", *days), 0, 0, root);
}

// Lists the push messages of a device. `page_size` goes to the service and also bounds the items
// kept, so an answer with three messages to a page size of 2 gives a list of two.
int32_t Device::push_list(const Secret& key, const char* device_id, int32_t page, int32_t page_size,
                          KiroPushList** list) {
    if (page < 0 || page_size > 20) return KIRO_ERR_FAILED;
    Json::Value root;
    const int32_t code =
        exchange(*transport_, "GetPushList", 111, keyed(key, device_id), page, page_size, root);
    if (code != 0) return code;
    const Json::Value* items;
    int32_t total = 0;
    if (!list_answer(root, "code_msg", items, total)) return KIRO_ERR_FAILED;
    KiroPushList* out = fill_list<KiroPushList, KiroPushMsg>(
        *items, bounded_count(total, page_size, *items), [](Fields& item, KiroPushMsg& m) {
            if (!device_id_first(item, m.device_id)) return false;
            item.i32("msg_id", m.msg_id);
            item.real("create_time", m.create_time);
            item.real("start_time", m.start_time);
            item.i32("time_len", m.time_len);
            item.i32("save_site", m.save_site);
            item.i32("record_flag", m.record_flag);
            item.i32("att_flag", m.att_flag);
            item.i32("is_read", m.is_read);
            item.i32("msg_type", m.msg_type);
            item.text("msg_title", m.msg_title);
            item.text("msg_body", m.msg_body);
            item.text("att_path", m.att_path);
            item.text("att_type", m.att_type);
            item.text("save_path", m.save_path);
            return true;
        });
    if (out != nullptr) out->total = total;
    return hand_over(list, out);
}

// Names the message by its `msg_id` alone; the body carries no device id.
int32_t Device::push_set_read(const Secret& key, int32_t msg_id) {
    Json::Value root;
    return exchange(*transport_, "PushSetRead", 112, keyed(key).number("msg_id", msg_id), 0, 0,
                    root);
}

// Lists system messages. Unlike push_list, it takes as many items as the answer holds, ending
// early at an empty device id.
int32_t Device::sys_push_list(const Secret& key, const char* device_id, int32_t page,
                              int32_t page_size, KiroSysPushList** list) {
    if (page < 0 || page_size > 20) return KIRO_ERR_FAILED;
    Json::Value root;
    const int32_t code =
        exchange(*transport_, "GetSysPushList", 141, keyed(key, device_id), page, page_size, root);
    if (code != 0) return code;
    const Json::Value* items;
    int32_t total = 0;
    if (!list_answer(root, "body", items, total)) return KIRO_ERR_FAILED;
    KiroSysPushList* out = fill_list<KiroSysPushList, KiroSysPushMsg>(
        *items, items->size(), [](Fields& item, KiroSysPushMsg& m) {
            if (!device_id_first(item, m.device_id)) return false;
            // "msg_body" is a text that holds a JSON object of its own; when it
            // holds none the two names stay empty and the message is kept.
            const std::string inner_text = item.string("msg_body");
            Json::Value inner;
            // A missing or wrong "msg_body" has already failed `item`, so nothing is parsed then.
            if (item.ok() && parse_json(inner_text, inner) && inner.isObject()) {
                // The inner object gets a reader of its own: a bad name in it must not fail
                // `item`, which would fail the whole list.
                Fields names(inner);
                // Both names are read aside and copied together. An inner object with a good
                // "like_name" and a number as "user_name" leaves both fields empty rather than one
                // of them set.
                char like_name[sizeof m.like_name] = {};
                char user_name[sizeof m.user_name] = {};
                names.text("like_name", like_name);
                names.text("user_name", user_name);
                if (names.ok()) {
                    // The local arrays take their sizes from the fields, so each copy fills its
                    // field exactly, ending zero included.
                    std::memcpy(m.like_name, like_name, sizeof like_name);
                    std::memcpy(m.user_name, user_name, sizeof user_name);
                }
            }
            // The id may be written with decimals in the answer; 7.0 is stored as 7.
            item.i32_truncated("id", m.id);
            item.i32("msg_type", m.msg_type);
            item.real("create_time", m.create_time);
            item.i32("is_read", m.is_read);
            return true;
        });
    if (out != nullptr) out->total = total;
    return hand_over(list, out);
}

// The message number goes out as "id" here, where push_set_read sends "msg_id"; the two kinds of
// message have separate commands.
int32_t Device::sys_push_set_read(const Secret& key, int32_t id) {
    Json::Value root;
    return exchange(*transport_, "SysPushSetRead", 124, keyed(key).number("id", id), 0, 0, root);
}

// Lists firmware versions. `page` and `page_size` are passed on as given, and `page_size` also
// bounds the items: 60 versions asked for with a page size of 50 give 50 items and a `total` of
// 60.
int32_t Device::rom_check(const Secret& key, const char* device_id, int32_t page, int32_t page_size,
                          KiroRomList** list) {
    Json::Value root;
    const int32_t code =
        exchange(*transport_, "DeviceRomCheck", 130, keyed(key, device_id), page, page_size, root);
    if (code != 0) return code;
    const Json::Value* items;
    int32_t total = 0;
    if (!list_answer(root, "body", items, total)) return KIRO_ERR_FAILED;
    KiroRomList* out = fill_list<KiroRomList, KiroRomInfo>(
        *items, bounded_count(total, page_size, *items), [](Fields& item, KiroRomInfo& r) {
            item.text("device_id", r.device_id);
            item.text("rom_ver", r.rom_ver);
            item.real("create_time", r.create_time);
            item.i32("rom_status", r.rom_status);
            item.text("change_log", r.change_log);
            return true;
        });
    if (out != nullptr) out->total = total;
    return hand_over(list, out);
}

// The caller's text is sent as a JSON number: "1" goes out as 1, and a null text or one without
// leading digits as 0.
int32_t Device::rom_confirm(const Secret& key, const char* device_id, const char* confirm) {
    Json::Value root;
    return exchange(*transport_, "DeviceRomConfirm", 114,
                    keyed(key, device_id).number("confirm", decimal(confirm)), 0, 0, root);
}

}  // namespace nimbra
