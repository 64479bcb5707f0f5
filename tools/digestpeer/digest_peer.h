// The server side of HTTP-style authentication as a strict camera or ONVIF device does it
// (Digest of RFC 7616 with RFC 2617's qop, Basic of RFC 7617), for the tests' RTSP servers and
// the simulators: the challenges it sends, written in the form a test chooses, and the check
// of the credentials a client answers with, the expected response computed here from what
// the peer knows (never from what the client sent). A test peer, not a product part.
//
// Strict like a real device: a nonce must be one it gave and not gone stale, its use count
// (nc) must rise, the cnonce must be there when qop was offered and the qop must be one
// offered, the opaque must come back as it was given, the algorithm must be the one asked,
// the uri must be the request's. Thread-safe (one lock; servers check from their connection
// threads).
#pragma once

#include <map>
#include <mutex>
#include <ostream>
#include <set>
#include <string>
#include <vector>

namespace digest_peer {

// The parameters of a client's credentials (`Digest k=v, ...`): names lower-cased, quoted
// values without their quotes and escapes. Empty when the text is no Digest credential or
// does not read as one (the peer never guesses).
std::map<std::string, std::string> credential_fields(const std::string& authorization);

enum class Algorithm { kUnnamed, kMd5, kSha256 };  // kUnnamed: no algorithm named (MD5)

struct Config {
    std::string realm = "cam";
    std::string user = "admin", password = "s3cret";
    bool basic = false;  // ask Basic instead of Digest
    Algorithm algorithm = Algorithm::kUnnamed;
    bool qop = false;     // qop "auth" offered (then required)
    bool opaque = false;  // an opaque given (then required back)
    // A nonce goes stale after this many requests it authorised (0: never); its next use is
    // answered with stale=true and a new nonce.
    int stale_after = 0;
    bool always_stale = false;  // every nonce is stale from its first use (a broken server)
    // The challenge fields of a 401, in the form the test writes them: "{realm}", "{nonce}",
    // "{opaque}", "{algorithm}" and "{stale}" (TRUE or FALSE) stand for their values; the
    // realm is written with its quotes and backslashes escaped. Empty: one field in the
    // plain form of what the config asks.
    std::vector<std::string> fields;
};

// The ways cameras and devices write their challenges, as a table for every client's test:
// parameters in other orders, qop, stale, opaque or algorithm before the nonce, other
// spacing and case, escapes, tokens for quoted strings, several challenges in one field or
// in several, Basic beside Digest, SHA-256.
struct Form {
    const char* name;
    Config config;
};
std::vector<Form> forms();

// A row of a client's table: the forms, and beside them a nonce gone stale after two requests,
// a server that calls every nonce stale, and a wrong password. `authorised`: the client's
// requests are taken (else its credentials are refused once and it is told); `stale`: the
// stale answers the server gives.
struct Row {
    std::string name;
    Config config;
    std::string password = "s3cret";  // the client's
    bool authorised = true;
    int stale = 0;
};
std::vector<Row> rows();
inline void PrintTo(const Row& row, std::ostream* os) { *os << row.name; }

enum class Verdict {
    kOk,     // authorised
    kNone,   // no credentials, or none of the kind asked
    kStale,  // right but for a nonce gone stale
    kWrong,  // refused: wrong password, user, response or anything the check holds
};

class Peer {
public:
    explicit Peer(Config config);

    // The WWW-Authenticate values of a 401 (each one field), with a fresh nonce; `stale` says
    // the request's nonce went stale.
    std::vector<std::string> challenge(bool stale = false);
    // Checks the credentials of a request (`authorization` the Authorization field's value,
    // "" when none).
    Verdict check(const std::string& method, const std::string& uri,
                  const std::string& authorization);

    int authorised();  // requests authorised
    int refused();     // requests with credentials refused (kWrong)
    int stale();       // requests answered stale
    // Why the last refusal was one (for a test's message).
    std::string last_refusal();

private:
    Verdict check_locked(const std::string& method, const std::string& uri,
                         const std::string& authorization);

    Config config_;
    std::mutex m_;
    std::string opaque_;                                  // m_
    std::map<std::string, int> nonces_;                   // m_: nonce -> requests it authorised
    std::map<std::string, long> last_nc_;                 // m_: nonce -> highest nc seen
    std::set<std::string> stale_;                         // m_: nonces gone stale
    int authorised_ = 0, refused_ = 0, stale_count_ = 0;  // m_
    std::string last_refusal_;                            // m_
    unsigned serial_ = 0;                                 // m_
};
}  // namespace digest_peer
