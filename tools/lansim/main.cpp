// The simulated LAN device: answers searches of both builds, by raw Ethernet and
// by multicast, accepts set-information with its credentials, and can misbehave.
//
//   lansim --ifname IF --id ID [--build current|older] [--forms raw,mc] [--ip ADDR]
//          [--user U --password P] [--misbehave
//          unterminated|oversized|foreign|flood|twice|repeat|impostor]
//          [--seconds N] [--count N] [--source N] [--msg-port N] [--type-code N]
#include <arpa/inet.h>
#include <netinet/in.h>
#include <pcap/pcap.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "base/byte_reader.h"
#include "base/text_cut.h"
#include "NET_CU_API.h"
#include "lansim_record.h"
#include "net/net_adapters.h"
#include "sadp/sadp_proto.h"

namespace {

// The handler does nothing but set this flag, since very little may be called inside a signal
// handler. run() reads it at the top of each round, so a signal takes effect when the round in
// progress ends.
volatile sig_atomic_t g_stop = 0;
void on_signal(int) { g_stop = 1; }

// These are not only start-up values: a successful set-information overwrites ip, and
// each_identity swaps id while it answers, so code that reads them during a run sees the device's
// present state.
struct Options {
    std::string ifname, id, build = "current", forms = "raw,mc", ip = "192.168.1.64";
    std::string user = "admin", password, misbehave;
    int seconds = 60;
    int source = 0;         // the result source word the device reports
    int msg_port = 6001;    // the message port it reports (set-information changes it)
    int type_code = 20500;  // older build: the device type code
    int count = 1;          // identities answering searches: ID, or ID.0 .. ID.<count-1>
};

// Owns the capture handle and the socket, which is why it can't be copied: two destructors would
// close the same handles. Everything from open() to the answers runs on one thread, so the fields
// need no lock. A null pcap or a negative sock means that form is not in use.
struct Device {
    Options opt;
    uint8_t mac[6] = {};
    std::string local_ip;
    pcap_t* pcap = nullptr;
    int sock = -1;
    uint16_t port = sadp::kPort;
    std::string group = sadp::kGroup;
    std::set<std::pair<std::string, uint32_t>> applied;  // set-information already done: no replays
    int identity = 0;                                    // the identity answering now
    uint16_t msg_port = 0;                               // reported message port

    Device() = default;
    Device(const Device&) = delete;
    Device& operator=(const Device&) = delete;
    // Also cleans up after an open() that failed halfway, since each handle is tested on its own.
    ~Device() {
        if (pcap) pcap_close(pcap);
        if (sock >= 0) close(sock);
    }

    bool older() const { return opt.build == "older"; }

    // Runs `answer` once per identity; set-information is for the single identity only.
    template <typename Fn>
    void each_identity(Fn answer) {
        // A single device keeps its plain id. With more, opt.id itself is rewritten for each call
        // because the answer builders read it there: id "cam" with count 3 answers as cam.0, cam.1
        // and cam.2. Both opt.id and identity must be put back afterwards, or the next search
        // would build on cam.2 and set-information would be compared with the wrong id.
        if (opt.count <= 1) return answer();
        const std::string id = opt.id;
        for (int i = 0; i < opt.count; ++i) {
            opt.id = id + "." + std::to_string(i);
            identity = i;
            answer();
        }
        opt.id = id;
        identity = 0;
    }

    // To the group, at the port the requester announced (it may have moved off the usual one).
    void send_mc(const std::vector<uint8_t>& wire, uint16_t to_port) {
        if (sock < 0) return;
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_port = htons(to_port);
        inet_pton(AF_INET, group.c_str(), &to.sin_addr);
        sendto(sock, wire.data(), wire.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
    }

    // This identity's MAC text: the adapter's, its last byte moved by the identity's number.
    std::string mac_text(int index) const {
        // The text takes 17 characters and a zero. Each of the two last bytes wraps by itself,
        // with no carry: identity 300 adds 1 to mac[4] and 44 to mac[5]. The pair of additions
        // differs for every index up to the limit of 1000, so no two identities share an address.
        char t[20];
        snprintf(t, sizeof t, "%02X:%02X:%02X:%02X:%02X:%02X", mac[0], mac[1], mac[2], mac[3],
                 uint8_t(mac[4] + index / 256), uint8_t(mac[5] + index % 256));
        return t;
    }

    // The current build's answer body: the search result record, numbers big-endian.
    std::vector<uint8_t> search_body() const {
        // The record goes out as its memory image, so it starts zeroed to leave no stray bytes in
        // unused fields, and each multi-byte number must be in network order before the copy at
        // the end.
        _NET_CU_SEARCH_RESULT r{};
        base::copy_text(r.DeviceId, sizeof r.DeviceId, opt.id.c_str());
        base::copy_text(r.Text1, sizeof r.Text1, "lansim");
        base::copy_text(r.Text2, sizeof r.Text2, opt.id.c_str());
        r.Source = htons(uint16_t(opt.source));
        r.DevType = 2;
        r.EthCfg.NICCount = 1;
        _NET_CU_LAN_NIC& nic = r.EthCfg.NICs[0];
        base::copy_text(nic.IPAddr.IpV4, sizeof nic.IPAddr.IpV4, opt.ip.c_str());
        base::copy_text(nic.Netmask.IpV4, sizeof nic.Netmask.IpV4, "255.255.255.0");
        base::copy_text(nic.MACAddr, sizeof nic.MACAddr, mac_text(identity).c_str());
        r.EnableWifi = htonl(0);
        // Taken from the device's field, not from opt.msg_port, because set-information changes
        // only the field. A search after a successful change therefore reports the new port.
        r.MsgPort = htons(msg_port);
        r.RtspPort = htons(554);
        r.HttpPort = htons(80);
        r.RtmpPort = htons(1935);
        const auto* b = reinterpret_cast<const uint8_t*>(&r);
        return std::vector<uint8_t>(b, b + sizeof r);
    }

    // The older build's answer body, numbers little-endian.
    std::vector<uint8_t> older_body() const {
        namespace a = sadp::vyr::answer;
        // Zero-filled, so whatever is not written below goes out as zeros.
        std::vector<uint8_t> b(a::kMinSize + 2, 0);
        // Checks no bounds against the buffer: at + width has to stay within b for each field
        // added here.
        auto text = [&](size_t at, size_t width, const std::string& t) {
            base::copy_text(reinterpret_cast<char*>(b.data() + at), width, t.c_str());
        };
        b[0] = 1;  // the record's own leading word, carried unread
        text(a::kId, sadp::vyr::kDeviceIdSize, opt.id);
        text(a::kText2, 32, "vyr-lansim");
        text(a::kText3, 32, "v1.0");
        base::put_le32(b.data() + a::kTypeCode, uint32_t(opt.type_code));
        b[a::kFlag] = 1;
        text(a::kMac, 32, mac_text(identity));
        text(a::kIp, 64, opt.ip);
        text(a::kMask, 32, "255.255.255.0");
        // Port 6001 is 0x1771, so it goes out as 71 17 here, while search_body sends the same port
        // as 17 71.
        base::put_le16(b.data() + a::kPort, msg_port);
        return b;
    }

    // Applies the misbehaviour to an encoded current-build message at `h`.
    void spoil(uint8_t* h, size_t size) const {
        // Works on bytes that are already encoded, so the encoder can't reject or repair the
        // damage. The fill leaves no terminating zero in the first 64 bytes, or 32 for the older
        // build. Values of misbehave not named here leave the message as it was.
        if (opt.misbehave == "unterminated") memset(h, 'X', older() ? 32 : 64);
        if (opt.misbehave == "oversized") {
            // The same number is written in the byte order of the build that will read it.
            if (older())
                base::put_le32(h + 148, 0xFFFFFF00u);
            else
                base::put_be32(h + 196, 0xFFFFFF00u);
        }
        (void)size;
    }

    // Repeats the request's message id and sequence number, by which the requester can pair the
    // answer with its request, and addresses it to the requester's id unless the device plays
    // "foreign". The answer leaves in the form the request came in, raw or multicast.
    void answer_current(const sadp::Message& req, bool raw, uint32_t result,
                        std::vector<uint8_t> body) {
        sadp::Message a;
        base::copy_text(a.src_id, sizeof a.src_id, opt.id.c_str());
        const char* to = opt.misbehave == "foreign" ? "#02:00:00:00:00:99#7#v1" : req.src_id;
        base::copy_text(a.dst_id, sizeof a.dst_id, to);
        a.msg_id = req.msg_id;
        a.seq = req.seq;
        a.direction = sadp::kAnswer;
        a.port = req.port;
        a.result = result;
        a.body = std::move(body);
        // "repeat" and "flood" both send 500 copies. Those of "repeat" are identical, while those
        // of "flood" differ in their sequence number.
        int copies = opt.misbehave == "flood" || opt.misbehave == "repeat" ? 500
                     : opt.misbehave == "twice"                            ? 2
                                                                           : 1;
        for (int i = 0; i < copies; ++i) {
            // A request with sequence number 5 gets the numbers 1005 to 1504. Because the number
            // changes from copy to copy, the message is encoded anew inside the loop.
            if (opt.misbehave == "flood") a.seq = req.seq + 1000 + uint32_t(i);  // matches nothing
            std::vector<uint8_t> wire;
            if (raw) {
                if (sadp::encode_frame(a, mac, sadp::kEtherType, wire) != sadp::kOk) return;
                // Skips the frame prefix, so that the offsets in spoil count from the start of the
                // message in both forms.
                spoil(wire.data() + sadp::kFramePrefix, wire.size());
                pcap_sendpacket(pcap, wire.data(), int(wire.size()));
            } else {
                if (sadp::encode(a, wire) != sadp::kOk) return;
                spoil(wire.data(), wire.size());
                send_mc(wire, req.port);
            }
        }
    }

    // Handles a message from either source. Whatever does not decode, or is not a request, is
    // dropped without an answer; this also keeps the device from answering other devices' answers
    // that reach the same group.
    void on_current(const uint8_t* data, size_t size, bool raw) {
        sadp::Message req;
        int rc = raw ? sadp::decode_frame(data, size, sadp::kEtherType, req)
                     : sadp::decode(data, size, req);
        if (rc != sadp::kOk || req.direction != sadp::kRequest) return;
        if (req.msg_id == sadp::kMsgSearch && strcmp(req.dst_id, sadp::kAllDevices) == 0) {
            each_identity([&] { answer_current(req, raw, 0, search_body()); });
            return;
        }
        // Must come before the id check below, which would drop a request meant for another
        // device. An impostor asked under its own id falls through and behaves normally.
        if (req.msg_id == sadp::kMsgSetInfo && opt.misbehave == "impostor" &&
            opt.id != req.dst_id) {
            answer_current(req, raw, lansim::kResultOk, {});  // claims another device's request
            return;
        }
        if (req.msg_id != sadp::kMsgSetInfo || opt.id != req.dst_id) return;
        // The exact size is required because the whole record is copied from the body further
        // down.
        if (req.body.size() != sizeof(_NET_CU_SET_DEV_INFO)) return;
        // The pair is stored before the credentials are checked, so a refused request uses up its
        // sequence number too. A sender that tries again with the right password needs a new
        // number, or it gets no answer at all.
        auto key = std::make_pair(std::string(req.src_id), req.seq);
        if (!applied.insert(key).second) {
            fprintf(stderr, "lansim %s: refused a replayed set-information from %s\n",
                    opt.id.c_str(), req.src_id);
            return;  // a replay changes nothing
        }
        _NET_CU_SET_DEV_INFO rec;
        // Copied into a real record rather than read in place, since the body is a plain byte
        // vector with no promise of the record's alignment.
        memcpy(&rec, req.body.data(), sizeof rec);
        uint32_t result = lansim::kResultOk;
        if (opt.user != req.user || opt.password != req.password) {
            result = lansim::kResultRefused;
        } else {
            // The address may fill its field with no terminating zero. strnlen stops at the
            // field's width, and the copy gives inet_pton a terminated text.
            const char* ip = rec.EthCfg.NICs[0].IPAddr.IpV4;
            char text[sizeof rec.EthCfg.NICs[0].IPAddr.IpV4];
            base::copy_text(text, sizeof text, ip, strnlen(ip, sizeof text));
            in_addr a{};
            // The address and port change together or not at all: text that is not a dotted quad
            // leaves both as they were and the answer carries kResultBadRecord.
            if (inet_pton(AF_INET, text, &a) == 1) {
                opt.ip = text;
                msg_port = ntohs(rec.MsgPort);
            } else {
                result = lansim::kResultBadRecord;
            }
        }
        // Printed for refused requests as well; the address shown is the one in force after the
        // request.
        fprintf(stderr, "lansim %s: set-information from %s: result %u, address %s\n",
                opt.id.c_str(), req.src_id, result, opt.ip.c_str());
        answer_current(req, raw, result, {});
    }

    // The older build answers searches only; any other message is ignored. Each identity builds
    // its own message, because the source id and the body both depend on opt.id.
    void on_older(const uint8_t* data, size_t size) {
        sadp::vyr::Message req;
        if (sadp::vyr::decode_request(data, size, req) != sadp::kOk) return;
        if (req.msg_id != sadp::kMsgSearch || strcmp(req.dst_id, sadp::vyr::kAllDevices) != 0)
            return;
        each_identity([&] {
            sadp::vyr::Message a;
            base::copy_text(a.src_id, sizeof a.src_id, opt.id.c_str());
            const char* to = opt.misbehave == "foreign" ? "vyr#0000000000000001#1" : req.src_id;
            base::copy_text(a.dst_id, sizeof a.dst_id, to);
            a.msg_id = req.msg_id;
            a.seq = req.seq;
            a.port = req.port;
            a.body = older_body();
            int copies = opt.misbehave == "flood" || opt.misbehave == "repeat" ? 500
                         : opt.misbehave == "twice"                            ? 2
                                                                               : 1;
            for (int i = 0; i < copies; ++i) {
                if (opt.misbehave == "flood") a.seq = req.seq + 1000 + uint32_t(i);
                std::vector<uint8_t> wire;
                if (sadp::vyr::encode(a, wire) != sadp::kOk) return;
                spoil(wire.data(), wire.size());
                // spoil has damaged the start of the message; this also fills the device id inside
                // the body, so that neither text ends with a zero.
                if (opt.misbehave == "unterminated")
                    memset(wire.data() + sadp::vyr::kHeaderSize + sadp::vyr::kDeviceIdAt, 'D',
                           sadp::vyr::kDeviceIdSize);
                // Goes to the device's own port, whereas the current build answers at the port
                // named in the request.
                send_mc(wire, port);
            }
        });
    }

    // Finds the adapter and opens the forms asked for. It has to succeed before run(), and a
    // failure of either form fails the whole start rather than leaving a device that answers by
    // one form only.
    bool open() {
        std::vector<net::Adapter> list;
        net::adapters(list);
        for (auto& a : list)
            if (a.name == opt.ifname) {
                memcpy(mac, a.mac.data(), 6);
                local_ip = a.ipv4;
            }
        // Reached for an unknown name and also for an adapter whose IPv4 text is empty, since the
        // multicast setup needs a local address.
        if (local_ip.empty()) {
            fprintf(stderr, "lansim: no adapter %s\n", opt.ifname.c_str());
            return false;
        }
        if (older()) {
            port = sadp::vyr::kPort;
            group = sadp::vyr::kGroup;
        }
        // The older build is multicast only, whatever --forms says.
        bool want_raw = !older() && opt.forms.find("raw") != std::string::npos;
        bool want_mc = older() || opt.forms.find("mc") != std::string::npos;
        if (want_raw) {
            char err[PCAP_ERRBUF_SIZE];
            pcap = pcap_open_live(opt.ifname.c_str(), 65536, 0, 100, err);
            bpf_program prog{};
            // Each step runs only if the one before succeeded, so a failed open never reaches the
            // compiler. The filter program is freed once it was compiled, even when installing it
            // fails, because the handle keeps its own copy.
            bool compiled = pcap && pcap_compile(pcap, &prog, "ether[12:2]=0x8888", 0,
                                                 PCAP_NETMASK_UNKNOWN) == 0;
            // Non-blocking mode lets run() drain the waiting frames and go on; a blocking read
            // would hold up the multicast socket.
            bool ready =
                compiled && pcap_setfilter(pcap, &prog) == 0 && pcap_setnonblock(pcap, 1, err) == 0;
            if (compiled) pcap_freecode(&prog);
            if (!ready) {
                fprintf(stderr, "lansim: raw form unavailable on %s\n", opt.ifname.c_str());
                return false;
            }
            // Only incoming frames are wanted, so the device does not read back the answers it
            // sends itself.
            pcap_setdirection(pcap, PCAP_D_IN);
        }
        if (want_mc) {
            sock = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
            int one = 1, zero = 0;
            unsigned char loop = 0;
            in_addr local{};
            inet_pton(AF_INET, local_ip.c_str(), &local);
            sockaddr_in any{};
            any.sin_family = AF_INET;
            any.sin_port = htons(port);
            ip_mreq mreq{};
            inet_pton(AF_INET, group.c_str(), &mreq.imr_multiaddr);
            mreq.imr_interface = local;
            // The address reuse option must be set before bind to let other sockets share the
            // port. IP_MULTICAST_ALL off limits delivery to the group joined here, not groups
            // joined by other programs on the host. Loopback off keeps the device's own answers
            // off this host, and the last option sends them out through the chosen adapter instead
            // of the default route.
            if (sock < 0 || setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one) != 0 ||
                setsockopt(sock, IPPROTO_IP, IP_MULTICAST_ALL, &zero, sizeof zero) != 0 ||
                setsockopt(sock, IPPROTO_IP, IP_MULTICAST_LOOP, &loop, sizeof loop) != 0 ||
                bind(sock, reinterpret_cast<sockaddr*>(&any), sizeof any) != 0 ||
                setsockopt(sock, IPPROTO_IP, IP_ADD_MEMBERSHIP, &mreq, sizeof mreq) != 0 ||
                setsockopt(sock, IPPROTO_IP, IP_MULTICAST_IF, &local, sizeof local) != 0) {
                fprintf(stderr, "lansim: multicast unavailable: %s\n", strerror(errno));
                return false;
            }
        }
        return true;
    }

    // Measures its life on the steady clock, so setting the system time neither shortens nor
    // extends it.
    void run() {
        auto end = std::chrono::steady_clock::now() + std::chrono::seconds(opt.seconds);
        std::vector<uint8_t> buf(65536);
        fprintf(stderr, "lansim %s ready\n", opt.id.c_str());
        while (!g_stop && std::chrono::steady_clock::now() < end) {
            pollfd p{sock, POLLIN, 0};
            // With no socket this is a plain 50 ms sleep, so a raw-only device looks for frames
            // about twenty times a second. A datagram ends the wait early.
            poll(&p, sock >= 0 ? 1 : 0, 50);
            if (sock >= 0 && (p.revents & POLLIN)) {
                ssize_t n = recv(sock, buf.data(), buf.size(), MSG_DONTWAIT);
                if (n > 0)
                    older() ? on_older(buf.data(), size_t(n))
                            : on_current(buf.data(), size_t(n), false);
            }
            if (pcap) {
                pcap_pkthdr* hdr;
                // Takes all waiting frames before the next poll; the call returns 0 when none is
                // left, which ends the loop.
                const u_char* frame;
                while (pcap_next_ex(pcap, &hdr, &frame) == 1) on_current(frame, hdr->caplen, true);
            }
        }
    }
};

}  // namespace

int main(int argc, char** argv) {
    Device d;
    for (int i = 1; i + 1 < argc; i += 2) {
        std::string k = argv[i], v = argv[i + 1];
        if (k == "--ifname")
            d.opt.ifname = v;
        else if (k == "--id")
            d.opt.id = v;
        else if (k == "--build")
            d.opt.build = v;
        else if (k == "--forms")
            d.opt.forms = v;
        else if (k == "--ip")
            d.opt.ip = v;
        else if (k == "--user")
            d.opt.user = v;
        else if (k == "--password")
            d.opt.password = v;
        else if (k == "--misbehave")
            d.opt.misbehave = v;
        else if (k == "--count")
            d.opt.count = atoi(v.c_str());
        else if (k == "--seconds")
            d.opt.seconds = atoi(v.c_str());
        else if (k == "--source")
            d.opt.source = atoi(v.c_str());
        else if (k == "--msg-port")
            d.opt.msg_port = atoi(v.c_str());
        else if (k == "--type-code")
            d.opt.type_code = atoi(v.c_str());
        else {
            fprintf(stderr, "lansim: unknown option %s\n", k.c_str());
            return 2;
        }
    }
    // With count at its limit the longest suffix is ".999", so an id of 26 characters grows to 30.
    if (d.opt.ifname.empty() || d.opt.id.empty() || d.opt.id.size() >= 27 || d.opt.count < 1 ||
        d.opt.count > 1000) {
        fprintf(
            stderr,
            "lansim: --ifname and --id (at most 26 characters) are needed, --count 1 to 1000\n");
        return 2;
    }
    // Seeds the live port before the first search can be answered.
    d.msg_port = uint16_t(d.opt.msg_port);
    signal(SIGTERM, on_signal);
    signal(SIGINT, on_signal);
    if (!d.open()) return 1;
    d.run();
    return 0;
}
