// Our full round trip of a large registered body (pt_encode, then pt_decode
// with its unpack into a payload) against Mini-XML's load plus save of the same
// text. Two bodies: the NVR device list answer (256 entries of texts, numbers
// and a nested address, about 3,100 elements) and the longest platform list
// answer, the area device list (64 entries of 25 fields, about 1,600 elements
// of longer texts), also with its names in Chinese (UTF-8). The last lines of the output give the
// ratio of the two for each (CPU time; on a busy machine run it with
// --benchmark_repetitions=9 --benchmark_enable_random_interleaving=true).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "pt_control_nvr_platform.h"
#include "pt_platform_devices.h"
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
    Fixture(int32_t id, const void* body, uint32_t size) {
        pt_register_handlers();
        msg = pt_xml_msg_new(id, PT_POST, 1);
        std::strcpy(msg->session, "1234567890");
        pt_xml_msg_set_payload_copy(msg, body, size);
        int32_t len = 0;
        char* t = pt_encode_alloc(msg, &len);
        text.assign(t, static_cast<size_t>(len));
        pt_encode_free(t);
    }
};

Fixture make_nvr_list() {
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
    return Fixture(kId, &body, sizeof body);
}

// The area device list answer (POST_MSG_GETAREADEV, 289): a full page; `chinese`:
// names, areas and descriptions in Chinese, as an installation in China has them.
Fixture make_area_list(bool chinese) {
    static pt_msg_getareadev_rsp bodies[2];
    pt_msg_getareadev_rsp& body = bodies[chinese ? 1 : 0];
    body.Total = 1000;
    body.Count = 64;
    for (int i = 0; i < 64; ++i) {
        pt_area_dev_item& d = body.Devs[i];
        std::snprintf(d.DevID, sizeof d.DevID, "1000010%04d", i);
        std::snprintf(d.Name, sizeof d.Name,
                      chinese ? "\xE6\x91\x84\xE5\x83\x8F\xE6\x9C\xBA %d\xEF\xBC\x8C"
                                "\xE5\x8C\x97\xE9\x97\xA8"
                              : "Camera %d, north gate",
                      i);
        d.Proto = 1;
        d.ConnType = i % 3;
        d.CTime = 1765900000 + i;
        d.KeepAlive = 30;
        d.Online = i % 2;
        d.AvChnl = 16;
        d.AiChnl = 4;
        d.AoChnl = 1;
        d.DevPort = 8000 + i;
        std::snprintf(d.DevIP, sizeof d.DevIP, "10.%d.%d.%d", i / 50, i % 50, i);
        std::snprintf(d.ProtoName, sizeof d.ProtoName, "own");
        std::snprintf(d.HwID, sizeof d.HwID, "HW-%08X", 0x1000u * static_cast<unsigned>(i));
        std::snprintf(d.UserName, sizeof d.UserName, "admin");
        std::snprintf(d.UserPasswd, sizeof d.UserPasswd, "pw&%d", i);
        std::snprintf(d.MDSID, sizeof d.MDSID, "MDS%02d", i % 4);
        std::snprintf(d.AreaID, sizeof d.AreaID, "A%03d", i / 8);
        std::snprintf(d.MDSName, sizeof d.MDSName, "media server %d", i % 4);
        std::snprintf(d.AreaName, sizeof d.AreaName,
                      chinese ? "\xE5\x8C\xBA\xE5\x9F\x9F <%d>" : "area <%d>", i / 8);
        std::snprintf(d.Description, sizeof d.Description,
                      chinese
                          ? "\xE5\xAE\x89\xE8\xA3\x85 %d\xEF\xBC\x8C\"\xE5\xAE\xA4\xE5\xA4\x96\""
                          : "installed %d, \"outdoor\"",
                      i);
    }
    return Fixture(289, &body, sizeof body);
}

Fixture& fixture(int which = 0) {
    static Fixture nvr = make_nvr_list();
    static Fixture area = make_area_list(false);
    static Fixture area_zh = make_area_list(true);
    return which == 0 ? nvr : which == 1 ? area : area_zh;
}

void BM_CodecRoundTrip(benchmark::State& state) {
    Fixture& f = fixture(static_cast<int>(state.range(0)));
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
BENCHMARK(BM_CodecRoundTrip)->Arg(0)->Arg(1)->Arg(2);

void BM_MxmlLoadSave(benchmark::State& state) {
    Fixture& f = fixture(static_cast<int>(state.range(0)));
    std::vector<char> buf(f.text.size() + 1);
    for (auto _ : state) {
        mxml_node_t* top = mxmlLoadString(nullptr, f.text.c_str(), MXML_OPAQUE_CALLBACK);
        int n = mxmlSaveString(top, buf.data(), static_cast<int>(buf.size()), MXML_NO_CALLBACK);
        benchmark::DoNotOptimize(n);
        mxmlDelete(top);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * f.text.size()));
}
BENCHMARK(BM_MxmlLoadSave)->Arg(0)->Arg(1)->Arg(2);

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
            const std::string name = r.run_name.function_name + "/" + r.run_name.args;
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
        const char* const names[] = {"NVR device list", "platform area device list",
                                     "platform area device list, Chinese names"};
        for (int which = 0; which < 3; ++which) {
            std::string arg = "/" + std::to_string(which);
            auto ours = times_.find("BM_CodecRoundTrip" + arg);
            auto base = times_.find("BM_MxmlLoadSave" + arg);
            if (ours != times_.end() && base != times_.end() && base->second > 0)
                std::printf("%s: text %zu bytes; round trip / Mini-XML load+save = %.2f\n",
                            names[which], fixture(which).text.size(), ours->second / base->second);
        }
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
