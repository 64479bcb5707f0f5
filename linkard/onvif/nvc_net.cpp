/*
 * Reads and writes an ONVIF device's network settings, clock and identity over SOAP, and converts
 * between prefix lengths and dotted masks. The public functions check their pointers and build the
 * endpoint, or pass address and port to a double-underscore function that does; the requests then
 * run inside nvc_exchange or nvc_exchange_auth, which hand a soap context to a lambda. Helpers in
 * the unnamed namespace each make one request and copy what is present into the caller's struct,
 * so an absent element usually leaves a field as it was. A full network read or write starts with
 * one authenticated exchange, and the rest follows only if that succeeds.
 */
#include "onvif/nvc_net.h"

#include <arpa/inet.h>

#include <cctype>
#include <cstdio>
#include <cstring>

#include "base/local_time.h"
#include "onvif/nvc_soap.h"

namespace {
// Copies text into a string owned by the soap context, because gSOAP holds optional elements as
// pointers that must stay valid until the request is serialized. The caller does not free it; the
// result is null if the allocation fails.
std::string* str(soap* s, const char* text) {
    std::string* p = soap_new_std__string(s);
    if (p) *p = text;
    return p;
}

// Tests both the declared type and the pointer, since an entry may say IPv4 and still carry no
// address. get_dns dereferences IPv4Address on the strength of this check.
bool is_ipv4_addr(const tt__IPAddress* a) {
    return a && a->Type == tt__IPType::IPv4 && a->IPv4Address;
}

// Stores an address with its prefix turned into a dotted mask, so a prefix of 24 gives
// 255.255.255.0. A negative prefix becomes a huge unsigned number, which the conversion refuses
// like anything above 32; the mask then keeps its earlier content.
void take_prefixed(const tt__PrefixedIPv4Address* a, nvc_ip_info& ip) {
    nvc_copy(ip.ip_addr, sizeof ip.ip_addr, a->Address);
    nvc_get_submask_from_masklen(unsigned(a->PrefixLength), ip.mask, sizeof ip.mask);
}

// The interface whose settings are read and written: the first enabled one, else the first.
const tt__NetworkInterface* chosen_interface(const std::vector<tt__NetworkInterface*>& list) {
    // Null entries are passed over here, so an enabled interface later in the list is still found.
    for (const tt__NetworkInterface* ni : list)
        if (ni && ni->Enabled) return ni;
    // The fallback may be a disabled interface or even a null entry, so callers must test the
    // result before using it.
    return list.empty() ? nullptr : list.front();
}

// Fills the interface part of info: name, MAC, address, mask and the DHCP flag. Only a failed call
// is an error; an interface that is missing, disabled or without IPv4 settings still returns
// SOAP_OK, with the fields not reached left at the zeros __nvc_get_net_info put there.
int get_interfaces(soap* s, const nvc_device* device, const std::string& endpoint,
                   nvc_net_info* info) {
    _tds__GetNetworkInterfaces req;
    _tds__GetNetworkInterfacesResponse res;
    int e = NVC_CALL(s, device, endpoint.c_str(), __tds__GetNetworkInterfaces, &req, res);
    if (e != SOAP_OK) return e;
    const tt__NetworkInterface* ni = chosen_interface(res.NetworkInterfaces);
    // chosen_interface returns a disabled entry only when none is enabled, so stopping here means
    // the device has no active interface to report.
    if (!ni || !ni->Enabled) return SOAP_OK;
    nvc_ip_info& ip = info->ip_info;
    if (ni->Info) {
        nvc_copy(ip.interface_name, sizeof ip.interface_name, ni->Info->Name);
        nvc_copy(ip.mac, sizeof ip.mac, ni->Info->HwAddress);
    }
    // Name and MAC are already stored by now, so an interface with IPv4 switched off still reports
    // those two.
    if (!ni->IPv4 || !ni->IPv4->Enabled || !ni->IPv4->Config) return SOAP_OK;
    const tt__IPv4Configuration* cfg = ni->IPv4->Config;
    if (cfg->DHCP) {
        // The flag is set before the lease is looked at: a device using DHCP that has no address
        // yet reads as DHCP on with an empty address.
        ip.dhcp_enable = 1;
        if (cfg->FromDHCP)
            take_prefixed(cfg->FromDHCP, ip);
        else
            NVC_WARN("get_net_interfaces_res.NetworkInterfaces[i].IPv4->Config->FromDHCP is NULL");
    } else if (!cfg->Manual.empty()) {
        // Only the first usable manual address is kept, as info has room for one; null entries
        // before it are logged and skipped.
        for (const tt__PrefixedIPv4Address* a : cfg->Manual) {
            if (!a) {
                NVC_WARN(
                    "get_net_interfaces_res.NetworkInterfaces[i].IPv4->Config->Manual[j].Address "
                    "is NULL");
                continue;
            }
            take_prefixed(a, ip);
            break;
        }
    } else if (cfg->LinkLocal) {
        // The link-local address counts only when DHCP is off and no manual address is listed.
        take_prefixed(cfg->LinkLocal, ip);
    }
    return SOAP_OK;
}

// The text of an NTP host as the device gave it: its IPv4 or IPv6 address or its DNS name;
// null when the entry carries none of its type.
const std::string* ntp_text(const tt__NetworkHost* h) {
    // A null entry is accepted, so get_ntp can pass list elements on unchecked.
    if (!h) return nullptr;
    switch (h->Type) {
        case tt__NetworkHostType::IPv4:
            return h->IPv4Address;
        case tt__NetworkHostType::IPv6:
            return h->IPv6Address;
        case tt__NetworkHostType::DNS:
            return h->DNSname;
    }
    // Reached only when Type holds a value outside the three cases, which is then treated like an
    // entry without text.
    return nullptr;
}

// The first NTP server of the answer (the DHCP ones when the device takes them from DHCP and
// has some, else the manual ones) into `out` of `size` bytes; a text too long for it is left
// out (a name cut short would name another host).
int get_ntp(soap* s, const nvc_device* device, const std::string& endpoint, char* out,
            size_t size) {
    _tds__GetNTP req;
    _tds__GetNTPResponse res;
    int e = NVC_CALL(s, device, endpoint.c_str(), __tds__GetNTP, &req, res);
    if (e != SOAP_OK) return e;
    if (const tt__NTPInformation* ntp = res.NTPInformation) {
        // The device's flag alone is not enough: with FromDHCP set but an empty DHCP list, the
        // manual servers are used instead.
        bool from_dhcp = ntp->FromDHCP && !ntp->NTPFromDHCP.empty();
        for (const tt__NetworkHost* h : from_dhcp ? ntp->NTPFromDHCP : ntp->NTPManual) {
            const std::string* text = ntp_text(h);
            if (!text || text->empty()) {
                // The type is logged as -1 for a null entry, which has no Type to read.
                NVC_WARN("get ntp: an entry of type %d without its address or name",
                         h ? int(h->Type) : -1);
                continue;
            }
            // Equality is refused too, because the terminator needs a byte: a 64-byte buffer takes
            // at most 63 characters. The search ends here rather than moving on, so a later server
            // is not reported in place of the first, and out keeps the empty text its callers
            // prepared.
            if (text->size() >= size) {
                NVC_WARN("get ntp: the server's name is longer than %zu bytes", size - 1);
                break;
            }
            nvc_copy(out, size, *text);
            break;
        }
    }
    return SOAP_OK;
}

// A host name as DNS carries it: labels of letters, digits and hyphens (none at either end)
// of 1 to 63 bytes, joined by dots, 253 bytes at most, the last label not all digits (no top
// label is: RFC 3696). So a dotted number that is no IPv4 address ("300.1.1.1", "1.2.3",
// "1.2.3.4.5", "01.2.3.4", which other readers take as octal) is neither address nor name;
// "3com.example" stays a name.
bool is_host_name(const char* text) {
    size_t len = strlen(text), label = 0;
    bool digits_only = true;  // of the label being read
    if (len == 0 || len > 253) return false;
    // The loop runs one step past the last character so that the terminator closes the final label
    // through the same checks as a dot.
    for (size_t i = 0; i <= len; ++i) {
        char c = text[i];
        if (c == '.' || c == '\0') {
            // The empty-label test must come first: it keeps text[i - 1] from reading before the
            // string when the text starts with a dot. For "cam-1.lan" the dot is at i = 5 with
            // label = 5, so text[4] is the label's last character and text[0] its first. A
            // trailing dot is refused as well, since it leaves an empty last label.
            if (label == 0 || label > 63 || text[i - 1] == '-' || text[i - label] == '-')
                return false;
            // Only the last label is held to this. "1.2.3" fails on its final "3", while
            // "3com.example" ends in letters and passes.
            if (c == '\0' && digits_only) return false;
            label = 0;
            digits_only = true;
        } else if (isalnum(static_cast<unsigned char>(c)) || c == '-') {
            // The cast matters because isalnum and isdigit are undefined for negative values,
            // which a plain char can hold for bytes above 127.
            ++label;
            // A hyphen also clears the flag, so a last label such as "1-2" is not taken for a
            // number.
            digits_only = digits_only && isdigit(static_cast<unsigned char>(c));
        } else {
            return false;
        }
    }
    return true;
}

// The NTP host for a server text: an IPv4 or IPv6 address as such, anything else as a DNS
// name, which is sent as written and never looked up. Null for a text that is neither.
tt__NetworkHost* ntp_host(soap* s, const char* text) {
    // The host belongs to the soap context, so the early return below has nothing to free.
    tt__NetworkHost* host = soap_new_tt__NetworkHost(s);
    if (!host) return nullptr;
    // inet_pton serves only as a syntax check and the binary result is dropped. The buffer has the
    // IPv6 size, which also holds the 4 bytes of an IPv4 address.
    unsigned char addr[sizeof(in6_addr)];
    // Addresses are tried before names because is_host_name knows nothing of them; a text is
    // classed as a name only after both address forms have failed.
    if (inet_pton(AF_INET, text, addr) == 1) {
        host->Type = tt__NetworkHostType::IPv4;
        host->IPv4Address = str(s, text);
    } else if (inet_pton(AF_INET6, text, addr) == 1) {
        host->Type = tt__NetworkHostType::IPv6;
        host->IPv6Address = str(s, text);
    } else if (is_host_name(text)) {
        host->Type = tt__NetworkHostType::DNS;
        host->DNSname = str(s, text);
    } else {
        return nullptr;
    }
    return host;
}

// Takes the first IPv4 gateway of the answer. A device that lists none gets a warning and SOAP_OK,
// so the DNS and protocol reads that follow in __nvc_get_net_info still run.
int get_gateway(soap* s, const nvc_device* device, const std::string& endpoint,
                nvc_net_info* info) {
    _tds__GetNetworkDefaultGateway req;
    _tds__GetNetworkDefaultGatewayResponse res;
    int e = NVC_CALL(s, device, endpoint.c_str(), __tds__GetNetworkDefaultGateway, &req, res);
    if (e != SOAP_OK) return e;
    if (res.NetworkGateway && !res.NetworkGateway->IPv4Address.empty())
        nvc_copy(info->ip_info.gateway, sizeof info->ip_info.gateway,
                 res.NetworkGateway->IPv4Address[0]);
    else
        NVC_WARN("get gateway failed, IPv4Address([0]) is NULL!");
    return SOAP_OK;
}

int get_dns(soap* s, const nvc_device* device, const std::string& endpoint, nvc_net_info* info) {
    _tds__GetDNS req;
    _tds__GetDNSResponse res;
    int e = NVC_CALL(s, device, endpoint.c_str(), __tds__GetDNS, &req, res);
    if (e != SOAP_OK) return e;
    const tt__DNSInformation* dns = res.DNSInformation;
    if (!dns) return SOAP_OK;
    // Whether DNS comes from DHCP is judged by the presence of DHCP servers, not by the answer's
    // own flag as get_ntp does.
    bool from_dhcp = !dns->DNSFromDHCP.empty();
    const auto& list = from_dhcp ? dns->DNSFromDHCP : dns->DNSManual;
    if (list.empty()) return SOAP_OK;
    nvc_ip_info& ip = info->ip_info;
    // The first entry decides: if it is not IPv4, neither server nor the automatic flag is stored,
    // even when the second entry is IPv4. A later write then sees an empty dns1 and sends no DNS
    // request.
    if (!is_ipv4_addr(list[0])) {
        NVC_WARN("can not get dns ip!");
        return SOAP_OK;
    }
    ip.dns_auto_enable = from_dhcp ? 1 : 0;
    nvc_copy(ip.dns1, sizeof ip.dns1, *list[0]->IPv4Address);
    // The second server is optional, and one that is not IPv4 simply leaves dns2 untouched.
    if (list.size() > 1 && is_ipv4_addr(list[1]))
        nvc_copy(ip.dns2, sizeof ip.dns2, *list[1]->IPv4Address);
    return SOAP_OK;
}

int get_protocols(soap* s, const nvc_device* device, const std::string& endpoint,
                  nvc_net_info* info) {
    _tds__GetNetworkProtocols req;
    _tds__GetNetworkProtocolsResponse res;
    int e = NVC_CALL(s, device, endpoint.c_str(), __tds__GetNetworkProtocols, &req, res);
    if (e != SOAP_OK) return e;
    // Only the first port of each protocol is used. Names other than HTTP and RTSP are ignored, a
    // repeated name overwrites the earlier port, and a protocol that is not listed leaves its port
    // at zero.
    for (const tt__NetworkProtocol* p : res.NetworkProtocols) {
        if (!p || p->Port.empty()) continue;
        if (p->Name == tt__NetworkProtocolType::HTTP)
            info->http_port = uint16_t(p->Port[0]);
        else if (p->Name == tt__NetworkProtocolType::RTSP)
            info->data_port = uint16_t(p->Port[0]);
    }
    return SOAP_OK;
}

// Builds one entry for SetNetworkProtocols, owned by the soap context. It is sent as enabled, so
// writing a port also switches that protocol on.
tt__NetworkProtocol* protocol(soap* s, tt__NetworkProtocolType name, int port) {
    tt__NetworkProtocol* p = soap_new_tt__NetworkProtocol(s);
    p->Name = name;
    p->Enabled = true;
    p->Port.push_back(port);
    return p;
}

// The write steps after the protocols; a failure of the protocols is handled by the caller.
int set_rest(soap* s, const nvc_device* device, const std::string& endpoint,
             const nvc_net_info* info, int prefix) {
    // The order is NTP, DNS, gateway, interface, then a reboot if asked for. The interface comes
    // late because a new address can make the device unreachable at the endpoint these calls
    // share. Except for NTP, a failing step returns at once, and what the device accepted before
    // it stays in force: nothing is rolled back.
    const nvc_ip_info& ip = info->ip_info;
    // The NTP server the read found goes back as it came (an address or a name); with none
    // known nothing is said about it.
    if (tt__NetworkHost* host = info->ntp_server[0] ? ntp_host(s, info->ntp_server) : nullptr) {
        _tds__SetNTP req;
        _tds__SetNTPResponse res;
        // The flag follows the interface's DHCP setting, while the server is sent as a manual
        // entry in either case.
        req.FromDHCP = ip.dhcp_enable != 0;
        req.NTPManual.push_back(host);
        NVC_CALL(s, device, endpoint.c_str(), __tds__SetNTP, &req,
                 res);  // a failure is logged; the write goes on
    }
    // Servers learned from DHCP are not written back: the request below states FromDHCP as false,
    // so sending them would turn leased servers into fixed ones.
    if (ip.dns_auto_enable) {
        NVC_WARN("error:SetDNSReq.FromDHCP is true!");
    } else if (ip.dns1[0]) {
        _tds__SetDNS req;
        _tds__SetDNSResponse res;
        req.FromDHCP = false;
        for (const char* server : {ip.dns1, ip.dns2}) {
            // An empty dns2 is left out, so the request carries one or two servers.
            if (!*server) continue;
            tt__IPAddress* a = soap_new_tt__IPAddress(s);
            a->Type = tt__IPType::IPv4;
            a->IPv4Address = str(s, server);
            req.DNSManual.push_back(a);
        }
        int e = NVC_CALL(s, device, endpoint.c_str(), __tds__SetDNS, &req, res);
        if (e != SOAP_OK) return e;
    }
    {
        _tds__SetNetworkDefaultGateway req;
        _tds__SetNetworkDefaultGatewayResponse res;
        req.IPv4Address.push_back(ip.gateway);
        int e = NVC_CALL(s, device, endpoint.c_str(), __tds__SetNetworkDefaultGateway, &req, res);
        if (e != SOAP_OK) return e;
    }
    char token[64] = "";
    {
        // get_interfaces keeps the interface's name but not its token, which SetNetworkInterfaces
        // needs, so the list is requested again.
        _tds__GetNetworkInterfaces req;
        _tds__GetNetworkInterfacesResponse res;
        int e = NVC_CALL(s, device, endpoint.c_str(), __tds__GetNetworkInterfaces, &req, res);
        if (e != SOAP_OK) return e;
        // The same interface the read reports, so a write changes what was shown.
        if (const tt__NetworkInterface* ni = chosen_interface(res.NetworkInterfaces))
            nvc_copy(token, sizeof token, ni->token);
    }
    // Declared outside the block because the response that sets it is gone by the time the reboot
    // is decided.
    bool reboot = false;
    {
        _tds__SetNetworkInterfaces req;
        _tds__SetNetworkInterfacesResponse res;
        tt__NetworkInterfaceSetConfiguration* conf =
            soap_new_tt__NetworkInterfaceSetConfiguration(s);
        tt__IPv4NetworkInterfaceSetConfiguration* v4 =
            soap_new_tt__IPv4NetworkInterfaceSetConfiguration(s);
        tt__PrefixedIPv4Address* addr = soap_new_tt__PrefixedIPv4Address(s);
        // Optional values are pointers in gSOAP, so flags and MTU are allocated in the soap
        // context, where they live until the request has been sent. One true value serves both
        // Enabled fields.
        bool* yes = soap_new_bool(s);
        bool* dhcp = soap_new_bool(s);
        int* mtu = soap_new_int(s);
        *yes = true;
        *dhcp = ip.dhcp_enable != 0;
        *mtu = 1500;
        addr->Address = ip.ip_addr;
        addr->PrefixLength = prefix;
        v4->Enabled = yes;
        v4->DHCP = dhcp;
        v4->Manual.push_back(addr);
        conf->Enabled = yes;
        conf->MTU = mtu;
        conf->IPv4 = v4;
        req.InterfaceToken = token;
        req.NetworkInterface = conf;
        int e = NVC_CALL(s, device, endpoint.c_str(), __tds__SetNetworkInterfaces, &req, res);
        if (e != SOAP_OK) return e;
        reboot = res.RebootNeeded;
    }
    if (reboot) {
        NVC_MSG("set_net_interfaces_res need reboot...");
        _tds__SystemReboot req;
        _tds__SystemRebootResponse res;
        // The reboot's result becomes that of the whole write, so an error here can be returned
        // although the settings were already accepted.
        return NVC_CALL(s, device, endpoint.c_str(), __tds__SystemReboot, &req, res);
    }
    return SOAP_OK;
}
}  // namespace

int nvc_get_submask_from_masklen(unsigned int len, char* text, size_t size) {
    if (len > 32) {
        NVC_WARN("Invalid parameter! len=%d,is not between 0~32", int(len));
        return -1;
    }
    if (!text || size == 0) return -1;
    // Length 0 is handled apart because shifting a 32-bit value by 32 is undefined. For length 20
    // the shift is 12, giving 0xFFFFF000, which prints as 255.255.240.0.
    uint32_t mask = len == 0 ? 0 : 0xFFFFFFFFu << (32 - len);
    int n = snprintf(text, size, "%d.%d.%d.%d", int(mask >> 24), int((mask >> 16) & 255),
                     int((mask >> 8) & 255), int(mask & 255));
    if (n < 0 || size_t(n) >= size) {
        // A cut mask would name another mask: nothing rather than a wrong one.
        text[0] = '\0';
        return -1;
    }
    return 0;
}

// The reverse conversion: returns 0 to 32, or -1 for text that is null, empty, not an IPv4 address
// or not a contiguous mask. Zero is a valid result, so callers must test for a negative value.
int nvc_get_masklen_from_submask(const char* text) {
    in_addr a;
    if (!text || !*text || inet_pton(AF_INET, text, &a) != 1) {
        NVC_WARN("Invalid parameter! sunmask:%s, is not between 0~32\n", text ? text : "(null)");
        return -1;
    }
    // inet_pton stores network byte order; the bit test below needs the first octet in the highest
    // bits.
    uint32_t mask = ntohl(a.s_addr);
    // A mask is a run of ones followed by zeros; anything else names no prefix.
    uint32_t inverted = ~mask;
    if ((inverted & (inverted + 1)) != 0) {
        NVC_WARN("Invalid parameter! sunmask:%s, is not a contiguous mask", text);
        return -1;
    }
    // With the ones known to be contiguous, their count is the prefix length.
    return __builtin_popcount(mask);
}

time_t nvc_make_time(int year, int month, int day, int hour, int minute, int second) {
    return base::local_time(year, month, day, hour, minute, second);
}

// Splits a time into UTC calendar fields. struct tm counts years from 1900 and months from 0,
// hence the two corrections: time 0 has tm_year 70 and tm_mon 0 and comes out as 1970, month 1.
// The output pointers are written unchecked, so none may be null.
void nvc_split_utc_time(time_t t, int* year, int* month, int* day, int* hour, int* minute,
                        int* second) {
    struct tm u {};
    gmtime_r(&t, &u);
    *year = u.tm_year + 1900;
    *month = u.tm_mon + 1;
    *day = u.tm_mday;
    *hour = u.tm_hour;
    *minute = u.tm_min;
    *second = u.tm_sec;
}

int __nvc_get_net_info(const char* ip, int port, nvc_net_info* info, nvc_device* device) {
    // Cleared first because the helpers skip whatever the device leaves out; an empty text or a
    // zero port afterwards means not reported.
    memset(info, 0, sizeof *info);
    std::string endpoint = nvc_device_service(ip, port);
    int err = nvc_exchange_auth(device, "verify passwd, and try again!!", [&](soap* s) -> int {
        return get_interfaces(s, device, endpoint, info);
    });
    if (err != 0) return err;
    return nvc_exchange(device, [&](soap* s) -> int {
        // The steps are chained, so the first failing call ends the read and its error is
        // returned, while info keeps what the earlier steps stored.
        int e = get_ntp(s, device, endpoint, info->ntp_server, sizeof info->ntp_server);
        if (e == SOAP_OK) e = get_gateway(s, device, endpoint, info);
        if (e == SOAP_OK) e = get_dns(s, device, endpoint, info);
        if (e == SOAP_OK) e = get_protocols(s, device, endpoint, info);
        return e;
    });
}

int __nvc_set_net_info(const nvc_net_info* info, const char* ip, int port, nvc_device* device) {
    // Checked before anything is sent: a bad mask must not leave the device half configured.
    int prefix = nvc_get_masklen_from_submask(info->ip_info.mask);
    if (prefix < 0) return NVC_ERR_ARG;
    std::string endpoint = nvc_device_service(ip, port);
    auto protocols = [&](soap* s) -> int {
        _tds__SetNetworkProtocols req;
        _tds__SetNetworkProtocolsResponse res;
        // Both ports go out in one request and are taken from info as they are, so info must hold
        // the wanted value of each, not just the changed one.
        req.NetworkProtocols.push_back(protocol(s, tt__NetworkProtocolType::HTTP, info->http_port));
        req.NetworkProtocols.push_back(protocol(s, tt__NetworkProtocolType::RTSP, info->data_port));
        int e = NVC_CALL(s, device, endpoint.c_str(), __tds__SetNetworkProtocols, &req, res);
        return e;
    };
    // The protocols go first, through the authenticated exchange; if they fail, none of the steps
    // in set_rest is sent.
    int err = nvc_exchange_auth(device, "verify passwd, and try again!!", protocols);
    if (err != 0) return err;
    return nvc_exchange(
        device, [&](soap* s) -> int { return set_rest(s, device, endpoint, info, prefix); });
}

// Reads the device's UTC clock and time zone into t. Date, time and zone are each optional in the
// answer and copied separately, so t must be cleared beforehand, as nvc_get_system_time does, for
// gaps to read as zero.
int __nvc_get_system_time(const char* ip, int port, nvc_system_time* t, nvc_device* device) {
    std::string endpoint = nvc_device_service(ip, port);
    return nvc_exchange(device, [&](soap* s) -> int {
        _tds__GetSystemDateAndTime req;
        _tds__GetSystemDateAndTimeResponse res;
        int e = NVC_CALL_LOGGED(s, device, endpoint.c_str(), __tds__GetSystemDateAndTime,
                                "soap_call___tds__GetSystemDateAndTime_", NVC_CH_MSG, &req, res);
        if (e != SOAP_OK) return e;
        if (const tt__SystemDateTime* sdt = res.SystemDateAndTime) {
            if (sdt->UTCDateTime && sdt->UTCDateTime->Date) {
                t->year = sdt->UTCDateTime->Date->Year;
                t->month = sdt->UTCDateTime->Date->Month;
                t->day = sdt->UTCDateTime->Date->Day;
            }
            if (sdt->UTCDateTime && sdt->UTCDateTime->Time) {
                t->hour = sdt->UTCDateTime->Time->Hour;
                t->minute = sdt->UTCDateTime->Time->Minute;
                t->second = sdt->UTCDateTime->Time->Second;
            }
            if (sdt->TimeZone) nvc_copy(t->tz, sizeof t->tz, sdt->TimeZone->TZ);
        }
        return SOAP_OK;
    });
}

int __nvc_set_system_time(const char* ip, int port, nvc_system_time* t, nvc_device* device) {
    // The given fields pass through a time_t and come back as UTC in t itself, since the request
    // carries UTC. The caller's struct is therefore changed, even if the exchange then fails, and
    // a second call with the same t would convert the converted values again.
    time_t when = nvc_make_time(t->year, t->month, t->day, t->hour, t->minute, t->second);
    nvc_split_utc_time(when, &t->year, &t->month, &t->day, &t->hour, &t->minute, &t->second);
    std::string endpoint = nvc_device_service(ip, port);
    return nvc_exchange(device, [&](soap* s) -> int {
        // The current setting is read first only to learn the zone, which is sent back with the
        // new time. If this read fails, the clock is not set.
        _tds__GetSystemDateAndTime get;
        _tds__GetSystemDateAndTimeResponse cur;
        int e = NVC_CALL_LOGGED(s, device, endpoint.c_str(), __tds__GetSystemDateAndTime,
                                "soap_call___tds__GetSystemDateAndTime_", NVC_CH_MSG, &get, cur);
        if (e != SOAP_OK) return e;
        _tds__SetSystemDateAndTime req;
        _tds__SetSystemDateAndTimeResponse res;
        // These parts live on the stack and the request merely points to them, so they are
        // declared at the lambda's own level to outlast the call. Moving zone into the condition
        // below would leave req.TimeZone dangling.
        tt__TimeZone zone;
        tt__DateTime utc;
        tt__Date date;
        tt__Time time_of_day;
        req.DateTimeType = tt__SetDateTimeType::Manual;
        req.DaylightSavings = false;
        // A device that names no zone keeps its own; no zone is invented for it.
        if (cur.SystemDateAndTime && cur.SystemDateAndTime->TimeZone) {
            char tz[256];
            nvc_copy(tz, sizeof tz, cur.SystemDateAndTime->TimeZone->TZ);
            zone.TZ = tz;
            req.TimeZone = &zone;
        }
        date.Year = t->year;
        date.Month = t->month;
        date.Day = t->day;
        time_of_day.Hour = t->hour;
        time_of_day.Minute = t->minute;
        time_of_day.Second = t->second;
        utc.Date = &date;
        utc.Time = &time_of_day;
        req.UTCDateTime = &utc;
        e = NVC_CALL(s, device, endpoint.c_str(), __tds__SetSystemDateAndTime, &req, res);
        return e;
    });
}

// Reads the settings into info and logs them on success. On an error info may be partly filled, so
// check the result before using it.
int nvc_get_net_info(nvc_device* device, nvc_net_info* info) {
    if (!device || !info) return NVC_ERR_ARG;
    int err = __nvc_get_net_info(device->ip, device->port, info, device);
    if (err != 0)
        NVC_WARN("__nvc_get_net_info failed, err=%d", err);
    else
        nvc_net_info_print(info);
    return err;
}

// Writes the settings as a set, ports and address included. To change a single field, start from
// what nvc_get_net_info returned and alter that.
int nvc_set_net_info(const nvc_net_info* info, nvc_device* device) {
    if (!device || !info) return NVC_ERR_ARG;
    int err = __nvc_set_net_info(info, device->ip, device->port, device);
    return nvc_report(err, "__nvc_set_net_info");
}

int nvc_get_ntp_server(nvc_device* device, char* server, size_t size) {
    if (!device || !server || size == 0) return NVC_ERR_ARG;
    // Emptied first because get_ntp writes only when it finds a usable server; success with an
    // empty text means there was none.
    server[0] = '\0';
    std::string endpoint = nvc_device_service(device->ip, device->port);
    int err = nvc_exchange(
        device, [&](soap* s) -> int { return get_ntp(s, device, endpoint, server, size); });
    return nvc_report(err, "nvc_get_ntp_server");
}

int nvc_set_ntp_server(nvc_device* device, const char* server) {
    if (!device || !server) return NVC_ERR_ARG;
    std::string endpoint = nvc_device_service(device->ip, device->port);
    int err = nvc_exchange(device, [&](soap* s) -> int {
        _tds__SetNTP req;
        _tds__SetNTPResponse res;
        req.FromDHCP = false;
        // An empty text is allowed: the request then goes out with FromDHCP false and no manual
        // server.
        if (*server) {
            tt__NetworkHost* host = ntp_host(s, server);
            if (!host) {
                NVC_WARN("set ntp: \"%s\" is neither an address nor a host name", server);
                // Leaves before the request is made, so the device's NTP setting stays as it is.
                return NVC_ERR_ARG;
            }
            req.NTPManual.push_back(host);
        }
        return NVC_CALL(s, device, endpoint.c_str(), __tds__SetNTP, &req, res);
    });
    return nvc_report(err, "nvc_set_ntp_server");
}

int nvc_get_device_info(nvc_device* device, nvc_device_info* info) {
    if (!device || !info) return NVC_ERR_ARG;
    // Cleared before the exchange, so after a failed call the texts are empty rather than left
    // over from an earlier device.
    memset(info, 0, sizeof *info);
    std::string endpoint = nvc_device_service(device->ip, device->port);
    return nvc_exchange(device, [&](soap* s) -> int {
        _tds__GetDeviceInformation req;
        _tds__GetDeviceInformationResponse res;
        int e = NVC_CALL(s, device, endpoint.c_str(), __tds__GetDeviceInformation, &req, res);
        if (e != SOAP_OK) return e;
        nvc_copy(info->manufacturer, sizeof info->manufacturer, res.Manufacturer);
        nvc_copy(info->model, sizeof info->model, res.Model);
        nvc_copy(info->firmware_version, sizeof info->firmware_version, res.FirmwareVersion);
        nvc_copy(info->serial_number, sizeof info->serial_number, res.SerialNumber);
        nvc_copy(info->hardware_id, sizeof info->hardware_id, res.HardwareId);
        return SOAP_OK;
    });
}

int nvc_get_system_time(nvc_device* device, nvc_system_time* t) {
    if (!device || !t) return NVC_ERR_ARG;
    // Needed because the answer may omit date, time or zone, and those fields are then not
    // written.
    memset(t, 0, sizeof *t);
    int err = __nvc_get_system_time(device->ip, device->port, t, device);
    return nvc_report(err, "__nvc_get_system_time");
}

// t is both input and output: it returns holding the UTC fields that were derived from it.
int nvc_set_system_time(nvc_device* device, nvc_system_time* t) {
    if (!device || !t) return NVC_ERR_ARG;
    int err = __nvc_set_system_time(device->ip, device->port, t, device);
    return nvc_report(err, "__nvc_set_system_time");
}

// Logs the settings one field to a line. The pointer is not checked; nvc_get_net_info calls this
// only after a successful read.
void nvc_net_info_print(const nvc_net_info* n) {
    const nvc_ip_info& ip = n->ip_info;
    NVC_MSG("    net_info->ip_info.interface_name:%s", ip.interface_name);
    NVC_MSG("    net_info->ip_info.ip_addr:%s", ip.ip_addr);
    NVC_MSG("    net_info->ip_info.mac:%s", ip.mac);
    NVC_MSG("    net_info->ip_info.mask:%s", ip.mask);
    NVC_MSG("    net_info->ip_info.gateway:%s", ip.gateway);
    NVC_MSG("    net_info->ip_info.dns1:%s", ip.dns1);
    NVC_MSG("    net_info->ip_info.dns2:%s", ip.dns2);
    NVC_MSG("    net_info->ip_info.dhcp_enable:%d", ip.dhcp_enable);
    NVC_MSG("    net_info->ip_info.dns_auto_enable:%d", ip.dns_auto_enable);
    NVC_MSG("    net_info->ntp_server:%s", n->ntp_server);
    NVC_MSG("    net_info->http_port:%d", n->http_port);
    NVC_MSG("    net_info->data_port:%d", n->data_port);
}
