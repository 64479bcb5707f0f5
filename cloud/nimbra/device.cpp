/*
 * Sends the device requests and turns their answers into the C records callers receive. Each
 * method builds a body that starts with the session key, passes it to exchange and returns any
 * non-zero code at once. List methods then locate the array, bound the item count, fill one heap
 * block and give it to the caller through hand_over. Output pointers are written only after the
 * whole answer has been read, so a failed request leaves them as they were.
 */
#include "device.h"

#include "answer.h"
#include "base/text_cut.h"
#include "exchange.h"
#include "log.h"
#include "device_answers.h"
#include "request.h"

#include <cstdlib>
#include <cstring>
#include <vector>

namespace nimbra {

Device::Device(std::optional<Settings> settings)
    : transport_(std::make_unique<Transport>(std::move(settings))) {}

// Takes ownership; the pointer must not be null, because each request dereferences it without a
// test.
Device::Device(std::unique_ptr<Transport> transport) : transport_(std::move(transport)) {}

int32_t Device::user_device_list(const Secret& key, const char* get_type, int32_t page,
                                 int32_t page_size, KiroUserDevList** list) {
    // Refused before anything is sent. A page_size of zero or less still goes out, and
    // bounded_count then gives an empty list.
    if (page < 0 || page_size > 20) return KIRO_ERR_FAILED;
    Json::Value root;
    const int32_t code =
        exchange(*transport_, "UserDeviceList", 100,
                 keyed(key).number("get_type", decimal(get_type)), page, page_size, root);
    if (code != 0) return code;
    const Json::Value* items;
    int32_t total = 0;
    // The array is called "code_msg" in this answer; the other lists here read "body".
    if (!list_answer(root, "code_msg", items, total)) return KIRO_ERR_FAILED;
    // With a count of 35, a page_size of 20 and 12 elements sent, room is made for 12 items.
    KiroUserDevList* out = fill_list<KiroUserDevList, KiroUserDev>(
        *items, bounded_count(total, page_size, *items), [](Fields& item, KiroUserDev& d) {
            // A missing id does not stop here: device_id_first gives true, the reads below do
            // nothing, and fill_list drops the whole list because ok() is false.
            if (!device_id_first(item, d.device_id)) return false;
            item.text("like_name", d.like_name);
            item.text("sn", d.sn);
            item.text("location", d.location);
            item.text("ipaddr", d.ipaddr);
            item.text("owner_name", d.owner_name);
            item.text("owner_like_name", d.owner_like_name);
            item.i32("channel_num", d.channel_num);
            item.i32("share_type", d.share_type);
            item.i32("device_type", d.device_type);
            item.i32("online", d.online);
            item.i32("get_type", d.get_type);
            item.i32("is_like", d.is_like);
            return true;
        });
    // total keeps the service's own count, which may be larger than the number of items filled.
    // fill_list gives null on failure, hence the test; hand_over turns that null into
    // KIRO_ERR_FAILED.
    if (out != nullptr) out->total = total;
    return hand_over(list, out);
}

int32_t Device::user_device_add(const Secret& key, const char* device_id, const char* name) {
    Json::Value root;
    return exchange(*transport_, "UserDeviceAdd", 101,
                    keyed(key, device_id).text("like_name", arg(name)), 0, 0, root);
}

int32_t Device::user_device_edit(const Secret& key, const char* device_id, const char* name) {
    Json::Value root;
    return exchange(*transport_, "UserDeviceEdit", 102,
                    keyed(key, device_id).text("like_name", arg(name)), 0, 0, root);
}

int32_t Device::user_device_del(const Secret& key, const char* device_id) {
    Json::Value root;
    return exchange(*transport_, "UserDeviceDel", 103, keyed(key, device_id), 0, 0, root);
}

int32_t Device::user_device_share(const Secret& key, const char* device_id, const char* user_name,
                                  const char* action) {
    JsonObject share;
    // The device id goes inside the nested object, so the body is started with the one-argument
    // keyed() and has no top-level device_id.
    share.text("device_id", arg(device_id)).text("user_name", arg(user_name));
    share.number("action", decimal(action));
    Json::Value root;
    return exchange(*transport_, "UserDeviceShare", 104, keyed(key).object("share", share), 0, 0,
                    root);
}

int32_t Device::user_device_share_list(const Secret& key, const char* device_id,
                                       KiroDevShareList** list) {
    constexpr size_t kMaxUsers = 50;  // the page size the request asks for
    Json::Value root;
    const int32_t code =
        exchange(*transport_, "UserDeviceShareList", 105, keyed(key, device_id), 1, 50, root);
    if (code != 0) return code;
    const Json::Value* items;
    int32_t total = 0;
    if (!list_answer(root, "body", items, total)) return KIRO_ERR_FAILED;
    std::vector<std::string> users;
    // Zeroed so that a total of 0 still yields a valid list with an empty id and no users.
    char id[64] = {};
    if (total >= 1) {
        // A count of 1 or more with an empty array contradicts itself and fails the request; the
        // test also has to come before element 0 is read.
        if (items->empty()) return KIRO_ERR_FAILED;
        // If element 0 is no object, first starts out failed: the reads do nothing, names has size
        // 0, and the ok() test after the loop reports it.
        Fields first((*items)[0]);
        first.text("device_id", id);
        const Json::Value& names = first.array("share_users");
        // Names past the fiftieth are dropped without an error. Collecting them in a vector first
        // gives the exact size to allocate and leaves nothing to free by hand on the early
        // returns.
        for (Json::ArrayIndex i = 0; first.ok() && i < names.size() && users.size() < kMaxUsers;
             ++i) {
            if (!names[i].isString()) return KIRO_ERR_FAILED;
            users.push_back(names[i].asString());
        }
        if (!first.ok()) return KIRO_ERR_FAILED;
    }
    // The size of one name slot, taken from the array's element type, so the allocation and the
    // copy below follow the struct.
    constexpr size_t kName = sizeof KiroDevShareList::share_users[0];
    // One block holds the header and the slots: 3 users take the header plus 3 * kName bytes.
    // calloc also sets count to 0, which the loop below relies on.
    auto* out = static_cast<KiroDevShareList*>(
        std::calloc(1, sizeof(KiroDevShareList) + users.size() * kName));
    if (out == nullptr) return KIRO_ERR_FAILED;
    // Copies all 64 bytes, so device_id in the struct must be at least as large as id.
    std::memcpy(out->device_id, id, sizeof id);
    for (const std::string& u : users)
        base::copy_text(out->share_users[out->count++], kName, u.data(), u.size());
    return hand_over(list, out);
}

int32_t Device::user_device_share_del(const Secret& key, const char* device_id) {
    Json::Value root;
    return exchange(*transport_, "UserDeviceShareDel", 106, keyed(key, device_id), 0, 0, root);
}

int32_t Device::user_device_services_get(const Secret& key, const char* device_id,
                                         KiroDevServiceList** list) {
    Json::Value root;
    const int32_t code =
        exchange(*transport_, "UserDeviceServicesGet", 107, keyed(key, device_id), 1, 50, root);
    if (code != 0) return code;
    const Json::Value* items;
    int32_t total = 0;
    if (!list_answer(root, "body", items, total)) return KIRO_ERR_FAILED;
    // The service's count is bounded by the page asked for and the items sent.
    return hand_over(
        list, fill_list<KiroDevServiceList, KiroDevService>(
                  *items, bounded_count(total, 50, *items), [](Fields& item, KiroDevService& s) {
                      // An empty device_id does not end this list as it does in user_device_list;
                      // every element within the bound is kept.
                      item.text("device_id", s.device_id);
                      item.i32("service_type", s.service_type);
                      item.text("service_arg", s.service_arg);
                      item.i32("service_value", s.service_value);
                      item.real("expire_time", s.expire_time);
                      return true;
                  }));
}

int32_t Device::user_device_services_apply(const Secret& key, const char* device_id,
                                           const char* service_type, const char* service_value) {
    JsonObject service;
    // Callers pass both values as text; decimal() converts them so that they travel as JSON
    // numbers.
    service.number("service_type", decimal(service_type));
    service.number("service_value", decimal(service_value));
    Json::Value root;
    return exchange(*transport_, "UserDeviceServicesApply", 108,
                    keyed(key, device_id).object("service", service), 1, 1000, root);
}

int32_t Device::user_set_like(const Secret& key, const char* device_id, const char* active) {
    Json::Value root;
    return exchange(*transport_, "UserSetLike", 113,
                    keyed(key, device_id).number("active", decimal(active)), 0, 0, root);
}

int32_t Device::user_get_like(const Secret& key) {
    Json::Value root;
    return exchange(*transport_, "UserGetLike", 114, keyed(key), 0, 0, root);
}

int32_t Device::device_check_is_added(const Secret& key, const char* const* device_ids,
                                      int32_t count, KiroDevCheckList** list) {
    std::vector<std::string_view> ids;
    // A null array or a count of zero or less gives no ids, and the request is still sent with an
    // empty list.
    for (int32_t i = 0; device_ids != nullptr && i < count; ++i) ids.push_back(arg(device_ids[i]));
    Json::Value root;
    const int32_t code = exchange(*transport_, "DeviceCheckIsAdded", 8131,
                                  keyed(key).texts("device_ids", ids), 0, 0, root);
    if (code != 0) return code;
    // No "count" is read from this answer; the number of ids asked about takes its place. Asking
    // about 3 and getting 5 elements fills 3, getting 2 fills 2.
    Fields answer(root);
    const Json::Value& items = answer.array("body");
    if (!answer.ok()) return KIRO_ERR_FAILED;
    // One answer element per id asked about, at most.
    return hand_over(
        list, fill_list<KiroDevCheckList, KiroDevCheck>(
                  items, bounded_count(static_cast<int64_t>(ids.size()), items.size(), items),
                  [](Fields& item, KiroDevCheck& c) {
                      if (!device_id_first(item, c.device_id)) return false;
                      item.i32("is_added", c.is_added);
                      item.text("owner_name", c.owner_name);
                      item.text("owner_like_name", c.owner_like_name);
                      item.i32("online", c.online);
                      return true;
                  }));
}

int32_t Device::device_info(const Secret& key, const char* device_id, KiroDevProductInfo* info) {
    Json::Value root;
    const int32_t code =
        exchange(*transport_, "DeviceInfo", 131, keyed(key, device_id), 0, 0, root);
    if (code != 0) return code;
    // Null when "body" is missing, empty, or its first element is no object.
    const Json::Value* first = first_body(root);
    if (first == nullptr) return KIRO_ERR_FAILED;
    // Filled locally first, so the caller's record never holds half an answer.
    KiroDevProductInfo out{};
    Fields f(*first);
    f.text("device_id", out.device_id);
    f.text("photo_path", out.photo_path);
    f.text("product_code", out.product_code);
    f.text("fac_name", out.fac_name);
    f.text("fac_phone", out.fac_phone);
    f.text("fac_website", out.fac_website);
    f.text("fac_mallsite", out.fac_mallsite);
    f.text("fac_logopath", out.fac_logopath);
    if (!f.ok()) return KIRO_ERR_FAILED;
    // A null info is allowed: the answer is still checked in full and 0 returned.
    if (info != nullptr) *info = out;
    return 0;
}

}  // namespace nimbra
