// For tests of the multiplexer's last check: a payload handed on with the times libavformat is
// to get, past the spacing and ordering of vlcmp4_mux_write_timed (which never makes such
// times), as if that had gone wrong. What libavformat would not take must still end the
// recording (VLCMP4_ERR_ENDED) before it reaches libavformat.
#pragma once

#include <cstdint>

// Times in the track's ticks: 90 kHz for video, the sample rate for audio (G.711 payloads
// only: one sample per byte and channel).
int vlcmp4_mux_write_at(void* handle, const void* data, int length, int kind, int64_t dts,
                        int64_t pts, int64_t duration);
