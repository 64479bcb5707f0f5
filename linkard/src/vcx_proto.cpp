#define VCX_FILE "vcx_proto"
#define VX_UNIT "vcx_proto"
#include "vcx_proto.h"

#include <arpa/inet.h>

#include <climits>
#include <cstring>
#include <string>

#include "bodies/pt_platform_session.h"
#include "pt_dev_login.h"
#include "pt_header.h"
#include "pt_registry.h"
#include "vcx_conn.h"
#include "vcx_msg.h"
#include "vcx_net_api.h"
#include "vx_types.h"
#include "base/byte_reader.h"

int vcx_proto_check(const char* start, const char* end) {
    long n = end - start;
    if (n <= VCX_HEAD_SIZE) return 0;  // at least one body byte must follow the head
    if (base::be32(start) != VCX_MAGIC) return VX_E_PACKET;
    // 64-bit so that a length near 2^32 cannot wrap into a short packet.
    uint64_t total = VCX_HEAD_SIZE + uint64_t(base::be32(start + 8));
    if (total > VX_IO_RBUF_SIZE) return VX_E_PACKET;  // can never complete in the receive buffer
    return uint64_t(n) < total ? 0 : int(total);
}

int vcx_proto_parse(const char* start, const char*, vx_packet* record) {
    record->w[0] = uint8_t(start[14]);
    record->w[1] = uint8_t(start[13]);
    record->w[2] = reinterpret_cast<intptr_t>(start + VCX_HEAD_SIZE);
    record->w[3] = base::be32(start + 8);
    record->w[4] = base::be32(start + 4);
    return 0;
}

int vcx_proto_build_head(void* message, int body_len, char* area, int size) {
    if (size < VCX_HEAD_SIZE) return -289;
    auto* msg = static_cast<vcx_msg*>(message);
    base::put_be32(area, VCX_MAGIC);
    base::put_be32(area + 4, msg->seq);
    base::put_be32(area + 8, uint32_t(body_len));
    area[12] = 0;
    area[13] = 1;
    area[14] = 1;
    area[15] = 0;
    return VCX_HEAD_SIZE;
}

void* vcx_proto_decode(intptr_t body, intptr_t body_len, intptr_t seq) {
    // The peer's body need not carry a zero byte: decode a bounded copy.
    std::string text(reinterpret_cast<const char*>(body), size_t(body_len));
    int32_t err = -1;
    xml_msg* xml = pt_decode_quiet(text.c_str(), &err);
    if (xml && err == 0) return vcx_msg_wrap(uint32_t(seq), xml);
    if (xml) pt_xml_msg_free(xml);
    // Handed on marked, so the engine can end the request it answers and log
    // it under the connection's limit of repeated diagnostics.
    vcx_msg* msg = vcx_msg_wrap(uint32_t(seq), nullptr);
    char name[32];
    int32_t is_rsp = 0;
    if (pt_preparse(text.c_str(), name, &is_rsp) != 0)
        msg->bad = VCX_BAD_TEXT;
    else
        msg->bad = is_rsp ? VCX_BAD_ANSWER : VCX_BAD_REQUEST;
    return msg;
}

int vcx_proto_encode(void* message, char* area, int size) {
    auto* msg = static_cast<vcx_msg*>(message);
    if (!msg->xml) return -1;
    int n = pt_encode(msg->xml, area, size);
    if (n <= 0 || n + 1 > size) return -1;
    area[n++] = 0;
    int p = (n + 3) & ~3;
    if (p > size) return -1;
    memset(area + n, 0, size_t(p - n));
    return p;
}

void vcx_proto_destroy(void* message, int) { vcx_msg_free(static_cast<vcx_msg*>(message)); }

const vx_packet_proto vcx_packet_proto = {vcx_proto_check, vcx_proto_parse, vcx_proto_build_head};
const vx_msg_proto vcx_msg_proto = {vcx_proto_decode, vcx_proto_encode, vcx_proto_destroy};

namespace {

// The log-in and keep-alive replies of one kind of connection.
struct special_ids {
    int32_t login;
    int32_t keepalive;
};
constexpr special_ids kDeviceIds{1000, 1014};
constexpr special_ids kPlatformIds{201, 203};

// The platform's log-in reply may name its own keep-alive interval (seconds, at
// byte 40 of the reply record); one whose count-down would overflow is ignored.
uint32_t platform_interval(const xml_msg* xml) {
    if (!xml->payload || xml->payload_size < sizeof(pt_msg_userlogin_rsp)) return 0;
    pt_msg_userlogin_rsp rsp;
    memcpy(&rsp, xml->payload, sizeof rsp);
    if (rsp.KeepAlive <= 0) return 0;
    if (rsp.KeepAlive > INT32_MAX / 30) {
        VCX_LOG(2, "keep-alive interval %d of the log-in reply ignored", int(rsp.KeepAlive));
        return 0;
    }
    return uint32_t(rsp.KeepAlive);
}

int proto_special(vcx_conn* conn, vcx_msg* msg, const special_ids& ids) {
    const xml_msg* xml = msg->xml;
    if (xml->param_id == ids.login) {
        // Only a successful answer to the outstanding log-in request logs in;
        // refusals and strays go on to the engine, which matches or drops them.
        if (xml->is_rsp && xml->err == 0 && vcx_conn_state(conn) == VCX_WAIT_LOGIN &&
            msg->seq == conn->login_seq.load()) {
            VCX_LOG(2, "set USERlOGIN  hdl:%p, timeout:%d", static_cast<void*>(conn),
                    int(conn->timeout));
            vcx_conn_set_state(conn, VCX_USERLOGIN);
            if (xml->session[0]) {
                std::lock_guard<std::mutex> g(conn->lock);
                snprintf(conn->session, sizeof conn->session, "%s", xml->session);
            }
            uint32_t interval = conn->timeout / 2;
            if (conn->kind != VCX_KIND_DEVICE) {
                if (uint32_t own = platform_interval(xml)) interval = own;
            }
            conn->keepalive = interval ? interval : 1;  // 0 would stall the keep-alive count
            conn->ttl = int32_t(conn->keepalive * 30);
        }
        return 1;
    }
    if (xml->param_id == ids.keepalive) {
        if (vcx_conn_state(conn) > VCX_DISCONNECTING) {
            VCX_LOG(2, "set keeplive time hdl:%p, keeplive_time:%d, cur ttl: %d",
                    static_cast<void*>(conn), int(conn->keepalive.load()), int(conn->ttl.load()));
            conn->ttl = int32_t(conn->keepalive * 30);
        }
        vcx_msg_free(msg);
        return 0;
    }
    return 1;
}

}  // namespace

int __dev_proto_special(vcx_conn* conn, vcx_msg* msg) {
    return proto_special(conn, msg, kDeviceIds);
}

int __cms_proto_special(vcx_conn* conn, vcx_msg* msg) {
    return proto_special(conn, msg, kPlatformIds);
}

int proto_keeplive_send(vcx_conn* conn) {
    char session[32];
    {
        std::lock_guard<std::mutex> g(conn->lock);
        memcpy(session, conn->session, sizeof session);
    }
    const int32_t id =
        conn->kind == VCX_KIND_DEVICE ? kDeviceIds.keepalive : kPlatformIds.keepalive;
    vcx_msg* msg = msg_new(id, PT_POST, 0, nullptr, 0, session, nullptr, 0, vcx_seq_next());
    if (vcx_msg_attach(conn, msg) != 0) {
        vcx_msg_free(msg);
        return -1;
    }
    return vcx_msg_write(msg) >= 0 ? 0 : -1;
}
