// Test clips made by the ffmpeg tool on first use, kept in the build tree, and
// split into the access units a device would send.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace testclips {

struct Unit {
    std::vector<uint8_t> data;
    bool key = false;
    int64_t pts_ms = 0;
};

// Path of a clip made with `ffmpeg -y <args> <path>`; made once. The name
// carries the extension that tells ffmpeg the format (.h264 .hevc .mjpeg .aac
// .alaw .ulaw .mkv .mp4 .wav .yuv, else raw 16-bit PCM) and may name a subfolder.
// Empty on failure. Tests make every clip here, never with ffmpeg of their own.
std::string clip(const std::string& name, const std::string& ffmpeg_args);

// The folder the RTSP test servers serve: h264.mkv, h265.mkv and mjpeg.mkv (25
// frames of 320x240 at 50 fps, a key frame every 10, no B-frames), aac.mkv,
// pcma.wav and pcmu.wav (half a second of 440 Hz at 8 kHz, mono), h264-aac.mkv (AAC 48 kHz)
// and h264-pcma.mkv (A-law 8 kHz): 1.3 s of mono sound with a second of 25 fps pictures
// beside it from 0.3 s on (one key frame, at their start). Empty on failure.
std::string stream_clips();

// One picture of an ffmpeg filter graph (e.g. "testsrc2=size=64x64") as raw
// YUV 4:2:0, saved as `name` (a .yuv name).
std::string source_picture(const std::string& name, const std::string& graph);

// Common clips: 25 fps test pattern of the given size and length, no B-frames.
std::string h264(int width, int height, double seconds = 1.0);
std::string h265(int width, int height, double seconds = 1.0);
std::string mjpeg(int width, int height, double seconds = 1.0);

// Video access units in stream order (raw .h264/.hevc/.mjpeg files).
std::vector<Unit> video_units(const std::string& path);

// ffmpeg's own decode of the clip as raw YUV 4:2:0 pictures (w * h * 3 / 2
// bytes each, tightly packed).
std::vector<std::vector<uint8_t>> reference_yuv(const std::string& path, int width, int height);

// ffmpeg's own decode as 32-bit pixels, blue first in memory (its "bgr0").
std::vector<std::vector<uint32_t>> reference_rgb(const std::string& path, int width, int height);

// The clip's bytes.
std::vector<uint8_t> file_bytes(const std::string& path);

// The length of a media file in seconds as ffprobe reads it; -1 when it cannot.
double probe_duration(const std::string& path);

// Sources that show where sound and pictures stand against each other (ffmpeg input
// arguments): 320x240 pictures at 25 fps, black but for a white one at each whole second;
// a 1 kHz beep of 0.1 s at each whole second, silence between (layout "mono" or "stereo").
std::string flash_source(double seconds);
std::string beep_source(int rate, const char* layout, double seconds);
// Times of the white pictures of a file, and the times its beeps start (where ffmpeg's
// silence detection ends a silence; the sound's end also ends one).
std::vector<double> flash_times(const std::string& path);
std::vector<double> beep_times(const std::string& path);
// Where the sound of a file's first audio track begins (s): its decoded samples, played up
// to the track's end, start there (a muxer may lengthen the first sample to reach sound that
// starts after the first picture, so the first packet's time does not say it); -1 without
// sound.
double sound_start(const std::string& path);

// A stream packetised by FFmpeg's RTP muxer (not by this project).
struct RtpPacket {
    int media = 0;  // index of the output that sent it
    std::vector<uint8_t> data;
    bool rtcp = false;  // an RTCP packet of that output (its sender reports), not RTP
};
struct RtpCapture {
    std::string sdp;                 // the description FFmpeg wrote, media in output order
    std::vector<RtpPacket> packets;  // as a sender in real time sends them, none lost
};
// What `ffmpeg <inputs> <outputs[0]> -f rtp rtp://127.0.0.1:P0 <outputs[1]> -f rtp ...`
// sends, received on loopback: one RTP output per entry of `outputs` (its options, e.g.
// "-map 0:v -c:v libx264"), its RTCP sender reports among its packets. Made once and kept
// as `name`.sdp and `name`.rtp; a capture that lost a packet is made again. Empty on
// failure.
RtpCapture rtp_capture(const std::string& name, const std::string& inputs,
                       const std::vector<std::string>& outputs);

}  // namespace testclips

namespace testclips {
// Largest absolute difference between a strided planar 4:2:0 picture and a
// packed reference picture of the same size.
int max_yuv_diff(const uint8_t* const planes[3], const int strides[3], int width, int height,
                 const std::vector<uint8_t>& reference);
}  // namespace testclips
