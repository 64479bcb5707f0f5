// A device's media port as the demo camera has it: the recorded playback of
// its recordings (RecordServer) and the data transfer of their downloads
// (DataServer, from the device's recordings) on one port. The live media
// front (MediaProxy) can take both over on its own port.
#pragma once

#include <cstdint>

#include "data_server.h"
#include "record_server.h"

namespace devsim {

class Device;

class DeviceMedia {
public:
    // Serves this device (it outlives the media side).
    explicit DeviceMedia(Device& device);
    ~DeviceMedia();
    DeviceMedia(const DeviceMedia&) = delete;
    DeviceMedia& operator=(const DeviceMedia&) = delete;

    // Starts the data side and the playback's port on 127.0.0.1; that port, or 0.
    uint16_t start();
    void stop();
    uint16_t port() const { return playback_.port(); }
    RecordServer& playback() { return playback_; }
    DataServer& data() { return data_; }

private:
    DataServer data_;
    RecordServer playback_;
};

}  // namespace devsim
