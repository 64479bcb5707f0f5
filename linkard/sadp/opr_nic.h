#pragma once
// The adapter walk shared by the LAN search and the ONVIF discovery.

struct opr_nic_info {
    char name[64];
    char ip[64];
    char mac[64];
};

typedef int (*opr_nic_callback)(const opr_nic_info* nic, void* user);

// Calls `callback` once per adapter, in list order; `mac`, when neither NULL nor empty,
// replaces every adapter's MAC text. 0 after the walk (also for a NULL callback), -1 when
// the adapter list cannot be read or holds no adapter.
int opr_nic_each(opr_nic_callback callback, void* user, const char* mac);
