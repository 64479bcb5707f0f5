#include "device_media.h"

namespace devsim {

DeviceMedia::DeviceMedia(Device& device) : playback_(device) {
    data_.set_device(&device);
    playback_.set_data(&data_);
}

DeviceMedia::~DeviceMedia() { stop(); }

uint16_t DeviceMedia::start() { return data_.start() ? playback_.start() : 0; }

void DeviceMedia::stop() {
    data_.stop();  // its connections may be the playback front's sessions
    playback_.stop();
}

}  // namespace devsim
