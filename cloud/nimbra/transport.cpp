/*
 * Sends each request as an HTTPS POST through a kept libcurl handle and turns the outcome into a
 * Reply. post holds the mutex for the whole exchange, and libcurl calls back on the same thread:
 * open_socket for the connection, on_ssl_ctx to install on_verify, on_data for the answer.
 * on_verify leaves the chain error in a thread-local that post resets before the transfer and
 * certificate_code reads after it. A failed transfer or a status other than 200 frees the handle,
 * so the next post connects anew; a good answer passes through join_lines.
 */
#include "transport.h"

#include "answer.h"
#include "log.h"
#include "nimbra.h"

#include <openssl/ssl.h>
#include <openssl/x509_vfy.h>
#include <sys/socket.h>

#include <cstdlib>
#include <string>

#ifndef NIMBRA_DEFAULT_URL
// Used when NIMBRA_SERVICE_URL is unset or empty; a build can define its own.
#define NIMBRA_DEFAULT_URL "https://account.kirova.invalid:8080/api/device"
#endif

namespace nimbra {

namespace {

std::once_flag g_curl_init;

// Collects the answer. The overflow flag lets post tell an answer cut off by on_data from a
// network failure, as libcurl reports only a write error.
struct Sink {
    Secret body;
    bool overflow = false;
};

size_t on_data(char* data, size_t size, size_t count, void* user) {
    auto* sink = static_cast<Sink*>(user);
    const size_t n = size * count;
    // libcurl delivers the answer in pieces, so the limit is tested against the sum before each
    // append. A body of exactly kMaxAnswerBytes still passes.
    if (sink->body.size() + n > kMaxAnswerBytes) {
        sink->overflow = true;
        return 0;  // aborts the transfer
    }
    sink->body.append(data, n);
    return n;
}

// The first error OpenSSL found in the service's chain during the handshake
// of this thread's exchange (the handshake runs inside curl_easy_perform on
// the caller's thread). X509_V_OK when the chain held.
thread_local int t_chain_error = X509_V_OK;

int on_verify(int preverify_ok, X509_STORE_CTX* ctx) {
    // The reason can be read from ctx only during the callback, so it is copied out here.
    if (!preverify_ok && t_chain_error == X509_V_OK) t_chain_error = X509_STORE_CTX_get_error(ctx);
    return preverify_ok;  // the verdict stays OpenSSL's
}

// libcurl opens its sockets without close-on-exec: the connection's socket is opened here.
curl_socket_t open_socket(void*, curlsocktype, curl_sockaddr* a) {
    // The flag is set as the socket is created. Setting it afterwards would leave a gap in which
    // another thread could fork and exec with the descriptor open.
    int fd = socket(a->family, a->socktype | SOCK_CLOEXEC, a->protocol);
    return fd >= 0 ? fd : CURL_SOCKET_BAD;
}

CURLcode on_ssl_ctx(CURL*, void* ssl_ctx, void*) {
    // This call sets the mode together with the callback, so SSL_VERIFY_PEER has to be given again
    // or a bad chain would no longer stop the handshake.
    SSL_CTX_set_verify(static_cast<SSL_CTX*>(ssl_ctx), SSL_VERIFY_PEER, on_verify);
    return CURLE_OK;
}

// A refused certificate: expired, of an unknown issuer, or (the chain held and
// libcurl refused the name) not for the host of the service address.
int32_t certificate_code(CURLcode rc) {
    // The chain error decides first, because libcurl's result alone does not tell an expired
    // certificate from an unknown issuer. Reasons not listed count as untrusted.
    switch (t_chain_error) {
        case X509_V_OK:
            return rc == CURLE_PEER_FAILED_VERIFICATION ? KIRO_ERR_CERT_HOST : KIRO_ERR_FAILED;
        case X509_V_ERR_CERT_HAS_EXPIRED:
        case X509_V_ERR_CERT_NOT_YET_VALID:
            return KIRO_ERR_CERT_EXPIRED;
        case X509_V_ERR_HOSTNAME_MISMATCH:
        case X509_V_ERR_IP_ADDRESS_MISMATCH:
            return KIRO_ERR_CERT_HOST;
        default:
            return KIRO_ERR_CERT_UNTRUSTED;
    }
}

}  // namespace

Settings settings_from_environment() {
    Settings s;
    const char* url = std::getenv("NIMBRA_SERVICE_URL");
    s.url = url && *url ? url : NIMBRA_DEFAULT_URL;
    const char* ca = std::getenv("NIMBRA_CA_FILE");
    s.ca_file = ca ? ca : "";
    const char* timeout = std::getenv("NIMBRA_TIMEOUT_MS");
    if (timeout && *timeout) {
        const long t = std::strtol(timeout, nullptr, 10);
        // Text that is no number reads as 0 and keeps the default, while "500ms" gives 500. Zero
        // must not get through: libcurl takes it as no time limit at all.
        if (t > 0) s.timeout_ms = t;
    }
    return s;
}

Secret join_lines(const Secret& raw) {
    Secret out;
    // Room for one added CR per eight bytes and for the last line end, so that usual texts need no
    // reallocation.
    out.reserve(raw.size() + raw.size() / 8 + 2);
    size_t start = 0;
    // The bound includes raw.size() so that a last line without LF, and an empty text, get their
    // round too. "{\n}" has size 3: it yields "{" and "}", each with CR LF, start becomes 4 and
    // the loop ends; the trimming below then leaves "{\r\n}".
    while (start <= raw.size()) {
        size_t end = raw.find('\n', start);
        if (end == Secret::npos) end = raw.size();
        size_t line_end = end;
        // Drops the CR of an existing CR LF, which would otherwise come out as CR CR LF.
        if (line_end > start && raw[line_end - 1] == '\r') --line_end;
        out.append(raw, start, line_end - start);
        out += "\r\n";
        start = end + 1;
    }
    while (!out.empty() &&
           (out.back() == ' ' || out.back() == '\t' || out.back() == '\r' || out.back() == '\n'))
        out.pop_back();
    return out;
}

Transport::Transport(std::optional<Settings> settings) : settings_(std::move(settings)) {
    // libcurl's global set-up must come before any handle and run once per process, whichever
    // thread builds the first Transport.
    std::call_once(g_curl_init, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

Transport::~Transport() { close(); }

// Waits for an exchange under way, since post holds the same mutex; it does not interrupt it.
void Transport::close() {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    close_locked();
}

// The caller holds mutex_. The null pointer makes a second call harmless and tells post to create
// a new handle.
void Transport::close_locked() {
    if (curl_ != nullptr) curl_easy_cleanup(curl_);
    curl_ = nullptr;
}

Reply Transport::post(const Secret& request) {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    Reply reply;
    // Failure is the starting value, so each early return below reports one.
    reply.status = KIRO_ERR_FAILED;
    // Read once and then kept: later changes of the environment do not reach this transport.
    if (!settings_) settings_ = settings_from_environment();
    if (settings_->url.rfind("https://", 0) != 0) {
        log_line("Transport::post", "the service address is no https address");
        return reply;
    }
    if (curl_ == nullptr) curl_ = curl_easy_init();
    if (curl_ == nullptr) return reply;
    Sink sink;
    curl_slist* headers = curl_slist_append(nullptr, "Content-Type: application/json");
    // A header name without a value removes the header. libcurl would otherwise announce larger
    // bodies with Expect and wait for a go-ahead.
    headers = curl_slist_append(headers, "Expect:");
    CURL* c = curl_;
    curl_easy_setopt(c, CURLOPT_URL, settings_->url.c_str());
    curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "https");
    curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(c, CURLOPT_PROXY, "");
    // Keeps libcurl from using signals for its timeouts, which would disturb a program with
    // several threads.
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    // Bounds the connection phase only; the limit on the next line covers the whole exchange and
    // wins when it is shorter.
    curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, 8000L);
    curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, settings_->timeout_ms);
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
    if (!settings_->ca_file.empty()) {
        curl_easy_setopt(c, CURLOPT_CAINFO, settings_->ca_file.c_str());
        // Clears libcurl's built-in issuer directory, which would otherwise be trusted beside the
        // given file.
        curl_easy_setopt(c, CURLOPT_CAPATH, nullptr);
    }
    curl_easy_setopt(c, CURLOPT_SSL_CTX_FUNCTION, on_ssl_ctx);
    curl_easy_setopt(c, CURLOPT_OPENSOCKETFUNCTION, open_socket);
    curl_easy_setopt(c, CURLOPT_USERAGENT, "nimbra");
    curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers);
    curl_easy_setopt(c, CURLOPT_POST, 1L);
    // libcurl keeps this pointer without copying the text, so request must stay alive until the
    // transfer ends. The length is passed separately and does not depend on a terminator.
    curl_easy_setopt(c, CURLOPT_POSTFIELDS, request.data());
    curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.size()));
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, on_data);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, &sink);
    // An earlier refusal on this thread, even by another Transport, would otherwise be taken for
    // this one's.
    t_chain_error = X509_V_OK;
    const CURLcode rc = curl_easy_perform(c);
    long status = 0;
    curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &status);
    // The request text may hold a password: libcurl must not point at it any more.
    curl_easy_setopt(c, CURLOPT_POSTFIELDS, nullptr);
    // The handle outlives this call, so it must let go of the list before the list is freed.
    curl_easy_setopt(c, CURLOPT_HTTPHEADER, nullptr);
    curl_slist_free_all(headers);
    if (rc == CURLE_PEER_FAILED_VERIFICATION ||
        (rc == CURLE_SSL_CONNECT_ERROR && t_chain_error != X509_V_OK)) {
        reply.status = certificate_code(rc);
        log_line("Transport::post", "the service's certificate was refused");
        close_locked();
        return reply;
    }
    if (rc != CURLE_OK) {
        std::string text = std::string("exchange failed: ") + curl_easy_strerror(rc);
        if (sink.overflow) text = "the answer is longer than allowed";
        log_line("Transport::post", text.c_str());
        close_locked();
        return reply;
    }
    // Even 201 fails, and so does a redirect, since none is followed.
    if (status != 200) {
        const std::string text = "the service answered with status " + std::to_string(status);
        log_line("Transport::post", text.c_str());
        close_locked();
        return reply;
    }
    // Says only that HTTP went well; the code inside the body is left for the caller to parse.
    reply.status = KIRO_OK;
    reply.body = join_lines(sink.body);
    return reply;
}

}  // namespace nimbra
