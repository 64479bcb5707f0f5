// Payload formats of an SDP media: rtpmap, fmtp parameters, parameter sets, AAC config.
#include <strings.h>

#include <cctype>
#include <cstdlib>
#include <cstring>

#include "base/base64.h"
#include "base/log_limit.h"
#include "rtp_clock.h"
#include "rtsp_defs.h"
#include "rtsp_util.h"
#include "sdp_message.h"

namespace {

// A description is read again by every reader of the session: its refusals are said under
// one limit of the library (a server describes so at every re-open).
base::LogLimit g_rate_refusals;

// Reads a decimal number of at most `max` from [p, end); false on anything else.
bool read_number(const char* p, const char* end, uint32_t max, uint32_t* out) {
    // An empty range is no number, so a missing field is refused instead of being read as 0.
    if (p >= end) return false;
    uint64_t v = 0;
    for (; p < end; ++p) {
        if (*p < '0' || *p > '9') return false;
        v = v * 10 + static_cast<uint32_t>(*p - '0');
        // Tested after each digit, so v is at most a 32-bit max before the next multiplication and
        // the 64-bit value cannot overflow, however long the digits run.
        if (v > max) return false;
    }
    *out = static_cast<uint32_t>(v);
    return true;
}

// The payload type that leads an rtpmap or fmtp value ("96 H264/90000"), and where the
// rest starts; -1 when the value does not start with a number of 0..127.
int leading_payload_type(const char* value, const char** rest) {
    // "96 H264/90000" gives 96 with rest at "H264/90000"; "128 x" gives -1. The rest is written
    // only on success, and it points into value, so it lives no longer than that text.
    if (!value) return -1;
    const char* end = value;
    while (*end >= '0' && *end <= '9') ++end;
    uint32_t pt = 0;
    if (!read_number(value, end, 127, &pt)) return -1;
    while (*end == ' ' || *end == '\t') ++end;
    *rest = end;
    return static_cast<int>(pt);
}

// The value of the first attribute `key` whose payload type is `pt` (-1: any).
const char* attribute_for(const sdp_media* media, const char* key, int pt) {
    // Keys compare without regard to case. An attribute without a value, or whose value does not
    // lead with a payload type, is passed over and the search goes on. The result points into the
    // attribute's own text behind the payload type.
    for (uint32_t i = 0; i < media->attributes.array_len; ++i) {
        const sdp_attribute& a = media->attributes.data[i];
        if (!a.key.ptr || strcasecmp(a.key.ptr, key) != 0) continue;
        const char* rest = nullptr;
        int own = leading_payload_type(a.value.ptr, &rest);
        if (own < 0) continue;
        if (pt < 0 || own == pt) return rest;
    }
    return nullptr;
}

struct static_format {
    int pt;
    const char* encoding;
    uint32_t rate;
};
// RFC 3551 assignments a server may use without an rtpmap line.
constexpr static_format kStatic[] = {{0, "pcmu", 8000}, {8, "pcma", 8000}, {26, "jpeg", 90000}};

// Takes the text behind the payload type: "MPEG4-GENERIC/44100/2" gives "mpeg4-generic", 44100 and
// 2 channels. The caller presets the fields, because those the text does not give are left as they
// were. A false return may leave the encoding already written.
bool parse_rtpmap(const char* text, int pt, sdp_rtpmap* out) {
    // encoding/rate[/channels]
    const char* slash = strchr(text, '/');
    const char* name_end = slash ? slash : text + strlen(text);
    while (name_end > text && isspace(static_cast<unsigned char>(name_end[-1]))) --name_end;
    size_t n = static_cast<size_t>(name_end - text);
    if (n == 0 || n >= SDP_ENCODING_LEN) return false;
    out->payload_type = pt;
    // Stored in lower case so that later comparisons, such as the one with "mpeg4-generic", can
    // use plain strcmp.
    for (size_t i = 0; i < n; ++i)
        out->encoding[i] = static_cast<char>(tolower(static_cast<unsigned char>(text[i])));
    out->encoding[n] = '\0';
    // A name without a rate is accepted; clock_rate then keeps the caller's preset 0.
    if (!slash) return true;
    const char* rate = slash + 1;
    const char* rate_end = strchr(rate, '/');
    const char* stop = rate_end ? rate_end : rate + strlen(rate);
    const char* trim = stop;
    while (trim > rate && isspace(static_cast<unsigned char>(trim[-1]))) --trim;
    // A clock no payload format runs at (1 Hz, 10 MHz, or no number) is no format to play:
    // its times would overflow the ties of the streams' clocks.
    uint32_t v = 0;
    if (!read_number(rate, trim, RTP_CLOCK_MAX_HZ + 1, &v) || !rtp_clock_rate_usable(v)) {
        rtsp_log_limited(&g_rate_refusals, 1,
                         "[FC] a=rtpmap:%d %s refused: its clock \"%.*s\" is no rate a payload "
                         "runs at (%u to %u Hz)",
                         pt, out->encoding, int(trim - rate > 16 ? 16 : trim - rate), rate,
                         unsigned(RTP_CLOCK_MIN_HZ), unsigned(RTP_CLOCK_MAX_HZ));
        return false;
    }
    out->clock_rate = v;
    if (rate_end) {
        const char* ch = rate_end + 1;
        const char* ch_end = ch + strlen(ch);
        while (ch_end > ch && isspace(static_cast<unsigned char>(ch_end[-1]))) --ch_end;
        // The clock rate is already stored, so v can be used again. A channel count that is
        // missing, 0, above 255 or no number does not fail the map: the preset count stays.
        if (read_number(ch, ch_end, 255, &v) && v > 0) out->channels = v;
    }
    return true;
}

// Next "name=value" of an fmtp parameter list; false at the end.
bool next_param(const char** cursor, const char** name, size_t* name_len, const char** value,
                size_t* value_len) {
    // Walks "a=1; b=xy==" as a with 1, then b with "xy==". Splitting at the first '=' keeps the
    // padding of base64 values in the value. Name and value point into the list and are not
    // zero-terminated, so callers have to use the lengths.
    const char* p = *cursor;
    for (;;) {
        while (*p == ' ' || *p == '\t' || *p == ';') ++p;
        if (!*p) return false;
        const char* end = strchr(p, ';');
        if (!end) end = p + strlen(p);
        const char* eq = static_cast<const char*>(memchr(p, '=', static_cast<size_t>(end - p)));
        *cursor = end;
        // A piece without '=' is no parameter: the scan goes on behind it instead of ending the
        // list.
        if (!eq) {
            p = end;
            continue;
        }
        const char* ne = eq;
        while (ne > p && (ne[-1] == ' ' || ne[-1] == '\t')) --ne;
        const char* v = eq + 1;
        while (v < end && (*v == ' ' || *v == '\t')) ++v;
        const char* ve = end;
        while (ve > v && (ve[-1] == ' ' || ve[-1] == '\t' || ve[-1] == '\r')) --ve;
        *name = p;
        *name_len = static_cast<size_t>(ne - p);
        *value = v;
        *value_len = static_cast<size_t>(ve - v);
        return true;
    }
}

// Base64 of one parameter set into a fixed field; 0 when it does not decode or fit.
uint32_t decode_set(const char* text, size_t len, uint8_t* out) {
    // The decoder is given the field size as its bound. A failure becomes length 0, which
    // keep_first and the type test of the caller treat as no set.
    ptrdiff_t n = base::base64_decode(std::string_view(text, len), out, SDP_PARAM_SET_MAX);
    return n < 0 ? 0 : static_cast<uint32_t>(n);
}

// The first non-empty set of a kind wins; later ones are ignored. The length doubles as the
// "already filled" mark, so the fields have to be zeroed before the first call.
void keep_first(uint8_t* field, uint32_t* field_len, const uint8_t* set, uint32_t len) {
    if (*field_len != 0 || len == 0) return;
    memcpy(field, set, len);
    *field_len = len;
}

// Unlike hex_to_int this tells a wrong character (-1) from the digit 0, which the config parser
// needs to refuse bad text.
int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// MSB-first bit reader over the decoded AudioSpecificConfig.
struct bit_reader {
    const uint8_t* data;
    uint32_t bits;
    uint32_t pos;
    bool read(uint32_t n, uint32_t* out) {
        // pos moves only after this test, so it does not pass bits and the subtraction cannot
        // wrap. A refused read changes neither pos nor the output.
        if (n > 32 || bits - pos < n) return false;
        uint32_t v = 0;
        for (uint32_t i = 0; i < n; ++i, ++pos)
            v = v << 1 | ((data[pos >> 3] >> (7 - (pos & 7))) & 1u);
        *out = v;
        return true;
    }
};

// Indexed by the 4-bit frequency index of the config. Indexes 13 and 14 have no entry and end the
// decoding; 15 means that the rate follows in 24 bits.
constexpr uint32_t kAacRates[13] = {96000, 88200, 64000, 48000, 44100, 32000, 24000,
                                    22050, 16000, 12000, 11025, 8000,  7350};

// Bytes 12 10 (hex) read as 00010, 0100, 0010: object type 2, index 4 for 44100 Hz, 2 channels.
// The output fields are written only after the last read succeeds, so a config that is too short
// leaves the values taken from the rtpmap.
void decode_audio_specific_config(sdp_aac_config* out) {
    bit_reader br{out->config, out->config_len * 8, 0};
    uint32_t type = 0, index = 0, rate = 0, channels = 0;
    if (!br.read(5, &type)) return;
    // 31 is an escape: six more bits follow and count from 32, so an extension of 10 gives type
    // 42.
    if (type == 31) {
        uint32_t ext = 0;
        if (!br.read(6, &ext)) return;
        type = 32 + ext;
    }
    if (!br.read(4, &index)) return;
    if (index == 15) {
        if (!br.read(24, &rate)) return;
    } else if (index < 13) {
        rate = kAacRates[index];
    } else {
        return;
    }
    if (!br.read(4, &channels)) return;
    out->object_type = type;
    // An explicit rate of 0 does not replace the one from the rtpmap.
    if (rate) out->sample_rate = rate;
    // Channel configuration 7 is 7.1 (eight channels); 0 leaves it to the stream.
    if (channels >= 1 && channels <= 6) out->channels = channels;
    if (channels == 7) out->channels = 8;
}

}  // namespace

// The rtpmap line comes first, the static table second, so type 0 still yields pcmu at 8000 Hz
// when its rtpmap is absent or refused. On a false return after the argument check, the payload
// type and one channel are set and the encoding is empty.
bool sdp_media_get_rtpmap_pt(const sdp_media* media, int payload_type, sdp_rtpmap* out) {
    if (!media || !out || payload_type < 0 || payload_type > 127) return false;
    memset(out, 0, sizeof *out);
    out->payload_type = payload_type;
    out->channels = 1;
    const char* map = attribute_for(media, "rtpmap", payload_type);
    if (map && parse_rtpmap(map, payload_type, out)) return true;
    // parse_rtpmap writes the name before it checks the rate, so a refused map would otherwise
    // leave its encoding behind.
    memset(out->encoding, 0, sizeof out->encoding);
    for (const static_format& f : kStatic) {
        if (f.pt != payload_type) continue;
        strcpy(out->encoding, f.encoding);
        out->clock_rate = f.rate;
        out->channels = 1;
        return true;
    }
    return false;
}

bool sdp_media_get_rtpmap(const sdp_media* media, sdp_rtpmap* out) {
    if (!media || !out) return false;
    memset(out, 0, sizeof *out);
    out->channels = 1;
    const char* fmt = sdp_media_get_format(media, 0);
    uint32_t pt = 0;
    if (!fmt || !read_number(fmt, fmt + strlen(fmt), 127, &pt)) return false;
    if (!sdp_media_get_rtpmap_pt(media, static_cast<int>(pt), out)) {
        // A dynamic type without rtpmap: the number is known, the encoding is not.
        memset(out, 0, sizeof *out);
        out->payload_type = static_cast<int>(pt);
        out->channels = 1;
    }
    return true;
}

// Returns the value's length, which is 0 for an empty value; RTSP_ERROR when the parameter is
// absent; RTSP_EINVAL when out is null or the value and its closing zero do not fit. Payload type
// -1 takes the first fmtp line that leads with a payload type.
int sdp_media_get_fmtp_param(const sdp_media* media, int payload_type, const char* name, char* out,
                             size_t size) {
    if (!media || !name) return RTSP_ERROR;
    const char* params = attribute_for(media, "fmtp", payload_type);
    if (!params) return RTSP_ERROR;
    size_t want = strlen(name);
    const char *n = nullptr, *v = nullptr;
    size_t nl = 0, vl = 0;
    while (next_param(&params, &n, &nl, &v, &vl)) {
        if (nl != want || strncasecmp(n, name, nl) != 0) continue;
        if (!out || vl >= size) return RTSP_EINVAL;
        memcpy(out, v, vl);
        out[vl] = '\0';
        return static_cast<int>(vl);
    }
    return RTSP_ERROR;
}

bool sdp_media_get_param_sets(const sdp_media* media, bool h265, sdp_param_sets* out) {
    if (!out) return false;
    memset(out, 0, sizeof *out);
    if (!media) return false;
    sdp_rtpmap map;
    int pt = sdp_media_get_rtpmap(media, &map) ? map.payload_type : -1;
    const char* params = attribute_for(media, "fmtp", pt);
    // An fmtp line under another payload type is better than none, so the first usable one is
    // taken.
    if (!params) params = attribute_for(media, "fmtp", -1);
    if (!params) return false;
    uint8_t set[SDP_PARAM_SET_MAX];
    const char *n = nullptr, *v = nullptr;
    size_t nl = 0, vl = 0;
    auto is = [&](const char* key) { return nl == strlen(key) && strncasecmp(n, key, nl) == 0; };
    while (next_param(&params, &n, &nl, &v, &vl)) {
        if (h265) {
            uint8_t* field = nullptr;
            uint32_t* field_len = nullptr;
            if (is("sprop-vps")) field = out->vps, field_len = &out->vps_len;
            if (is("sprop-sps")) field = out->sps, field_len = &out->sps_len;
            if (is("sprop-pps")) field = out->pps, field_len = &out->pps_len;
            if (!field) continue;
            // Several sets of one kind are comma-separated: the first is kept.
            const char* comma = static_cast<const char*>(memchr(v, ',', vl));
            size_t len = comma ? static_cast<size_t>(comma - v) : vl;
            // Arguments are evaluated before the call is entered, so set is already decoded when
            // keep_first copies from it.
            keep_first(field, field_len, set, decode_set(v, len, set));
            continue;
        }
        if (!is("sprop-parameter-sets")) continue;
        const char* p = v;
        const char* end = v + vl;
        while (p < end) {
            const char* comma =
                static_cast<const char*>(memchr(p, ',', static_cast<size_t>(end - p)));
            const char* stop = comma ? comma : end;
            uint32_t len = decode_set(p, static_cast<size_t>(stop - p), set);
            if (len > 0) {
                // The low five bits of an H.264 unit's first byte are its type: 0x67 gives 7, an
                // SPS, and 0x68 gives 8, a PPS. Their order in the list therefore does not matter.
                int type = set[0] & 0x1F;
                if (type == 7) keep_first(out->sps, &out->sps_len, set, len);
                if (type == 8) keep_first(out->pps, &out->pps_len, set, len);
            }
            p = comma ? comma + 1 : end;
        }
    }
    return out->sps_len > 0;
}

// Starts from the rtpmap's rate and channels and lets the config override them. A missing or
// malformed config is no failure: the result is still true, with config_len 0.
bool sdp_media_get_aac_config(const sdp_media* media, sdp_aac_config* out) {
    if (!out) return false;
    memset(out, 0, sizeof *out);
    sdp_rtpmap map;
    if (!media || !sdp_media_get_rtpmap(media, &map) || strcmp(map.encoding, "mpeg4-generic") != 0)
        return false;
    out->sample_rate = map.clock_rate;
    out->channels = map.channels;
    char text[2 * sizeof out->config + 1];
    int len = sdp_media_get_fmtp_param(media, map.payload_type, "config", text, sizeof text);
    // Two digits make a byte, so an odd length is refused whole. A config too long for text
    // arrives here as a negative length.
    if (len > 0 && len % 2 == 0) {
        uint32_t bytes = static_cast<uint32_t>(len) / 2;
        bool ok = true;
        for (uint32_t i = 0; i < bytes && ok; ++i) {
            int hi = hex_digit(text[2 * i]), lo = hex_digit(text[2 * i + 1]);
            ok = hi >= 0 && lo >= 0;
            if (ok) out->config[i] = static_cast<uint8_t>(hi << 4 | lo);
        }
        if (ok) {
            out->config_len = bytes;
            decode_audio_specific_config(out);
        } else {
            // Digits before the wrong one were already stored; they are wiped so that config
            // matches its length of 0.
            memset(out->config, 0, sizeof out->config);
        }
    }
    char num[16];
    struct {
        const char* name;
        uint32_t* field;
    } const lengths[] = {{"sizelength", &out->size_length},
                         {"indexlength", &out->index_length},
                         {"indexdeltalength", &out->index_delta_length}};
    for (const auto& l : lengths) {
        int nlen = sdp_media_get_fmtp_param(media, map.payload_type, l.name, num, sizeof num);
        uint32_t v = 0;
        // A length that is absent, no number or above 32 leaves its field at 0.
        if (nlen > 0 && read_number(num, num + nlen, 32, &v)) *l.field = v;
    }
    return true;
}
