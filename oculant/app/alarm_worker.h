// The main frame's alarm worker: takes the device alarms the device manager
// queued, turns each into the texts of an alarm-list row and a local log row,
// and hands them to the GUI side.
//
// The queue's lock is held only to copy a batch out of the queue
// (IAlarmSource::Take); the database reads and the hand-over to the GUI
// thread happen after it is released, so the device manager's alarm callback
// never waits for the database or for the GUI thread.
//
// Floods. A batch is at most kBatchSize alarms and its log rows are written
// in one transaction. The queue is bounded by its owner: alarms it turned away
// (with those the device library dropped before them), and alarms still
// unwritten when the worker is stopped, are counted and told once per flood
// (IAlarmSink::Dropped). A flood ends when the queue has stayed drained, with
// nothing dropped, for kQuietPeriod: a flood that dips for a moment is still one
// flood, told in one row. The thread's end tells what is counted by then. The
// stop is looked at before every alarm, so a stop waits for one alarm at most.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace app {

// One queued alarm, copied out of the device manager's record.
struct AlarmRecord {
    int channel = 0;
    int kind = 0;  // 0 alarm, 1 device exception
    int type = 0;
    int state = 0;      // 0 begins, 1 ends
    uint32_t time = 0;  // seconds since 1970, from the device's record
    int sub_code = 0;
    int device_id = 0;
};

struct AlarmBatch {
    std::vector<AlarmRecord> records;
    uint64_t dropped = 0;  // alarms dropped on their way since the last batch
};

class IAlarmSource {
public:
    virtual ~IAlarmSource() = default;
    // Moves at most `most` records out from the head, in queue order. Holds
    // the queue's lock for the copy only.
    virtual AlarmBatch Take(size_t most) = 0;
};

struct DeviceTexts {
    std::string name, address, area;
    int area_id = 0;  // 0 not known
};

class IDeviceDirectory {
public:
    virtual ~IDeviceDirectory() = default;
    // The device's name and address and its area's name; empty texts for
    // rows that cannot be read.
    virtual DeviceTexts Describe(int device_id) = 0;
};

// A finished alarm: what the list row, the local log and the live view need.
struct AlarmEvent {
    int device_id = 0;
    bool begins = true;
    std::string device;  // device name and channel label
    std::string address, area, time, type, detail;
    int type_number = 0;
    int area_id = 0;  // the device's area (the log shows it by its id)
};

class IAlarmSink {
public:
    virtual ~IAlarmSink() = default;
    // Each is called on the worker thread with no lock held; what goes to the
    // GUI thread is posted, never waited for.
    virtual void Deliver(AlarmEvent event) = 0;
    // After the alarms of a batch (the sink may keep their log rows until then).
    virtual void EndBatch() {}
    // `count` alarms were never delivered: one row and one log line say so.
    virtual void Dropped(uint64_t count) = 0;
};

// Texts of the alarm and exception types (the tool bar's type tables).
struct AlarmTypeTexts {
    std::function<std::string(int)> alarm_type;
    std::function<std::string(int)> exception_type;
};

// The record's time as local time "%Y-%m-%d %H:%M:%S".
std::string FormatAlarmTime(uint32_t seconds);
// Detail text of a type and sub-code (types 5 and 6), or "".
std::string GetAlarmDetailText(int type, int sub_code);
AlarmEvent DescribeAlarm(const AlarmRecord& r, const DeviceTexts& device,
                         const AlarmTypeTexts& types);

class AlarmWorker {
public:
    static constexpr size_t kBatchSize = 500;
    // How long the queue stays drained, with nothing dropped, before a flood is over.
    static constexpr std::chrono::milliseconds kQuietPeriod{2000};
    using Clock = std::function<std::chrono::steady_clock::time_point()>;

    // clock: the time the quiet period is measured on (tests give their own).
    AlarmWorker(IAlarmSource& source, IDeviceDirectory& directory, IAlarmSink& sink,
                AlarmTypeTexts types, int poll_ms = 500, Clock clock = {});
    ~AlarmWorker();

    void Start();
    // Ends the thread after the alarm in hand; what the queue still holds is
    // taken out and counted as dropped. Never waits for the GUI thread, so
    // the GUI thread may call it.
    void Stop();
    bool running() const { return thread_.joinable(); }

    // One batch (the thread's body; tests call it directly): the alarms
    // delivered. A stop requested meanwhile ends the batch before the next
    // alarm. Tells the count once the flood is over (see above).
    size_t RunOnce(std::stop_token stop = {});

private:
    void Run(std::stop_token stop);
    // Tells the sink of the alarms counted as dropped, if any.
    void ReportDropped();

    IAlarmSource& source_;
    IDeviceDirectory& directory_;
    IAlarmSink& sink_;
    AlarmTypeTexts types_;
    const int poll_ms_;
    const Clock clock_;
    // The worker's thread (or RunOnce's caller) only: the alarms counted and not yet told,
    // and when the queue was last seen full or something was last dropped.
    uint64_t dropped_ = 0;
    std::chrono::steady_clock::time_point busy_at_{};
    std::mutex mutex_;  // the pause between polls waits on it; guards nothing else
    std::condition_variable_any wake_;
    std::jthread thread_;  // GUI thread only (Start, Stop)
};

}  // namespace app
