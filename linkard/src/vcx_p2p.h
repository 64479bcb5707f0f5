// P2P port-map hooks of the client: a P2P layer above the client may install a
// table of four hooks; a device reached through it gets a local port for each
// port of the device (its command port at the log-in, its media port for each
// media URL), and gives each back when it is no longer used. Without a table
// every connection connects directly and nothing is mapped.
//
// The table is copied under a lock and the hooks are called after it is
// released, from the thread of the client call that needs them (log-in, URL,
// logout, start-up and shut-down); a hook may call back into the client.
#pragma once

#include "vcx_net_api.h"

// The installed hooks' start-up and shut-down (vcx_net_init and vcx_net_uninit
// call them); without a hook, a line at level 4 and 0.
int vcx_p2p_init();
int vcx_p2p_uninit();
// The local port mapped to remote_port of the device dev_id: above 0, or -1
// (logged at level 4) without a map hook.
int vcx_p2p_map(void* ctx, const char* dev_id, int remote_port);
// Gives a mapped local port back; with no port or no hook, a line at level 4.
int vcx_p2p_umap(int local_port, void* ctx);
