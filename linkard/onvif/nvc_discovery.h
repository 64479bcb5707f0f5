#pragma once
// WS-Discovery probe on every adapter of the machine; the answers are collected in a list
// ordered by IPv4 address, without duplicates.
#include <cstdint>

struct Namespace;
struct opr_nic_info;

struct nvc_search_item {
    char uuid[40];
    char name[40];
    char ip[32];   // "0.0.0.0" when none could be read
    int32_t port;  // 80 when the address names none
};

struct nvc_search_list {
    int32_t timeout;  // seconds; each probe waits half of it for every reply
    int32_t capacity;
    int32_t count;
    nvc_search_item* entries;
};

nvc_search_list* nvc_discover_devices();
int nvc_discover_on_nic(const opr_nic_info* nic, void* list);
int soap_discovery_dtype(const char* adapter_ip, nvc_search_list* list, int timeout,
                         const char* type);

nvc_search_list* nvc_search_list_new();
void nvc_search_list_free(nvc_search_list* list);
nvc_search_item* nvc_search_list_get(nvc_search_list* list, int index);
void nvc_search_list_add(nvc_search_list* list, const nvc_search_item* item);
// Reads one ProbeMatch's endpoint address, scopes and XAddrs into an item.
void nvc_search_item_parse(nvc_search_item* item, const char* address, const char* scopes,
                           const char* xaddrs);

void nvc_message_id(char* buffer);
// The namespace table of discovery messages: the generated table plus the "dn" prefix.
const Namespace* nvc_discovery_namespaces();
// The namespaces a probe for `type` ("tds:..." or "dn:...") uses and no others (the envelope
// declares every entry of its table): with the whole table a probe is about 1.9 KB and
// IP-fragmented on a 1500-byte network.
const Namespace* nvc_probe_namespaces(const char* type);

// Sends one Probe for `type` (e.g. "tds:Device") with `message_id` to `endpoint`
// ("soap.udp://address:port") on the UDP context `s`, which is left reading answers with
// the whole discovery table. The SOAP error code.
int nvc_send_probe(struct soap* s, const char* endpoint, const char* type, const char* message_id);
