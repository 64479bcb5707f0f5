// The link's view of the connection layer: its settings, the NAT check, and
// connections wrapped as LinkConn.
#include "link_conn.h"

#include "kiro_conn.h"
#include "kiro_localconn.h"
#include "kiro_natcheck.h"
#include "kiro_race.h"
#include "stravik_log.h"

namespace strav {

namespace {

// A handle of the connection layer, owned from the connect to the close.
class KiroConn : public LinkConn {
public:
    // Takes over the handle; both functions that create a KiroConn have already ruled out null.
    explicit KiroConn(kiroeucconn* conn) : conn_(conn) {}
    ~KiroConn() override { close(); }
    // Every nonzero result of the library becomes -1, so callers see just success or failure.
    int send(const void* data, size_t length) override {
        return lib_kiroeucconn_send(conn_, data, int(length)) == 0 ? 0 : -1;
    }
    // The library's result is passed on unchanged.
    int recv(void* buffer, size_t size) override {
        return lib_kiroeucconn_recv(conn_, buffer, int(size));
    }
    int select(int64_t wait_us) override {
        // The wait is narrowed to 32 unsigned bits, so it has to lie between 0 and 4294967295
        // microseconds, about 71 minutes; a negative value would turn into a very long one.
        return lib_kiroeucconn_select(conn_, uint32_t(wait_us));
    }
    int sock_type() const override { return lib_kiroeucconn_get_sock_type(conn_); }
    int conn_type() const override { return lib_kiroeucconn_get_conn_type(conn_); }
    std::string identifier() const override {
        // Building a std::string from a null pointer is undefined, so a missing identifier becomes
        // an empty string.
        const char* id = lib_kiroeucconn_get_conn_identifer(conn_);
        return id ? id : "";
    }
    bool peer_name(uint32_t* address, uint16_t* port) const override {
        kiroeucconn_peer_addr peer{};
        // On failure both outputs keep the caller's values.
        if (lib_kiroeucconn_get_peer_name(conn_, &peer) != 0) return false;
        *address = peer.ip;
        *port = peer.port;
        return true;
    }
    void close() override {
        // Clearing the handle makes a second close harmless, which the destructor relies on after
        // an explicit close.
        if (conn_) lib_kiroeucconn_close(conn_);
        conn_ = nullptr;
    }

private:
    kiroeucconn* conn_;
};

}  // namespace

int link_conn_init(const char* server, int encrypt_flag) {
    return lib_kiroeucconn_init(server, encrypt_flag);
}

void link_conn_uninit() { lib_kiroeucconn_uninit(); }

int link_conn_nat_check(const char* user_name, const char* password) {
    return kiroconnnatcheck(user_name, password);
}

std::unique_ptr<LinkConn> link_conn_race(const char* device_id, const char* user_name,
                                         const char* password) {
    kiroeucconn* conn = lib_kiroeucconn_connect(device_id, user_name, password);
    if (!conn) return nullptr;
    return std::make_unique<KiroConn>(conn);
}

std::unique_ptr<LinkConn> link_conn_local(const char* user_name, const char* password,
                                          const char* device_id, const char* address,
                                          uint16_t port) {
    // The credentials come before the device id here, the reverse of link_conn_race; as all are
    // strings, the compiler would not notice a swap.
    kiroeucconn* conn = lib_kiroeucconn_localconnect(user_name, password, device_id, address, port);
    if (!conn) return nullptr;
    return std::make_unique<KiroConn>(conn);
}

}  // namespace strav
