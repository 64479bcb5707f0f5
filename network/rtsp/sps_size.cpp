#include "sps_size.h"

#include <algorithm>
#include <vector>

namespace {

// Big-endian bit reader over an RBSP; reading past the end sets `overrun` and yields 0.
struct bit_reader {
    const uint8_t* data;
    size_t len;
    size_t pos = 0;  // in bits
    bool overrun = false;

    uint32_t bit() {
        if (pos >= len * 8) {
            overrun = true;
            return 0;
        }
        uint32_t b = (data[pos >> 3] >> (7 - (pos & 7))) & 1;
        ++pos;
        return b;
    }
    uint32_t bits(int n) {
        uint32_t v = 0;
        while (n-- > 0) v = v << 1 | bit();
        return v;
    }
    void skip(size_t n) {
        pos += n;
        if (pos > len * 8) {
            pos = len * 8;
            overrun = true;
        }
    }
    uint32_t ue() {
        int zeros = 0;
        while (bit() == 0) {
            if (overrun || ++zeros > 31) {
                overrun = true;
                return 0;
            }
        }
        return static_cast<uint32_t>((uint64_t{1} << zeros) - 1 + bits(zeros));
    }
    int32_t se() {
        uint32_t k = ue();
        return (k & 1) ? static_cast<int32_t>((k + 1) / 2) : -static_cast<int32_t>(k / 2);
    }
};

// NAL unit payloads of Annex-B bytes: [start, end) after each 00 00 01.
template <class F>
void each_nal(const uint8_t* b, size_t len, F&& fn) {
    size_t i = 0;
    size_t start = SIZE_MAX;
    while (i + 3 <= len) {
        if (b[i] == 0 && b[i + 1] == 0 && b[i + 2] == 1) {
            if (start != SIZE_MAX) {
                size_t end = i;
                if (end > start && b[end - 1] == 0) --end;
                fn(b + start, end - start);
            }
            i += 3;
            start = i;
        } else {
            ++i;
        }
    }
    if (start != SIZE_MAX && start < len) fn(b + start, len - start);
}

// Drops emulation-prevention bytes (03 after two zeros), keeping the first `keep` bytes.
std::vector<uint8_t> to_rbsp(const uint8_t* nal, size_t len, size_t keep) {
    std::vector<uint8_t> out;
    out.reserve(len);
    int zeros = 0;
    for (size_t i = 0; i < len; ++i) {
        if (i >= keep && zeros >= 2 && nal[i] == 3) {
            zeros = 0;
            continue;
        }
        zeros = nal[i] == 0 ? zeros + 1 : 0;
        out.push_back(nal[i]);
    }
    return out;
}

// A delta outside -128..127 is not a valid SPS (and would overflow the sum): the reader
// marks it as overrun so that the SPS is refused.
void skip_scaling_list(bit_reader& br, int size) {
    int last = 8, next = 8;
    for (int j = 0; j < size && !br.overrun; ++j) {
        if (next != 0) {
            const int32_t delta = br.se();
            if (delta < -128 || delta > 127) {
                br.overrun = true;
                return;
            }
            next = (last + delta + 256) % 256;
        }
        last = next == 0 ? last : next;
    }
}

// Luma samples per chroma sample across and down (SubWidthC, SubHeightC); 1 by 1 for a
// monochrome picture and for colour planes coded apart.
struct chroma_units {
    uint32_t width, height;
};
chroma_units subsampling(uint32_t chroma_format_idc, uint32_t separate_planes) {
    if (separate_planes || chroma_format_idc == 0 || chroma_format_idc == 3) return {1, 1};
    return {2, chroma_format_idc == 1 ? 2u : 1u};
}

bool parse_h264_sps(const uint8_t* nal, size_t len, uint16_t* width, uint16_t* height) {
    std::vector<uint8_t> rbsp = to_rbsp(nal, len, 1);
    bit_reader br{rbsp.data(), rbsp.size()};
    br.skip(8);  // NAL header
    uint32_t profile = br.bits(8);
    br.skip(16);  // constraint flags, level
    br.ue();      // seq_parameter_set_id
    uint32_t chroma_format_idc = 1;
    uint32_t separate_planes = 0;
    static const uint32_t high_profiles[] = {100, 110, 122, 244, 44,  83, 86,
                                             118, 128, 138, 139, 134, 135};
    if (std::find(std::begin(high_profiles), std::end(high_profiles), profile) !=
        std::end(high_profiles)) {
        chroma_format_idc = br.ue();
        if (chroma_format_idc == 3) separate_planes = br.bit();
        br.ue();
        br.ue();
        br.skip(1);
        if (br.bit()) {
            int lists = chroma_format_idc != 3 ? 8 : 12;
            for (int i = 0; i < lists && !br.overrun; ++i)
                if (br.bit()) skip_scaling_list(br, i < 6 ? 16 : 64);
        }
    }
    br.ue();  // log2_max_frame_num_minus4
    uint32_t poc_type = br.ue();
    if (poc_type == 0) {
        br.ue();
    } else if (poc_type == 1) {
        br.skip(1);
        br.se();
        br.se();
        uint32_t cycle = br.ue();
        for (uint32_t i = 0; i < cycle && !br.overrun; ++i) br.se();
    }
    br.ue();     // max_num_ref_frames
    br.skip(1);  // gaps_in_frame_num_value_allowed_flag
    uint32_t w_mbs = br.ue() + 1;
    uint32_t h_units = br.ue() + 1;
    uint32_t frame_mbs_only = br.bit();
    if (!frame_mbs_only) br.skip(1);
    br.skip(1);                       // direct_8x8_inference_flag
    uint32_t crop[4] = {0, 0, 0, 0};  // left, right, top, bottom
    if (br.bit())
        for (uint32_t& c : crop) c = br.ue();
    // Sizes beyond 16-bit pictures are not read (and keep the products below in range).
    if (br.overrun || w_mbs > 4096 || h_units > 4096) return false;
    const chroma_units sub = subsampling(chroma_format_idc, separate_planes);
    // The frame cropping rectangle, in units of the chroma samples (twice as high for a
    // stream of fields); each side is taken up to one macroblock less a unit, as encoders crop.
    const uint32_t unit_x = sub.width;
    const uint32_t unit_y = sub.height * (2 - frame_mbs_only);
    const uint32_t mb_h = 16 * (2 - frame_mbs_only);  // a macroblock (pair) of a frame
    auto side = [](uint32_t c, uint32_t unit, uint32_t mb) {
        return std::min(c, mb / unit - 1) * unit;
    };
    *width =
        static_cast<uint16_t>(16 * w_mbs - side(crop[0], unit_x, 16) - side(crop[1], unit_x, 16));
    *height = static_cast<uint16_t>(mb_h * h_units - side(crop[2], unit_y, mb_h) -
                                    side(crop[3], unit_y, mb_h));
    return true;
}

bool parse_h265_sps(const uint8_t* nal, size_t len, uint16_t* width, uint16_t* height) {
    std::vector<uint8_t> rbsp = to_rbsp(nal, len, 2);
    bit_reader br{rbsp.data(), rbsp.size()};
    br.skip(16);
    br.skip(4);  // sps_video_parameter_set_id
    uint32_t max_sub_layers_minus1 = br.bits(3);
    br.skip(1);
    br.skip(96);  // general profile, tier and level
    uint32_t profile_present[8] = {0}, level_present[8] = {0};
    for (uint32_t i = 0; i < max_sub_layers_minus1; ++i) {
        profile_present[i] = br.bit();
        level_present[i] = br.bit();
    }
    if (max_sub_layers_minus1 > 0) br.skip(2 * (8 - max_sub_layers_minus1));
    for (uint32_t i = 0; i < max_sub_layers_minus1; ++i) {
        if (profile_present[i]) br.skip(88);
        if (level_present[i]) br.skip(8);
    }
    br.ue();  // sps_seq_parameter_set_id
    uint32_t chroma_format_idc = br.ue();
    uint32_t separate_planes = chroma_format_idc == 3 ? br.bit() : 0;
    uint32_t w = br.ue();
    uint32_t h = br.ue();
    uint64_t window[4] = {0, 0, 0, 0};  // conformance window: left, right, top, bottom
    if (br.bit())
        for (uint64_t& c : window) c = br.ue();
    if (br.overrun || w > 0xFFFF || h > 0xFFFF) return false;
    // The picture is the conformance window of the coded one (in chroma sample units): 360
    // lines coded as 368 show 360. A window that leaves nothing is no size.
    const chroma_units sub = subsampling(chroma_format_idc, separate_planes);
    const uint64_t cut_w = sub.width * (window[0] + window[1]);
    const uint64_t cut_h = sub.height * (window[2] + window[3]);
    if (cut_w >= w || cut_h >= h) return false;
    *width = static_cast<uint16_t>(w - cut_w);
    *height = static_cast<uint16_t>(h - cut_h);
    return true;
}

}  // namespace

int h264_sps_size(const uint8_t* bytes, size_t len, uint16_t* width, uint16_t* height) {
    if (!bytes || !width || !height) return -1;
    bool found = false;
    each_nal(bytes, len, [&](const uint8_t* nal, size_t n) {
        if (found || n < 1 || (nal[0] & 0x1F) != 7) return;
        found = parse_h264_sps(nal, n, width, height);
    });
    return found ? 0 : -1;
}

int h265_sps_size(const uint8_t* bytes, size_t len, uint16_t* width, uint16_t* height) {
    if (!bytes || !width || !height) return -1;
    uint16_t w = 0, h = 0;
    each_nal(bytes, len, [&](const uint8_t* nal, size_t n) {
        if (n < 2 || ((nal[0] >> 1) & 0x3F) != 33) return;
        if (!parse_h265_sps(nal, n, &w, &h)) w = h = 0;
    });
    *width = w;
    *height = h;
    return (w && h) ? 0 : -1;
}

// ---- start points --------------------------------------------------------------------

namespace {

// The SEI bytes read for a recovery point: a camera's SEI that carries it does so first or
// after small messages (x264 writes its options text only into the first key picture's).
constexpr size_t kSeiRead = 4096;

}  // namespace

bool h264_sei_has_recovery_point(const uint8_t* nal, size_t len) {
    if (!nal || len < 2 || (nal[0] & 0x1F) != 6) return false;
    const std::vector<uint8_t> rbsp = to_rbsp(nal + 1, std::min(len - 1, kSeiRead), 0);
    size_t i = 0;
    // sei_message()s up to the RBSP's trailing bits.
    while (i < rbsp.size() && rbsp[i] != 0x80) {
        uint32_t fields[2] = {0, 0};  // payloadType, payloadSize
        for (uint32_t& f : fields) {
            while (i < rbsp.size() && rbsp[i] == 0xFF) f += rbsp[i++];
            if (i >= rbsp.size()) return false;
            f += rbsp[i++];
        }
        if (fields[0] == 6) return true;  // recovery_point
        if (fields[1] > rbsp.size() - i) return false;
        i += fields[1];
    }
    return false;
}

bool h264_slice_is_intra(const uint8_t* nal, size_t len) {
    if (!nal || len < 2) return false;
    const uint8_t type = nal[0] & 0x1F;
    if (type != 1 && type != 5) return false;
    const std::vector<uint8_t> rbsp = to_rbsp(nal + 1, std::min<size_t>(len - 1, 16), 0);
    bit_reader br{rbsp.data(), rbsp.size()};
    br.ue();  // first_mb_in_slice
    const uint32_t slice_type = br.ue();
    // I and SI, with or without "every slice of the picture is of this type" (+5).
    return !br.overrun && slice_type <= 9 && (slice_type % 5 == 2 || slice_type % 5 == 4);
}
