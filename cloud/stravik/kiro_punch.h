// Hole punching towards one peer address: P2pConn requests go out from the
// punch socket while th_p2ppunrecv answers the peer's own requests and waits
// for the peer's answer. The path is ready only when both directions worked.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>

struct p2p_punch_rec {
    int sock = -1;    // the punch socket; stays open for the caller
    std::mutex lock;  // serialises sends on sock between the two threads
    uint32_t trans_id = 0;
    uint32_t encrypt_flag = 0;
    uint32_t peer_ip = 0;  // host order: where requests go and answers must come from
    uint16_t peer_port = 0;
    char security_key[49] = {};
    uint32_t send_count = 20;
    uint32_t recv_timeout_us = 1000000;
    uint32_t answer_count = 20;
    std::atomic<bool> done{false};   // written by the receive thread
    std::atomic<bool> ready{false};  // idem
};

// True when the path is ready. Blocks until the receive thread has ended.
bool kirop2ptrypeer(p2p_punch_rec* rec);
// The receive thread's routine (kirop2ptrypeer starts and joins it).
void th_p2ppunrecv(p2p_punch_rec* rec);
