// A throw-away certificate authority for tests: a CA and server certificates
// made at run time with the OpenSSL API, never stored in the repository.
//
// The CA certificate is written as PEM to a directory the caller names, so a
// client can add it as the issuer it trusts; the server keys stay in memory.
#pragma once

#include <openssl/types.h>

#include <memory>
#include <string>

namespace cloudsim {

struct PkeyFree {
    void operator()(EVP_PKEY* p) const;
};
struct X509Free {
    void operator()(X509* p) const;
};
using PkeyPtr = std::unique_ptr<EVP_PKEY, PkeyFree>;
using X509Ptr = std::unique_ptr<X509, X509Free>;

struct Identity {
    PkeyPtr key;
    X509Ptr cert;
};

class TestPki {
public:
    // Makes a fresh CA named `name`. Throws std::runtime_error when OpenSSL fails.
    explicit TestPki(const std::string& name = "cloudsim test CA");

    // A server certificate signed by this CA. `san` is an OpenSSL
    // subjectAltName value ("IP:127.0.0.1", "DNS:elsewhere.invalid").
    // Validity runs from now + not_before_s to now + not_after_s (seconds;
    // negative values lie in the past, so an expired certificate is
    // not_before_s = -2 days, not_after_s = -1 day).
    Identity issue(const std::string& san, long not_before_s = -3600,
                   long not_after_s = 86400) const;

    // Writes the CA certificate as PEM to `path`; false on failure.
    bool write_ca(const std::string& path) const;

private:
    Identity ca_;
};

}  // namespace cloudsim
