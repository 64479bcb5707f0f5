/*
 * Answers a LAN search with a fixed camera description, or with one spoiled in the single way
 * config_.fault selects. Requests arrive on the shared port and are handled on the Service poll
 * thread, while replies leave through answer_fd_, whose bound address is what the searcher sees as
 * the sender.
 */
#include "sim_search.h"

#include <sys/socket.h>
#include <unistd.h>

#include <cstring>

#include "base/byte_reader.h"
#include "kiro_conn_msg.h"
#include "kiro_search.pb.h"
#include "sim_cloud.h"

namespace kirosim {

SearchResponder::SearchResponder(Config config) : config_(std::move(config)) {}

SearchResponder::~SearchResponder() {
    // The poll thread sends through answer_fd_, so it has to end before the descriptor is closed.
    Stop();
    if (answer_fd_ >= 0) close(answer_fd_);
}

bool SearchResponder::Start() {
    if (BindUdp({0, config_.port}, true) < 0) return false;
    // Kept out of udp_, so it is neither polled nor closed by Stop; the destructor closes it, also
    // after a failed Start.
    answer_fd_ = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in sa = sockaddr_of({config_.answer_ip, 0});
    if (answer_fd_ < 0 || bind(answer_fd_, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0)
        return false;
    return Service::Start();
}

void SearchResponder::OnUdp(int fd) {
    uint8_t buffer[RPC_MSG_MAX + 1];
    Endpoint from;
    int n = read_datagram(fd, buffer, &from);
    kiro_rpc_RpcHeader header;
    rpc_body_buf body;
    kiro_SearchDevice_RpcRequest request;
    if (n < 0 || !decode_request(buffer, n, &header, &body) ||
        strcmp(header.method, "SearchDevice") != 0 ||
        !kiro_conn_decode(&body, kiro_SearchDevice_RpcRequest_fields, &request))
        return;
    // A search that names no device is answered by every responder it reaches.
    if (request.has_device_id && config_.device_id != request.device_id) return;
    kiro_SearchDevice_RpcResponse rsp = kiro_SearchDevice_RpcResponse_init_zero;
    kiro_copy_text(rsp.text1, sizeof rsp.text1, config_.name.c_str());
    kiro_copy_text(rsp.ip, sizeof rsp.ip, "10.9.8.7");  // the client uses the sender instead
    kiro_copy_text(rsp.text3, sizeof rsp.text3, "255.255.255.0");
    rsp.number4 = 80;
    kiro_copy_text(rsp.device_id, sizeof rsp.device_id, config_.device_id.c_str());
    kiro_copy_text(rsp.text6, sizeof rsp.text6, "kirosim");
    rsp.number7 = 1;
    rsp.has_number8 = true;
    rsp.number8 = 8;
    rpc_msg_buf out;
    if (!kiro_conn_encode(&body, kiro_SearchDevice_RpcResponse_fields, &rsp)) return;
    uint32_t id = header.id + (config_.fault == SearchFault::wrong_id ? 1 : 0);
    // Swaps 0 and 1, so a request with flag 1 is answered with flag 0.
    uint32_t flag =
        config_.fault == SearchFault::wrong_flag ? 1 - header.encrypt_flag : header.encrypt_flag;
    uint32_t type = config_.fault == SearchFault::as_request ? RPC_TYPE_REQUEST : RPC_TYPE_RESPONSE;
    if (!kiro_rpc_RpcHeader_encode(&out, "SearchDevice", type, &body, id, flag)) return;
    if (config_.fault == SearchFault::oversized) {
        // A framed datagram longer than a search takes (399 bytes).
        memset(out.data + out.len, 0, size_t(500 - out.len));
        out.len = 500;
        // The length prefix is rewritten to match the padding, so only the size is wrong and not
        // the framing.
        base::put_be32(out.data, 500);
    }
    sockaddr_in sa = sockaddr_of(from);
    sendto(answer_fd_, out.data, size_t(out.len), 0, reinterpret_cast<sockaddr*>(&sa), sizeof sa);
    // Counts replies handed to sendto, whether or not it succeeded. Atomic because Answered may be
    // called from another thread.
    ++answered_;
}

}  // namespace kirosim
