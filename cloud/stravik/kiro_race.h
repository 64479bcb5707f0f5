// The connection race: the LAN, P2P, UPnP and relay paths to one camera are
// tried each on a thread of its own, and the first usable one is kept.
//
// Racers write only their own socket slot, conn_info and outcome flag of the
// attempt's kiroeucconn (the flag last); the race's thread polls the flags.
// Dropped paths are woken by shutting their TCP sockets down (the racer then
// closes its own socket), so no descriptor is closed under a thread still
// waiting on it. lib_kiroeucconn_close joins every racer.
#pragma once

#include "kiro_conn.h"

// Blocks until the race is decided: a handle whose winner carries all
// traffic, or null. The device id is required (at most 48 characters).
kiroeucconn* lib_kiroeucconn_connect(const char* device_id, const char* user_name,
                                     const char* user_pass);

// The P2P rendezvous: 0 when the P2P racer was started, the header code when
// the P2P server answered with one, -1 otherwise.
int kiroeucconninitbyp2p(kiroeucconn* conn);
int kiroeucconnbyrelay(kiroeucconn* conn);
int kiroeucconnbyp2pupnp(kiroeucconn* conn);
int kiroeucconnbyp2pnat(kiroeucconn* conn);
void connupnp_thread(kiroeucconn* conn);
void connnatp2p_thread(kiroeucconn* conn);
void connrelay_thread(kiroeucconn* conn);
void connlocal_thread(kiroeucconn* conn);

// Whether punching may be tried between these NAT types.
bool kiro_nat_pair_punchable(int own, int peer);
