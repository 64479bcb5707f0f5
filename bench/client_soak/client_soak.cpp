// Soak of the own-protocol client: N simulated devices on loopback, one
// connection each, one parameter GET per connection per second. Every answer
// must carry its own device's record; memory is sampled to show it stays flat.
//   client_soak [devices=200] [seconds=300]
#include <sys/resource.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <thread>
#include <vector>

#include "devsim.h"
#include "pt_registry.h"
#include "vcx_conn.h"
#include "vcx_msg.h"
#include "vcx_net_api.h"

namespace {

// Counters the callbacks raise while main reads them, hence atomic. Each answer raises exactly one
// of g_answers, g_errors and g_mismatches, so sent minus their sum is the number of requests still
// without an answer.
std::atomic<long> g_answers, g_errors, g_mismatches, g_logins, g_drops;

// One per connection, reached by the answer callback through the request's user pointer. The
// atomic member makes a Slot neither copyable nor movable.
struct Slot {
    int32_t expected;  // the device's own value in the record's first field
    std::atomic<int> busy{0};
};

void on_status(void**, vcx_conn_event* ev) {
    if (ev->id == 1 && ev->error == 0) g_logins++;
    if (ev->id == 2) g_drops++;  // keep-alive lost or connection closed
}

// Sorts an answer into error, mismatch (also when it is too short to hold the number) or good.
void on_answer(vcx_req_cb* rec, vcx_conn_event* ev) {
    auto* slot = static_cast<Slot*>(rec->user);
    int32_t got = 0;
    if (ev->error != 0) {
        g_errors++;
    } else if (!ev->data || ev->size < 4) {
        g_mismatches++;
    } else {
        memcpy(&got, ev->data, 4);
        if (got == slot->expected)
            g_answers++;
        else
            g_mismatches++;
    }
    // Cleared last, after the answer is counted, because main may send the next request on this
    // connection as soon as it sees 0.
    slot->busy = 0;
}

// A GET parameter whose record starts with a plain 32-bit number.
int32_t pick_param(uint32_t* size) {
    for (int32_t id = 1; id <= 70; ++id) {
        const pt_handler* h = pt_handler_find_by_id(id, PT_GET);
        if (!h || !h->rsp || h->rsp->header_only || h->rsp->fields.n == 0) continue;
        const pt_field& f = h->rsp->fields.v[0];
        // The number has to sit at offset 0 and be present unconditionally, since on_answer
        // compares the first four bytes blindly. The request must need no body, as main sends
        // none.
        if (f.kind == PT_I32 && f.offset == 0 && f.when_offset < 0 &&
            (!h->req || h->req->header_only)) {
            *size = h->rsp->size;
            return id;
        }
    }
    return -1;
}

// Resident memory from the second figure of statm, which counts pages: 500 pages of 4096 bytes
// give 500 * 4 = 2000 KiB. An unreadable file gives 0.
long rss_kib() {
    long pages = 0, resident = 0;
    FILE* f = fopen("/proc/self/statm", "r");
    if (f) {
        if (fscanf(f, "%ld %ld", &pages, &resident) != 2) resident = 0;
        fclose(f);
    }
    return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

double cpu_seconds() {
    rusage ru{};
    getrusage(RUSAGE_SELF, &ru);
    return double(ru.ru_utime.tv_sec + ru.ru_stime.tv_sec) +
           double(ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) / 1e6;
}

}  // namespace

int main(int argc, char** argv) {
    int devices = argc > 1 ? atoi(argv[1]) : 200;
    int seconds = argc > 2 ? atoi(argv[2]) : 300;
    // Must come before pick_param, which searches the registered handlers.
    pt_register_handlers();
    uint32_t size = 0;
    int32_t param = pick_param(&size);
    if (param < 0) {
        fprintf(stderr, "client_soak: no parameter with a leading number is registered\n");
        return 1;
    }

    std::vector<std::unique_ptr<devsim::Device>> devs;
    // Sized once and never grown: requests carry pointers to these slots.
    std::vector<Slot> slots(static_cast<size_t>(devices));
    for (int i = 0; i < devices; ++i) {
        devs.push_back(std::make_unique<devsim::Device>());
        if (!devs.back()->start()) {
            fprintf(stderr, "client_soak: device %d cannot listen\n", i);
            return 1;
        }
        std::vector<char> rec(size, 0);
        // Distinct for each device (device 7 holds 100007), so an answer delivered to the wrong
        // connection shows up as a mismatch.
        slots[size_t(i)].expected = 100000 + i;
        memcpy(rec.data(), &slots[size_t(i)].expected, 4);
        devs.back()->set_param(param, 0, rec);
    }

    vcx_net_init();
    std::vector<vcx_conn*> conns;
    for (int i = 0; i < devices; ++i)
        conns.push_back(vcx_net_dev_login("127.0.0.1", devs[size_t(i)]->port(), "admin", "admin", 5,
                                          nullptr, on_status));
    auto t0 = std::chrono::steady_clock::now();
    // Gives up after 30 s and runs on with the logins it has; the verdict at the end then fails.
    while (g_logins < devices && std::chrono::steady_clock::now() - t0 < std::chrono::seconds(30))
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    printf("logged in: %ld of %d in %.2f s (parameter %d, %u-byte record)\n", g_logins.load(),
           devices, std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count(),
           param, size);

    double cpu0 = cpu_seconds();
    long rss_start = rss_kib(), rss_min = rss_start, rss_max = rss_start;
    long sent = 0, skipped = 0;
    auto start = std::chrono::steady_clock::now();
    for (int s = 0; s < seconds; ++s) {
        for (int i = 0; i < devices; ++i) {
            Slot& slot = slots[size_t(i)];
            // exchange sets the flag and returns the old value, so a connection has at most one
            // request out and a slow one is skipped rather than queued up.
            if (slot.busy.exchange(1)) {  // last second's request still out
                skipped++;
                continue;
            }
            vcx_req_cb cb{0, &slot, on_answer};
            if (vcx_net_dev_cfg_get(conns[size_t(i)], 0, param, nullptr, 0, &cb) == 0) {
                sent++;
            } else {
                // A refused request counts as skipped, not sent, and frees the slot for the next
                // second's try.
                slot.busy = 0;
                skipped++;
            }
        }
        // Deadlines are counted from the start, so time spent sending does not add up to a drift.
        std::this_thread::sleep_until(start + std::chrono::seconds(s + 1));
        long rss = rss_kib();
        rss_min = std::min(rss_min, rss);
        rss_max = std::max(rss_max, rss);
        if ((s + 1) % 30 == 0 || s + 1 == seconds)
            printf("t=%4ds answers=%ld errors=%ld mismatches=%ld rss=%ld KiB\n", s + 1,
                   g_answers.load(), g_errors.load(), g_mismatches.load(), rss);
        fflush(stdout);
    }
    // Wall and CPU time are taken before the two-second wait below, which would otherwise dilute
    // the rates.
    double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    double cpu = cpu_seconds() - cpu0;
    std::this_thread::sleep_for(std::chrono::seconds(2));  // the last second's answers
    rusage ru{};
    getrusage(RUSAGE_SELF, &ru);
    printf("sent=%ld skipped=%ld answers=%ld errors=%ld mismatches=%ld lost=%ld disconnects=%ld\n",
           sent, skipped, g_answers.load(), g_errors.load(), g_mismatches.load(),
           sent - g_answers - g_errors - g_mismatches, g_drops.load());
    printf(
        "answers/s=%.1f cpu=%.1f%% of one core (client and devices) rss start=%ld min=%ld "
        "max=%ld KiB peak=%ld KiB\n",
        double(g_answers) / wall, 100.0 * cpu / wall, rss_start, rss_min, rss_max,
        long(ru.ru_maxrss));
    for (vcx_conn* c : conns) vcx_net_logout(c);
    vcx_net_uninit();
    devs.clear();
    // Skipped requests do not fail the run, but a single unanswered one does, through sent against
    // answers.
    bool ok = g_logins >= devices && g_errors == 0 && g_mismatches == 0 && g_drops == 0 &&
              sent == g_answers.load();
    printf("%s\n", ok ? "PASS" : "FAIL");
    return ok ? 0 : 1;
}
