#include "alarm_worker.h"

#include <cstdint>
#include <ctime>
#include <map>

#include "language.h"

namespace app {

std::string FormatAlarmTime(uint32_t seconds) {
    const time_t t = time_t(seconds);
    tm local{};
    localtime_r(&t, &local);
    char buf[32];
    strftime(buf, sizeof buf, "%Y-%m-%d %H:%M:%S", &local);
    return buf;
}

std::string GetAlarmDetailText(int type, int sub_code) {
    if (type == 5 && sub_code >= 0 && sub_code <= 4) return GetXmlString(1033 + sub_code);
    if (type == 6 && sub_code >= 1 && sub_code <= 15) {
        static const int texts[15] = {1039, 1046, 1047, 1059, 1060, 1061, 1078, 1079,
                                      1080, 1081, 1082, 1083, 1084, 1085, 1086};
        return GetXmlString(texts[sub_code - 1]);
    }
    return {};
}

AlarmEvent DescribeAlarm(const AlarmRecord& r, const DeviceTexts& device,
                         const AlarmTypeTexts& types) {
    AlarmEvent e;
    e.device_id = r.device_id;
    e.begins = r.state == 0;
    std::string type;
    if (r.kind == 0 && types.alarm_type)
        type = types.alarm_type(r.type);
    else if (r.kind == 1 && types.exception_type)
        type = types.exception_type(r.type);
    type += "   ";
    if (r.state == 0)
        type += GetXmlString(1088);
    else if (r.state == 1)
        type += GetXmlString(1089);
    e.type = type;
    e.detail = GetAlarmDetailText(r.type, r.sub_code);
    if (e.detail.empty()) e.detail = type;
    e.device = device.name + "-" + GetXmlString(48) + std::to_string(r.channel);
    e.address = device.address;
    e.area = device.area;
    e.area_id = device.area_id;
    // Always the device's own time: a device the manager no longer knows
    // still told us when its alarm happened.
    e.time = FormatAlarmTime(r.time);
    e.type_number = r.type;
    return e;
}

AlarmWorker::AlarmWorker(IAlarmSource& source, IDeviceDirectory& directory, IAlarmSink& sink,
                         AlarmTypeTexts types, int poll_ms, Clock clock)
    : source_(source),
      directory_(directory),
      sink_(sink),
      types_(std::move(types)),
      poll_ms_(poll_ms),
      clock_(clock ? std::move(clock) : Clock(&std::chrono::steady_clock::now)) {}

AlarmWorker::~AlarmWorker() { Stop(); }

void AlarmWorker::Start() {
    if (thread_.joinable()) return;
    thread_ = std::jthread([this](std::stop_token stop) { Run(stop); });
}

void AlarmWorker::Stop() {
    if (!thread_.joinable()) return;
    thread_.request_stop();
    thread_.join();
}

size_t AlarmWorker::RunOnce(std::stop_token stop) {
    AlarmBatch batch = source_.Take(kBatchSize);
    const auto now = clock_();
    // A full batch leaves more queued: the flood goes on, as it does while alarms are dropped.
    if (batch.dropped != 0 || batch.records.size() >= kBatchSize) busy_at_ = now;
    dropped_ += batch.dropped;
    // A flood comes from few devices: each one's rows are read once a batch.
    std::map<int, DeviceTexts> devices;
    size_t done = 0;
    for (const AlarmRecord& r : batch.records) {
        if (stop.stop_requested()) break;
        auto known = devices.find(r.device_id);
        if (known == devices.end())
            known = devices.emplace(r.device_id, directory_.Describe(r.device_id)).first;
        sink_.Deliver(DescribeAlarm(r, known->second, types_));
        ++done;
    }
    dropped_ += batch.records.size() - done;
    if (done) sink_.EndBatch();
    // Told once the flood is over, so a flood that dips for a moment gets one row; after a
    // stop the thread's end tells it, with what came in between.
    if (!stop.stop_requested() && now - busy_at_ >= kQuietPeriod) ReportDropped();
    return done;
}

void AlarmWorker::ReportDropped() {
    if (dropped_ == 0) return;
    sink_.Dropped(dropped_);
    dropped_ = 0;
}

void AlarmWorker::Run(std::stop_token stop) {
    while (!stop.stop_requested()) {
        if (RunOnce(stop) != 0) continue;
        // Nothing queued: wait a poll interval, or less when asked to stop.
        std::unique_lock<std::mutex> lock(mutex_);
        wake_.wait_for(lock, stop, std::chrono::milliseconds(poll_ms_), [] { return false; });
    }
    // What the queue holds now will not be written: it is counted instead.
    AlarmBatch rest = source_.Take(SIZE_MAX);
    dropped_ += rest.dropped + rest.records.size();
    ReportDropped();
}

}  // namespace app
