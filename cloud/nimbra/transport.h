// The HTTPS transport of one request object: one libcurl handle (which keeps
// the connection open between exchanges) and one exchange at a time.
//
// TLS is always verified: the chain up to a trusted issuer, the validity
// dates and the host name (or literal address) of the service address. There
// is no setting that turns a check off; tests give their own CA as ca_file.
// Proxies are never used, redirects never followed, only https is spoken.
#pragma once

#include "secret.h"

#include <curl/curl.h>

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>

namespace nimbra {

struct Settings {
    std::string url;      // https://host:port/path
    std::string ca_file;  // PEM issuers to trust instead of the system store; "" = system store
    long timeout_ms = 30000;
};

// NIMBRA_SERVICE_URL, NIMBRA_CA_FILE and NIMBRA_TIMEOUT_MS over the build's defaults.
Settings settings_from_environment();

struct Reply {
    int32_t status = 0;  // KIRO_OK, KIRO_ERR_FAILED or a KIRO_ERR_CERT_* code
    Secret body;         // on KIRO_OK: lines joined with CR LF, trailing white space cut
};

class Transport {
public:
    // Without settings they are read from the environment at the first exchange.
    explicit Transport(std::optional<Settings> settings = std::nullopt);
    virtual ~Transport();
    Transport(const Transport&) = delete;
    Transport& operator=(const Transport&) = delete;

    // One POST of `request`; waits for an exchange under way on this transport.
    // Virtual so that the answer readers can be driven without a network
    // (the fuzzer hands them its input as the answer).
    virtual Reply post(const Secret& request);
    // Drops the connection (the settings stay).
    void close();

private:
    void close_locked();

    std::recursive_mutex mutex_;
    std::optional<Settings> settings_;  // guarded by mutex_
    CURL* curl_ = nullptr;              // guarded by mutex_
};

// The answer body as the service reads it: CR LF between lines, no trailing white space.
Secret join_lines(const Secret& raw);

}  // namespace nimbra
