// The bound of a live stream's frame queue (frames received, not yet handed on): its bytes,
// its entries, and the time its frames waited (from the oldest frame's arrival to the
// newest's). Over any of them, sound goes first, oldest first: a sender may send a frame per
// AAC unit, many to a packet, and sound never pushes pictures out. Only then pictures go, a
// group at a time: from the oldest picture up to the next key picture. A group that is still
// coming goes with all its pictures (the queue holds no later key picture): the pictures of
// that group that come after it go too, until the next key picture (`*skip_to_key`).
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "frame/media_frame.h"

namespace netcu {

struct StreamQueueLimits {
    size_t bytes;
    size_t entries;
    int64_t wait_ms;
};

struct StreamQueueDropped {
    size_t sound = 0;
    size_t pictures = 0;
};

// `Queue`: a deque of pointers to frames with `head` (the frame header, `length` its payload's
// bytes) and `arrived_ms`, oldest first.
template <class Queue>
StreamQueueDropped bound_stream_queue(Queue& queue, const StreamQueueLimits& limits,
                                      bool* skip_to_key) {
    StreamQueueDropped dropped;
    size_t bytes = 0;
    for (const auto& f : queue) bytes += f->head.length;
    auto over = [&] {
        return !queue.empty() &&
               (bytes > limits.bytes || queue.size() > limits.entries ||
                queue.back()->arrived_ms - queue.front()->arrived_ms > limits.wait_ms);
    };
    while (over()) {
        auto sound = std::find_if(queue.begin(), queue.end(), [](const auto& f) {
            return f->head.frame_type == NET_DEV_MEDIA_FRAME_TYPE_AUDIO;
        });
        if (sound != queue.end()) {
            bytes -= (*sound)->head.length;
            queue.erase(sound);
            ++dropped.sound;
            continue;
        }
        auto next_key = std::find_if(queue.begin() + 1, queue.end(), [](const auto& f) {
            return f->head.frame_type == NET_DEV_MEDIA_FRAME_TYPE_I;
        });
        if (next_key == queue.end()) *skip_to_key = true;
        for (auto f = queue.begin(); f != next_key; ++f) bytes -= (*f)->head.length;
        dropped.pictures += size_t(next_key - queue.begin());
        queue.erase(queue.begin(), next_key);
    }
    return dropped;
}

}  // namespace netcu
