// The alarm worker's three sides over the program's pieces: the device
// manager's queue, the local database, and the alarm panel with the local
// alarm log.
#pragma once

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "alarm_worker.h"
#include "dev_data_agent.h"

struct _alarm_info_t;

namespace app {

// One row of the local alarm log (area_id 0: not known); false when the
// database refused it.
bool WriteAlarmLog(CDevDataAgent& agent, const std::string& device, const std::string& address,
                   const std::string& area, int area_id, const std::string& time, int text_id);

// The device manager's record as the worker reads it.
AlarmRecord ToAlarmRecord(const _alarm_info_t& a);

// Takes a batch under the queue's lock in one move (TakeQueuedAlarms) and
// converts outside it.
class ManagerAlarmSource : public IAlarmSource {
public:
    AlarmBatch Take(size_t most) override;
};

class DatabaseDirectory : public IDeviceDirectory {
public:
    explicit DatabaseDirectory(CDevDataAgent& agent) : agent_(agent) {}
    DeviceTexts Describe(int device_id) override;

private:
    CDevDataAgent& agent_;
};

// Marks the device's pane in the live view (begins) or clears it; posts the
// live view's alarm message and returns at once.
using MarkPane = std::function<void(int device_id, bool begins)>;

// Adds the row (the panel posts it to the GUI thread itself) and keeps the
// local alarm log row; at the batch's end its log rows are written in one
// transaction and each device's pane is marked once, with the state of its
// last alarm (a flood must not post the live view a message per alarm). None
// of them waits for the GUI thread.
class PanelAlarmSink : public IAlarmSink {
public:
    using AddRow = std::function<void(const AlarmEvent&)>;
    // The language texts of the row that counts dropped alarms: its event
    // and its device column ("%1" the count).
    static constexpr int kTextDropped = 3107, kTextDroppedCount = 3108;

    // sound: played after each alarm (returns at once).
    PanelAlarmSink(CDevDataAgent& agent, AddRow add_row, MarkPane mark_pane = {},
                   std::function<void()> sound = {})
        : agent_(agent),
          add_row_(std::move(add_row)),
          mark_pane_(std::move(mark_pane)),
          sound_(std::move(sound)) {}
    void Deliver(AlarmEvent event) override;
    void EndBatch() override;
    void Dropped(uint64_t count) override;

private:
    CDevDataAgent& agent_;
    AddRow add_row_;
    MarkPane mark_pane_;
    std::function<void()> sound_;
    // The batch's log rows and each device's last alarm state (the worker's thread).
    std::vector<LocalLogData> rows_;
    std::vector<std::pair<int, bool>> marks_;
};

}  // namespace app
