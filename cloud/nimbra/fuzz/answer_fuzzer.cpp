// Feeds arbitrary bytes to every answer reader of the library as the
// service's answer: the parser with its limits, the log-in pair, records and
// every list. Nothing goes to the network: the transport is a canned one.
#include "device.h"
#include "nimbra.h"
#include "transport.h"
#include "user.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

namespace {

// Keeps a pointer to the answer, not a copy, so the two long-lived request objects see the bytes
// of the current input at each post(). The string must outlive the transport.
class CannedTransport : public nimbra::Transport {
public:
    explicit CannedTransport(const std::string* answer) : answer_(answer) {}
    nimbra::Reply post(const nimbra::Secret&) override {
        nimbra::Reply r;
        r.status = KIRO_OK;
        // The status is fixed at KIRO_OK so that the input reaches the body readers instead of
        // ending as a transport failure.
        r.body = nimbra::join_lines(nimbra::Secret(answer_->data(), answer_->size()));
        return r;
    }

private:
    const std::string* answer_;
};

// Takes the pointer by reference and nulls it, so a second release is harmless. A null list is
// fine too, since free() ignores it.
template <class T>
void release(T*& list) {
    std::free(list);
    list = nullptr;
}

}  // namespace

// The request objects are static: they are built once and keep their state from one input to the
// next, so a finding may depend on the inputs that ran before it.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static std::string answer;
    static nimbra::User user(std::make_unique<CannedTransport>(&answer));
    static nimbra::Device device(std::make_unique<CannedTransport>(&answer));
    // Must precede the calls below, which would otherwise read the previous input.
    answer.assign(reinterpret_cast<const char*>(data), size);
    const nimbra::Secret key("k");

    char id[KIRO_USER_ID_SIZE];
    user.auth("u", "p", id);
    KiroUserInfo info;
    user.info("u", &info);
    int32_t n = 0;
    user.issue_add(KiroIssue{}, &n);
    user.feedback_add(1, "x", &n);
    // Each list pointer starts as null because a failing call leaves it as it was, and release()
    // would then free an indeterminate address.
    KiroServiceTypeList* types = nullptr;
    user.servicetype_list(&types);
    release(types);
    KiroIssueList* issues = nullptr;
    user.issue_list("u", 0, 20, &issues);
    release(issues);
    KiroFeedbackList* feedback = nullptr;
    user.feedback_list("u", 1, &feedback);
    release(feedback);

    KiroUserDevList* devs = nullptr;
    device.user_device_list(key, "1", 0, 20, &devs);
    release(devs);
    KiroDevShareList* shares = nullptr;
    device.user_device_share_list(key, "D", &shares);
    release(shares);
    KiroDevServiceList* services = nullptr;
    device.user_device_services_get(key, "D", &services);
    release(services);
    // The count passed with this array must not exceed its three entries.
    const char* ids[] = {"a", "b", "c"};
    KiroDevCheckList* checks = nullptr;
    device.device_check_is_added(key, ids, 3, &checks);
    release(checks);
    KiroDevProductInfo product;
    device.device_info(key, "D", &product);
    KiroCloudRecInfo rec;
    device.record_info(key, "D", 0, 1.0, &rec);
    KiroCloudRecList* cloud = nullptr;
    device.user_record_list(key, "D", 0, 1.0, 0, 50, &cloud);
    release(cloud);
    KiroRecordQuery q{};
    q.limit = 100;
    q.paging = 20;
    KiroRecordList* records = nullptr;
    device.record_list(key, &q, &records);
    release(records);
    device.record_get(key, "D", &n);
    KiroPushList* pushes = nullptr;
    device.push_list(key, "D", 0, 20, &pushes);
    release(pushes);
    KiroSysPushList* sys = nullptr;
    device.sys_push_list(key, "D", 0, 20, &sys);
    release(sys);
    KiroRomList* roms = nullptr;
    device.rom_check(key, "D", 1, 50, &roms);
    release(roms);
    // Return codes are ignored on purpose: a malformed answer may be refused, and only a crash or
    // a sanitizer report counts as a finding.
    return 0;
}
