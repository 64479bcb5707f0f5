/*
 * Stores a session description as nested records whose short texts and first list elements sit
 * inside the record, with the heap used only beyond that. An adder takes a slot from array_slot,
 * fills it through sdp_read_string and raises array_len last, so a refused add leaves the list as
 * it was. Growth moves the elements, so a pointer from a getter holds only until its list grows or
 * is emptied. A zero-filled record is a valid empty one, and the release code relies on finding
 * either that or a filled record.
 */
#include "sdp_message.h"

#include <cstdlib>
#include <cstring>

#include "rtsp_defs.h"
#include "rtsp_util.h"

// Records are moved bitwise when an array grows; relocate() re-points every text
// and list that lived in the source's inline storage to the copy's own storage.
// empty() releases what a record owns and zero-fills it.

namespace {

// Declared up front so the array templates find every element overload.
#define SDP_RECORD_OPS(T)                \
    void relocate(T& dst, const T& src); \
    void empty(T& rec);
SDP_RECORD_OPS(sdp_string)
SDP_RECORD_OPS(sdp_connection)
SDP_RECORD_OPS(sdp_bandwidth)
SDP_RECORD_OPS(sdp_time)
SDP_RECORD_OPS(sdp_zone)
SDP_RECORD_OPS(sdp_key)
SDP_RECORD_OPS(sdp_attribute)
SDP_RECORD_OPS(sdp_media)
#undef SDP_RECORD_OPS

void relocate(sdp_string& dst, const sdp_string& src) {
    // After a bitwise copy the pointer still names the source's buffer. A heap text needs no
    // change: its block now belongs to the copy, so the source must not be emptied afterwards.
    if (src.ptr == src.buf) dst.ptr = dst.buf;
}
void empty(sdp_string& s) {
    // Only heap text is freed; inline text is part of the record. The zero-fill makes a second
    // call harmless.
    if (s.ptr && s.ptr != s.buf) my_free(s.ptr);
    memset(&s, 0, sizeof s);
}

template <class T>
void relocate(sdp_array<T>& dst, const sdp_array<T>& src) {
    // Elements on the heap did not move with the list, so only inline ones need new addresses.
    // Going over unused inline slots too does no harm: their null pointers match no buffer.
    if (src.data == src.inline_elems) {
        dst.data = dst.inline_elems;
        for (uint32_t i = 0; i < SDP_INLINE_ELEMS; ++i)
            relocate(dst.inline_elems[i], src.inline_elems[i]);
    }
}
template <class T>
void empty(sdp_array<T>& a) {
    // The elements release their own texts before the block that holds them goes. The zero-fill
    // also resets size, so the next add starts on the inline elements again.
    for (uint32_t i = 0; i < a.array_len; ++i) empty(a.data[i]);
    if (a.data && a.data != a.inline_elems) my_free(a.data);
    memset(&a, 0, sizeof a);
}

void relocate(sdp_connection& d, const sdp_connection& s) {
    relocate(d.nettype, s.nettype);
    relocate(d.addrtype, s.addrtype);
    relocate(d.address, s.address);
}
void empty(sdp_connection& c) {
    empty(c.nettype);
    empty(c.addrtype);
    empty(c.address);
    c.ttl = c.addr_number = 0;
}
void relocate(sdp_bandwidth& d, const sdp_bandwidth& s) { relocate(d.bwtype, s.bwtype); }
void empty(sdp_bandwidth& b) {
    empty(b.bwtype);
    b.bandwidth = 0;
}
void relocate(sdp_time& d, const sdp_time& s) {
    relocate(d.start, s.start);
    relocate(d.stop, s.stop);
    relocate(d.repeat, s.repeat);
}
void empty(sdp_time& t) {
    empty(t.start);
    empty(t.stop);
    empty(t.repeat);
}
void relocate(sdp_zone& d, const sdp_zone& s) {
    relocate(d.time, s.time);
    relocate(d.typed_time, s.typed_time);
}
void empty(sdp_zone& z) {
    empty(z.time);
    empty(z.typed_time);
}
void relocate(sdp_key& d, const sdp_key& s) {
    relocate(d.type, s.type);
    relocate(d.data, s.data);
}
void empty(sdp_key& k) {
    empty(k.type);
    empty(k.data);
}
void relocate(sdp_attribute& d, const sdp_attribute& s) {
    relocate(d.key, s.key);
    relocate(d.value, s.value);
}
void empty(sdp_attribute& a) {
    empty(a.key);
    empty(a.value);
}
// A text or list field added to sdp_media has to be named both here and in empty(). Left out here,
// the moved record would point into its old storage; left out there, its heap blocks would not be
// freed.
void relocate(sdp_media& d, const sdp_media& s) {
    relocate(d.media, s.media);
    relocate(d.proto, s.proto);
    relocate(d.fmts, s.fmts);
    relocate(d.information, s.information);
    relocate(d.connections, s.connections);
    relocate(d.bandwidths, s.bandwidths);
    relocate(d.key, s.key);
    relocate(d.attributes, s.attributes);
}
void empty(sdp_media& m) {
    empty(m.media);
    empty(m.proto);
    empty(m.fmts);
    empty(m.information);
    empty(m.connections);
    empty(m.bandwidths);
    empty(m.key);
    empty(m.attributes);
    // The numbers own nothing, but they are reset so that an emptied media equals a zero-filled
    // one.
    m.port = m.num_ports = 0;
}

// Capacity 0 starts on the inline elements; otherwise only growth is allowed.
template <class T>
int array_larger(sdp_array<T>& a, uint32_t capacity) {
    // A list without storage gets its inline elements whatever capacity was asked for.
    if (a.size == 0) {
        a.size = SDP_INLINE_ELEMS;
        a.data = a.inline_elems;
        return 0;
    }
    if (capacity <= a.size) return RTSP_ERROR;
    T* grown = static_cast<T*>(my_alloc(sizeof(T) * capacity));
    // Unused slots have to be zero, because sdp_read_string first releases what it finds in its
    // target.
    memset(static_cast<void*>(grown), 0, sizeof(T) * capacity);
    for (uint32_t i = 0; i < a.array_len; ++i) {
        memcpy(static_cast<void*>(&grown[i]), &a.data[i], sizeof(T));
        // Compares against the old element, so it has to run before the old block is freed.
        relocate(grown[i], a.data[i]);
    }
    // Only the block is freed. The old elements are not emptied, since their heap texts now belong
    // to the copies.
    if (a.data != a.inline_elems) my_free(a.data);
    a.data = grown;
    a.size = capacity;
    return 0;
}

// Next free element (zero-filled), grown first when full; NULL when the list is full.
template <class T>
T* array_slot(sdp_array<T>& a, uint32_t limit = TOP_SDP_ARRAY_SIZE) {
    if (a.array_len >= limit) return nullptr;
    if (a.size == 0 && array_larger(a, 0) != 0) return nullptr;
    if (a.array_len == a.size && array_larger(a, a.size * 2) != 0) return nullptr;
    // The slot is not counted yet: the caller fills it and then raises array_len. Until then
    // another call returns the same slot.
    return &a.data[a.array_len];
}

template <class T>
T* array_get(const sdp_array<T>& a, uint32_t index) {
    // Bounded by array_len and not by size, so slots that are allocated but not counted stay out
    // of reach.
    return index < a.array_len ? &a.data[index] : nullptr;
}

// Serves a fresh zero-filled slot and a connection already set alike, because sdp_read_string
// releases the previous text.
void set_connection(sdp_connection& c, const char* nettype, const char* addrtype,
                    const char* address, uint32_t ttl, uint32_t addr_number) {
    sdp_read_string(&c.nettype, nettype);
    sdp_read_string(&c.addrtype, addrtype);
    sdp_read_string(&c.address, address);
    c.ttl = ttl;
    c.addr_number = addr_number;
}

void set_key(sdp_key& k, const char* type, const char* data) {
    sdp_read_string(&k.type, type);
    sdp_read_string(&k.data, data);
}

// Releases what the message holds and leaves it empty. It follows the pointers it finds, so it
// must run on a zero-filled or filled message, not on raw memory.
void init_message(sdp_message& m) {
    empty(m.version);
    empty(m.origin.username);
    empty(m.origin.sess_id);
    empty(m.origin.sess_version);
    empty(m.origin.nettype);
    empty(m.origin.addrtype);
    empty(m.origin.addr);
    empty(m.session_name);
    empty(m.information);
    empty(m.uri);
    empty(m.emails);
    empty(m.phones);
    empty(m.connection);
    empty(m.bandwidths);
    empty(m.times);
    empty(m.zones);
    empty(m.key);
    empty(m.attributes);
    empty(m.medias);
}

}  // namespace

// Replaces the text of s by a copy. The old text is released before the new one is read, so text
// must not point into s itself. Null leaves ptr null and len 0, while "" gives a valid pointer and
// len 1.
void sdp_read_string(sdp_string* s, const char* text) {
    empty(*s);
    if (!text) return;
    size_t len = strlen(text) + 1;
    // Counts the closing zero: "IN" is stored with len 3.
    s->len = static_cast<uint32_t>(len);
    // The closing zero has to fit as well, so the longest inline text has SDP_INLINE_TEXT - 1
    // characters.
    if (len <= SDP_INLINE_TEXT) {
        memcpy(s->buf, text, len);
        s->ptr = s->buf;
    } else {
        s->ptr = my_strdup(text);
    }
}

int sdp_message_new(sdp_message** out) {
    if (!out) return RTSP_ERROR;
    *out = static_cast<sdp_message*>(my_alloc(sizeof(sdp_message)));
    // Needed before the init call, which would otherwise try to free whatever pointers the new
    // block happens to contain.
    memset(static_cast<void*>(*out), 0, sizeof(sdp_message));
    return sdp_message_init(*out);
}

// Also serves as the release of a used message, so a message that does not come from
// sdp_message_new has to be zero-filled before its first init.
int sdp_message_init(sdp_message* msg) {
    if (!msg) return RTSP_ERROR;
    init_message(*msg);
    return 0;
}

// The message stays usable and can be filled again; its own block is not freed.
int sdp_message_uninit(sdp_message* msg) { return sdp_message_init(msg); }

int sdp_message_free(sdp_message* msg) {
    if (!msg) return RTSP_ERROR;
    // The contents go first: freeing the block alone would lose the heap texts and lists it points
    // to.
    init_message(*msg);
    my_free(msg);
    return 0;
}

int sdp_media_new(sdp_media** out) {
    if (!out) return RTSP_ERROR;
    *out = static_cast<sdp_media*>(my_alloc(sizeof(sdp_media)));
    // The zero-fill alone gives a valid empty media, so no init call has to follow.
    memset(static_cast<void*>(*out), 0, sizeof(sdp_media));
    return 0;
}

int sdp_media_init(sdp_media* media) {
    if (!media) return RTSP_ERROR;
    empty(*media);
    return 0;
}

int sdp_media_uninit(sdp_media* media) { return sdp_media_init(media); }

// Still needed after sdp_message_add_media, which takes the contents but not the block itself.
int sdp_media_free(sdp_media* media) {
    if (!media) return RTSP_ERROR;
    empty(*media);
    my_free(media);
    return 0;
}

// The text is copied, so the caller keeps its own; null clears the field. The message itself must
// not be null, as it is not checked here.
int sdp_message_set_version(sdp_message* msg, const char* text) {
    sdp_read_string(&msg->version, text);
    return 0;
}
int sdp_message_set_session_name(sdp_message* msg, const char* text) {
    sdp_read_string(&msg->session_name, text);
    return 0;
}
int sdp_message_set_information(sdp_message* msg, const char* text) {
    sdp_read_string(&msg->information, text);
    return 0;
}
int sdp_message_set_uri(sdp_message* msg, const char* text) {
    sdp_read_string(&msg->uri, text);
    return 0;
}
// Points into the message and is null while no name is set. Setting a new name or emptying the
// message ends its life.
const char* sdp_message_get_session_name(const sdp_message* msg) { return msg->session_name.ptr; }
sdp_origin* sdp_message_get_origin(sdp_message* msg) { return &msg->origin; }

// The six texts are replaced together: a null argument clears its field instead of keeping the old
// value.
int sdp_message_set_origin(sdp_message* msg, const char* username, const char* sess_id,
                           const char* sess_version, const char* nettype, const char* addrtype,
                           const char* addr) {
    sdp_read_string(&msg->origin.username, username);
    sdp_read_string(&msg->origin.sess_id, sess_id);
    sdp_read_string(&msg->origin.sess_version, sess_version);
    sdp_read_string(&msg->origin.nettype, nettype);
    sdp_read_string(&msg->origin.addrtype, addrtype);
    sdp_read_string(&msg->origin.addr, addr);
    return 0;
}

// Null stands both for an index past the end and for an entry added with a null text.
const char* sdp_message_get_email(const sdp_message* msg, uint32_t index) {
    const sdp_string* s = array_get(msg->emails, index);
    return s ? s->ptr : nullptr;
}
const char* sdp_message_get_phone(const sdp_message* msg, uint32_t index) {
    const sdp_string* s = array_get(msg->phones, index);
    return s ? s->ptr : nullptr;
}
int sdp_message_add_email(sdp_message* msg, const char* text) {
    return sdp_add_string(&msg->emails, text);
}
int sdp_message_add_phone(sdp_message* msg, const char* text) {
    return sdp_add_string(&msg->phones, text);
}
uint32_t sdp_message_phones_len(const sdp_message* msg) { return msg->phones.array_len; }
uint32_t sdp_message_bandwidths_len(const sdp_message* msg) { return msg->bandwidths.array_len; }
uint32_t sdp_message_times_len(const sdp_message* msg) { return msg->times.array_len; }
uint32_t sdp_message_zones_len(const sdp_message* msg) { return msg->zones.array_len; }
uint32_t sdp_message_attributes_len(const sdp_message* msg) { return msg->attributes.array_len; }
uint32_t sdp_message_medias_len(const sdp_message* msg) { return msg->medias.array_len; }

// Part of the message itself, so it is returned even when no connection was set; its address
// pointer is null then.
sdp_connection* sdp_message_get_connection(sdp_message* msg) { return &msg->connection; }
int sdp_message_set_connection(sdp_message* msg, const char* nettype, const char* addrtype,
                               const char* address, uint32_t ttl, uint32_t addr_number) {
    set_connection(msg->connection, nettype, addrtype, address, ttl, addr_number);
    return 0;
}

sdp_bandwidth* sdp_message_get_bandwidth(sdp_message* msg, uint32_t index) {
    return array_get(msg->bandwidths, index);
}
sdp_time* sdp_message_get_time(sdp_message* msg, uint32_t index) {
    return array_get(msg->times, index);
}
sdp_zone* sdp_message_get_zone(sdp_message* msg, uint32_t index) {
    return array_get(msg->zones, index);
}
sdp_attribute* sdp_message_get_attribute(sdp_message* msg, uint32_t index) {
    return array_get(msg->attributes, index);
}
// The media stays owned by the message and must not go to sdp_media_free. Adding another one may
// move it.
sdp_media* sdp_message_get_media(sdp_message* msg, uint32_t index) {
    return array_get(msg->medias, index);
}

int sdp_message_add_bandwidth(sdp_message* msg, const char* bwtype, uint32_t bandwidth) {
    return sdp_add_bandwidth(&msg->bandwidths, bwtype, bandwidth);
}

// repeat is an array closed by a null pointer, or null for none. The entry is counted only after
// its texts are in place.
int sdp_message_add_time(sdp_message* msg, const char* start, const char* stop,
                         const char* const* repeat) {
    sdp_time* t = array_slot(msg->times);
    if (!t) return RTSP_ERROR;
    sdp_read_string(&t->start, start);
    sdp_read_string(&t->stop, stop);
    for (; repeat && *repeat; ++repeat) sdp_add_string(&t->repeat, *repeat);
    ++msg->times.array_len;
    return 0;
}

int sdp_message_add_zone(sdp_message* msg, const char* time, const char* typed_time) {
    sdp_zone* z = array_slot(msg->zones);
    if (!z) return RTSP_ERROR;
    sdp_read_string(&z->time, time);
    sdp_read_string(&z->typed_time, typed_time);
    ++msg->zones.array_len;
    return 0;
}

sdp_key* sdp_message_get_key(sdp_message* msg) { return &msg->key; }
int sdp_message_set_key(sdp_message* msg, const char* type, const char* data) {
    set_key(msg->key, type, data);
    return 0;
}
int sdp_message_add_attribute(sdp_message* msg, const char* key, const char* value) {
    return sdp_add_attribute(&msg->attributes, key, value);
}
const char* sdp_message_get_attribute_val(const sdp_message* msg, const char* key) {
    return sdp_attributes_get_value(&msg->attributes, key);
}

// Moves the contents into the message and leaves media empty, with its block still the caller's to
// free. When the list is full nothing is moved, and the caller keeps the contents too.
int sdp_message_add_media(sdp_message* msg, sdp_media* media) {
    if (!msg || !media) return RTSP_ERROR;
    // Takes one more than the other lists (up to 65), growing to 128 elements.
    sdp_media* slot = array_slot(msg->medias, TOP_SDP_ARRAY_SIZE + 1);
    if (!slot) return RTSP_ERROR;
    memcpy(static_cast<void*>(slot), media, sizeof(sdp_media));
    // Has to come between the copy and the wipe: it recognises inline storage by the source's
    // pointers, which the memset clears.
    relocate(*slot, *media);
    memset(static_cast<void*>(media), 0, sizeof(sdp_media));
    ++msg->medias.array_len;
    return 0;
}

// Returns the next slot without counting it, so sdp_message_medias_len does not change. It uses
// the default limit: with TOP_SDP_ARRAY_SIZE medias it gives null, while sdp_message_add_media
// still takes one more.
sdp_media* sdp_message_add_media_check(sdp_message* msg) { return array_slot(msg->medias); }

uint32_t sdp_media_get_port(const sdp_media* media) { return media->port; }
uint32_t sdp_media_get_num_ports(const sdp_media* media) { return media->num_ports; }
int sdp_media_set_port_info(sdp_media* media, uint32_t port, uint32_t num_ports) {
    media->port = port;
    media->num_ports = num_ports;
    return 0;
}
const char* sdp_media_get_proto(const sdp_media* media) { return media->proto.ptr; }
int sdp_media_set_proto(sdp_media* media, const char* proto) {
    sdp_read_string(&media->proto, proto);
    return 0;
}
uint32_t sdp_media_formats_len(const sdp_media* media) { return media->fmts.array_len; }
// Index 0 is the format that sdp_media_get_rtpmap describes. The text is returned as it was added,
// not checked to be a number.
const char* sdp_media_get_format(const sdp_media* media, uint32_t index) {
    const sdp_string* s = array_get(media->fmts, index);
    return s ? s->ptr : nullptr;
}
int sdp_media_add_format(sdp_media* media, const char* fmt) {
    return sdp_add_string(&media->fmts, fmt);
}
const char* sdp_media_get_information(const sdp_media* media) { return media->information.ptr; }
int sdp_media_set_information(sdp_media* media, const char* text) {
    sdp_read_string(&media->information, text);
    return 0;
}
sdp_connection* sdp_media_get_connection(sdp_media* media, uint32_t index) {
    return array_get(media->connections, index);
}
// A media can hold several connections, unlike the message with its single one, so this appends
// where sdp_message_set_connection replaces.
int sdp_media_add_connection(sdp_media* media, const char* nettype, const char* addrtype,
                             const char* address, uint32_t ttl, uint32_t addr_number) {
    sdp_connection* c = array_slot(media->connections);
    if (!c) return RTSP_ERROR;
    set_connection(*c, nettype, addrtype, address, ttl, addr_number);
    ++media->connections.array_len;
    return 0;
}
uint32_t sdp_media_bandwidths_len(const sdp_media* media) { return media->bandwidths.array_len; }
sdp_bandwidth* sdp_media_get_bandwidth(sdp_media* media, uint32_t index) {
    return array_get(media->bandwidths, index);
}
int sdp_media_add_bandwidth(sdp_media* media, const char* bwtype, uint32_t bandwidth) {
    return sdp_add_bandwidth(&media->bandwidths, bwtype, bandwidth);
}
sdp_key* sdp_media_get_key(sdp_media* media) { return &media->key; }
int sdp_media_set_key(sdp_media* media, const char* type, const char* data) {
    set_key(media->key, type, data);
    return 0;
}
uint32_t sdp_media_attributes_len(const sdp_media* media) { return media->attributes.array_len; }
sdp_attribute* sdp_media_get_attribute(sdp_media* media, uint32_t index) {
    return array_get(media->attributes, index);
}
// Null stands both for a missing attribute and for one without a value, so a flag attribute has to
// be looked for through sdp_media_get_attribute.
const char* sdp_media_get_attribute_val(const sdp_media* media, const char* key) {
    return sdp_attributes_get_value(&media->attributes, key);
}
int sdp_media_add_attribute(sdp_media* media, const char* key, const char* value) {
    return sdp_add_attribute(&media->attributes, key, value);
}

// Fails only when the list is full. A null text is still counted, as an entry whose pointer is
// null.
int sdp_add_string(sdp_array<sdp_string>* array, const char* text) {
    sdp_string* s = array_slot(*array);
    if (!s) return RTSP_ERROR;
    sdp_read_string(s, text);
    ++array->array_len;
    return 0;
}

int sdp_add_bandwidth(sdp_array<sdp_bandwidth>* array, const char* bwtype, uint32_t bandwidth) {
    sdp_bandwidth* b = array_slot(*array);
    if (!b) return RTSP_ERROR;
    sdp_read_string(&b->bwtype, bwtype);
    b->bandwidth = bandwidth;
    ++array->array_len;
    return 0;
}

// A null value is kept as null, which is how an attribute without a value is stored.
int sdp_add_attribute(sdp_array<sdp_attribute>* array, const char* key, const char* value) {
    sdp_attribute* a = array_slot(*array);
    if (!a) return RTSP_ERROR;
    sdp_read_string(&a->key, key);
    sdp_read_string(&a->value, value);
    ++array->array_len;
    return 0;
}

// The first match wins, so of several attributes with one key only the first is reachable here.
// Case counts, unlike in the rtpmap and fmtp lookup. The result points into the list.
const char* sdp_attributes_get_value(const sdp_array<sdp_attribute>* array, const char* key) {
    if (!array || !key) return nullptr;
    for (uint32_t i = 0; i < array->array_len; ++i) {
        const sdp_attribute& a = array->data[i];
        if (a.key.ptr && strcmp(a.key.ptr, key) == 0) return a.value.ptr;
    }
    return nullptr;
}
