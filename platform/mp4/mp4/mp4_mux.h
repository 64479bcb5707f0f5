// The MP4 multiplexer that the record writers call: tracks are declared once
// each, then payloads are handed over in arrival order with their kind. The
// file is a fragmented MP4 with one fragment per sample, flushed to the disk
// as it is written, so a recording cut short at any point (a crash, a full
// disk, a killed process) still plays up to its last written frame.
//
// Samples written with their time stamps (vlcmp4_mux_write_timed) are placed by them;
// without, video is spaced by the declared frame rate and audio by its own length
// (G.711: one byte per sample and channel; AAC: 1024 samples per ADTS frame).
#pragma once

#include <cstdint>

enum {
    VLCMP4_CODEC_H264 = 1,
    VLCMP4_CODEC_H265 = 2,
    VLCMP4_CODEC_G711A = 3,
    VLCMP4_CODEC_G711U = 4,
    VLCMP4_CODEC_AAC = 5,
};

enum { VLCMP4_KIND_KEY = 1, VLCMP4_KIND_VIDEO = 2, VLCMP4_KIND_AUDIO = 3 };

// Results of the calls below.
enum {
    VLCMP4_OK = 0,
    // This call's record or payload was refused (a bad record, an undeclared track, bytes
    // that are no sample); later payloads may still go in.
    VLCMP4_ERR_REFUSED = -1,
    // The file could not be written: it is lost and takes nothing more.
    VLCMP4_ERR_LOST = -2,
    // libavformat would refuse this payload (its time or its bytes): the recording ends
    // before it and takes nothing more; the file is completed at close, whole up to there.
    VLCMP4_ERR_ENDED = -3,
    // Close only: no frame reached the file (none came, or the disk took none), and nothing
    // is left under the path.
    VLCMP4_ERR_EMPTY = -4,
};

// Timed payloads of the two tracks are on one clock when their times lie within this of
// each other (ms); a step beyond it is a break in the clock (RTP time stamps wrap at
// 2^32 / 90 ms, and each RTP stream starts at a random time stamp).
constexpr int32_t VLCMP4_CLOCK_BACK_MS = 5000;
constexpr int32_t VLCMP4_CLOCK_AHEAD_MS = 10000;

struct VLCMP4_VIDEO_TRACK {
    int32_t codec;  // VLCMP4_CODEC_H264 or _H265
    int32_t width;
    int32_t height;
    int32_t frame_rate;    // <= 0: 25
    int32_t first_length;  // the first key frame (Annex B), source of the parameter sets
    const uint8_t* first_payload;
};

struct VLCMP4_AUDIO_TRACK {
    int32_t codec;  // VLCMP4_CODEC_G711A, _G711U or _AAC
    int32_t channels;
    int32_t bits;        // bits per decoded sample
    int32_t frame_rate;  // blocks per second (G.711: gives the sample rate with first_length)
    int32_t first_length;
};

// Handle, or null when the file cannot be created (errno says why: ENOSPC, EROFS, EACCES,
// ENOENT ...).
void* vlcmp4_mux_open(const char* path);
// VLCMP4_OK, or VLCMP4_ERR_REFUSED for a bad record, a second declaration, or a file whose
// header was already written (a track that comes too late is left out).
int vlcmp4_mux_add_video(void* handle, const VLCMP4_VIDEO_TRACK* track);
int vlcmp4_mux_add_audio(void* handle, const VLCMP4_AUDIO_TRACK* track);
// VLCMP4_OK when the payload was taken (or held until the tracks are known), else one of
// the errors above. libavformat is never handed a time below the file's start or one
// that does not rise on its track: the file's first sample is the first picture (audio
// waits for it), and what libavformat would refuse all the same ends the recording.
int vlcmp4_mux_write(void* handle, const void* data, int length, int reserved, int kind);
// As vlcmp4_mux_write, with the frame's time in milliseconds (wrapping at 2^32) for video:
// samples are then spaced by their times, not by the declared rate, and a stream with
// B-frames (times not rising in decoding order) gets decoding times and composition
// offsets, so presentation times never go backwards. A few frames are held back to see
// the reordering. A track declared without a rate takes it from the times. Audio is
// placed at its time (the first payload's time is the track's start): a gap, where
// packets were lost, is filled with silence (G.711) or by the AAC frame before it
// playing on over it (the last AAC frame is held back until the next shows whether a gap
// follows); audio that runs ahead of its times is written after what came before, and
// a step beyond the clock's window (VLCMP4_CLOCK_*) is taken as a break in the clock.
int vlcmp4_mux_write_timed(void* handle, const void* data, int length, int kind, uint32_t time_ms);
// The system's error number (errno) of the write that lost the file, once a call returned
// VLCMP4_ERR_LOST (ENOSPC a full disk, EDQUOT, EIO ...; EIO when the cause had none); 0 while
// nothing was lost.
int vlcmp4_mux_error(void* handle);
// Writes what is held back and the trailer, closes the file and frees the handle.
// VLCMP4_OK (also after VLCMP4_ERR_ENDED); VLCMP4_ERR_REFUSED when the file could not be
// completed (what was flushed before stays playable; errno says why, as vlcmp4_mux_error);
// VLCMP4_ERR_EMPTY when no frame reached the file (none is left: the path is given only to a
// file that holds its first picture, or for a file of sound alone its first sample).
int vlcmp4_mux_close(void* handle);
