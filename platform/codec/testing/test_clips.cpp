/*
 * Makes test media with the ffmpeg program, caches it under TESTCLIPS_DIR, and measures media
 * files for tests to compare. The clip makers build an argument string and go through clip, which
 * runs ffmpeg only when the named file does not exist yet. The reference functions have ffmpeg
 * decode a clip to raw pictures, cached beside it, and cut the bytes into frames; max_yuv_diff
 * compares a decoded picture with such a frame. The flash and beep sources put marks at whole
 * seconds, and flash_times and beep_times find such marks again in a file.
 */
#include "testing/test_clips.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <algorithm>

extern "C" {
#include <libavformat/avformat.h>
}

#include "base/pending_file.h"

namespace testclips {

namespace {

std::filesystem::path clip_dir() {
    auto d = std::filesystem::path(TESTCLIPS_DIR);
    std::filesystem::create_directories(d);
    return d;
}

// The size, duration and extension make up the cache name, for example pattern_320x240_2.00s.h264,
// but codec_args does not. Two callers with different arguments therefore need different
// extensions, or the second gets the first one's file.
std::string pattern(const char* codec_args, const char* ext, int w, int h, double s) {
    char name[128], args[512];
    std::snprintf(name, sizeof name, "pattern_%dx%d_%.2fs.%s", w, h, s, ext);
    std::snprintf(args, sizeof args,
                  "-f lavfi -i testsrc2=size=%dx%d:rate=25 -t %.2f -pix_fmt yuv420p %s", w, h, s,
                  codec_args);
    return clip(name, args);
}

// The container ffmpeg writes for a clip's extension.
const char* format_of(const std::filesystem::path& path) {
    static const struct {
        const char* ext;
        const char* format;
    } kFormats[] = {
        {".h264", "h264"},    {".hevc", "hevc"},  {".mjpeg", "mjpeg"},  {".aac", "adts"},
        {".alaw", "alaw"},    {".ulaw", "mulaw"}, {".mkv", "matroska"}, {".wav", "wav"},
        {".yuv", "rawvideo"}, {".mp4", "mp4"},    {".mov", "mov"},
    };
    for (const auto& f : kFormats)
        if (path.extension() == f.ext) return f.format;
    // Any extension not in the table is written as headerless 16-bit little-endian samples.
    return "s16le";
}

}  // namespace

// An existing file is returned without looking at ffmpeg_args, so changed arguments take effect
// only under a new name or after the cached file is deleted. An empty string means failure.
std::string clip(const std::string& name, const std::string& ffmpeg_args) {
    auto path = clip_dir() / name;
    if (std::filesystem::exists(path)) return path.string();
    std::error_code ec;
    std::filesystem::create_directories(path.parent_path(), ec);
    // Tests run in parallel: each makes its own temporary and moves it into place.
    base::PendingFile tmp(path.string());
    // The arguments go to the shell as they are, so callers quote what the shell would split. The
    // format is given explicitly, so it does not depend on the temporary's name.
    std::string cmd = "ffmpeg -nostdin -hide_banner -loglevel error -y " + ffmpeg_args + " -f " +
                      format_of(path) + " '" + tmp.temporary() + "'";
    // The order matters: commit is reached only after ffmpeg has exited with 0, so a failed run is
    // not moved to the name that the exists test looks for.
    if (!tmp.ok() || std::system(cmd.c_str()) != 0 || !tmp.commit(base::OnTaken::replace))
        return {};
    return path.string();
}

std::string h264(int w, int h, double s) {
    // Without B-frames, pictures are decoded in display order; at 25 pictures a second, -g 25
    // allows at most one second between key frames.
    return pattern("-c:v libx264 -preset ultrafast -bf 0 -g 25", "h264", w, h, s);
}
std::string h265(int w, int h, double s) {
    return pattern(
        "-c:v libx265 -preset ultrafast -x265-params bframes=0:keyint=25:log-level=error", "hevc",
        w, h, s);
}
std::string mjpeg(int w, int h, double s) {
    // This -pix_fmt follows the yuv420p that pattern puts first, and ffmpeg takes the last one
    // given.
    return pattern("-c:v mjpeg -q:v 4 -pix_fmt yuvj420p", "mjpeg", w, h, s);
}

std::string stream_clips() {
    // 25 pictures at 50 a second last 0.5 s, the same as the sound clips below.
    const std::string video = "-f lavfi -i testsrc=size=320x240:rate=50 -frames:v 25 ";
    const std::string audio = "-f lavfi -i sine=frequency=440:sample_rate=8000 -t 0.5 -ac 1 ";
    // Sound alone for 0.3 s, then a second of pictures beside it (one key frame, at the start).
    auto with_sound = [](int rate) {
        return "-f lavfi -i testsrc=size=320x240:rate=25 -f lavfi -i "
               "sine=frequency=440:sample_rate=" +
               std::to_string(rate) +
               " -filter_complex \"[0:v]trim=duration=1,setpts=PTS-STARTPTS+0.3/TB[v];"
               "[1:a]atrim=duration=1.3[a]\" -map \"[v]\" -map \"[a]\" -pix_fmt yuv420p -c:v "
               "libx264 -g 25 -bf 0 -ac 1 ";
    };
    const struct {
        const char* name;
        std::string args;
    } clips[] = {
        {"h264.mkv", video + "-pix_fmt yuv420p -c:v libx264 -g 10 -bf 0"},
        {"h265.mkv",
         video + "-pix_fmt yuv420p -c:v libx265 -x265-params log-level=error:bframes=0 -g 10"},
        {"mjpeg.mkv", video + "-pix_fmt yuvj420p -c:v mjpeg"},
        {"aac.mkv", audio + "-c:a aac"},
        {"pcma.wav", audio + "-c:a pcm_alaw"},
        {"pcmu.wav", audio + "-c:a pcm_mulaw"},
        {"h264-aac.mkv", with_sound(48000) + "-c:a aac"},
        {"h264-pcma.mkv", with_sound(8000) + "-c:a pcm_alaw"},
    };
    for (const auto& c : clips)
        if (clip(std::string("stream/") + c.name, c.args).empty()) return {};
    return (clip_dir() / "stream").string();
}

std::string source_picture(const std::string& name, const std::string& graph) {
    return clip(name, "-f lavfi -i \"" + graph + "\" -frames:v 1 -pix_fmt yuv420p");
}

// Gives one unit per packet, whatever stream it belongs to, and an empty list when the file does
// not open.
std::vector<Unit> video_units(const std::string& path) {
    std::vector<Unit> out;
    AVFormatContext* fmt = nullptr;
    if (avformat_open_input(&fmt, path.c_str(), nullptr, nullptr) < 0) return out;
    AVPacket* pkt = av_packet_alloc();
    int64_t n = 0;
    while (av_read_frame(fmt, pkt) >= 0) {
        Unit u;
        u.data.assign(pkt->data, pkt->data + pkt->size);
        u.key = pkt->flags & AV_PKT_FLAG_KEY;
        // Times are counted, not read from the file: 40 ms a packet fits the 25 pictures a second
        // of the pattern clips, so the third unit gets 80.
        u.pts_ms = n++ * 40;
        out.push_back(std::move(u));
        av_packet_unref(pkt);
    }
    av_packet_free(&pkt);
    avformat_close_input(&fmt);
    return out;
}

namespace {

// Raw pictures of ffmpeg's decode in `fmt`, cached beside the clip.
std::vector<uint8_t> decode_raw(const std::string& path, const std::string& fmt) {
    // The format is appended to the whole name, as in a.h264.bgr0, so each pixel format has its
    // own cached decode.
    std::string out = path + "." + fmt;
    if (!std::filesystem::exists(out)) {
        base::PendingFile tmp(out);
        std::string cmd = "ffmpeg -nostdin -hide_banner -loglevel error -y -threads 1 -i '" + path +
                          "' -f rawvideo -pix_fmt " + fmt + " '" + tmp.temporary() + "'";
        if (!tmp.ok() || std::system(cmd.c_str()) != 0 || !tmp.commit(base::OnTaken::replace))
            return {};
    }
    return file_bytes(out);
}

}  // namespace

std::vector<std::vector<uint8_t>> reference_yuv(const std::string& path, int w, int h) {
    // JPEG pictures are full range; keep them so, as the decoder does.
    auto bytes = decode_raw(
        path, std::filesystem::path(path).extension() == ".mjpeg" ? "yuvj420p" : "yuv420p");
    // A full luma plane and two quarter-size chroma planes: 320x240 takes 115200 bytes. The loop
    // ignores an incomplete picture at the end.
    const size_t size = size_t(w) * h * 3 / 2;
    std::vector<std::vector<uint8_t>> frames;
    for (size_t off = 0; off + size <= bytes.size(); off += size)
        frames.emplace_back(bytes.begin() + off, bytes.begin() + off + size);
    return frames;
}

std::vector<std::vector<uint32_t>> reference_rgb(const std::string& path, int w, int h) {
    // The bytes come as B, G, R, 0, which a little-endian machine reads as 0x00RRGGBB after the
    // memcpy.
    auto bytes = decode_raw(path, "bgr0");
    const size_t size = size_t(w) * h * 4;
    std::vector<std::vector<uint32_t>> frames;
    for (size_t off = 0; off + size <= bytes.size(); off += size) {
        frames.emplace_back(size / 4);
        std::memcpy(frames.back().data(), bytes.data() + off, size);
    }
    return frames;
}

// A file that cannot be opened gives an empty vector, the same as an empty file.
std::vector<uint8_t> file_bytes(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
}

}  // namespace testclips

namespace testclips {
int max_yuv_diff(const uint8_t* const planes[3], const int strides[3], int w, int h,
                 const std::vector<uint8_t>& ref) {
    // 256 is more than two bytes can differ by, so a missing or short reference exceeds every real
    // difference.
    if (ref.size() < size_t(w) * h * 3 / 2) return 256;
    int worst = 0;
    const uint8_t* r = ref.data();
    for (int p = 0; p < 3; ++p) {
        // The reference is packed without padding, so r advances by the plane's width, while the
        // decoded planes are addressed through their strides.
        const int pw = p ? w / 2 : w, ph = p ? h / 2 : h;
        for (int y = 0; y < ph; ++y, r += pw)
            for (int x = 0; x < pw; ++x)
                worst =
                    std::max(worst, std::abs(int(planes[p][size_t(y) * strides[p] + x]) - r[x]));
    }
    return worst;
}
namespace {

// The command's exit status is dropped; callers judge only by the text it printed.
std::string output_of(const std::string& cmd) {
    FILE* p = popen(cmd.c_str(), "r");
    if (!p) return {};
    std::string out;
    char buf[256];
    while (fgets(buf, sizeof buf, p)) out += buf;
    pclose(p);
    return out;
}

}  // namespace

double probe_duration(const std::string& path) {
    const std::string out = output_of(
        "ffprobe -v error -show_entries format=duration -of csv=p=0 '" + path + "' 2>/dev/null");
    return out.empty() ? -1 : atof(out.c_str());
}

std::string flash_source(double seconds) {
    // Pictures are 0.04 s apart, so the 0.039 limit lights just the first of each second, at luma
    // 235 against 16. The backslashes keep the commas inside the expression from ending the
    // filter.
    return "-f lavfi -i color=c=black:s=320x240:r=25,format=yuv420p,"
           "geq=lum='if(lt(mod(T\\,1)\\,0.039)\\,235\\,16)':cb=128:cr=128 -t " +
           std::to_string(seconds) + " ";
}

std::string beep_source(int rate, const char* layout, double seconds) {
    return "-f lavfi -i aevalsrc='if(lt(mod(t\\,1)\\,0.1)\\,0.8*sin(2*PI*1000*t)\\,0)':s=" +
           std::to_string(rate) + ":c=" + layout + " -t " + std::to_string(seconds) + " ";
}

std::vector<double> flash_times(const std::string& path) {
    std::istringstream in(
        output_of("ffprobe -v error -f lavfi \"movie='" + path +
                  "',signalstats\" -show_entries "
                  "frame=pts_time:frame_tags=lavfi.signalstats.YAVG -of csv=p=0"));
    std::vector<double> at;
    for (std::string line; std::getline(in, line);) {
        double t = 0, luma = 0;
        // Average luma above 128 separates the bright pictures from the dark ones; lines without
        // both numbers are skipped.
        if (sscanf(line.c_str(), "%lf,%lf", &t, &luma) == 2 && luma > 128) at.push_back(t);
    }
    return at;
}

// Takes the decoded length from the stream's stated end to find where sound begins. With start 0,
// duration 1.5 and 16000 bytes at 8000 Hz, the mono 16-bit samples last 1 s and the result is 0.5.
// Returns -1 when ffprobe does not give all three numbers.
double sound_start(const std::string& path) {
    const std::string info = output_of(
        "ffprobe -v error -select_streams a:0 -show_entries stream=sample_rate,start_time,duration "
        "-of csv=p=0 '" +
        path + "' 2>/dev/null");
    double rate = 0, start = 0, duration = 0;
    if (sscanf(info.c_str(), "%lf,%lf,%lf", &rate, &start, &duration) != 3 || rate <= 0) return -1;
    const double bytes = atof(output_of("ffmpeg -nostdin -v error -i '" + path +
                                        "' -map 0:a:0 -ac 1 -f s16le - 2>/dev/null | wc -c")
                                  .c_str());
    return start + duration - bytes / 2 / rate;
}

// The end of a silence is the start of a beep. silencedetect reports through the log, hence the
// info level and 2>&1. A beep without at least 0.05 s of silence before it is not listed.
std::vector<double> beep_times(const std::string& path) {
    const std::string out = output_of("ffmpeg -nostdin -v info -i '" + path +
                                      "' -af silencedetect=n=-30dB:d=0.05 -f null - 2>&1");
    std::vector<double> at;
    for (size_t p = out.find("silence_end: "); p != std::string::npos;
         p = out.find("silence_end: ", p + 1))
        at.push_back(atof(out.c_str() + p + 13));
    return at;
}

}  // namespace testclips
