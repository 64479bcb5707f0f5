// The PTZ panel's way to the program, as one seam: the preview grid's
// selection, the device and channel records, PTZ commands and parameter
// reads and writes. ptz_mgr_link is the program's (over the device object
// manager and the device access API); tests use a recording double.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "ptz_command.h"

namespace ptz {

// A device channel by its ids (dev 0: none).
struct PaneRef {
    int32_t dev = 0;
    int32_t channel = 0;
    bool valid() const { return dev != 0 && channel != 0; }
    bool operator==(const PaneRef&) const = default;
};

// A parameter read that may run on any thread (the pages' request worker).
// It is made on the GUI thread and holds copies of what the read needs (the
// log-in handle, the channel's index), never a record of the program, so it
// stays safe to run after the link and its records are gone. True when the
// device answered with the record; otherwise `why` says what happened.
using ParamRead = std::function<bool(void* buffer, uint32_t size, std::string* why)>;
// A parameter write made the same way: it holds its own copy of the record.
// True when the device took it; otherwise `why` says what happened.
using ParamWrite = std::function<bool(std::string* why)>;

// The panel's way to the program: the grid's selection, the device records and
// the device access API. Tests use a recording double. GUI thread only, except
// the reads and writes PrepareQuery and PrepareSet hand out.
class PtzLink {
public:
    virtual ~PtzLink() = default;
    // The grid's selected pane when it shows a channel.
    virtual bool SelectedPane(PaneRef* out) = 0;
    // The device's protocol index, -1 when the device is gone.
    virtual int Protocol(int32_t dev) = 0;
    // Patterns and cruises per channel from the device's capability record.
    virtual void ListCounts(int32_t dev, int* patterns, int* cruises) = 0;
    // The channel record's auto-scan (random false) or random-scan flag; null
    // when the channel is gone.
    virtual int32_t* ScanFlag(int32_t channel, bool random) = 0;
    // True when the command went out.
    virtual bool Send(const PaneRef& to, const PtzCmd& cmd) = 0;
    // `index` is the cruise number for the cruise route, else 0. The read is
    // made now and run later, on whatever thread the caller chooses.
    virtual ParamRead PrepareQuery(const PaneRef& of, uint32_t param, uint32_t index) = 0;
    // The read at once, on the calling thread (blocks until the device answered
    // or the library gave up). False when the device did not answer with the
    // record; `why` then says so (a text).
    bool Query(const PaneRef& of, uint32_t param, uint32_t index, void* buffer, uint32_t size,
               std::string* why) {
        return PrepareQuery(of, param, index)(buffer, size, why);
    }
    // The write is made now (a copy of the record) and run later, on whatever
    // thread the caller chooses.
    virtual ParamWrite PrepareSet(const PaneRef& of, uint32_t param, uint32_t index,
                                  const void* record, uint32_t size) = 0;
};

}  // namespace ptz
