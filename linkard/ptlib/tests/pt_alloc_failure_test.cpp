// Allocation failures while a message is built: every failing allocation, one
// at a time, must make pt_encode send nothing. The test binary stands in for
// malloc and calloc, so sanitizer builds (which own the allocator) skip it.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <string>

#include "pt_registry.h"
#include "pt_test_util.h"

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define PT_NO_INTERPOSE 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || \
    __has_feature(memory_sanitizer)
#define PT_NO_INTERPOSE 1
#endif
#endif

namespace {
std::atomic<long> g_countdown{-1};  // allocations left before one fails; -1: never
std::atomic<bool> g_failed{false};

[[maybe_unused]] bool fail_now() {
    long k = g_countdown.load(std::memory_order_relaxed);
    if (k < 0) return false;
    if (k == 0) {
        g_countdown = -1;
        g_failed = true;
        return true;
    }
    g_countdown = k - 1;
    return false;
}
}  // namespace

#ifndef PT_NO_INTERPOSE
extern "C" void* __libc_malloc(size_t size);
extern "C" void* __libc_calloc(size_t n, size_t size);
extern "C" void* malloc(size_t size) { return fail_now() ? nullptr : __libc_malloc(size); }
extern "C" void* calloc(size_t n, size_t size) {
    return fail_now() ? nullptr : __libc_calloc(n, size);
}
#endif

PT_DECLARE_CODEC(test_sample_dev);  // the engine test's codec: every field form

namespace {

void arm(long k) {
    g_failed = false;
    g_countdown = k;
}
bool disarm() {
    g_countdown = -1;
    return g_failed;
}

// Runs `attempt` with the k-th allocation failing, for k = 0, 1, ... until a
// run sees no failure; returns how many runs failed.
template <class Attempt>
int fail_each_allocation(Attempt attempt) {
    int failures = 0;
    for (long k = 0;; ++k) {
        arm(k);
        int rc = attempt();
        bool failed = disarm();
        if (!failed) {
            EXPECT_EQ(rc, 0);
            return failures;
        }
        ++failures;
        EXPECT_LT(rc, 0) << "allocation " << k;
    }
}

TEST(AllocationFailure, BuildersReportEveryMissingNode) {
#ifdef PT_NO_INTERPOSE
    GTEST_SKIP() << "the sanitizer owns the allocator";
#endif
    std::string rec(sizeof(pt_header) + pt_body_test_sample_dev.size, '\0');
    auto* hdr = reinterpret_cast<pt_header*>(rec.data());
    std::strcpy(hdr->name, "SET_NET_DEV_PARAM_ALLOC_TEST");
    std::strcpy(hdr->session, "s");
    hdr->channel = 1;
    rec[sizeof(pt_header) + 40] = 2;  // two counted items
    int failures = fail_each_allocation([&] {
        long armed = g_countdown.exchange(-1);  // the document node itself may not fail
        Tree top(mxmlNewElement(nullptr, pt_xml_declaration));
        g_countdown = armed;
        return pt_build_test_sample_dev(top.get(), hdr);
    });
    EXPECT_GT(failures, 20);  // the document has dozens of nodes
}

TEST(AllocationFailure, EncodeSendsNothing) {
#ifdef PT_NO_INTERPOSE
    GTEST_SKIP() << "the sanitizer owns the allocator";
#endif
    pt_register_handlers();
    static pt_handler* h = [] {
        pt_handler* e = pt_handler_register(PT_SET, "NET_DEV_PARAM_ALLOC_TEST", 60002,
                                            pt_pack_table, pt_unpack_table);
        e->req = &pt_body_test_sample_dev;
        e->rsp = &pt_body_device_header;
        return e;
    }();
    ASSERT_NE(h, nullptr);
    xml_msg* m = pt_xml_msg_new(60002, PT_SET, 0);
    std::string body(pt_body_test_sample_dev.size - 1, '\0');  // short: padded with zeros
    body[0] = 5;
    pt_xml_msg_set_payload_copy(m, body.data(), static_cast<uint32_t>(body.size()));

    std::string buf(8192, '#');
    const int32_t full = pt_encode(m, buf.data(), 8192);
    ASSERT_GT(full, 0);
    int failures = fail_each_allocation([&] {
        std::fill(buf.begin(), buf.end(), '#');
        int32_t rc = pt_encode(m, buf.data(), 8192);
        if (rc < 0) {
            EXPECT_EQ(buf, std::string(8192, '#'));
        }
        return rc == full ? 0 : rc;
    });
    EXPECT_GE(failures, 2);  // the padded copy and the Base64 text at least
    pt_xml_msg_free(m);
}

}  // namespace
