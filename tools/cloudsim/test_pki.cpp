/*
 * Makes P-256 keys and X.509 certificates with OpenSSL: a self-signed CA in the constructor, then
 * server certificates signed with that CA's key. make_cert fills in and signs the parts common to
 * both kinds, and issue then adds the server's own extensions and signs a second time. A failing
 * OpenSSL step there ends in check, which throws, while write_ca reports failure by its result.
 */
#include "test_pki.h"

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <cstdio>
#include <stdexcept>

namespace cloudsim {

void PkeyFree::operator()(EVP_PKEY* p) const { EVP_PKEY_free(p); }
void X509Free::operator()(X509* p) const { X509_free(p); }

namespace {

void check(bool ok, const char* what) {
    if (!ok) throw std::runtime_error(std::string("test pki: ") + what);
}

PkeyPtr make_key() {
    PkeyPtr key(EVP_EC_gen("P-256"));
    check(key != nullptr, "key generation");
    return key;
}

// The extension is built from its text form, with the context supplying the subject and issuer
// certificates. X509_add_ext stores a copy, so ext is freed here whether or not that worked.
bool add_ext(X509* cert, X509* issuer, int nid, const char* value) {
    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
    X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
    if (ext == nullptr) return false;
    const bool ok = X509_add_ext(cert, ext, -1) == 1;
    X509_EXTENSION_free(ext);
    return ok;
}

// A null issuer makes a self-signed CA: the subject name doubles as the issuer name and key signs
// its own certificate. Otherwise issuer and issuer_key must belong together, or the signature will
// not verify.
X509Ptr make_cert(EVP_PKEY* key, const char* cn, X509* issuer, EVP_PKEY* issuer_key,
                  long not_before_s, long not_after_s) {
    X509Ptr cert(X509_new());
    check(cert != nullptr, "certificate");
    check(X509_set_version(cert.get(), 2) == 1, "version");
    unsigned char serial[16];
    check(RAND_bytes(serial, sizeof serial) == 1, "serial");
    // With the top bit clear the DER integer needs no leading zero byte, so the serial takes at
    // most 16 bytes.
    serial[0] &= 0x7f;
    BIGNUM* bn = BN_bin2bn(serial, sizeof serial, nullptr);
    check(bn != nullptr && BN_to_ASN1_INTEGER(bn, X509_get_serialNumber(cert.get())) != nullptr,
          "serial");
    BN_free(bn);
    check(X509_gmtime_adj(X509_getm_notBefore(cert.get()), not_before_s) != nullptr, "dates");
    check(X509_gmtime_adj(X509_getm_notAfter(cert.get()), not_after_s) != nullptr, "dates");
    X509_NAME* name = X509_get_subject_name(cert.get());
    check(X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                                     reinterpret_cast<const unsigned char*>(cn), -1, -1, 0) == 1,
          "name");
    check(X509_set_issuer_name(cert.get(), issuer ? X509_get_subject_name(issuer) : name) == 1,
          "issuer");
    check(X509_set_pubkey(cert.get(), key) == 1, "public key");
    X509* signer = issuer ? issuer : cert.get();
    if (issuer == nullptr) {
        check(add_ext(cert.get(), signer, NID_basic_constraints, "critical,CA:TRUE"), "ext");
        check(add_ext(cert.get(), signer, NID_key_usage, "critical,keyCertSign,cRLSign"), "ext");
    }
    // The "hash" form digests the subject's public key, so the key must be set before this.
    check(add_ext(cert.get(), signer, NID_subject_key_identifier, "hash"), "ext");
    check(X509_sign(cert.get(), issuer_key ? issuer_key : key, EVP_sha256()) > 0, "signing");
    return cert;
}

}  // namespace

TestPki::TestPki(const std::string& name) {
    ca_.key = make_key();
    ca_.cert = make_cert(ca_.key.get(), name.c_str(), nullptr, nullptr, -86400, 86400 * 7);
}

Identity TestPki::issue(const std::string& san, long not_before_s, long not_after_s) const {
    Identity id;
    id.key = make_key();
    id.cert = make_cert(id.key.get(), "cloudsim", ca_.cert.get(), ca_.key.get(), not_before_s,
                        not_after_s);
    // Extensions added after signing would void the signature: sign again.
    check(add_ext(id.cert.get(), ca_.cert.get(), NID_subject_alt_name, san.c_str()), "san");
    check(add_ext(id.cert.get(), ca_.cert.get(), NID_basic_constraints, "CA:FALSE"), "ext");
    check(add_ext(id.cert.get(), ca_.cert.get(), NID_ext_key_usage, "serverAuth"), "ext");
    check(X509_sign(id.cert.get(), ca_.key.get(), EVP_sha256()) > 0, "signing");
    return id;
}

bool TestPki::write_ca(const std::string& path) const {
    FILE* f = std::fopen(path.c_str(), "w");
    if (f == nullptr) return false;
    const bool ok = PEM_write_X509(f, ca_.cert.get()) == 1;
    // fclose stands first in the test so the file is closed even after a failed write; it also
    // reports errors in flushing buffered data.
    return std::fclose(f) == 0 && ok;
}

}  // namespace cloudsim
