/*
 * Turns an sdp_message back into text, into a URI that carries the text in its fragment, and into
 * log lines; it also reads such a URI back. The message writer emits the session lines and then
 * appends the text of each media, built in a buffer of its own. The URI writer escapes the
 * finished message text, and the URI reader undoes the escapes and passes the result to
 * sdp_message_parse_buffer. Output goes through text_out, whose cut flag stops the longer loops
 * once the text no longer fits.
 */
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>

#include "rtsp_util.h"
#include "sdp_message.h"

namespace {

bool set(const sdp_string& s) { return s.ptr != nullptr; }
// For fields printed without a check first: passing NULL to %s is undefined, so an unset text
// shows up as "(NULL)".
const char* nul(const sdp_string& s) { return s.ptr ? s.ptr : "(NULL)"; }

// Writes nothing unless all three texts are set, since a partial c= line could not be split back
// into its fields.
void write_connection(text_out& out, const sdp_connection& c) {
    if (!set(c.nettype) || !set(c.addrtype) || !set(c.address)) return;
    out.printf("c=%s %s %s", c.nettype.ptr, c.addrtype.ptr, c.address.ptr);
    if (sdp_address_is_multicast(c.nettype.ptr, c.addrtype.ptr, c.address.ptr)) {
        if (strcmp(c.addrtype.ptr, "IP4") == 0) out.printf("/%u", c.ttl);
        if (c.addr_number > 1) out.printf("/%u", c.addr_number);
    }
    out.printf("\r\n");
}

void write_bandwidths(text_out& out, const sdp_array<sdp_bandwidth>& a) {
    for (uint32_t i = 0; i < a.array_len; ++i)
        out.printf("b=%s:%u\r\n", nul(a.data[i].bwtype), a.data[i].bandwidth);
}

void write_key(text_out& out, const sdp_key& k) {
    if (!set(k.type)) return;
    out.printf("k=%s", k.type.ptr);
    if (set(k.data)) out.printf(":%s", k.data.ptr);
    out.printf("\r\n");
}

void write_attributes(text_out& out, const sdp_array<sdp_attribute>& a) {
    for (uint32_t i = 0; i < a.array_len; ++i) {
        const sdp_attribute& at = a.data[i];
        // An attribute without a key has no line to write. One with an unset value is written as a
        // bare flag, without the colon.
        if (!set(at.key)) continue;
        out.printf("a=%s", at.key.ptr);
        if (set(at.value)) out.printf(":%s", at.value.ptr);
        out.printf("\r\n");
    }
}

void dump_connection_lines(const sdp_connection& c, const char* indent) {
    rtsp_log(4, "%snettype:      '%s'", indent, nul(c.nettype));
    rtsp_log(4, "%saddrtype:     '%s'", indent, nul(c.addrtype));
    rtsp_log(4, "%saddress:      '%s'", indent, nul(c.address));
    rtsp_log(4, "%sttl:          '%u'", indent, c.ttl);
    rtsp_log(4, "%saddr_number:  '%u'", indent, c.addr_number);
}

void dump_bandwidths(const sdp_array<sdp_bandwidth>& a, const char* head, const char* indent) {
    if (!a.array_len) return;
    rtsp_log(4, "%s", head);
    for (uint32_t i = 0; i < a.array_len; ++i) {
        rtsp_log(4, "%stype:         '%s'", indent, nul(a.data[i].bwtype));
        rtsp_log(4, "%sbandwidth:    '%u'", indent, a.data[i].bandwidth);
    }
}

void dump_attributes(const sdp_array<sdp_attribute>& a, const char* head, const char* indent) {
    if (!a.array_len) return;
    rtsp_log(4, "%s", head);
    for (uint32_t i = 0; i < a.array_len; ++i)
        rtsp_log(4, "%sattribute '%s' : '%s'", indent, nul(a.data[i].key), nul(a.data[i].value));
}

// Characters that may stand unescaped in the URI. '+', '&' and '%' are missing from the list
// because sdp_message_parse_uri gives them a meaning, and '=' because it is written plainly only
// after a line's type letter.
bool uri_plain(unsigned char c) { return isalnum(c) || strchr("!$'()*,-._", c) != nullptr; }

}  // namespace

// buffer must have room for SDP_MEDIA_TEXT_LEN bytes, as no size is passed in. The lines follow
// the order RFC 4566 sets for a media section: m, i, c, b, k, a.
int sdp_media_as_text(const sdp_media* m, char* buffer) {
    if (!m || !buffer) return -1;
    text_out out{buffer, SDP_MEDIA_TEXT_LEN};
    if (set(m->media)) out.printf("m=%s", m->media.ptr);
    out.printf(" %u", m->port);
    // The signed view makes the parser's 0xFFFFFFFF, its mark for "no count given", read as -1. So
    // that value, 0 and 1 all print the port alone, while 2 gives "49170/2".
    if (static_cast<int32_t>(m->num_ports) > 1) out.printf("/%u", m->num_ports);
    out.printf(" %s", nul(m->proto));
    for (uint32_t i = 0; i < m->fmts.array_len; ++i) out.printf(" %s", nul(m->fmts.data[i]));
    out.printf("\r\n");
    if (set(m->information)) out.printf("i=%s\r\n", m->information.ptr);
    for (uint32_t i = 0; i < m->connections.array_len; ++i)
        write_connection(out, m->connections.data[i]);
    write_bandwidths(out, m->bandwidths);
    write_key(out, m->key);
    write_attributes(out, m->attributes);
    return out.finish();
}

// buffer must hold MIN_AS_TEXT_LEN bytes. The order of the blocks is that of RFC 4566, so a new
// line type has to go in at its own place.
int sdp_message_as_text(const sdp_message* msg, char* buffer) {
    if (!msg || !buffer) return -1;
    text_out out{buffer, MIN_AS_TEXT_LEN};
    if (set(msg->version)) out.printf("v=%s\r\n", msg->version.ptr);
    const sdp_origin& o = msg->origin;
    // The line is positional, so it is written only when its last five fields are all set; a
    // missing username alone is replaced by "-".
    if (set(o.sess_id) && set(o.sess_version) && set(o.nettype) && set(o.addrtype) && set(o.addr))
        out.printf("o=%s %s %s %s %s %s\r\n", set(o.username) ? o.username.ptr : "-", o.sess_id.ptr,
                   o.sess_version.ptr, o.nettype.ptr, o.addrtype.ptr, o.addr.ptr);
    if (set(msg->session_name)) out.printf("s=%s\r\n", msg->session_name.ptr);
    if (set(msg->information)) out.printf("i=%s\r\n", msg->information.ptr);
    if (set(msg->uri)) out.printf("u=%s\r\n", msg->uri.ptr);
    for (uint32_t i = 0; i < msg->emails.array_len; ++i)
        out.printf("e=%s\r\n", nul(msg->emails.data[i]));
    for (uint32_t i = 0; i < msg->phones.array_len; ++i)
        out.printf("p=%s\r\n", nul(msg->phones.data[i]));
    if (!msg->emails.array_len && !msg->phones.array_len) out.printf("e=NONE\r\n");
    write_connection(out, msg->connection);
    write_bandwidths(out, msg->bandwidths);
    for (uint32_t i = 0; i < msg->times.array_len; ++i) {
        const sdp_time& t = msg->times.data[i];
        out.printf("t=%s %s\r\n", nul(t.start), nul(t.stop));
        // The repeat entries share one r= line, separated by blanks.
        if (t.repeat.array_len) {
            out.printf("r=%s", nul(t.repeat.data[0]));
            for (uint32_t j = 1; j < t.repeat.array_len; ++j)
                out.printf(" %s", nul(t.repeat.data[j]));
            out.printf("\r\n");
        }
    }
    // All zones go on a single z= line as pairs of time and typed_time.
    if (msg->zones.array_len) {
        out.printf("z=%s %s", nul(msg->zones.data[0].time), nul(msg->zones.data[0].typed_time));
        for (uint32_t i = 1; i < msg->zones.array_len; ++i)
            out.printf(" %s %s", nul(msg->zones.data[i].time), nul(msg->zones.data[i].typed_time));
        out.printf("\r\n");
    }
    write_key(out, msg->key);
    write_attributes(out, msg->attributes);
    for (uint32_t i = 0; i < msg->medias.array_len && !out.cut; ++i) {
        char media[SDP_MEDIA_TEXT_LEN];
        int n = sdp_media_as_text(&msg->medias.data[i], media);
        // A media whose text does not fit its buffer is left out whole, so no half-written section
        // is appended, and marking the output as cut ends the message there.
        if (n >= SDP_MEDIA_TEXT_LEN) {
            out.cut = true;
            break;
        }
        out.bytes(media, n);
    }
    return out.finish();
}

// The address is a peer's text: only literal addresses are tested, nothing is looked up.
bool sdp_address_is_multicast(const char* nettype, const char* addrtype, const char* address) {
    if (!address) return false;
    // A NULL nettype or addrtype means "not known" and does not rule the address out. An addrtype
    // other than IP4 and IP6 makes both families be tried.
    if (nettype && strcmp(nettype, "IN") != 0) return false;
    bool v4 = !addrtype || strcmp(addrtype, "IP4") == 0;
    bool v6 = !addrtype || strcmp(addrtype, "IP6") == 0;
    if (!v4 && !v6) v4 = v6 = true;
    in_addr a4{};
    if (v4 && inet_pton(AF_INET, address, &a4) == 1) return (ntohl(a4.s_addr) >> 28) == 0xE;
    in6_addr a6{};
    if (v6 && inet_pton(AF_INET6, address, &a6) == 1) return a6.s6_addr[0] == 0xFF;
    return false;
}

int sdp_message_as_uri(const char* scheme, const sdp_message* msg, char* buffer, int size) {
    if (!scheme || !msg || !buffer || size < 1) return -1;
    char text[MIN_AS_TEXT_LEN];
    int n = sdp_message_as_text(msg, text);
    // A result at or over the limit means the text was cut, and the loop must not read past the
    // buffer.
    if (n >= MIN_AS_TEXT_LEN) n = MIN_AS_TEXT_LEN - 1;
    text_out out{buffer, size};
    out.printf("%s:///#", scheme);
    bool line_start = true;
    for (int i = 0; i < n && !out.cut; ++i) {
        unsigned char c = static_cast<unsigned char>(text[i]);
        // The '=' after a type letter stays plain; a later one in the same line is escaped as %3D.
        if (line_start && i + 1 < n && text[i + 1] == '=') {
            out.printf("%c=", c);
            ++i;
            line_start = false;
            continue;
        }
        line_start = false;
        if (c == '\r') continue;
        if (c == '\n') {
            // Carriage returns are dropped and a line feed becomes '&', but not the last one, so
            // the URI does not end in a separator.
            if (i + 1 < n) out.printf("&");
            line_start = true;
        } else if (c == ' ') {
            out.printf("+");
        } else if (uri_plain(c)) {
            out.printf("%c", c);
        } else {
            // High half first: ':' is 0x3A and comes out as "%3A".
            out.printf("%%%c%c", "0123456789ABCDEF"[c >> 4], "0123456789ABCDEF"[c & 15]);
        }
    }
    return out.finish();
}

int sdp_message_parse_uri(const char* uri, sdp_message* msg) {
    if (!uri || !msg) return -1;
    const char* p = strstr(uri, "://");
    if (!p) return -1;
    // Skips a host, if there is one, to the first slash after "://"; the '#' must come after that
    // slash. Without any of the three marks the URI is refused with -1.
    p = strchr(p + 3, '/');
    if (!p) return -1;
    p = strchr(p, '#');
    if (!p) return -1;
    ++p;
    std::string decoded;
    // Text beyond 2047 decoded bytes is dropped without an error.
    for (; *p && decoded.size() < 2047; ++p) {
        if (*p == '&') {
            decoded += "\r\n";
        } else if (*p == '+') {
            decoded += ' ';
        } else if (*p == '%') {
            if (p[1] && p[2]) {
                decoded += static_cast<char>(hex_to_int(p[1]) << 4 | hex_to_int(p[2]));
                p += 2;
            } else {
                // A '%' with fewer than two characters after it ends the decoding; what came
                // before is still parsed.
                break;
            }
        } else {
            decoded += *p;
        }
    }
    // '&' adds two bytes, so a text of 2046 can leave the loop with 2048.
    if (decoded.size() > 2047) decoded.resize(2047);
    // An empty fragment counts as success and leaves msg untouched, whereas
    // sdp_message_parse_buffer would return -1 for size 0.
    if (decoded.empty()) return 0;
    return sdp_message_parse_buffer(decoded.c_str(), static_cast<uint32_t>(decoded.size()), msg);
}

int sdp_message_dump(const sdp_message* msg) {
    if (!msg) return -1;
    rtsp_log(4, "sdp packet %p:", static_cast<const void*>(msg));
    rtsp_log(4, " version:       '%s'", nul(msg->version));
    rtsp_log(4, " origin:");
    rtsp_log(4, "  username:     '%s'", nul(msg->origin.username));
    rtsp_log(4, "  sess_id:      '%s'", nul(msg->origin.sess_id));
    rtsp_log(4, "  sess_version: '%s'", nul(msg->origin.sess_version));
    rtsp_log(4, "  nettype:      '%s'", nul(msg->origin.nettype));
    rtsp_log(4, "  addrtype:     '%s'", nul(msg->origin.addrtype));
    rtsp_log(4, "  addr:         '%s'", nul(msg->origin.addr));
    rtsp_log(4, " session_name:  '%s'", nul(msg->session_name));
    rtsp_log(4, " information:   '%s'", nul(msg->information));
    rtsp_log(4, " uri:           '%s'", nul(msg->uri));
    if (msg->emails.array_len) {
        rtsp_log(4, " emails:");
        for (uint32_t i = 0; i < msg->emails.array_len; ++i)
            rtsp_log(4, "  email '%s'", nul(msg->emails.data[i]));
    }
    if (msg->phones.array_len) {
        rtsp_log(4, " phones:");
        for (uint32_t i = 0; i < msg->phones.array_len; ++i)
            rtsp_log(4, "  phone '%s'", nul(msg->phones.data[i]));
    }
    rtsp_log(4, " connection:");
    dump_connection_lines(msg->connection, "  ");
    dump_bandwidths(msg->bandwidths, " bandwidths:\n", "  ");
    rtsp_log(4, " key:");
    rtsp_log(4, "  type:         '%s'", nul(msg->key.type));
    rtsp_log(4, "  data:         '%s'", nul(msg->key.data));
    dump_attributes(msg->attributes, " attributes:\n", "  ");
    if (msg->medias.array_len) rtsp_log(4, " medias:");
    for (uint32_t i = 0; i < msg->medias.array_len; ++i) {
        const sdp_media& m = msg->medias.data[i];
        rtsp_log(4, "  media %u:", i);
        rtsp_log(4, "   media:       '%s'", nul(m.media));
        rtsp_log(4, "   port:        '%u'", m.port);
        // Shows 4294967295 for a media parsed from an m= line without a port count.
        rtsp_log(4, "   num_ports:   '%u'", m.num_ports);
        rtsp_log(4, "   proto:       '%s'", nul(m.proto));
        if (m.fmts.array_len) {
            rtsp_log(4, "   formats:");
            for (uint32_t j = 0; j < m.fmts.array_len; ++j)
                rtsp_log(4, "    format  '%s'", nul(m.fmts.data[j]));
        }
        rtsp_log(4, "   information: '%s'", nul(m.information));
        if (m.connections.array_len) {
            rtsp_log(4, "   connections:");
            for (uint32_t j = 0; j < m.connections.array_len; ++j)
                dump_connection_lines(m.connections.data[j], "    ");
        }
        dump_bandwidths(m.bandwidths, "   bandwidths:\n", "    ");
        rtsp_log(4, "   key:");
        rtsp_log(4, "    type:       '%s'", nul(m.key.type));
        rtsp_log(4, "    data:       '%s'", nul(m.key.data));
        dump_attributes(m.attributes, "   attributes:\n", "    ");
    }
    return 0;
}
