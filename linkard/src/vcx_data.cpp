#include "vcx_data.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <memory>
#include <vector>

#include "base/byte_reader.h"
#include "vx_scheduler.h"

#define VCX_FILE "vcx_data"

namespace {

std::atomic<int> g_chunks_per_tick{1};
std::atomic<int> g_failed_sends{0};  // tests: chunk sends to fail as if the write had failed

// The session whose message this thread is delivering to its owner. Closed from inside that
// callback, the session would be freed under the delivery that goes on in it (its owner closes
// it beside the callback instead): such a close is counted and logged, the tests' canary.
thread_local const void* t_delivering = nullptr;
std::atomic<int> g_closed_in_own_callback{0};

struct Delivering {
    explicit Delivering(const void* session) : before(t_delivering) { t_delivering = session; }
    ~Delivering() { t_delivering = before; }
    const void* const before;
};

void closing(const void* session, const char* what) {
    if (!session || session != t_delivering) return;
    ++g_closed_in_own_callback;
    VCX_LOG(1, "%s session closed from its own callback", what);
}

struct parsed_url {
    char host[256] = "";
    uint16_t port = 0;
    int mode = 0, channel = 0, stream = 0;
    uint32_t start = 0, end = 0;
    char property[128] = "";
};

// A session to the URL's host and port with the opening request stored; none
// when the URL does not parse.
data_trans* make_trans(const char* url, parsed_url* u, int timeout_s, void* user,
                       data_trans_cb cb) {
    if (!url || vcx_url_parse(url, u->host, &u->port, &u->mode, &u->channel, &u->stream, &u->start,
                              &u->end, u->property) != 0)
        return nullptr;
    // Only dotted IPv4 addresses are reached; nothing is looked up and no empty host is "any".
    if (!u->host[0] || strlen(u->host) >= sizeof(data_trans_params::host)) return nullptr;
    data_trans* t = qiv_data_trans_new();
    data_trans_params p{};
    memcpy(p.host, u->host, strlen(u->host) + 1);
    p.port = u->port;
    p.timeout_s = timeout_s;
    p.user = user;
    p.callback = cb;
    data_trans_set_param(t, &p);
    return t;
}

void end_trans(data_trans*& t) {
    if (!t) return;
    __data_trans_kill(t);
    __data_trans_unref(t);
    t = nullptr;
}

// A message of type id with byte 2 = flag and the body, ready for data_trans_send.
std::vector<uint8_t> message(uint16_t id, uint8_t flag, const void* body, uint32_t len) {
    std::vector<uint8_t> m(DATA_MSG_HEAD + len);
    base::put_be16(m.data(), id);
    m[2] = flag;
    base::put_be32(m.data() + 8, len);
    if (len) memcpy(m.data() + DATA_MSG_HEAD, body, len);
    return m;
}

void emit(const vcx_data_cb& cb, uint32_t id, int32_t error, uint32_t size = 0,
          void* data = nullptr) {
    if (!cb.cb) return;
    vcx_data_cb rec = cb;
    vcx_conn_event ev{id, error, size, data};
    rec.cb(&rec.user, &ev);
}

// The u32 result of an answer body; a body too short for it counts as a refusal.
int32_t answer_result(const uint8_t* msg, uint32_t len) {
    return len >= DATA_MSG_HEAD + 4 ? int32_t(base::be32(msg + DATA_MSG_HEAD)) : -1;
}

// Stores the opening request and starts the session; a session that could not be
// made or started is reported as {3, -2}.
void start_with(const vcx_data_cb& cb, data_trans* t, uint16_t id, const uint8_t* body,
                uint32_t len) {
    if (!t) {
        emit(cb, 3, -2);
        return;
    }
    data_trans_set_request(t, id, body, len);
    if (data_trans_start(t) != 0) emit(cb, 3, -2);
}

// What talk, download and snapshot do alike: a transport code or the answer to the
// opening request ends the session ({3, code}) or opens it ({1}). True when the
// message was one of those.
bool opening_or_status(const vcx_data_cb& cb, uint16_t answer_id, const uint8_t* msg, uint32_t len,
                       int status) {
    if (status != 0) {
        emit(cb, 3, status);
        return true;
    }
    if (base::be16(msg) != answer_id) return false;
    int32_t r = answer_result(msg, len);
    if (r == 0)
        emit(cb, 1, 0);
    else
        emit(cb, 3, r);
    return true;
}

// A data packet of a download or snapshot. A packet that does not fit its message
// is dropped (counted against a whole picture); the end mark ends the session, and
// for a picture with a block missing (or still assembling) ends it with
// VCX_DT_E_LOST. True when p holds a chunk to feed.
bool take_packet(const char* who, const vcx_data_cb& cb, vcx_reasm* r, bool whole_picture,
                 const uint8_t* msg, uint32_t len, vcx_packet* p) {
    if (vcx_packet_parse(msg + DATA_MSG_HEAD, len - DATA_MSG_HEAD, p) != 0) {
        VCX_LOG_LIMITED(&r->diag, 1, "%s: packet does not fit its message, dropped", who);
        r->dropped++;
        return false;
    }
    if (p->end) {
        // A picture or file missing a block is not whole: it is reported, never passed as done.
        bool lost = whole_picture && (r->dropped || r->state == 1);
        emit(cb, 3, lost ? VCX_DT_E_LOST : 0);
        return false;
    }
    return true;
}

// A picture or file (jpeg, param, snapshot): the bytes after its head. False when
// the head does not fit.
bool emit_file(const vcx_data_cb& cb, const uint8_t* unit, uint32_t len) {
    const uint8_t* body;
    uint32_t n;
    if (vcx_file_body(unit, len, &body, &n) != 0) return false;
    emit(cb, 2, 0, n, const_cast<uint8_t*>(body));
    return true;
}

}  // namespace

// ---------------- firmware upgrade ----------------

struct vcx_upg_ctx {
    std::atomic<int> refs{1};
    std::atomic<int> state{0};  // 0 waiting for the acceptance, 1 sending, 2 all sent, 3 failed
    std::atomic<bool> stopped{false};
    int ticks = 0;  // feeder only
    int tries = 0;  // feeder only: failed sends of the chunk at `sent`
    vcx_upg_io io{};
    vcx_upg_cb cb{};
    data_trans* trans = nullptr;
    uint64_t size = 0;
    uint64_t sent = 0;  // feeder only
    std::vector<uint8_t> chunk;
};

struct vcx_upg_handle {
    vcx_upg_ctx* ctx;
    vx_event* timer;
};

namespace {

// The data session goes with the last reference: a feed tick that still runs after the close
// (one that closed its own upgrade from its callback) finds it killed, never freed.
void upg_unref(vcx_upg_ctx* c) {
    if (c->refs.fetch_sub(1) != 1) return;
    end_trans(c->trans);
    delete c;
}

void upg_report(vcx_upg_ctx* c, int32_t value) {
    if (!c->cb.cb) return;
    vcx_upg_cb rec = c->cb;
    rec.cb(&rec.user, value);
}

// A number of the device as a failure of its own band (base minus its size).
int32_t upg_device_code(int32_t base, int32_t device_value) {
    const int64_t size = device_value < 0 ? -int64_t(device_value) : int64_t(device_value);
    return base - int32_t(std::min<int64_t>(size, VCX_UPG_E_SPAN));
}

// A failure ends the feeding; it is reported once.
void upg_fail(vcx_upg_ctx* c, int32_t value) {
    int s = c->state.load();
    while (s != 3 && !c->state.compare_exchange_weak(s, 3)) {
    }
    if (s != 3) upg_report(c, value);
}

void upg_msg(void* user, const uint8_t* msg, uint32_t len, int status) {
    auto* c = static_cast<vcx_upg_ctx*>(user);
    if (status != 0) {
        upg_fail(c, status);
        return;
    }
    uint16_t id = base::be16(msg);
    if (id == VCX_DT_UPG_RSP) {
        int32_t r = answer_result(msg, len);
        if (r == 0) {
            int expected = 0;
            if (c->state.compare_exchange_strong(expected, 1)) upg_report(c, 1);
        } else {
            // A refusal is a failure: it never reads as a progress value.
            upg_fail(c, upg_device_code(VCX_UPG_E_REFUSED, r));
        }
    } else if (id == VCX_DT_UPG_STATUS) {
        if (len < DATA_MSG_HEAD + 4) return;
        int32_t v = int32_t(base::be32(msg + DATA_MSG_HEAD));
        if (v < 0)
            upg_fail(c, upg_device_code(VCX_UPG_E_DEVICE, v));
        else
            upg_report(c, v);
    }
}

int upg_status_query(vcx_upg_ctx* c) {
    auto m = message(VCX_DT_UPG_STATUS, 1, nullptr, 0);
    return data_trans_send(c->trans, m.data());
}

// The timer's callback: 0 keeps it (a non-zero result would remove it and end the feeding).
int upg_feed(void* data) {
    auto* c = static_cast<vcx_upg_ctx*>(data);
    if (c->stopped) return 0;
    vx_tick_point("upgrade feed", c);
    int state = c->state;
    if (state == 1) {
        for (int i = 0; i < g_chunks_per_tick && c->state == 1; i++) {
            if (c->sent == c->size) {
                int one = 1;
                c->state.compare_exchange_strong(one, 2);
                break;
            }
            uint64_t left = c->size - c->sent;
            uint32_t want = left < VCX_UPG_CHUNK ? uint32_t(left) : VCX_UPG_CHUNK;
            uint32_t got = want;
            c->chunk.resize(DATA_MSG_HEAD + VCX_UPG_CHUNK);
            uint8_t* body = c->chunk.data() + DATA_MSG_HEAD;
            // A failed or empty read would send the same offset for ever: the upgrade ends.
            if (c->io.read(&c->io.ctx, c->sent, body, &got) != 0 || got == 0 || got > want) {
                VCX_LOG(1, "upgrade: read at %llu failed", (unsigned long long)c->sent);
                upg_fail(c, VCX_UPG_E_FILE);
                return 0;
            }
            base::put_be16(c->chunk.data(), VCX_DT_UPG_DATA);
            c->chunk[2] = 0;
            base::put_be32(c->chunk.data() + 8, got);
            bool failed = g_failed_sends.load() > 0 && g_failed_sends.fetch_sub(1) > 0;
            if (failed || data_trans_send(c->trans, c->chunk.data()) != 0) {
                // The same offset goes again next tick, a bounded number of times.
                if (++c->tries >= VCX_UPG_SEND_TRIES) upg_fail(c, -1);
                return 0;
            }
            c->tries = 0;
            c->sent += got;
        }
        if (++c->ticks > VCX_UPG_STATUS_TICKS) {
            c->ticks = 0;
            if (upg_status_query(c) != 0) upg_fail(c, -1);
        }
    } else if (state == 2) {
        if (++c->ticks > VCX_UPG_STATUS_TICKS) {
            c->ticks = 0;
            if (upg_status_query(c) != 0) upg_fail(c, -1);
        }
    }
    return 0;
}

void upg_timer_destroy(void* data) { upg_unref(static_cast<vcx_upg_ctx*>(data)); }

}  // namespace

void vcx_upg_set_chunks_per_tick(int n) { g_chunks_per_tick = n < 1 ? 1 : n; }

void vcx_upg_fail_sends(int n) { g_failed_sends = n; }

vcx_upg_handle* vcx_net_upg_open(const char* url, const vcx_upg_io* io, const vcx_upg_cb* cb) {
    if (!io || !io->size || !io->read || !cb) return nullptr;
    auto* c = new vcx_upg_ctx;
    c->io = *io;
    c->cb = *cb;
    parsed_url u;
    c->trans = make_trans(url, &u, 5, c, upg_msg);
    int64_t size = c->io.size(&c->io.ctx);
    uint8_t body[VCX_UPG_REQ_SIZE] = {};
    bool ok = c->trans && size >= 0 && uint64_t(size) <= UINT32_MAX;
    if (ok) {
        c->size = uint64_t(size);
        vcx_url_field(body, url);
        uint32_t head = c->size < 256 ? uint32_t(c->size) : 256;
        if (head && (c->io.read(&c->io.ctx, 0, body + VCX_URL_FIELD, &head) != 0 || head > 256))
            ok = false;
        base::put_be32(body + VCX_URL_FIELD + 256, uint32_t(c->size));
    }
    if (!c->trans) {
        // A media URL without a host or a usable port names nothing to send to.
        VCX_LOG(1, "upgrade: no address to send to");
        upg_fail(c, -2);
    } else if (!ok) {
        // The request field holds 32 bits: a larger or unreadable file is refused.
        VCX_LOG(1, "upgrade: file of %lld bytes cannot be sent", (long long)size);
        upg_fail(c, VCX_UPG_E_FILE);
    } else {
        data_trans_set_request(c->trans, VCX_DT_UPG_REQ, body, sizeof body);
        if (data_trans_start(c->trans) != 0) upg_fail(c, -2);
    }
    auto* h = new vcx_upg_handle{c, nullptr};
    c->refs++;
    h->timer = vx_timer_add(VCX_UPG_TICK_MS, upg_feed, c, upg_timer_destroy);
    return h;
}

int vcx_net_upg_close(vcx_upg_handle* h) {
    if (!h) return -1;
    vcx_upg_ctx* c = h->ctx;
    c->stopped = true;
    // A feed tick under way ends first: it reads the caller's file, which the caller closes
    // once this returns.
    if (h->timer) {
        vx_event_remove_wait(h->timer);
        vx_event_unref(h->timer);
    }
    if (c->trans) __data_trans_kill(c->trans);
    upg_unref(c);
    delete h;
    return 0;
}

// ---------------- two-way talk ----------------

struct vcx_talk_ctx {
    vcx_data_cb cb{};
    data_trans* trans = nullptr;
    vcx_diag_limit diag;  // lines the device can repeat per block
};

namespace {

void talk_msg(void* user, const uint8_t* msg, uint32_t len, int status) {
    auto* t = static_cast<vcx_talk_ctx*>(user);
    Delivering in(t);
    if (opening_or_status(t->cb, VCX_DT_TALK_RSP, msg, len, status)) return;
    if (base::be16(msg) == VCX_DT_TALK_AUDIO) {
        _NET_DEV_MEDIA_FRAME f;
        if (vcx_audio_decode(msg + DATA_MSG_HEAD, len - DATA_MSG_HEAD, &f) != 0) {
            VCX_LOG_LIMITED(&t->diag, 1, "talk: audio block of %u bytes does not fit its message",
                            len);
            return;
        }
        emit(t->cb, 2, 0, NET_DEV_MEDIA_FRAME_HEADER_LEN, &f);
    }
}

}  // namespace

vcx_talk_ctx* vcx_net_talk_open(const char* url, const vcx_data_cb* cb) {
    if (!cb) return nullptr;
    auto* t = new vcx_talk_ctx;
    t->cb = *cb;
    parsed_url u;
    t->trans = make_trans(url, &u, 5, t, talk_msg);
    uint8_t body[VCX_TALK_REQ_SIZE] = {};
    vcx_url_field(body, url);
    base::put_be32(body + VCX_URL_FIELD, uint32_t(u.channel));
    start_with(t->cb, t->trans, VCX_DT_TALK_REQ, body, sizeof body);
    return t;
}

int vcx_net_talk_send(vcx_talk_ctx* talk, const _NET_DEV_MEDIA_FRAME* frame) {
    if (!talk || !talk->trans || !frame || (frame->length && !frame->data) ||
        !media_frame_is_audio_codec(frame->codec))
        return -1;
    uint32_t n = frame->length < VCX_AUDIO_MAX ? frame->length : VCX_AUDIO_MAX;
    std::vector<uint8_t> m(DATA_MSG_HEAD + VCX_AUDIO_HEAD + n);
    uint32_t body = vcx_audio_encode(m.data() + DATA_MSG_HEAD, frame);
    base::put_be16(m.data(), VCX_DT_TALK_AUDIO);
    base::put_be32(m.data() + 8, body);
    return data_trans_send(talk->trans, m.data());
}

int vcx_net_talk_close(vcx_talk_ctx* talk) {
    if (!talk) return -1;
    closing(talk, "talk");
    end_trans(talk->trans);
    delete talk;
    return 0;
}

// ---------------- record and picture download ----------------

struct vcx_down {
    vcx_data_cb cb{};
    data_trans* trans = nullptr;
    int mode = VCX_DOWN_RECORD;
    vcx_reasm reasm;  // data loop only
};

namespace {

void down_unit(vcx_down* d, int kind, const uint8_t* unit, uint32_t len) {
    _NET_DEV_MEDIA_FRAME f;
    int r = -1;
    switch (kind) {
        case VCX_PK_NVR:
            r = vcx_frame_nvr2qiv(unit, len, &f);
            break;
        case VCX_PK_IPC:
            r = vcx_frame_ipc2qiv(unit, len, &f);
            break;
        case VCX_PK_CMS:
            r = vcx_frame_cms2qiv(unit, len, &f);
            break;
        default:
            if (emit_file(d->cb, unit, len)) return;
    }
    if (r == 0) {
        emit(d->cb, 2, 0, 0, &f);
    } else {
        d->reasm.dropped++;
        VCX_LOG_LIMITED(&d->reasm.diag, 1,
                        "download: frame of kind %d and %u bytes does not fit its head, dropped",
                        kind, len);
    }
}

void down_msg(void* user, const uint8_t* msg, uint32_t len, int status) {
    auto* d = static_cast<vcx_down*>(user);
    Delivering in(d);
    if (opening_or_status(d->cb, VCX_DT_DOWN_RSP, msg, len, status)) return;
    if (base::be16(msg) != VCX_DT_DOWN_DATA) return;
    vcx_packet p;
    if (!take_packet("download", d->cb, &d->reasm, d->mode == VCX_DOWN_PICTURE, msg, len, &p))
        return;
    if (p.kind == VCX_PK_AGW) {
        VCX_LOG_LIMITED(&d->reasm.diag, 1, "warning, agw data cb: no %u type %d proto %d size %u\n",
                        p.number, p.kind, p.protocol, p.length);
        return;
    }
    vcx_reasm_feed(&d->reasm, p.kind, p.number, p.chunk, p.length, true,
                   [d](int kind, const uint8_t* unit, uint32_t n) { down_unit(d, kind, unit, n); });
}

}  // namespace

vcx_down* vcx_net_down_open(const char* url, int timeout_s, int mode, const vcx_data_cb* cb) {
    if (!cb) return nullptr;
    auto* d = new vcx_down;
    d->cb = *cb;
    d->mode = mode;
    parsed_url u;
    d->trans = make_trans(url, &u, timeout_s, d, down_msg);
    uint8_t body[VCX_DOWN_REQ_SIZE] = {};
    vcx_url_field(body, url);
    base::put_be32(body + VCX_URL_FIELD, uint32_t(mode));
    memcpy(body + VCX_URL_FIELD + 4, u.property, strnlen(u.property, 127));
    start_with(d->cb, d->trans, VCX_DT_DOWN_REQ, body, sizeof body);
    return d;
}

int vcx_net_down_ctl(vcx_down* d, int command, int value) {
    if (command != 2 && command != 3) return -1;
    int speed = command == 2 ? 0 : value;
    if (d && d->trans) {
        VCX_LOG(2, "\033[1;33m>>> speed:%d\n\033[0000m", speed);
        uint8_t body[4];
        base::put_be32(body, uint32_t(speed));
        auto m = message(VCX_DT_DOWN_SPEED, 1, body, 4);
        data_trans_send(d->trans, m.data());
    }
    return 0;
}

int vcx_net_down_close(vcx_down* d) {
    if (!d) return -1;
    closing(d, "download");
    end_trans(d->trans);
    delete d;
    return 0;
}

// ---------------- snapshot ----------------

struct vcx_snap_ctx {
    vcx_data_cb cb{};
    data_trans* trans = nullptr;
    vcx_reasm reasm;  // data loop only
};

namespace {

void snap_msg(void* user, const uint8_t* msg, uint32_t len, int status) {
    auto* s = static_cast<vcx_snap_ctx*>(user);
    Delivering in(s);
    if (opening_or_status(s->cb, VCX_DT_SNAP_RSP, msg, len, status)) return;
    if (base::be16(msg) != VCX_DT_SNAP_DATA) return;
    vcx_packet p;
    if (!take_packet("snapshot", s->cb, &s->reasm, true, msg, len, &p)) return;
    // The device does not number snapshot packets for us: a missing block shows as
    // a picture still assembling (or overrun) when the end mark comes.
    vcx_reasm_feed(&s->reasm, VCX_PK_SNAP, p.number, p.chunk, p.length, false,
                   [s](int, const uint8_t* unit, uint32_t n) {
                       if (!emit_file(s->cb, unit, n)) s->reasm.dropped++;
                   });
}

}  // namespace

vcx_snap_ctx* vcx_net_snap_open(const vcx_data_cb* cb, const char* url, int timeout_s,
                                const uint8_t options[2]) {
    if (!cb) return nullptr;
    auto* s = new vcx_snap_ctx;
    s->cb = *cb;
    parsed_url u;
    s->trans = make_trans(url, &u, timeout_s > 0 ? timeout_s : 5, s, snap_msg);
    uint8_t body[VCX_SNAP_REQ_SIZE] = {};
    vcx_url_field(body, url);
    base::put_be32(body + VCX_URL_FIELD, uint32_t(u.channel));
    base::put_be32(body + VCX_URL_FIELD + 4, options ? options[0] : 0);
    base::put_be32(body + VCX_URL_FIELD + 8, options ? options[1] : 0);
    start_with(s->cb, s->trans, VCX_DT_SNAP_REQ, body, sizeof body);
    return s;
}

int vcx_net_snap_close(vcx_snap_ctx* s) {
    if (!s) return 0;
    closing(s, "snapshot");
    end_trans(s->trans);
    delete s;
    return 0;
}

int vcx_closed_in_own_callback() { return g_closed_in_own_callback.load(); }
