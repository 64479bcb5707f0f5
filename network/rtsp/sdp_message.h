// SDP session description (RFC 4566) held in records that keep small texts and
// lists inline and move to the heap only when they grow.
#pragma once

#include <cstddef>
#include <cstdint>

constexpr uint32_t SDP_INLINE_TEXT = 64;
constexpr uint32_t SDP_INLINE_ELEMS = 2;
constexpr uint32_t TOP_SDP_ARRAY_SIZE = 64;

struct sdp_string {
    uint32_t len;  // text length + 1, 0 when unset
    char* ptr;     // NULL when unset
    char buf[SDP_INLINE_TEXT];
};

template <class T>
struct sdp_array {
    uint32_t size;  // capacity, 0 before first use
    uint32_t array_len;
    T* data;
    T inline_elems[SDP_INLINE_ELEMS];
};

struct sdp_origin {
    sdp_string username, sess_id, sess_version, nettype, addrtype, addr;
};

struct sdp_connection {
    sdp_string nettype, addrtype, address;
    uint32_t ttl;
    uint32_t addr_number;
};

struct sdp_bandwidth {
    sdp_string bwtype;
    uint32_t bandwidth;
};

struct sdp_time {
    sdp_string start, stop;
    sdp_array<sdp_string> repeat;
};

struct sdp_zone {
    sdp_string time, typed_time;
};

struct sdp_key {
    sdp_string type, data;
};

struct sdp_attribute {
    sdp_string key, value;
};

struct sdp_media {
    sdp_string media;
    uint32_t port;
    uint32_t num_ports;
    sdp_string proto;
    sdp_array<sdp_string> fmts;
    sdp_string information;
    sdp_array<sdp_connection> connections;
    sdp_array<sdp_bandwidth> bandwidths;
    sdp_key key;
    sdp_array<sdp_attribute> attributes;
};

struct sdp_message {
    sdp_string version;
    sdp_origin origin;
    sdp_string session_name, information, uri;
    sdp_array<sdp_string> emails, phones;
    sdp_connection connection;
    sdp_array<sdp_bandwidth> bandwidths;
    sdp_array<sdp_time> times;
    sdp_array<sdp_zone> zones;
    sdp_key key;
    sdp_array<sdp_attribute> attributes;
    sdp_array<sdp_media> medias;
};

void sdp_read_string(sdp_string* s, const char* text);
inline const char* sdp_str(const sdp_string& s) { return s.ptr; }

int sdp_message_new(sdp_message** out);
int sdp_message_init(sdp_message* msg);
int sdp_message_uninit(sdp_message* msg);
int sdp_message_free(sdp_message* msg);
int sdp_media_new(sdp_media** out);
int sdp_media_init(sdp_media* media);
int sdp_media_uninit(sdp_media* media);
int sdp_media_free(sdp_media* media);

int sdp_message_set_version(sdp_message* msg, const char* text);
int sdp_message_set_session_name(sdp_message* msg, const char* text);
int sdp_message_set_information(sdp_message* msg, const char* text);
int sdp_message_set_uri(sdp_message* msg, const char* text);
const char* sdp_message_get_session_name(const sdp_message* msg);
sdp_origin* sdp_message_get_origin(sdp_message* msg);
int sdp_message_set_origin(sdp_message* msg, const char* username, const char* sess_id,
                           const char* sess_version, const char* nettype, const char* addrtype,
                           const char* addr);
const char* sdp_message_get_email(const sdp_message* msg, uint32_t index);
const char* sdp_message_get_phone(const sdp_message* msg, uint32_t index);
int sdp_message_add_email(sdp_message* msg, const char* text);
int sdp_message_add_phone(sdp_message* msg, const char* text);
uint32_t sdp_message_phones_len(const sdp_message* msg);
uint32_t sdp_message_bandwidths_len(const sdp_message* msg);
uint32_t sdp_message_times_len(const sdp_message* msg);
uint32_t sdp_message_zones_len(const sdp_message* msg);
uint32_t sdp_message_attributes_len(const sdp_message* msg);
uint32_t sdp_message_medias_len(const sdp_message* msg);
sdp_connection* sdp_message_get_connection(sdp_message* msg);
int sdp_message_set_connection(sdp_message* msg, const char* nettype, const char* addrtype,
                               const char* address, uint32_t ttl, uint32_t addr_number);
sdp_bandwidth* sdp_message_get_bandwidth(sdp_message* msg, uint32_t index);
sdp_time* sdp_message_get_time(sdp_message* msg, uint32_t index);
sdp_zone* sdp_message_get_zone(sdp_message* msg, uint32_t index);
sdp_attribute* sdp_message_get_attribute(sdp_message* msg, uint32_t index);
sdp_media* sdp_message_get_media(sdp_message* msg, uint32_t index);
int sdp_message_add_bandwidth(sdp_message* msg, const char* bwtype, uint32_t bandwidth);
int sdp_message_add_time(sdp_message* msg, const char* start, const char* stop,
                         const char* const* repeat);
int sdp_message_add_zone(sdp_message* msg, const char* time, const char* typed_time);
sdp_key* sdp_message_get_key(sdp_message* msg);
int sdp_message_set_key(sdp_message* msg, const char* type, const char* data);
int sdp_message_add_attribute(sdp_message* msg, const char* key, const char* value);
const char* sdp_message_get_attribute_val(const sdp_message* msg, const char* key);
int sdp_message_add_media(sdp_message* msg, sdp_media* media);
sdp_media* sdp_message_add_media_check(sdp_message* msg);

uint32_t sdp_media_get_port(const sdp_media* media);
uint32_t sdp_media_get_num_ports(const sdp_media* media);
int sdp_media_set_port_info(sdp_media* media, uint32_t port, uint32_t num_ports);
const char* sdp_media_get_proto(const sdp_media* media);
int sdp_media_set_proto(sdp_media* media, const char* proto);
uint32_t sdp_media_formats_len(const sdp_media* media);
const char* sdp_media_get_format(const sdp_media* media, uint32_t index);
int sdp_media_add_format(sdp_media* media, const char* fmt);
const char* sdp_media_get_information(const sdp_media* media);
int sdp_media_set_information(sdp_media* media, const char* text);
sdp_connection* sdp_media_get_connection(sdp_media* media, uint32_t index);
int sdp_media_add_connection(sdp_media* media, const char* nettype, const char* addrtype,
                             const char* address, uint32_t ttl, uint32_t addr_number);
uint32_t sdp_media_bandwidths_len(const sdp_media* media);
sdp_bandwidth* sdp_media_get_bandwidth(sdp_media* media, uint32_t index);
int sdp_media_add_bandwidth(sdp_media* media, const char* bwtype, uint32_t bandwidth);
sdp_key* sdp_media_get_key(sdp_media* media);
int sdp_media_set_key(sdp_media* media, const char* type, const char* data);
uint32_t sdp_media_attributes_len(const sdp_media* media);
sdp_attribute* sdp_media_get_attribute(sdp_media* media, uint32_t index);
const char* sdp_media_get_attribute_val(const sdp_media* media, const char* key);
int sdp_media_add_attribute(sdp_media* media, const char* key, const char* value);

int sdp_add_string(sdp_array<sdp_string>* array, const char* text);
int sdp_add_bandwidth(sdp_array<sdp_bandwidth>* array, const char* bwtype, uint32_t bandwidth);
int sdp_add_attribute(sdp_array<sdp_attribute>* array, const char* key, const char* value);
const char* sdp_attributes_get_value(const sdp_array<sdp_attribute>* array, const char* key);

// Parser (RFC 4566 text into a message; lenient, never fails on content).
int sdp_message_parse_buffer(const char* text, uint32_t size, sdp_message* msg);

// Writers.
constexpr int MIN_AS_TEXT_LEN = 8192;
constexpr int SDP_MEDIA_TEXT_LEN = 4096;
int sdp_message_as_text(const sdp_message* msg, char* buffer);
int sdp_media_as_text(const sdp_media* media, char* buffer);
bool sdp_address_is_multicast(const char* nettype, const char* addrtype, const char* address);
int sdp_message_as_uri(const char* scheme, const sdp_message* msg, char* buffer, int size);
int sdp_message_parse_uri(const char* uri, sdp_message* msg);
int sdp_message_dump(const sdp_message* msg);

// Payload formats (sdp_format.cpp). Every text read here came from a peer: names are
// matched case-insensitively, numbers are range-checked, nothing is looked up.

// One payload format of a media: its a=rtpmap, or the static table (0 PCMU/8000/1,
// 8 PCMA/8000/1, 26 JPEG/90000) when the format has no rtpmap line. An rtpmap whose clock is
// no rate a payload runs at (rtp_clock_rate_usable: 1 kHz to 192 kHz) is refused (one line
// under the library's limit): the format reads as though it had none.
constexpr uint32_t SDP_ENCODING_LEN = 32;
struct sdp_rtpmap {
    int payload_type;                 // 0..127
    char encoding[SDP_ENCODING_LEN];  // lower case ("h264", "h265", "jpeg", "pcma", "pcmu",
                                      // "mpeg4-generic", ...), "" when unknown
    uint32_t clock_rate;              // Hz, 0 when not given
    uint32_t channels;                // 1 when not given
};
// The media's first format (the one a stream plays); false when the media has no numeric
// format.
bool sdp_media_get_rtpmap(const sdp_media* media, sdp_rtpmap* out);
// The same for one payload type of the media; false when it is neither mapped nor static.
bool sdp_media_get_rtpmap_pt(const sdp_media* media, int payload_type, sdp_rtpmap* out);

// One a=fmtp parameter of `payload_type` (-1: the first fmtp line), name matched
// case-insensitively, value copied NUL-terminated. Returns the value's length, RTSP_ERROR
// (-1) when absent, RTSP_EINVAL (-2) when it does not fit `size`.
int sdp_media_get_fmtp_param(const sdp_media* media, int payload_type, const char* name, char* out,
                             size_t size);

// Parameter sets of the fmtp: H.264 sprop-parameter-sets (sorted by NAL type), H.265
// sprop-vps/sprop-sps/sprop-pps. Raw NAL units without start code; the first of each kind
// is kept; a set that does not decode or is longer than SDP_PARAM_SET_MAX is left out.
constexpr uint32_t SDP_PARAM_SET_MAX = 512;
struct sdp_param_sets {
    uint8_t vps[SDP_PARAM_SET_MAX], sps[SDP_PARAM_SET_MAX], pps[SDP_PARAM_SET_MAX];
    uint32_t vps_len, sps_len, pps_len;  // 0 when absent
};
// True when an SPS was found.
bool sdp_media_get_param_sets(const sdp_media* media, bool h265, sdp_param_sets* out);

// AAC (RFC 3640 mpeg4-generic): config= (hex AudioSpecificConfig) and the AU-header
// lengths. Absent numbers are 0; config_len is 0 when config= is absent or not hex.
// sample_rate and channels come from the config when it decodes, else from the rtpmap.
struct sdp_aac_config {
    uint8_t config[16];
    uint32_t config_len;
    uint32_t size_length, index_length, index_delta_length;
    uint32_t object_type;  // 0 when the config does not decode
    uint32_t sample_rate, channels;
};
// False when the media's first format is not mpeg4-generic.
bool sdp_media_get_aac_config(const sdp_media* media, sdp_aac_config* out);
