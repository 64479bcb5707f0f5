#pragma once
// The one TCP connect of the suite: every socket it makes is non-blocking and
// close-on-exec (a program the host starts never inherits a connection), and
// every wait for a connect has a time limit. Event loops start a connect and
// watch the socket themselves; blocking callers use connect_tcp.
#include <netinet/in.h>

namespace net {

// A TCP socket for a connect: non-blocking, close-on-exec. The socket, or -errno.
int tcp_socket();

// Starts the connect of a non-blocking socket: 0 connected already, 1 under
// way (wait for the socket to turn writable, or call connect_wait), -errno.
int connect_begin(int fd, const sockaddr_in& to);

// Waits up to timeout_ms for a connect under way: 1 connected, 0 not yet
// (the time ran out), -errno when the connect failed.
int connect_wait(int fd, int timeout_ms);

// How often an event loop's timer asks connect_wait(fd, 0) whether a connect under way
// ended (ms). Loops poll the socket rather than watch it: a watch on a duplicate of it stays
// in the loop's epoll set after the duplicate's close while the socket is open, and the loop
// later removes that number from the set when another descriptor may have taken it.
constexpr int kConnectPollMs = 10;

// Marks a descriptor that a library below us opened without close-on-exec (the SOAP
// library, libcurl, udns, ENet, libpcap); false when it is no open descriptor.
bool mark_close_on_exec(int fd);

// A connected socket (non-blocking, close-on-exec), or -errno: -ETIMEDOUT when
// the peer did not answer within timeout_ms, -ECONNREFUSED and the like when it
// refused. Nothing is left open on failure.
int connect_tcp(const sockaddr_in& to, int timeout_ms);

}  // namespace net
