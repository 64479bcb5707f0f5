// Feeds arbitrary bytes to the RPC framing: as one whole message (header
// decode, body opening with its cipher and pad check, every connection and
// search body decoder), and as a TCP stream read message by message through
// a local socket pair. Nothing goes to any network.
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "kiro_conn_msg.h"
#include "kiro_rpc.h"
#include "kiro_search.h"
#include "kiro_secrets.h"
#include "kiro_sock.h"

namespace {

template <typename Record>
void decode(bool (*fn)(const rpc_body_buf*, Record*), const rpc_body_buf& body) {
    Record r;
    fn(&body, &r);
}

void whole_message(const uint8_t* data, size_t size) {
    kiro_rpc_RpcHeader header;
    if (!kiro_rpc_decode_bytes(data, int(size > 2000 ? 2000 : size), &header)) return;
    rpc_body_buf body;
    if (!kiro_rpc_open_body(&header, &body)) return;
    decode(NatOne_RpcResponse_decode, body);
    decode(NatCheckData_RpcRequest_decode, body);
    decode(NatGetInfo_RpcResponse_decode, body);
    decode(PutNatInfo_RpcResponse_decode, body);
    decode(c2sGetServ_RpcResponse_decode, body);
    decode(P2pHb_RpcResponse_decode, body);
    decode(P2pInfo_RpcRequest_decode, body);
    decode(P2pConn_RpcRequest_decode, body);
    decode(RelayInit_RpcResponse_decode, body);
    decode(LocalAuth_RpcResponse_decode, body);
    decode(SearchDevice_RpcResponse_decode, body);
}

void stream(const uint8_t* data, size_t size) {
    int fds[2];
    if (size > 60000 || socketpair(AF_UNIX, SOCK_STREAM, 0, fds) != 0) return;
    if (write(fds[1], data, size) != ssize_t(size)) {
        close(fds[0]);
        close(fds[1]);
        return;
    }
    close(fds[1]);  // the reader sees the end of the stream, never waits
    uint8_t buffer[RPC_MSG_MAX];
    int n;
    while ((n = kirorecvtcpmsg(fds[0], buffer, sizeof buffer)) > 0)
        whole_message(buffer, size_t(n));
    close(fds[0]);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // Test values, so enciphered bodies are opened too.
    char dir[] = "/tmp/stravik-fuzz-XXXXXX";
    if (!mkdtemp(dir)) abort();
    std::string path = std::string(dir) + "/secrets";
    FILE* f = fopen(path.c_str(), "w");
    if (!f) abort();
    fputs("default_key = fuzz-default-key-0123456789abcde\n", f);
    fputs("body_suffix = fuzzsufx\nlan_user_suffix = fuzzuser10\nlan_pass_suffix = fuzzpass\n", f);
    fclose(f);
    chmod(path.c_str(), 0600);
    if (kiro_secrets_load(path.c_str()) != KIRO_SECRETS_OK) abort();
    unlink(path.c_str());
    rmdir(dir);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    whole_message(data, size);
    stream(data, size);
    return 0;
}
