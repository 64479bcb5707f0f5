// Our full round trip of a large registered body (pt_encode, then pt_decode
// with its unpack into a payload) against Mini-XML's load plus save of the same
// text. The body is the NVR device list answer, the shape of the big list
// answers: 256 entries of texts, numbers and a nested address, about 3,100
// elements. The last line of the
// output gives the ratio of the two (CPU time; on a busy machine run it with
// --benchmark_repetitions=9 --benchmark_enable_random_interleaving=true).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "pt_control_nvr_platform.h"
#include "pt_registry.h"

namespace {

// The registered NVR device list answer: 256 entries of texts, numbers and a
// nested address, a secret body (its passwords are wiped after use).
using Body = _NET_DEV_MSG_NVR_DEVLIST_RSP;
using Entry = _NET_DEV_MSG_NVR_DEV_ITEM;
constexpr int32_t kId = 1015;  // NET_DEV_MSG_NVR_DEVLIST

struct Fixture {
    xml_msg* msg = nullptr;
    std::string text;
    Fixture() {
        pt_register_handlers();
        static Body body;
        body.DeviceCount = 256;
        for (int i = 0; i < 256; ++i) {
            Entry& e = body.Devices[i];
            std::snprintf(e.UserName, sizeof e.UserName, "admin%d", i);
            std::snprintf(e.PassWord, sizeof e.PassWord, "pw&%d", i);
            std::snprintf(e.IpV4, sizeof e.IpV4, "192.168.%d.%d", i / 100, i % 250);
            std::snprintf(e.IpV6, sizeof e.IpV6, "fe80::%x", i);
            e.Port = 30000 + i;
            e.ChannNum = i % 64;
            e.DevType = static_cast<uint8_t>(i);
            e.ProtolType = 1;
        }
        msg = pt_xml_msg_new(kId, PT_POST, 1);
        std::strcpy(msg->session, "1234567890");
        pt_xml_msg_set_payload_copy(msg, &body, sizeof body);
        int32_t len = 0;
        char* t = pt_encode_alloc(msg, &len);
        text.assign(t, static_cast<size_t>(len));
        pt_encode_free(t);
    }
};

Fixture& fixture() {
    static Fixture f;
    return f;
}

void BM_CodecRoundTrip(benchmark::State& state) {
    Fixture& f = fixture();
    std::vector<char> buf(f.text.size() + 1);
    for (auto _ : state) {
        int32_t n = pt_encode(f.msg, buf.data(), static_cast<int32_t>(buf.size()));
        buf[static_cast<size_t>(n)] = '\0';
        int32_t err = 0;
        xml_msg* back = pt_decode(buf.data(), &err);
        benchmark::DoNotOptimize(back->payload);
        pt_xml_msg_free(back);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * f.text.size()));
}
BENCHMARK(BM_CodecRoundTrip);

void BM_MxmlLoadSave(benchmark::State& state) {
    Fixture& f = fixture();
    std::vector<char> buf(f.text.size() + 1);
    for (auto _ : state) {
        mxml_node_t* top = mxmlLoadString(nullptr, f.text.c_str(), MXML_OPAQUE_CALLBACK);
        int n = mxmlSaveString(top, buf.data(), static_cast<int>(buf.size()), MXML_NO_CALLBACK);
        benchmark::DoNotOptimize(n);
        mxmlDelete(top);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * f.text.size()));
}
BENCHMARK(BM_MxmlLoadSave);

// The halves, to see where the time of a round trip goes.
void BM_Encode(benchmark::State& state) {
    Fixture& f = fixture();
    std::vector<char> buf(f.text.size() + 1);
    for (auto _ : state)
        benchmark::DoNotOptimize(pt_encode(f.msg, buf.data(), static_cast<int32_t>(buf.size())));
}
BENCHMARK(BM_Encode);

void BM_Decode(benchmark::State& state) {
    Fixture& f = fixture();
    for (auto _ : state) {
        xml_msg* back = pt_decode(f.text.c_str(), nullptr);
        benchmark::DoNotOptimize(back->payload);
        pt_xml_msg_free(back);
    }
}
BENCHMARK(BM_Decode);

void BM_MxmlLoad(benchmark::State& state) {
    Fixture& f = fixture();
    for (auto _ : state) mxmlDelete(mxmlLoadString(nullptr, f.text.c_str(), MXML_OPAQUE_CALLBACK));
}
BENCHMARK(BM_MxmlLoad);

// Prints the usual table and, at the end, our round trip over Mini-XML's.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        // The median of repetitions when there are any, else the single run.
        for (const Run& r : runs) {
            const std::string& name = r.run_name.function_name;
            if (r.run_type == Run::RT_Aggregate ? r.aggregate_name == "median"
                                                : medians_.count(name) == 0)
                times_[name] = r.GetAdjustedCPUTime();
            if (r.run_type == Run::RT_Aggregate && r.aggregate_name == "median")
                medians_[name] = true;
        }
        ConsoleReporter::ReportRuns(runs);
    }
    void Finalize() override {
        ConsoleReporter::Finalize();
        auto ours = times_.find("BM_CodecRoundTrip");
        auto base = times_.find("BM_MxmlLoadSave");
        if (ours != times_.end() && base != times_.end() && base->second > 0)
            std::printf("text %zu bytes; round trip / Mini-XML load+save = %.2f\n",
                        fixture().text.size(), ours->second / base->second);
    }

private:
    std::map<std::string, double> times_;
    std::map<std::string, bool> medians_;
};

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
