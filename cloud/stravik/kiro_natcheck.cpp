/*
 * Finds out what kind of NAT this host is behind, reports it and stores it for the process. The
 * steps run strictly in sequence: server lookup, local address, socket, probe, classification,
 * report; a failure returns an error code at once. The process-wide state is written last, so an
 * early return leaves the result of a previous run in place. The P2P rendezvous reads that state
 * and refuses to start without a completed check.
 */
#include "kiro_natcheck.h"

#include "kiro_conn.h"
#include "kiro_rpc.h"
#include "kiro_sock.h"
#include "kiro_srv.h"
#include "stravik_log.h"

int kiroconnnatcheck(const char* user_name, const char* user_pass) {
    kiro_conn_state s = kiro_conn_state_get();
    const uint32_t nat_type_only[] = {KIRO_SRV_NAT};
    kiro_c2sGetServ_RpcResponse servers;
    if (!kirogetsrv("", nat_type_only, 1, s.server_ip, s.server_port, s.timeout_us,
                    uint32_t(s.encrypt_flag), &servers, user_name ? user_name : "",
                    user_pass ? user_pass : "")) {
        stravik_log("kiroconnnatcheck straviknatcheck kirogetsrv erro\n");
        return KIRO_ERR_NAT_LOOKUP;
    }
    uint32_t nat_ip = 0, nat_port = 0;
    // The loop has no break, so of several NAT entries the last one counts.
    for (pb_size_t i = 0; i < servers.servers_count; ++i)
        if (servers.servers[i].srv_type == KIRO_SRV_NAT) {
            nat_ip = kiro_ip_of(servers.servers[i].ipaddr);
            nat_port = servers.servers[i].port;
        }
    char text[16];
    stravik_log("kiroconnnatcheck natsrvPort: %u\n", nat_port);
    stravik_log("kiroconnnatcheck nat_ipaddr: %s\n", kiro_ip_text(nat_ip, text));
    uint32_t id = next_trans_id();
    nat_result result;
    uint32_t local_ip = 0, local_port = 0;
    if (!kirogetlocaladdr(nat_ip, nat_port, &local_ip, &local_port)) {
        stravik_log(
            "kiroconnnatcheck  Can not get local address and port, may be the network is not "
            "available\n");
        return KIRO_ERR_NAT_LOCAL;
    }
    int sock = kirocreateudpsock(local_ip, local_port);
    if (sock < 0) {
        stravik_log("kiroconnnatcheck Failed to open and bind UDP socket!\n");
        return KIRO_ERR_NAT_LOCAL;
    }
    // The probe receives the bound address through result, which it also fills with its findings.
    result.local_ip = local_ip;
    result.local_port = uint16_t(local_port);
    if (!kironatcheck(sock, id, s.timeout_us, uint32_t(s.encrypt_flag), nat_ip, nat_port, user_name,
                      user_pass, &result)) {
        stravik_log("kiroconnnatcheck Nat check some error...\n");
        kiroclosesock(sock);
        return KIRO_ERR_NAT_CHECK;
    }
    // Closed before the result is judged, so the returns below have nothing to release.
    kiroclosesock(sock);
    // A check that ended without a classification is a failed check.
    if (result.nat_type == KIRO_NAT_NONE) {
        stravik_log("kiroconnnatcheck Nat check some error...\n");
        return KIRO_ERR_NAT_CHECK;
    }
    // Values above UDP_BLOCKED are outside the usable types as well; the log marks them with an
    // extra suffix.
    if (result.nat_type == NETWORK_NOT_AVAILABLE || result.nat_type == UDP_BLOCKED ||
        result.nat_type > UDP_BLOCKED) {
        stravik_log("%s%s\n", kiro_nat_type_name(result.nat_type),
                    result.nat_type > UDP_BLOCKED ? "   NatCheck error" : "");
        return KIRO_ERR_NAT_UNUSABLE;
    }
    stravik_log("%s\n", kiro_nat_type_name(result.nat_type));
    stravik_log("***********PutNatinfo start****************\n");
    int status = kiroputnatinfo(local_ip, nat_ip, nat_port, s.timeout_us, uint32_t(s.encrypt_flag),
                                user_name, user_pass, uint32_t(result.nat_type), local_port,
                                result.outside_ip, result.outside_port);
    // Both 0 and 2 count as an accepted report; other values end the check before the state is
    // touched.
    if (status != 0 && status != 2) {
        stravik_log("kiroconnnatcheck putnatinfo erro...:%d\n", status);
        return KIRO_ERR_NAT_REPORT;
    }
    kiro_conn_set_nat(result.nat_type, local_ip, uint16_t(local_port), result.outside_ip,
                      uint16_t(result.outside_port), true);
    return 0;
}
