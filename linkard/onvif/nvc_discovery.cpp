/*
 * Finds ONVIF devices by sending WS-Discovery probes over UDP multicast and gathering the answers
 * in a sorted list. nvc_discover_devices makes the list and hands it through the adapter walk to
 * nvc_discover_on_nic, which runs one search per device type. A search sends its probe with a
 * narrow namespace table, listens with a wider one, and turns each answer that relates to the
 * probe into list items. The list drops repeats, so a device that answers both types shows once
 * per address and port. The caller frees the list with nvc_search_list_free.
 */
#include "onvif/nvc_discovery.h"

#include <arpa/inet.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "base/log_limit.h"
#include "base/port_text.h"
#include "onvif/nvc_device.h"
#include "onvif/nvc_log.h"
#include "onvif/nvc_wsse.h"
#include "sadp/opr_nic.h"
#include "soapH.h"

namespace {
const char kProbeAction[] = "http://schemas.xmlsoap.org/ws/2005/04/discovery/Probe";
const char kDiscoveryTo[] = "urn:schemas-xmlsoap-org:ws:2005:04:discovery";
const char kNameScope[] = "onvif://www.onvif.org/name/";
std::atomic<int> g_probe_counter;

// Host-order IPv4 value for sorting; texts that are no address sort last.
uint32_t sort_key(const char* ip, bool* valid) {
    in_addr a;
    *valid = inet_pton(AF_INET, ip, &a) == 1;
    return *valid ? ntohl(a.s_addr) : 0xFFFFFFFFu;
}

// The 46 bytes fit exactly: 9 for "urn:uuid:", 36 for the UUID and one for the terminator.
void random_uuid(char out[46]) {
    uint8_t b[16] = {};
    if (!nvc_random_bytes(b, sizeof b)) {
        for (auto& x : b) x = uint8_t(rand());
    }
    // Sets the version 4 and variant bits of a random UUID: a byte 0xFF becomes 0x4F here and 0xBF
    // in b[8].
    b[6] = (b[6] & 0x0F) | 0x40;
    b[8] = (b[8] & 0x3F) | 0x80;
    snprintf(out, 46,
             "urn:uuid:%02x%02x%02x%02x-%02x%02x-%02x%02x-%02x%02x-%02x%02x%02x%02x%02x%02x", b[0],
             b[1], b[2], b[3], b[4], b[5], b[6], b[7], b[8], b[9], b[10], b[11], b[12], b[13],
             b[14], b[15]);
}
}  // namespace

const Namespace* nvc_discovery_namespaces() {
    // Built once on first use and not changed afterwards, so the returned pointer stays valid. The
    // entries are copies; clearing a pattern leaves the generated table as it was.
    static std::vector<Namespace> table = [] {
        std::vector<Namespace> t;
        for (const Namespace* n = namespaces; n->id; ++n) {
            t.push_back(*n);
            // The 2005/08 entry also accepts 2004/08 names and comes first; discovery speaks
            // 2004/08 only, so those must read as "wsa" (endpoint addresses included).
            if (strcmp(n->id, "wsa5") == 0) t.back().in = nullptr;
        }
        t.push_back({"dn", "http://www.onvif.org/ver10/network/wsdl", nullptr, nullptr});
        t.push_back({nullptr, nullptr, nullptr, nullptr});
        return t;
    }();
    return table.data();
}

const Namespace* nvc_probe_namespaces(const char* type) {
    // One table per prefix of the probed type; the envelope and encoding entries lead, where
    // the library expects them, and the encoding one, unused by a probe, declares nothing.
    auto make = [](const char* prefix, const char* uri) {
        std::vector<Namespace> t;
        // The id list drives the outer loop, so its order holds whatever order the generated table
        // has. That puts SOAP-ENC at index 1, which the line after the loops relies on.
        for (const char* id : {"SOAP-ENV", "SOAP-ENC", "wsa", "wsdd"})
            for (const Namespace* n = namespaces; n->id; ++n)
                if (strcmp(n->id, id) == 0) t.push_back({n->id, n->ns, nullptr, nullptr});
        t[1].ns = nullptr;
        t.push_back({prefix, uri, nullptr, nullptr});
        t.push_back({nullptr, nullptr, nullptr, nullptr});
        return t;
    };
    static const std::vector<Namespace> device =
        make("tds", "http://www.onvif.org/ver10/device/wsdl");
    static const std::vector<Namespace> network =
        make("dn", "http://www.onvif.org/ver10/network/wsdl");
    return (type && strncmp(type, "dn:", 3) == 0 ? network : device).data();
}

// The header keeps the pointer to message_id and not a copy, so the text must live as long as the
// header is in use.
int nvc_send_probe(soap* s, const char* endpoint, const char* type, const char* message_id) {
    soap_set_namespaces(s, nvc_probe_namespaces(type));
    soap_header(s);
    s->header->wsa__MessageID = const_cast<char*>(message_id);
    s->header->wsa__To = const_cast<char*>(kDiscoveryTo);
    s->header->wsa__Action = const_cast<char*>(kProbeAction);
    wsdd__ProbeType probe;
    wsdd__ScopesType scopes;
    probe.Types = const_cast<char*>(type);
    scopes.__item = const_cast<char*>("");
    probe.Scopes = &scopes;
    int err = soap_send___wsdd__Probe(s, endpoint, nullptr, &probe);
    soap_set_namespaces(s, nvc_discovery_namespaces());
    return err;
}

// The buffer must hold 128 bytes. Six digits are a minimum width: the first call writes 000001,
// and numbers past 999999 grow longer.
void nvc_message_id(char* buffer) { snprintf(buffer, 128, "%06d", ++g_probe_counter); }

nvc_search_list* nvc_search_list_new() {
    auto* list = static_cast<nvc_search_list*>(calloc(1, sizeof(nvc_search_list)));
    if (!list) return nullptr;
    list->timeout = 2;
    list->capacity = 32;
    list->entries =
        static_cast<nvc_search_item*>(calloc(size_t(list->capacity), sizeof(nvc_search_item)));
    if (!list->entries) {
        free(list);
        return nullptr;
    }
    return list;
}

void nvc_search_list_free(nvc_search_list* list) {
    if (!list) return;
    free(list->entries);
    free(list);
}

nvc_search_item* nvc_search_list_get(nvc_search_list* list, int index) {
    if (!list || index < 0 || index >= list->count) return nullptr;
    return &list->entries[index];
}

// Adding can move or free entries, so pointers from nvc_search_list_get do not survive it, and
// item itself must not point into this list.
void nvc_search_list_add(nvc_search_list* list, const nvc_search_item* item) {
    if (!list || !item) return;
    bool valid;
    uint32_t key = sort_key(item->ip, &valid);
    for (int i = 0; valid && i < list->count; ++i) {
        bool other_valid;
        if (sort_key(list->entries[i].ip, &other_valid) == key && other_valid &&
            list->entries[i].port == item->port)
            return;
    }
    if (list->count >= list->capacity) {
        int capacity = list->capacity * 2;
        auto* bigger =
            static_cast<nvc_search_item*>(calloc(size_t(capacity), sizeof(nvc_search_item)));
        // Without memory the new item is dropped and the list stays whole, because the old array
        // is freed only after the copy.
        if (!bigger) return;
        memcpy(bigger, list->entries, size_t(list->count) * sizeof(nvc_search_item));
        free(list->entries);
        list->entries = bigger;
        list->capacity = capacity;
    }
    // Going in before the first larger key keeps the order: with .2 and .10 stored, .5 lands at
    // index 1 and one entry moves up. An unreadable address has the largest key and goes to the
    // end.
    int at = list->count;
    for (int i = 0; i < list->count; ++i) {
        bool other_valid;
        if (sort_key(list->entries[i].ip, &other_valid) > key) {
            at = i;
            break;
        }
    }
    memmove(&list->entries[at + 1], &list->entries[at],
            size_t(list->count - at) * sizeof(nvc_search_item));
    list->entries[at] = *item;
    ++list->count;
}

void nvc_search_item_parse(nvc_search_item* item, const char* address, const char* scopes,
                           const char* xaddrs) {
    // The zeros also terminate the copies below, which stop short of the last byte of their field.
    memset(item, 0, sizeof *item);
    if (address && strncmp(address, "urn:uuid:", 9) == 0) {
        const char* u = address + 9;
        size_t n = strcspn(u, " ");
        if (n > sizeof item->uuid - 1) n = sizeof item->uuid - 1;
        memcpy(item->uuid, u, n);
    }
    if (scopes) {
        if (const char* name = strstr(scopes, kNameScope)) {
            name += sizeof kNameScope - 1;
            size_t n = strcspn(name, " \t\r\n");
            // A name too long for the field is left empty, not cut.
            if (n < sizeof item->name) memcpy(item->name, name, n);
        }
    }
    strcpy(item->ip, "0.0.0.0");
    item->port = 80;
    const char* http = xaddrs ? strstr(xaddrs, "http://") : nullptr;
    if (!http) return;
    char host[256];
    nvc_copy(host, sizeof host, http + 7);
    host[strcspn(host, " \t\r\n/")] = '\0';  // the first address only, without its path
    if (char* colon = strchr(host, ':')) {
        *colon = '\0';
        if (int port = base::port_number(colon + 1)) item->port = port;
    }
    if (host[0]) nvc_copy(item->ip, sizeof item->ip, host);
}

// Sends one probe and listens until a receive fails. Running out of answers ends it that way too,
// so the result is never SOAP_OK, and success shows in the list instead.
int soap_discovery_dtype(const char* adapter_ip, nvc_search_list* list, int timeout,
                         const char* type) {
    soap* s = soap_new1(SOAP_IO_UDP | SOAP_C_UTFSTRING);
    if (!s) {
        NVC_MSG("soap_new() failed!");
        return -1;
    }
    nvc_soap_close_on_exec(s);
    s->recv_timeout = timeout;
    char counter[128];
    nvc_message_id(counter);
    // The id a true answer must relate to; random so that an answer cannot be made up in advance.
    char message_id[46];
    random_uuid(message_id);
    in_addr iface{};
    // gSOAP is given a pointer, so iface must outlive the send.
    if (adapter_ip && inet_pton(AF_INET, adapter_ip, &iface) == 1)
        s->ipv4_multicast_if = reinterpret_cast<char*>(&iface);
    int err = nvc_send_probe(s, "soap.udp://239.255.255.250:3702", type, message_id);
    // Any host of the network can answer a probe as often as it likes.
    base::LogLimit replies;
    while (err == SOAP_OK) {
        struct __wsdd__ProbeMatches res;
        err = soap_recv___wsdd__ProbeMatches(s, &res);
        if (soap_xml_error_check(err) || soap_soap_error_check(err)) {
            // One broken or foreign datagram must not cost the answers of the other devices:
            // only the time-out or a socket error ends the listening.
            NVC_MSG_LIMITED(&replies, "skipped a reply that is no ProbeMatches, err=%d", err);
            soap_destroy(s);
            soap_end(s);
            err = SOAP_OK;
            continue;
        }
        if (err != SOAP_OK) break;
        // Both addressing versions share one table; an answer may land in either field.
        const char* relates = nullptr;
        if (s->header && s->header->wsa__RelatesTo)
            relates = s->header->wsa__RelatesTo->__item;
        else if (s->header && s->header->wsa5__RelatesTo)
            relates = s->header->wsa5__RelatesTo->__item;
        if (!relates || strcmp(relates, message_id) != 0) {
            NVC_WARN_LIMITED(&replies,
                             "ignored a ProbeMatches that relates to %s, not to our probe",
                             relates ? relates : "nothing");
        } else if (res.wsdd__ProbeMatches) {
            for (int i = 0; i < res.wsdd__ProbeMatches->__sizeProbeMatch; ++i) {
                const wsdd__ProbeMatchType& m = res.wsdd__ProbeMatches->ProbeMatch[i];
                nvc_search_item item;
                nvc_search_item_parse(&item, m.wsa__EndpointReference.Address,
                                      m.Scopes ? m.Scopes->__item : nullptr, m.XAddrs);
                nvc_search_list_add(list, &item);
            }
        }
        // The answer's texts live in the context's memory, so this has to follow the comparison
        // and the copying into items.
        soap_destroy(s);
        soap_end(s);
    }
    s->header = nullptr;  // points at our own texts, not at managed memory
    soap_destroy(s);
    soap_end(s);
    soap_done(s);
    soap_free(s);
    return err;
}

int nvc_discover_on_nic(const opr_nic_info* nic, void* user) {
    auto* list = static_cast<nvc_search_list*>(user);
    NVC_MSG("eth => name:[%s], ip:[%s], mac[%s]", nic->name, nic->ip, nic->mac);
    // The results are ignored, so a failed probe does not hold back the other one. The division is
    // integral: the default 2 gives 1 second, and a timeout of 1 would give 0, which gSOAP takes
    // as no time-out.
    soap_discovery_dtype(nic->ip, list, list->timeout / 2, "tds:Device");
    soap_discovery_dtype(nic->ip, list, list->timeout / 2, "dn:NetworkVideoTransmitter");
    return 0;
}

nvc_search_list* nvc_discover_devices() {
    nvc_search_list* list = nvc_search_list_new();
    if (list) opr_nic_each(nvc_discover_on_nic, list, nullptr);
    return list;
}
