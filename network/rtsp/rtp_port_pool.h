// Process-wide pool of local UDP ports from which RTP streams take even/odd pairs.
#pragma once

#include "rtsp_defs.h"

constexpr int RTP_PORT_LOW = 25000;
constexpr int RTP_PORT_HIGH = 30000;

// Every operation takes the pool's own mutex.
// Sets the range [low, 30000). Ports still held by live streams stay taken.
int rtp_port_pool_reset(int low);
// Moves the next port handed out to a random even port of the range, so that processes
// (and restarts of one) do not all start on the same pair a previous session's server may
// still be sending to.
void rtp_port_pool_start_random();
int rtp_port_pool_get(int* port);
int rtp_port_pool_get_pair(int* rtp_port, int* rtcp_port);
void rtp_port_pool_put(int port);
void rtp_port_pool_reserve(int port);
int rtp_port_pool_used();

// A non-blocking UDP socket with a 2 MiB receive buffer bound to the port (0: any,
// the bound port is written back); the socket or RTSP_ESYS.
int rtp_udp_socket_bind(int* port);
// Takes a pair from the pool and binds both sockets, skipping pairs another program
// holds. 0 with ports and sockets; RTSP_ERROR when the range is exhausted; RTSP_ESYS.
int rtp_udp_pair_open(int* rtp_port, int* rtcp_port, int* rtp_fd, int* rtcp_fd);
