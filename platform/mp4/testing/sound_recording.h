// Test files of the MP4 layer: a recording (with G.711 sound or without) as the record
// writers make it, and a sample of its sound made to lie about its length (as a damaged
// file does).
#pragma once

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "base/byte_reader.h"
#include "mp4/mp4_mux.h"
#include "testing/test_clips.h"

namespace mp4test {

// A recording as the record writers make it: the clip's access units 40 ms apart, and,
// when `sound` is given, after each an A-law block of 40 ms (320 bytes at 8 kHz) whose
// bytes count up (appended to *sound), so the sound read back can be compared byte for
// byte.
inline std::string recorded(const std::string& clip, const std::filesystem::path& path,
                            std::vector<uint8_t>* sound = nullptr) {
    auto units = testclips::video_units(clip);
    if (units.empty() || !units[0].key) return {};
    void* m = vlcmp4_mux_open(path.c_str());
    if (!m) return {};
    VLCMP4_VIDEO_TRACK v{VLCMP4_CODEC_H264,   320, 240, 25, int32_t(units[0].data.size()),
                         units[0].data.data()};
    VLCMP4_AUDIO_TRACK a{VLCMP4_CODEC_G711A, 1, 16, 25, 320};
    bool ok = vlcmp4_mux_add_video(m, &v) == 0 && (!sound || vlcmp4_mux_add_audio(m, &a) == 0);
    for (size_t i = 0; ok && i < units.size(); ++i) {
        ok = vlcmp4_mux_write_timed(m, units[i].data.data(), int(units[i].data.size()),
                                    units[i].key ? VLCMP4_KIND_KEY : VLCMP4_KIND_VIDEO,
                                    uint32_t(i * 40)) == 0;
        if (!sound) continue;
        std::vector<uint8_t> block(320);
        for (size_t k = 0; k < block.size(); ++k) block[k] = uint8_t(sound->size() + k);
        ok = ok && vlcmp4_mux_write_timed(m, block.data(), int(block.size()), VLCMP4_KIND_AUDIO,
                                          uint32_t(i * 40)) == 0;
        sound->insert(sound->end(), block.begin(), block.end());
    }
    ok = vlcmp4_mux_close(m) == 0 && ok;
    return ok ? path.string() : std::string();
}

// Sets the length the file gives audio sample `index` (from 0) of a fragmented recording
// (the default sample size of its fragment's track header); false when there is no such
// sample.
inline bool set_audio_sample_size(const std::string& path, int index, uint32_t size) {
    std::ifstream in(path, std::ios::binary);
    std::vector<uint8_t> d{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    auto be32 = [&](size_t at) { return base::be32(d.data() + at); };
    auto walk = [&](size_t from, size_t end, auto&& visit) {
        while (from + 8 <= end) {
            const size_t box = be32(from);
            if (box < 8 || from + box > end) return;
            visit(from, box, std::string(d.begin() + long(from) + 4, d.begin() + long(from) + 8));
            from += box;
        }
    };
    int seen = 0;
    bool done = false;
    walk(0, d.size(), [&](size_t at, size_t box, const std::string& type) {
        if (type != "moof") return;
        walk(at + 8, at + box, [&](size_t t, size_t tbox, const std::string& ttype) {
            if (ttype != "traf") return;
            walk(t + 8, t + tbox, [&](size_t h, size_t hbox, const std::string& htype) {
                // tfhd with a track id 2, duration and size: the audio fragment's header.
                if (htype != "tfhd" || hbox < 28 || be32(h + 12) != 2 ||
                    (be32(h + 8) & 0x18) != 0x18 || seen++ != index)
                    return;
                base::put_be32(d.data() + h + 20, size);
                done = true;
            });
        });
    });
    if (!done) return false;
    std::ofstream(path, std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(d.data()), long(d.size()));
    return true;
}

}  // namespace mp4test
