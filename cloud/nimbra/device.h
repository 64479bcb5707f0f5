// The device request object: the user's devices, sharing, services, the like
// mark, cloud records, push messages and firmware checks. It keeps no session
// of its own: every request takes the session key first and sends it first.
#pragma once

#include "nimbra.h"
#include "secret.h"
#include "transport.h"

#include <cstdint>
#include <memory>
#include <optional>

namespace nimbra {

// Turns typed arguments into requests over one owned transport. Requests return 0 on success,
// otherwise KIRO_ERR_FAILED, the transport's failure code or the service's own code. Lists come
// back through a pointer to pointer as a single C heap block that the caller must release with the
// matching CKiroFree export.
class Device {
public:
    // The optional goes to Transport as it is, so what an absent one means is decided there.
    explicit Device(std::optional<Settings> settings = std::nullopt);
    // Over a transport of the caller's (the fuzzer's canned answers).
    explicit Device(std::unique_ptr<Transport> transport);

    // Fails without sending when page is negative or page_size is above 20. get_type is a number
    // written as text.
    int32_t user_device_list(const Secret& key, const char* get_type, int32_t page,
                             int32_t page_size, KiroUserDevList** list);
    int32_t user_device_add(const Secret& key, const char* device_id, const char* name);
    int32_t user_device_edit(const Secret& key, const char* device_id, const char* name);
    int32_t user_device_del(const Secret& key, const char* device_id);
    // action is a number written as text.
    int32_t user_device_share(const Secret& key, const char* device_id, const char* user_name,
                              const char* action);
    // Asks for one page of 50, so at most 50 user names come back.
    int32_t user_device_share_list(const Secret& key, const char* device_id,
                                   KiroDevShareList** list);
    int32_t user_device_share_del(const Secret& key, const char* device_id);
    // Also limited to the first 50 entries; there is no way to ask for a later page.
    int32_t user_device_services_get(const Secret& key, const char* device_id,
                                     KiroDevServiceList** list);
    int32_t user_device_services_apply(const Secret& key, const char* device_id,
                                       const char* service_type, const char* service_value);
    int32_t user_set_like(const Secret& key, const char* device_id, const char* active);
    int32_t user_get_like(const Secret& key);
    // Gives at most one record per id, and fewer when the answer is shorter or holds an empty
    // device id, so match records by id and not by position.
    int32_t device_check_is_added(const Secret& key, const char* const* device_ids, int32_t count,
                                  KiroDevCheckList** list);
    // info is written only when all its members were present and may be null.
    int32_t device_info(const Secret& key, const char* device_id, KiroDevProductInfo* info);

    int32_t record_info(const Secret& key, const char* device_id, int32_t chan_no, double cur_time,
                        KiroCloudRecInfo* info);
    int32_t user_record_list(const Secret& key, const char* device_id, int32_t chan_no,
                             double day_time, int32_t page, int32_t page_size,
                             KiroCloudRecList** list);
    int32_t record_list(const Secret& key, const KiroRecordQuery* query, KiroRecordList** list);
    int32_t record_get(const Secret& key, const char* device_id, int32_t* days);
    int32_t record_set(const Secret& key, const char* device_id, const int32_t* days);
    int32_t push_list(const Secret& key, const char* device_id, int32_t page, int32_t page_size,
                      KiroPushList** list);
    int32_t push_set_read(const Secret& key, int32_t msg_id);
    int32_t sys_push_list(const Secret& key, const char* device_id, int32_t page, int32_t page_size,
                          KiroSysPushList** list);
    int32_t sys_push_set_read(const Secret& key, int32_t id);
    int32_t rom_check(const Secret& key, const char* device_id, int32_t page, int32_t page_size,
                      KiroRomList** list);
    int32_t rom_confirm(const Secret& key, const char* device_id, const char* confirm);

private:
    // Sole ownership also makes Device non-copyable.
    std::unique_ptr<Transport> transport_;  // serialises its own exchanges
};

}  // namespace nimbra
