#include "alarm_worker.h"

#include <ctime>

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
    // Always the device's own time: a device the manager no longer knows
    // still told us when its alarm happened.
    e.time = FormatAlarmTime(r.time);
    e.type_number = r.type;
    return e;
}

AlarmWorker::AlarmWorker(IAlarmSource& source, IDeviceDirectory& directory, IAlarmSink& sink,
                         AlarmTypeTexts types, int poll_ms)
    : source_(source),
      directory_(directory),
      sink_(sink),
      types_(std::move(types)),
      poll_ms_(poll_ms) {}

AlarmWorker::~AlarmWorker() { Stop(); }

void AlarmWorker::Start() {
    if (thread_.joinable()) return;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stop_ = false;
    }
    thread_ = std::thread([this] { Run(); });
}

void AlarmWorker::Stop() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stop_ = true;
    }
    wake_.notify_all();
    if (thread_.joinable()) thread_.join();
}

size_t AlarmWorker::RunOnce() {
    const std::vector<AlarmRecord> records = source_.TakeAll();
    for (const AlarmRecord& r : records)
        sink_.Deliver(DescribeAlarm(r, directory_.Describe(r.device_id), types_));
    return records.size();
}

void AlarmWorker::Run() {
    std::unique_lock<std::mutex> lock(mutex_);
    while (!stop_) {
        lock.unlock();
        const size_t handled = RunOnce();
        lock.lock();
        if (handled == 0)
            wake_.wait_for(lock, std::chrono::milliseconds(poll_ms_), [this] { return stop_; });
    }
}

}  // namespace app
