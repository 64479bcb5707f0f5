/*
 * Turns XML messages or plain text into framed packets and writes them out whole. send_message
 * chains encode_message, which consumes the message whether or not it encodes, to send_all;
 * send_message_text frames its text without the codec. answer_size only looks a message up in the
 * registry.
 */
#include "devsim_framing.h"

#include <poll.h>
#include <sys/socket.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "pt_registry.h"
#include "vcx_msg.h"
#include "vcx_proto.h"
#include "vx_io.h"

namespace devsim {

bool send_all(int fd, const char* p, size_t n) {
    while (n > 0) {
        ssize_t r = send(fd, p, n, MSG_NOSIGNAL);
        if (r > 0) {
            p += r;
            n -= size_t(r);
        } else if (r < 0 && (errno == EAGAIN || errno == EINTR)) {
            // A full buffer or a signal is not a failure: wait up to 100 ms for room, then retry,
            // with no limit on the retries.
            pollfd pf{fd, POLLOUT, 0};
            poll(&pf, 1, 100);
        } else {
            return false;
        }
    }
    return true;
}

uint32_t answer_size(int32_t id, int32_t gset) {
    const pt_handler* h = pt_handler_find_by_id(id, gset);
    return h && h->rsp ? h->rsp->size : 0;
}

std::string encode_message(uint32_t seq, xml_msg* msg) {
    std::string buf(VX_IO_RBUF_SIZE, '\0');
    vcx_msg rec{seq, msg, nullptr, nullptr, 0, 0};
    int body = vcx_proto_encode(&rec, buf.data() + VCX_HEAD_SIZE, int(buf.size()) - VCX_HEAD_SIZE);
    const bool ok = body > 0 && vcx_proto_build_head(&rec, body, buf.data(), VCX_HEAD_SIZE) > 0;
    pt_xml_msg_free(msg);
    if (!ok) return {};
    buf.resize(size_t(VCX_HEAD_SIZE + body));
    return buf;
}

bool send_message(int fd, uint32_t seq, xml_msg* msg) {
    const std::string bytes = encode_message(seq, msg);
    return !bytes.empty() && send_all(fd, bytes.data(), bytes.size());
}

bool send_message_text(int fd, uint32_t seq, const std::string& text) {
    // Rounds up past the text so at least one zero ends it: 5 bytes take 8, and 4 bytes also take
    // 8, not 4.
    std::vector<char> buf(VCX_HEAD_SIZE + ((text.size() + 4) & ~size_t(3)), 0);
    vcx_msg rec{seq, nullptr, nullptr, nullptr, 0, 0};
    vcx_proto_build_head(&rec, int(buf.size() - VCX_HEAD_SIZE), buf.data(), VCX_HEAD_SIZE);
    memcpy(buf.data() + VCX_HEAD_SIZE, text.data(), text.size());
    return send_all(fd, buf.data(), buf.size());
}

}  // namespace devsim
