/*
 * Hands the base routine an MP4 duration probe that yields the length in milliseconds, clamped to
 * zero or more, or -1 when the reader cannot open the file.
 */
#include "left_record.h"

#include <algorithm>
#include <memory>

#include "mp4/mp4_reader.h"

namespace vexel {

base::FinishedRecording FinishLeftRecording(const std::string& path, time_t begin,
                                            const std::function<std::string(time_t end)>& move) {
    return base::finish_left_recording(
        path, begin,
        [](const std::string& file) -> int64_t {
            const std::unique_ptr<mp4::Reader> reader = mp4::Reader::open(file);
            return reader ? std::max<int64_t>(reader->info().duration_ms, 0) : -1;
        },
        move);
}

}  // namespace vexel
