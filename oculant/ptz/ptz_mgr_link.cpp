/*
 * Carries the PTZ panel's requests to the device manager and the device access API. Records are
 * looked up by id at call time and not kept between calls. Parameter reads and writes have two
 * stages: the Prepare methods capture what they need at once, and the function they return makes
 * the device call later and gives a reason text on failure.
 */
#include "ptz_mgr_link.h"

#include <cstring>
#include <vector>

#include "device_link.h"
#include "local_device_obj_mgr.h"
#include "save_result.h"

namespace ptz {
namespace {

// Send copies one record over the other byte by byte, so the sizes must match.
static_assert(sizeof(PtzCmd) == sizeof(_NET_DEV_PTZ_CTRL));

class MgrLink : public PtzLink {
public:
    MgrLink(CDeviceObjMgr& mgr, std::function<bool(int*, int*)> selected)
        : mgr_(mgr), selected_(std::move(selected)) {}

    bool SelectedPane(PaneRef* out) override {
        int dev = 0, channel = 0;
        if (!selected_ || !selected_(&dev, &channel) || !dev || !channel) return false;
        if (!mgr_.FindDevice(dev) || !mgr_.FindChannel(channel)) return false;
        *out = {dev, channel};
        return true;
    }
    int Protocol(int32_t dev) override {
        const _SERVER_INFO__* d = mgr_.FindDevice(dev);
        return d ? d->ProtocolType : -1;
    }
    void ListCounts(int32_t dev, int* patterns, int* cruises) override {
        const _SERVER_INFO__* d = mgr_.FindDevice(dev);
        *patterns = d ? d->Capability.PatternPerChn : 0;
        *cruises = d ? d->Capability.CruisesPerChn : 0;
    }
    int32_t* ScanFlag(int32_t channel, bool random) override {
        _CHANNEL_INFO__* c = mgr_.FindChannel(channel);
        if (!c) return nullptr;
        // Points into the manager's own record, so a write through it changes that record, and the
        // pointer must not be kept past the record's life.
        return random ? &c->RandomScan : &c->AutoScan;
    }
    bool Send(const PaneRef& to, const PtzCmd& cmd) override {
        PtzTarget t;
        t.DevID = to.dev;
        t.ChannelID = to.channel;
        memcpy(&t.Command, &cmd, sizeof t.Command);
        return mgr_.PtzControl(t) == 1;
    }
    ParamRead PrepareQuery(const PaneRef& of, uint32_t param, uint32_t index) override {
        // The records are the GUI thread's: what the read needs is copied now.
        const _SERVER_INFO__* d = mgr_.FindDevice(of.dev);
        const _CHANNEL_INFO__* c = mgr_.FindChannel(of.channel);
        const NET_CU_HANDLE login = d ? d->LoginHandle.load() : 0;
        const uint32_t channel = c ? uint32_t(c->ChIndex) : 0;
        const bool known = login && c;
        // Captures are by value and this is not among them, so the read can outlive the link. A
        // device that was not logged in at prepare time fails here even if it has logged in since.
        return [known, login, channel, param, index](void* buffer, uint32_t size,
                                                     std::string* why) {
            if (!known) return Fail({config::Outcome::kNotConnected, 0}, why);
            // The cruise route names its cruise in the index part; the channel stays the
            // channel.
            _NET_CU_PARAM_QUERY q{channel, param, index ? param : 0, index, buffer, size, 0, 5};
            // With param 30 and index 2 the query's third and fourth fields are 30 and 2; index 0
            // leaves both 0. The last error is fetched right after the call, before another call
            // can replace it.
            const int result = NET_CU_QUERY_PARAM(login, &q);
            const config::Answer a = config::NetCuLink::AnswerOf(result, NET_CU_GET_LAST_ERROR());
            return a.ok() || Fail(a, why);
        };
    }
    ParamWrite PrepareSet(const PaneRef& of, uint32_t param, uint32_t, const void* record,
                          uint32_t size) override {
        // The manager finds the device's log-in itself when the write runs; it
        // lives longer than the request worker.
        const _SERVER_INFO__* d = mgr_.FindDevice(of.dev);
        const _CHANNEL_INFO__* c = mgr_.FindChannel(of.channel);
        const bool known = d && d->LoginHandle.load() && c;
        const uint32_t channel = c ? uint32_t(c->ChIndex) : 0;
        const auto* b = static_cast<const uint8_t*>(record);
        // The bytes are copied, so the caller may drop the record once this returns.
        return [known, mgr = &mgr_, dev = of.dev, channel, param,
                bytes = std::vector<uint8_t>(b, b + size)](std::string* why) {
            if (!known) return Fail({config::Outcome::kNotConnected, 0}, why);
            const bool ok =
                mgr->SetDeviceParam(dev, channel, param, bytes.data(), uint32_t(bytes.size()));
            // The error is asked for only after a failure, so an old one cannot mark a good write
            // as failed.
            const config::Answer a =
                config::NetCuLink::AnswerOf(ok ? 1 : 0, ok ? 0 : NET_CU_GET_LAST_ERROR());
            return a.ok() || Fail(a, why);
        };
    }

private:
    // Returns false in every case, so callers can end with a.ok() || Fail(a, why); a null why
    // drops the text.
    static bool Fail(const config::Answer& a, std::string* why) {
        if (why) *why = config::AnswerReason(a);
        return false;
    }

    CDeviceObjMgr& mgr_;
    std::function<bool(int*, int*)> selected_;
};

}  // namespace

std::unique_ptr<PtzLink> MakeMgrLink(CLocalDeviceObjMgr& mgr,
                                     std::function<bool(int* dev, int* channel)> selected_pane) {
    return std::make_unique<MgrLink>(mgr, std::move(selected_pane));
}

}  // namespace ptz
