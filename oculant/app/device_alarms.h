// The alarm worker's three sides over the program's pieces: the device
// manager's queue, the local database, and the alarm panel with the local
// alarm log.
#pragma once

#include <functional>
#include <string>

#include "alarm_worker.h"

class CDevDataAgent;
struct _alarm_info_t;

namespace app {

// One row of the local alarm log; false when the database refused it.
bool WriteAlarmLog(CDevDataAgent& agent, const std::string& device, const std::string& address,
                   const std::string& area, const std::string& time, int text_id);

// The device manager's record as the worker reads it.
AlarmRecord ToAlarmRecord(const _alarm_info_t& a);

// Takes the whole queue under its lock in one move (TakeQueuedAlarms) and
// converts outside it.
class ManagerAlarmSource : public IAlarmSource {
public:
    std::vector<AlarmRecord> TakeAll() override;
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

// Marks the live view's pane first, then adds the row (the panel posts it to
// the GUI thread itself) and writes the local alarm log row; none of them
// waits for the GUI thread.
class PanelAlarmSink : public IAlarmSink {
public:
    using AddRow = std::function<void(const AlarmEvent&)>;
    // sound: played after each alarm (returns at once).
    PanelAlarmSink(CDevDataAgent& agent, AddRow add_row, MarkPane mark_pane = {},
                   std::function<void()> sound = {})
        : agent_(agent),
          add_row_(std::move(add_row)),
          mark_pane_(std::move(mark_pane)),
          sound_(std::move(sound)) {}
    void Deliver(AlarmEvent event) override;

private:
    CDevDataAgent& agent_;
    AddRow add_row_;
    MarkPane mark_pane_;
    std::function<void()> sound_;
};

}  // namespace app
