#include "pt_registry.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

#include "base/secret_wipe.h"
#include "pt_light_xml.h"
#include "pt_log.h"

namespace {

struct pt_handler_table {
    pt_handler entries[PT_MAX_HANDLERS];
    int count;
    pt_handler* by_id[256];
    pt_handler* by_name[256];
};
pt_handler_table g_table;

[[noreturn]] void registration_bug(const char* what, int32_t gset, const char* name, int32_t id) {
    pt_log(PT_LOG_FATAL, __func__, __LINE__,
           "<QivPtLib> cannot register handler '%s' (id %d, gset %d): %s\n",
           name != nullptr ? name : "", id, gset, what);
    std::exit(-1);
}

const char* kind_prefix(int32_t gset) {
    switch (gset) {
        case PT_SET:
            return "SET_";
        case PT_GET:
            return "GET_";
        case PT_POST:
            return "POST_";
        default:
            return nullptr;
    }
}

}  // namespace

uint32_t pt_name_hash(const char* name) {
    uint32_t h = 0;
    for (; *name != '\0'; ++name) {
        h = (h << 4) + static_cast<uint32_t>(static_cast<int32_t>(static_cast<signed char>(*name)));
        uint32_t g = h & 0xF0000000u;
        if (g != 0) {
            h ^= g >> 24;
            h &= ~g;
        }
    }
    return h;
}

pt_handler* pt_handler_register(int32_t gset, const char* message_name, int32_t id, pt_pack_fn pack,
                                pt_unpack_fn unpack) {
    if (g_table.count >= PT_MAX_HANDLERS)
        registration_bug("the handler table is full", gset, message_name, id);
    const char* prefix = kind_prefix(gset);
    if (prefix == nullptr) registration_bug("unknown kind", gset, message_name, id);

    pt_handler* h = &g_table.entries[g_table.count];
    std::memset(h, 0, sizeof *h);
    size_t plen = std::strlen(prefix);
    std::memcpy(h->name, prefix, plen);
    std::strncat(h->name, message_name, sizeof h->name - 1 - plen);
    h->id = id;
    h->gset = gset;
    h->pack = pack;
    h->unpack = unpack;

    pt_handler** link = &g_table.by_id[static_cast<uint32_t>(id) & 255];
    for (; *link != nullptr; link = &(*link)->next_by_id)
        if ((*link)->id == id && (*link)->gset == gset)
            registration_bug("id and kind already registered", gset, h->name, id);
    pt_handler** nlink = &g_table.by_name[pt_name_hash(h->name) & 255];
    for (; *nlink != nullptr; nlink = &(*nlink)->next_by_name)
        if (std::strcmp((*nlink)->name, h->name) == 0)
            registration_bug("name already registered", gset, h->name, id);
    *link = h;
    *nlink = h;
    ++g_table.count;
    return h;
}

const pt_handler* pt_handler_find_by_id(int32_t id, int32_t gset) {
    for (pt_handler* h = g_table.by_id[static_cast<uint32_t>(id) & 255]; h != nullptr;
         h = h->next_by_id)
        if (h->id == id && h->gset == gset) return h;
    return nullptr;
}

const pt_handler* pt_handler_find_by_name(const char* name) {
    for (pt_handler* h = g_table.by_name[pt_name_hash(name) & 255]; h != nullptr;
         h = h->next_by_name)
        if (std::strcmp(h->name, name) == 0) return h;
    return nullptr;
}

int pt_handler_count() { return g_table.count; }

// ---- adapters -------------------------------------------------------------------

namespace {

// The header and the body bytes of one direction of a message; `copy` holds
// the zero-padded body when the payload is short.
struct PackRecord {
    const pt_body* body;
    pt_header hdr{};
    uint8_t spare[4] = {};
    const uint8_t* bytes = spare;
    uint8_t* copy = nullptr;

    const uint8_t* given = nullptr;  // the payload's map, when it covers the body

    PackRecord(const pt_handler* h, const xml_msg* msg) {
        const bool rsp = msg->is_rsp != 0;
        body = rsp ? h->rsp : h->req;
        pt_copy_text(hdr.name, sizeof hdr.name, h->name);
        hdr.is_rsp = rsp ? 1 : 0;
        hdr.err = msg->err;
        char text[33] = {};
        std::memcpy(text, msg->session, 32);
        pt_copy_text(hdr.session, sizeof hdr.session, text);
        std::memcpy(text, msg->dev, 32);
        pt_copy_text(hdr.dev, sizeof hdr.dev, text);
        hdr.channel = msg->channel;
        const uint32_t size = body->size;
        if (body->header_only || msg->payload == nullptr) {
            hdr.no_body = 1;  // the builders then read no body bytes
        } else if (msg->payload_size >= size) {
            bytes = static_cast<const uint8_t*>(msg->payload);
            given = msg->given;
        } else {
            // A short payload: what it holds, then zeros.
            bytes = copy = static_cast<uint8_t*>(std::calloc(1, size));
            if (copy != nullptr) std::memcpy(copy, msg->payload, msg->payload_size);
        }
    }
    ~PackRecord() {
        if (copy != nullptr && body->secret) base::wipe(copy, body->size);
        std::free(copy);
    }
    PackRecord(const PackRecord&) = delete;
    PackRecord& operator=(const PackRecord&) = delete;
};

}  // namespace

int pt_pack_table(const pt_handler* h, const xml_msg* msg, mxml_node_t* tree) {
    PackRecord r(h, msg);
    if (r.bytes == nullptr) return PT_E_FAIL;
    return pt_body_build_split(r.body, tree, &r.hdr, r.bytes, r.given);
}

namespace {

// The given map of the body being parsed, reused by the thread: a map goes
// with the message only when the text lacked something.
thread_local std::vector<uint8_t> t_given;

// Parses one direction's body straight into the block that becomes the payload.
template <class Parse>
int unpack_with(const pt_handler* h, xml_msg* msg, Parse parse) {
    const pt_body* body = msg->is_rsp != 0 ? h->rsp : h->req;
    pt_header hdr;
    uint8_t spare[4];
    uint8_t* bytes = spare;
    uint8_t* given = nullptr;
    if (!body->header_only) {
        try {
            if (t_given.size() < body->size) t_given.resize(body->size);
        } catch (const std::bad_alloc&) {
            return PT_E_FAIL;
        }
        given = t_given.data();
        bytes = static_cast<uint8_t*>(pt_malloc(body->size != 0 ? body->size : 1));
        if (bytes == nullptr) return PT_E_FAIL;
    }
    int rc = parse(body, &hdr, bytes, given);
    if (rc != 0) {
        if (bytes != spare) {
            if (body->secret) base::wipe(bytes, body->size);
            pt_free(bytes, body->size);
        }
        return rc;
    }
    msg->param_id = h->id;
    msg->gset = h->gset;
    msg->err = hdr.err;
    std::memcpy(msg->session, hdr.session, sizeof msg->session);
    std::memcpy(msg->dev, hdr.dev, sizeof msg->dev);
    msg->channel = hdr.channel;
    if (bytes != spare) {
        pt_xml_msg_set_payload(msg, bytes, body->size,
                               body->secret ? pt_payload_free_wipe : pt_payload_free_default);
        // A map lost to a failed allocation would pass the zeros of missing
        // fields off as the peer's values: the message is not decoded then.
        if (!pt_given_all(given, body->size) && pt_xml_msg_set_given(msg, given) != 0)
            return PT_E_FAIL;
    }
    return 0;
}

}  // namespace

int pt_unpack_table(const pt_handler* h, xml_msg* msg, mxml_node_t* tree) {
    return unpack_with(h, msg,
                       [tree](const pt_body* body, pt_header* hdr, uint8_t* bytes, uint8_t* given) {
                           return pt_body_parse_split(body, hdr, bytes, tree, given);
                       });
}

// ---- decode and encode ------------------------------------------------------------

namespace {

// Mini-XML frees its node texts without clearing them: clear the texts of a
// tree that carried passwords first. The texts are the tree's own copies.
void wipe_tree_text(mxml_node_t* top) {
    for (mxml_node_t* n = top; n != nullptr; n = mxmlWalkNext(n, top, MXML_DESCEND)) {
        const char* t = nullptr;
        if (mxmlGetType(n) == MXML_OPAQUE)
            t = mxmlGetOpaque(n);
        else if (mxmlGetType(n) == MXML_TEXT)
            t = mxmlGetText(n, nullptr);
        if (t != nullptr) base::wipe(const_cast<char*>(t), std::strlen(t));
    }
}

}  // namespace

namespace {

xml_msg* decode_tree(const char* text, int32_t* err, bool loud);

thread_local pt_light_doc t_light;

// The quick path: a plain text of a table handler without hook fields, loaded
// without Mini-XML. NULL when the text or its handler is not of that kind, or
// the parse failed: the caller then decodes it the full way, which gives the
// same message for every text this path accepts, and the same diagnostics.
xml_msg* decode_light(const char* text) {
    pt_light_doc& doc = t_light;
    const pt_body* body = nullptr;
    xml_msg* msg = nullptr;
    if (pt_light_load(doc, text) && doc.name != nullptr && doc.name[0] != '\0' &&
        doc.type != nullptr && doc.type[0] != '\0') {
        char name[32];
        pt_copy_text(name, sizeof name, doc.name);
        const pt_handler* h = pt_handler_find_by_name(name);
        const int32_t is_rsp = std::strcmp(doc.type, "RES") == 0 ? 1 : 0;
        if (h != nullptr && h->unpack == pt_unpack_table) body = is_rsp != 0 ? h->rsp : h->req;
        if (body != nullptr) {
            msg = pt_xml_msg_new(0, 0, is_rsp);
            if (msg != nullptr &&
                unpack_with(
                    h, msg,
                    [&doc](const pt_body* b, pt_header* hdr, uint8_t* bytes, uint8_t* given) {
                        return pt_body_parse_light(b, hdr, bytes, doc, given);
                    }) != 0) {
                pt_xml_msg_free(msg);
                msg = nullptr;
            }
        }
    }
    // The store holds the decoded texts: a secret body's passwords, or those of
    // a text this path gave up on before it knew the body.
    if (msg == nullptr || body->secret) base::wipe(doc.store.data(), doc.used);
    return msg;
}

xml_msg* decode(const char* text, int32_t* err, bool loud) {
    if (text != nullptr) {
        if (xml_msg* msg = decode_light(text)) {
            if (err != nullptr) *err = 0;
            return msg;
        }
    }
    return decode_tree(text, err, loud);
}

xml_msg* decode_tree(const char* text, int32_t* err, bool loud) {
    // One load serves the pre-parse and the handler.
    mxml_node_t* top = text != nullptr ? pt_xml_load(text) : nullptr;
    char name[32];
    int32_t is_rsp = 0;
    if (top == nullptr || pt_preparse_tree(top, name, &is_rsp) != 0) {
        if (loud) PT_LOG("<QivPtLib> preparse failed.\n");
        if (top != nullptr) mxmlDelete(top);
        if (err != nullptr) *err = PT_E_NOT_MSG;
        return nullptr;
    }
    const pt_handler* h = pt_handler_find_by_name(name);
    if (h == nullptr) {
        if (loud) PT_LOG("<QivPtLib> no message '%s' handler found.\n", name);
        mxmlDelete(top);
        if (err != nullptr) *err = 0;
        return nullptr;
    }
    int rc = PT_E_FAIL;
    const pt_body* body = is_rsp != 0 ? h->rsp : h->req;
    xml_msg* msg = pt_xml_msg_new(0, 0, is_rsp);
    if (msg != nullptr) {
        rc = h->unpack(h, msg, top);
        if (rc != 0) {
            pt_xml_msg_free(msg);
            msg = nullptr;
        }
    }
    if (body != nullptr && body->secret) wipe_tree_text(top);
    mxmlDelete(top);
    if (err != nullptr) *err = rc;
    return msg;
}

}  // namespace

xml_msg* pt_decode(const char* text, int32_t* err) { return decode(text, err, true); }

xml_msg* pt_decode_quiet(const char* text, int32_t* err) { return decode(text, err, false); }

xml_msg* pt_decode_tree(const char* text, int32_t* err) { return decode_tree(text, err, true); }

const pt_light_doc& pt_decode_light_doc() { return t_light; }

namespace {

thread_local pt_text_buffer t_text;

void wipe_text_buffer() {
    if (!t_text.empty()) base::wipe(t_text.data(), t_text.size());
}

// The text of msg in the calling thread's buffer (valid until its next
// encode), or NULL with *rc set. Table handlers write the text directly;
// other packers build a tree that is saved.
const char* encode_text(const xml_msg* msg, int32_t* length, int32_t* rc, bool* secret) {
    *length = -1;
    *secret = false;
    const pt_handler* h = pt_handler_find_by_id(msg->param_id, msg->gset);
    if (h == nullptr) {
        PT_LOG("<QivPtLib> no 'id-%d, gset-%d' handler.\n", msg->param_id, msg->gset);
        *rc = PT_E_NO_HANDLER;
        return nullptr;
    }
    if (h->pack == pt_pack_table) {
        PackRecord r(h, msg);
        *secret = r.body->secret != 0;
        if (r.bytes == nullptr) {
            *rc = PT_E_FAIL;
            return nullptr;
        }
        try {
            *rc = pt_body_build_text(r.body, t_text, &r.hdr, r.bytes, r.given);
        } catch (const std::bad_alloc&) {
            *rc = PT_E_FAIL;
        }
        if (*rc != 0) return nullptr;
        *length = static_cast<int32_t>(t_text.size());
        return t_text.data();
    }
    mxml_node_t* top = pt_xml_new_element(nullptr, pt_xml_declaration);
    if (top == nullptr) {
        *rc = PT_E_FAIL;
        return nullptr;
    }
    *rc = h->pack(h, msg, top);
    const char* text = nullptr;
    if (*rc == 0) {
        text = pt_xml_save_scratch(top, length);
        if (text == nullptr) *rc = PT_E_FAIL;
    }
    mxmlDelete(top);
    return text;
}

}  // namespace

int32_t pt_encode(const xml_msg* msg, char* buffer, int32_t size) {
    int32_t rc = 0;
    int32_t length = -1;
    bool secret = false;
    const char* text = encode_text(msg, &length, &rc, &secret);
    if (text == nullptr) return rc;
    if (size > length) std::memcpy(buffer, text, static_cast<size_t>(length));
    if (secret) wipe_text_buffer();
    return size <= length ? PT_E_TOO_SMALL : length;
}

char* pt_encode_alloc(const xml_msg* msg, int32_t* length) {
    int32_t rc = 0;
    bool secret = false;
    const char* text = encode_text(msg, length, &rc, &secret);
    if (text == nullptr) {
        *length = rc;
        return nullptr;
    }
    char* copy = static_cast<char*>(std::malloc(static_cast<size_t>(*length) + 1));
    if (copy != nullptr) std::memcpy(copy, text, static_cast<size_t>(*length) + 1);
    if (secret) wipe_text_buffer();
    if (copy == nullptr) *length = PT_E_FAIL;
    return copy;
}

void pt_encode_free(char* text) {
    // The text may carry a password; it is cheap to clear next to its send.
    if (text != nullptr) base::wipe(text, std::strlen(text));
    std::free(text);
}
