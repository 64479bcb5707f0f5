/*
 * Turns the bytes of a socket into messages, one for each successful rtsp_ctx_read_message.
 * ctx_recv fills the read buffer, and build_next runs a state machine over it, through header
 * lines or a data header to the body. When the bytes run out the call returns RTSP_EINTR, and the
 * context keeps the half-read message for the next call. A finished message belongs to the context
 * and lasts until the next read or the close. A data body may lie in the read buffer itself, so
 * give_back_lent has to run before the message is unset or the buffer is refilled.
 */
#include "rtsp_reader.h"

#include <sys/socket.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/log_limit.h"
#include "rtsp_util.h"

namespace {

// A message past the reader's bounds ends its connection: said once a message, under one
// limit for the library (a server may refuse the same way at every re-open).
base::LogLimit g_refusals;

// `peer` names the connection's other end ("" when unknown).
#define REFUSE(peer, fmt, ...)                                                      \
    (rtsp_log_limited(&g_refusals, 1, "[FC] %s%s" fmt, (peer), *(peer) ? ": " : "", \
                      ##__VA_ARGS__),                                               \
     RTSP_ERROR)

bool is_ws(int c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f';
}

// Takes one byte from the read buffer; false when it is empty.
bool next_byte(rtsp_read_buf* rb, uint8_t* c) {
    if (rb->avail == 0) return false;
    *c = rb->data[rb->pos++];
    --rb->avail;
    return true;
}

// Moves bytes from the read buffer into dst until it holds `want`; -3 when the buffer runs dry.
int read_bytes(rtsp_read_buf* rb, uint8_t* dst, uint32_t* have, uint32_t want) {
    // *have carries the progress from call to call. With want 4 and *have 1 three bytes are due;
    // if the buffer holds two, *have becomes 3 and the caller has to come back.
    uint32_t n = want - *have;
    if (n > rb->avail) n = rb->avail;
    memcpy(dst + *have, rb->data + rb->pos, n);
    rb->pos += n;
    rb->avail -= n;
    *have += n;
    return *have == want ? RTSP_OK : RTSP_EINTR;
}

// Takes CR LF, a lone CR or a lone LF as line end and stores the line without it. A line is over
// only once the byte behind its end is seen, because a blank there continues the line. That byte,
// or a marker for line ends already consumed, waits in rb->read_ahead. The partial line stays in
// the builder, so after RTSP_EINTR the next call goes on where this one stopped.
int read_line(rtsp_read_buf* rb, rtsp_builder* b, const char* peer) {
    for (;;) {
        uint8_t c;
        // The call before consumed the empty line together with its own line end. This call
        // returns an empty text, which ends the headers, and the body starts at the next byte of
        // the buffer.
        if (rb->read_ahead == READ_AHEAD_EOH) {
            rb->read_ahead = 0;
            break;
        } else if (rb->read_ahead == READ_AHEAD_CRLF) {
            // Resumes inside a line end: c becomes a line-end character again, which leads back
            // into the look-ahead loop with the marker still set.
            c = '\n';
        } else if (rb->read_ahead == READ_AHEAD_CRLFCR) {
            c = '\r';
        } else if (rb->read_ahead != 0) {
            c = static_cast<uint8_t>(rb->read_ahead);
            rb->read_ahead = 0;
        } else if (!next_byte(rb, &c)) {
            return RTSP_EINTR;
        }

        if (c == '\r' || c == '\n') {
            bool end = false;
            for (;;) {
                uint8_t ahead;
                if (!next_byte(rb, &ahead)) {
                    // Only a bare CR or LF needs saving here. The CRLF and CRLFCR markers already
                    // tell how far the line end has come.
                    if (rb->read_ahead == 0) rb->read_ahead = c;
                    return RTSP_EINTR;
                }
                if (ahead == ' ' || ahead == '\t') {
                    if (rb->read_ahead == READ_AHEAD_CRLFCR) {
                        rb->read_ahead = ahead;
                        end = true;
                    } else {
                        // A folded line: one space replaces the line end and the line goes on.
                        // "a", CR LF, " b" becomes "a", two spaces, "b", which normalize_line
                        // later reduces to one space.
                        c = ' ';
                        rb->read_ahead = ahead;
                    }
                } else if (rb->read_ahead == READ_AHEAD_CRLFCR) {
                    rb->read_ahead = (ahead == '\r' || ahead == '\n') ? READ_AHEAD_EOH : ahead;
                    end = true;
                } else if (rb->read_ahead == READ_AHEAD_CRLF) {
                    if (ahead == '\r') {
                        rb->read_ahead = READ_AHEAD_CRLFCR;
                        continue;
                    }
                    rb->read_ahead = ahead == '\n' ? READ_AHEAD_EOH : ahead;
                    end = true;
                } else if (c == ahead) {
                    // Two equal line ends in a row, LF LF or CR CR, are a line end plus the empty
                    // line.
                    rb->read_ahead = READ_AHEAD_EOH;
                    end = true;
                } else if (c == '\r' && ahead == '\n') {
                    // For "X" followed by CR LF CR LF the marker goes from CRLF to CRLFCR to EOH.
                    // "X" is returned then, and the next call returns the empty line.
                    rb->read_ahead = READ_AHEAD_CRLF;
                    continue;
                } else {
                    rb->read_ahead = ahead;
                    end = true;
                }
                break;
            }
            if (end) break;
        }
        // line_len also counts folded parts and bytes that no longer fit into the buffer, so
        // folding cannot make a line endless.
        if (++b->line_len > RTSP_MAX_LINE)
            return REFUSE(peer, "RTSP message refused: a line longer than %u bytes.",
                          unsigned(RTSP_MAX_LINE));
        // One byte stays free for the terminator. Bytes beyond that are counted but not stored.
        if (b->offset < RTSP_READ_BUF_SIZE - 1) b->buffer[b->offset++] = c;
    }
    b->buffer[b->offset] = '\0';
    b->line_len = 0;
    return RTSP_OK;
}

// Every run of white space becomes one space.
void normalize_line(char* line) {
    // out never gets ahead of in, so the line can be rewritten in place.
    char* out = line;
    for (char* in = line; *in;) {
        if (is_ws(static_cast<unsigned char>(*in))) {
            *out++ = ' ';
            while (*in && is_ws(static_cast<unsigned char>(*in))) ++in;
        } else {
            *out++ = *in++;
        }
    }
    *out = '\0';
}

// Copies the next token and leaves *src behind it. A token that is too long is cut and reported,
// yet skipped whole, so the next call starts at the next token: with size 4, "2000" gives "200"
// and RTSP_EPARSE. A missing token gives an empty string and RTSP_OK, so callers test for that
// themselves.
int parse_string(char* dst, size_t size, const char** src) {
    int res = RTSP_OK;
    const char* s = *src;
    while (*s && is_ws(static_cast<unsigned char>(*s))) ++s;
    size_t n = 0;
    while (*s && !is_ws(static_cast<unsigned char>(*s))) {
        if (n < size - 1)
            dst[n++] = *s;
        else
            res = RTSP_EPARSE;
        ++s;
    }
    dst[n] = '\0';
    *src = s;
    return res;
}

// Malformed text gives RTSP_EPARSE. A well-formed version other than 1.0, such as "RTSP/2.0",
// gives RTSP_ERROR and marks the message's version as invalid.
int parse_protocol_version(const char* text, rtsp_message* msg) {
    int res = RTSP_OK;
    const char* slash = strchr(text, '/');
    if (!slash) return RTSP_EPARSE;
    unsigned major = 0, minor = 0;
    int consumed = 0;
    // %n tells where the number ended, so a tail as in "1.0x" is refused. The isdigit test is
    // needed because %u alone would skip blanks and accept a sign.
    if (sscanf(slash + 1, "%u.%u%n", &major, &minor, &consumed) != 2 ||
        slash[1 + consumed] != '\0' || !isdigit(static_cast<unsigned char>(slash[1])))
        res = RTSP_EPARSE;
    if (slash - text != 4 || strncasecmp(text, "RTSP", 4) != 0) res = RTSP_EPARSE;
    if (res == RTSP_OK && !(major == 1 && minor == 0)) {
        msg->version = RTSP_VERSION_INVALID;
        res = RTSP_ERROR;
    }
    return res;
}

// The message is set up as a response even when the line is bad, so that the following header
// lines have a message to go into. The first error found is the one returned.
int parse_response_status(const char* line, rtsp_message* msg) {
    int res = RTSP_OK;
    char version[20];
    char codestr[4];
    const char* p = line;
    if (parse_string(version, sizeof version, &p) != RTSP_OK) res = RTSP_EPARSE;
    if (parse_string(codestr, sizeof codestr, &p) != RTSP_OK && res == RTSP_OK) res = RTSP_EPARSE;
    long code = -1;
    if (codestr[0]) {
        char* end = nullptr;
        code = strtol(codestr, &end, 10);
        // Anything behind the digits, as in "20x", makes the code invalid.
        if (*end) code = -1;
    }
    if ((code < 0 || code > 599) && res == RTSP_OK) res = RTSP_EPARSE;
    while (*p && is_ws(static_cast<unsigned char>(*p))) ++p;
    // The rest of the line is the reason, spaces included. The version is checked only afterwards,
    // because this call resets the message and sets its version to 1.0.
    rtsp_message_init_response(msg, code < 0 ? 0 : static_cast<uint32_t>(code), p, nullptr);
    int vres = parse_protocol_version(version, msg);
    return res != RTSP_OK ? res : vres;
}

int parse_request_line(const char* line, rtsp_message* msg) {
    int res = RTSP_OK;
    char method[20];
    // As large as the line buffer, so no token of a stored line can be too long for it.
    char* uri = static_cast<char*>(my_alloc(RTSP_READ_BUF_SIZE));
    char version[20];
    const char* p = line;
    if (parse_string(method, sizeof method, &p) != RTSP_OK) res = RTSP_EPARSE;
    uint32_t flag = rtsp_find_method(method);
    if (parse_string(uri, RTSP_READ_BUF_SIZE, &p) != RTSP_OK && res == RTSP_OK) res = RTSP_EPARSE;
    if (!uri[0] && res == RTSP_OK) res = RTSP_EPARSE;
    if (parse_string(version, sizeof version, &p) != RTSP_OK && res == RTSP_OK) res = RTSP_EPARSE;
    // Anything left behind the version, even a single space, is an error.
    if (*p && res == RTSP_OK) res = RTSP_EPARSE;
    rtsp_message_init_request(msg, flag, uri);
    my_free(uri);
    int vres = parse_protocol_version(version, msg);
    if (res == RTSP_OK) res = vres;
    // These two have method flags but are not accepted as requests here. An earlier error keeps
    // its own code.
    if (msg->method == RTSP_GET || msg->method == RTSP_POST) {
        msg->method = RTSP_INVALID;
        if (res == RTSP_OK) res = RTSP_ERROR;
    }
    return res;
}

// Does the list element after a comma at `comma` start a new authentication challenge
// (RFC 7235: a scheme token, not an auth-param's "token BWS =")?
bool starts_new_challenge(const char* comma) {
    const char* t = comma + 1;
    while (*t == ' ' || *t == '\t') ++t;
    const char* token = t;
    while (*t && (isalnum(static_cast<unsigned char>(*t)) || strchr("!#$%&'*+-.^_`|~", *t))) ++t;
    // An empty element or one that begins with a quote has no token and so starts no challenge.
    if (t == token) return false;
    while (*t == ' ' || *t == '\t') ++t;
    // In `Digest realm="a", nonce="b"` the token nonce is followed by '=' and belongs to the same
    // challenge. In `, Basic realm="c"` the token Basic is followed by another word and starts a
    // new one.
    return *t != '=';
}

// Cuts the line in place and stores copies of the pieces, so the line buffer can be reused at
// once.
int parse_line(char* line, rtsp_message* msg) {
    char* colon = strchr(line, ':');
    if (!colon || colon == line) return RTSP_EPARSE;
    char* value = colon + 1;
    // normalize_line has left at most one space before the colon, so a single test is enough:
    // "CSeq : 3" is looked up as "CSeq".
    if (colon[-1] == ' ') colon[-1] = '\0';
    *colon = '\0';
    uint32_t field = rtsp_find_header_field(line);
    // An unknown field or one without a value is dropped without an error, and the message stays
    // valid.
    if (field == RTSP_HDR_INVALID || *value == '\0') return RTSP_OK;

    const bool multiple = rtsp_header_allow_multiple(field);
    const bool auth = field == RTSP_HDR_WWW_AUTHENTICATE || field == RTSP_HDR_PROXY_AUTHENTICATE;
    while (*value) {
        if (*value == ' ') ++value;
        char* end = value + strlen(value);
        if (multiple) {
            bool quoted = false;
            int comment = 0;
            for (char* s = value; *s; ++s) {
                // Within quotes or a comment a backslash hides the next character, so an escaped
                // quote does not close the string.
                if ((quoted || comment) && *s == '\\' && s[1]) {
                    ++s;
                } else if (*s == '"' && !comment) {
                    quoted = !quoted;
                } else if (*s == '(' && !quoted) {
                    ++comment;
                } else if (*s == ')' && comment) {
                    --comment;
                } else if (*s == ',' && !quoted && !comment) {
                    // For fields that allow several values, "a, b" becomes two entries, while a
                    // comma inside quotes or parentheses stays part of its value.
                    if (!auth) {
                        end = s;
                        break;
                    }
                    // A challenge's field keeps the comma before the next challenge.
                    if (starts_new_challenge(s)) {
                        // The cut falls on the space behind the comma if there is one. Otherwise
                        // it falls on the comma, which is then overwritten.
                        end = s[1] == ' ' ? s + 1 : s;
                        break;
                    }
                }
            }
        }
        // Worked out before *end is overwritten, since afterwards each piece would look like the
        // last one.
        char* next = *end ? end + 1 : end;
        if (end > value && end[-1] == ' ') end[-1] = '\0';
        *end = '\0';
        // An empty element, as in "a,,b", stores nothing.
        if (*value)
            rtsp_message_take_header(msg, field, value, static_cast<uint32_t>(strlen(value) + 1));
        value = next;
    }
    return RTSP_OK;
}

// The steps of a message, one per builder state: each reads what its state waits for and moves
// to the next state. RTSP_OK to go on, RTSP_EINTR when the read buffer ran dry, any other code
// ends the message.

// Skips the line ends between messages; '$' starts interleaved data, any other byte a line.
int start_message(rtsp_ctx* ctx) {
    rtsp_builder* b = &ctx->builder;
    rtsp_read_buf* rb = ctx->rbuf;
    b->offset = 0;
    uint8_t c;
    if (!next_byte(rb, &c)) return RTSP_EINTR;
    if (c == '$') {
        // The '$' is the first of the four header bytes, so read_data_header waits for three more.
        b->buffer[0] = c;
        b->offset = 1;
        b->state = STATE_DATA_HEADER;
    } else if (c != '\r' && c != '\n') {
        b->line = 0;
        b->state = STATE_READ_LINES;
        // The byte starts the first line.
        rb->read_ahead = c;
    }
    return RTSP_OK;
}

// The interleaved header: channel and body length.
int read_data_header(rtsp_ctx* ctx) {
    rtsp_builder* b = &ctx->builder;
    rtsp_read_buf* rb = ctx->rbuf;
    int r = read_bytes(rb, b->buffer, &b->offset, 4);
    if (r != RTSP_OK) return r;
    rtsp_message_init_data(&ctx->message, b->buffer[1]);
    // High byte first: 0x05 and 0x78 give 1400.
    b->body_len = b->buffer[2] << 8 | b->buffer[3];
    const auto len = static_cast<uint32_t>(b->body_len);
    // Strictly less than the capacity, because the byte behind the body is overwritten with a zero
    // and must still lie in the buffer.
    if (len <= rb->avail && rb->pos + len < rb->capacity) {
        // The whole body is here: lent in place, no copy.
        uint8_t* body = rb->data + rb->pos;
        // The byte behind the body may be the first of the next message. It is saved here, and
        // give_back_lent restores it before parsing goes on.
        ctx->lent_end = body + len;
        ctx->lent_byte = *ctx->lent_end;
        *ctx->lent_end = 0;
        rb->pos += len;
        rb->avail -= len;
        ctx->message.body = body;
        // The size counts the added zero, as read_data_body does: 1400 bytes give 1401.
        ctx->message.body_size = len + 1;
        b->body_len = 0;
        b->state = STATE_END;
        return RTSP_OK;
    }
    // The body is not whole in the buffer, so it is gathered in a block of its own with room for
    // the zero. From here b->offset counts body bytes.
    b->body_data = static_cast<uint8_t*>(my_alloc(static_cast<size_t>(b->body_len) + 1));
    b->body_data[b->body_len] = 0;
    b->offset = 0;
    b->state = STATE_DATA_BODY;
    return RTSP_OK;
}

// A body that did not come whole with its header, or a message's Content-Length body.
int read_data_body(rtsp_ctx* ctx) {
    rtsp_builder* b = &ctx->builder;
    int r = read_bytes(ctx->rbuf, b->body_data, &b->offset, static_cast<uint32_t>(b->body_len));
    if (r != RTSP_OK) return r;
    rtsp_message_take_body(&ctx->message, b->body_data, static_cast<uint32_t>(b->body_len) + 1);
    // The message owns the block now. Dropping the pointer keeps the next reset or rtsp_ctx_close
    // from freeing it a second time.
    b->body_data = nullptr;
    b->body_len = 0;
    b->state = STATE_END;
    return RTSP_OK;
}

// After the empty line: the body that Content-Length announces, within the reader's bound.
int end_headers(rtsp_ctx* ctx) {
    rtsp_builder* b = &ctx->builder;
    const char* clen = nullptr;
    if (rtsp_message_get_header(&ctx->message, RTSP_HDR_CONTENT_LENGTH, &clen) != RTSP_OK) {
        b->state = STATE_END;
        return RTSP_OK;
    }
    char* end = nullptr;
    // strtoll reports overflow through errno, so an older value has to be cleared first.
    errno = 0;
    long long len = strtoll(clen, &end, 10);
    if (end == clen || len < 0 || len > RTSP_MAX_BODY || errno)
        return REFUSE(ctx->peer,
                      "RTSP message refused: a body of \"%.32s\" bytes (at most %d taken).", clen,
                      int(RTSP_MAX_BODY));
    b->body_len = static_cast<int32_t>(len);
    // The peer chooses this size, so a failed allocation refuses the message.
    b->body_data = static_cast<uint8_t*>(my_try_alloc(static_cast<size_t>(len) + 1));
    if (!b->body_data)
        return REFUSE(ctx->peer, "RTSP message refused: no memory for a body of %lld bytes.", len);
    // A length of 0 takes the same path and ends as a one-byte body that holds just this zero.
    b->body_data[len] = 0;
    b->offset = 0;
    b->state = STATE_DATA_BODY;
    return RTSP_OK;
}

// One line of the start line and headers; a line's refusal is kept as the message's status.
int read_header_line(rtsp_ctx* ctx) {
    rtsp_builder* b = &ctx->builder;
    int r = read_line(ctx->rbuf, b, ctx->peer);
    if (r != RTSP_OK) return r;
    char* line = reinterpret_cast<char*>(b->buffer);
    if (line[0] == '\0') return end_headers(ctx);
    normalize_line(line);
    int res;
    if (b->line == 0)
        res = strncmp(line, "RTSP", 4) == 0 ? parse_response_status(line, &ctx->message)
                                            : parse_request_line(line, &ctx->message);
    else
        res = parse_line(line, &ctx->message);
    // The start line sets the status, and later only a failure replaces it, so a good header
    // cannot hide an earlier error. Reading goes on regardless, and build_next returns the status
    // at STATE_END.
    if (b->line == 0 || res != RTSP_OK) b->status = res;
    // The start line counts as one of these lines.
    if (++b->line > RTSP_MAX_HEADER_LINES)
        return REFUSE(ctx->peer, "RTSP message refused: more than %u header lines.",
                      unsigned(RTSP_MAX_HEADER_LINES));
    b->offset = 0;
    return RTSP_OK;
}

// Runs steps until the message is complete or a step returns something other than RTSP_OK. The
// steps change the state themselves, so after RTSP_EINTR the next call enters the same step again.
int build_next(rtsp_ctx* ctx) {
    for (;;) {
        int r;
        switch (ctx->builder.state) {
            case STATE_START:
                r = start_message(ctx);
                break;
            case STATE_DATA_HEADER:
                r = read_data_header(ctx);
                break;
            case STATE_DATA_BODY:
                r = read_data_body(ctx);
                break;
            case STATE_READ_LINES:
                r = read_header_line(ctx);
                break;
            case STATE_END:
                // Interleaved data has no lines and therefore no line status to report.
                return ctx->message.type == RTSP_MESSAGE_DATA ? RTSP_OK : ctx->builder.status;
            default:
                return RTSP_ERROR;
        }
        if (r != RTSP_OK) return r;
    }
}

int ctx_recv(rtsp_ctx* ctx, int fd, int* sock_err) {
    rtsp_read_buf* rb = ctx->rbuf;
    for (;;) {
        // Buffered bytes are parsed before the socket is asked, because one recv can bring several
        // messages and each call returns after one.
        if (rb->avail > 0) {
            int r = build_next(ctx);
            if (r != RTSP_EINTR) return r;
        }
        // The last recv got less than it had room for, so the socket is taken as empty and EAGAIN
        // is reported without another recv. The flag is cleared, so the next call that needs bytes
        // does read.
        if (rb->drained) {
            rb->drained = 0;
            if (sock_err) *sock_err = EAGAIN;
            return RTSP_EINTR;
        }
        // A recv with no room would return 0, which looks the same as a closed connection.
        if (rb->avail >= rb->capacity) return RTSP_EPARSE;
        // Moves unread bytes to the front so that all free space lies in one piece behind them. No
        // body may be lent out at this point, as it would be overwritten.
        if (rb->pos != 0) {
            memmove(rb->data, rb->data + rb->pos, rb->avail);
            rb->pos = 0;
        }
        const uint32_t room = rb->capacity - rb->avail;
        ssize_t n = recv(fd, rb->data + rb->avail, room, 0);
        if (n > 0) {
            rb->avail += static_cast<uint32_t>(n);
            rb->drained = static_cast<uint32_t>(n) < room ? 1 : 0;
        } else if (n == 0) {
            if (sock_err) *sock_err = RTSP_ECONNCLOSED;
            return RTSP_EEOF;
        } else {
            int e = errno;
            // A signal interrupted the recv before any data came, so it is simply tried again.
            if (e == EINTR) continue;
            if (sock_err) *sock_err = e;
            return (e == EAGAIN || e == EWOULDBLOCK) ? RTSP_EINTR : RTSP_ESYS;
        }
    }
}

// Takes a lent body back from the message and puts the byte behind it back.
void give_back_lent(rtsp_ctx* ctx) {
    if (!ctx->lent_end) return;
    *ctx->lent_end = ctx->lent_byte;
    ctx->lent_end = nullptr;
    // The body pointed into the read buffer; left in place, rtsp_message_unset would pass it to
    // my_free.
    ctx->message.body = nullptr;
    ctx->message.body_size = 0;
}

}  // namespace

rtsp_ctx* rtsp_ctx_new() {
    auto* ctx = static_cast<rtsp_ctx*>(my_alloc(sizeof(rtsp_ctx)));
    // ready is 0 now, so the first read skips the reset and uses the zeroed builder as it is.
    // STATE_START therefore has to be 0.
    memset(ctx, 0, sizeof(*ctx));
    ctx->rbuf = static_cast<rtsp_read_buf*>(my_alloc(sizeof(rtsp_read_buf)));
    memset(ctx->rbuf, 0, sizeof(rtsp_read_buf));
    ctx->rbuf->data = static_cast<uint8_t*>(my_alloc(RTSP_RECV_BUF_SIZE));
    ctx->rbuf->capacity = RTSP_RECV_BUF_SIZE;
    return ctx;
}

// The text is cut to the size of ctx->peer. Null gives an empty name, and refusals are then logged
// without a prefix.
void rtsp_ctx_set_peer(rtsp_ctx* ctx, const char* peer) {
    snprintf(ctx->peer, sizeof ctx->peer, "%s", peer ? peer : "");
}

// *msg is set only on RTSP_OK and points into ctx, so the caller must not free it. After
// RTSP_EINTR call again once the socket is readable.
int rtsp_ctx_read_message(rtsp_ctx* ctx, int fd, rtsp_message** msg, int* sock_err) {
    if (!ctx) return RTSP_EINVAL;
    // The last message was handed out and is released only now, which is what keeps it valid
    // between calls.
    if (ctx->ready) {
        // Has to come before rtsp_message_unset below, which frees the body, and before parsing,
        // which needs the saved byte back.
        give_back_lent(ctx);
        my_free(ctx->builder.body_data);
        // Every field but the line buffer, which each message writes before it reads.
        rtsp_builder* b = &ctx->builder;
        b->state = STATE_START;
        b->status = 0;
        b->offset = b->line = b->line_len = 0;
        b->body_data = nullptr;
        b->body_len = 0;
        rtsp_message_unset(&ctx->message);
        ctx->ready = 0;
    }
    int r = ctx_recv(ctx, fd, sock_err);
    if (r == RTSP_OK) {
        if (msg) *msg = &ctx->message;
        // Set for a complete message only. After RTSP_EINTR it stays 0, so the next call continues
        // the half-read message instead of resetting it.
        ctx->ready = 1;
    }
    return r;
}

void rtsp_ctx_close(rtsp_ctx* ctx) {
    if (!ctx) return;
    // Comes first, so that unset does not free a body that lies inside rbuf->data.
    give_back_lent(ctx);
    rtsp_message_unset(&ctx->message);
    // Holds a block only when a body was still being read; a finished one went to the message.
    my_free(ctx->builder.body_data);
    if (ctx->rbuf) {
        my_free(ctx->rbuf->data);
        my_free(ctx->rbuf);
    }
    my_free(ctx);
}
