/*
 * Plays the server's half of a login: challenge() hands out a fresh nonce in the header fields a
 * Config describes, and check() takes the client's answer apart, computes the expected hash and
 * returns a Verdict. The nonce ties the two together: challenge() enters it in nonces_, and a
 * Digest answer with a nonce that is not there is refused, so a challenge has to come first. Basic
 * credentials need no earlier challenge. Counters, nonce tables and the last refusal are shared by
 * all callers under one mutex. forms() and rows() only build tables of configs and touch no peer.
 */
#include "digest_peer.h"

#include <openssl/evp.h>
#include <strings.h>
#include <sys/random.h>

#include <cctype>
#include <cstdio>
#include <cstring>

namespace digest_peer {

namespace {

// Lower-case hex, two digits a byte: 32 characters for MD5, 64 for SHA-256. check_locked compares
// a client's response with this text exactly, so a response in capitals is refused.
std::string hex_of(const EVP_MD* md, const std::string& text) {
    unsigned char d[EVP_MAX_MD_SIZE];
    unsigned int n = 0;
    EVP_Digest(text.data(), text.size(), d, &n, md, nullptr);
    std::string out;
    char two[3];
    for (unsigned i = 0; i < n; ++i) {
        snprintf(two, sizeof two, "%02x", d[i]);
        out += two;
    }
    return out;
}

// Gives two characters for each byte asked (16 bytes make 32), or an empty string when getrandom
// delivers fewer bytes than that.
std::string random_hex(size_t bytes) {
    std::vector<unsigned char> b(bytes);
    if (getrandom(b.data(), b.size(), 0) != ssize_t(b.size())) return {};
    std::string out;
    char two[3];
    for (unsigned char c : b) {
        snprintf(two, sizeof two, "%02x", c);
        out += two;
    }
    return out;
}

// The reverse of what credential_fields does inside quotes: a"b goes out as a\"b, and one
// backslash becomes two.
std::string escaped(const std::string& text) {
    std::string out;
    for (char c : text) {
        if (c == '"' || c == '\\') out += '\\';
        out += c;
    }
    return out;
}

// The search goes on behind the inserted text, so a value that contains its own placeholder is not
// expanded again. `what` must not be empty: an empty string is found at every position and the
// loop would not end.
void replace_all(std::string& text, const std::string& what, const std::string& with) {
    for (size_t at = text.find(what); at != std::string::npos;
         at = text.find(what, at + with.size()))
        text.replace(at, what.size(), with);
}

bool equal_no_case(const std::string& a, const char* b) { return strcasecmp(a.c_str(), b) == 0; }

// strchr also finds the terminating zero of its string, so without the test of c a NUL byte would
// count as a token character. The cast is needed because isalnum takes no negative values.
bool is_token_char(char c) {
    return isalnum(static_cast<unsigned char>(c)) || (c && strchr("!#$%&'*+-.^_`|~", c));
}

// Basic credentials decoded ("user:password"); empty when not Base64.
std::string basic_plain(const std::string& b64) {
    // Base64 comes in groups of four characters, each giving three bytes, so a buffer as long as
    // the input is more than enough.
    if (b64.empty() || b64.size() % 4) return {};
    std::vector<unsigned char> out(b64.size());
    const int n = EVP_DecodeBlock(out.data(), reinterpret_cast<const unsigned char*>(b64.data()),
                                  int(b64.size()));
    if (n < 0) return {};
    // EVP_DecodeBlock counts padding as decoded zero bytes, so one byte is taken off for each '='.
    // "YTo=" gives n = 3, and with one '=' the length is 2: "a:".
    size_t len = size_t(n);
    if (b64.size() >= 1 && b64.back() == '=') --len;
    if (b64.size() >= 2 && b64[b64.size() - 2] == '=') --len;
    return std::string(reinterpret_cast<char*>(out.data()), len);
}

}  // namespace

// Reads name=value pairs parted by commas in one pass, with `at` as the only position. Whatever
// breaks the form drops everything read so far, so a caller gets all the pairs or an empty map. A
// result that is not empty has at least one pair, which lets check_locked take empty as "does not
// read".
std::map<std::string, std::string> credential_fields(const std::string& v) {
    std::map<std::string, std::string> out;
    if (v.size() < 7 || strncasecmp(v.c_str(), "Digest", 6) != 0 || (v[6] != ' ' && v[6] != '\t'))
        return {};
    size_t at = 7;
    auto ows = [&] {
        while (at < v.size() && (v[at] == ' ' || v[at] == '\t')) ++at;
    };
    for (;;) {
        ows();
        size_t start = at;
        while (at < v.size() && is_token_char(v[at])) ++at;
        if (at == start) return {};
        std::string name = v.substr(start, at - start);
        // Lower-casing comes before the insertion below, so "Realm" and "realm" are one name and
        // count as a duplicate.
        for (char& c : name) c = char(tolower(static_cast<unsigned char>(c)));
        ows();
        if (at >= v.size() || v[at] != '=') return {};
        ++at;
        ows();
        std::string value;
        if (at < v.size() && v[at] == '"') {
            for (++at;; ++at) {
                if (at >= v.size()) return {};
                if (v[at] == '"') break;
                // The backslash is dropped and the character behind it taken as it is, so an
                // escaped quote does not end the value: ad\"min reads as ad"min. A backslash at
                // the very end of the text has nothing to escape and fails.
                if (v[at] == '\\') {
                    if (++at >= v.size()) return {};
                }
                value += v[at];
            }
            ++at;
        } else {
            start = at;
            while (at < v.size() && is_token_char(v[at])) ++at;
            // A bare value needs at least one token character; only the quoted form can give an
            // empty value.
            if (at == start) return {};
            value = v.substr(start, at - start);
        }
        // A name given twice fails the whole text instead of letting the first or the last value
        // win.
        if (!out.emplace(name, value).second) return {};
        ows();
        // The one way out with a result is the end of the text right after a value. A trailing
        // comma starts another round, finds no name there and fails.
        if (at == v.size()) return out;
        if (v[at] != ',') return {};
        ++at;
    }
}

// The flags of each config must agree with the text of its fields: the client follows the text,
// while check_locked goes by algorithm, qop and opaque alone. Where SHA-256 and MD5 are both
// offered the config says kSha256, so an answer with MD5 is refused. Forms with Basic beside
// Digest leave `basic` false, so a Basic answer to them counts as no credentials.
std::vector<Form> forms() {
    auto digest = [](std::vector<std::string> fields, Algorithm algorithm = Algorithm::kUnnamed,
                     bool qop = false, bool opaque = false) {
        Config c;
        c.fields = std::move(fields);
        c.algorithm = algorithm;
        c.qop = qop;
        c.opaque = opaque;
        return c;
    };
    Config escaped = digest({"Digest realm=\"{realm}\", nonce=\"{nonce}\", qop=\"auth\""},
                            Algorithm::kUnnamed, true);
    escaped.realm = "Cam \"East\" \\ 2";
    Config basic;
    basic.basic = true;
    basic.fields = {"Basic realm=\"{realm}\", charset=\"UTF-8\""};
    return {
        {"Rfc2069", digest({"Digest realm=\"{realm}\", nonce=\"{nonce}\""})},
        {"NonceFirst", digest({"Digest nonce=\"{nonce}\", realm=\"{realm}\""})},
        {"QopBeforeNonce", digest({"Digest realm=\"{realm}\", qop=\"auth\", nonce=\"{nonce}\""},
                                  Algorithm::kUnnamed, true)},
        {"QopListWithAuthInt",
         digest({"Digest realm=\"{realm}\", nonce=\"{nonce}\", qop=\"auth-int, auth\""},
                Algorithm::kUnnamed, true)},
        {"StaleBeforeNonce", digest({"Digest realm=\"{realm}\", stale=FALSE, nonce=\"{nonce}\""})},
        {"OpaqueBeforeNonce",
         digest({"Digest realm=\"{realm}\", opaque=\"{opaque}\", nonce=\"{nonce}\""},
                Algorithm::kUnnamed, false, true)},
        {"AlgorithmFirst",
         digest({"Digest algorithm=MD5, realm=\"{realm}\", nonce=\"{nonce}\""}, Algorithm::kMd5)},
        {"Sha256QopOpaque", digest({"Digest realm=\"{realm}\", qop=\"auth\", algorithm=SHA-256, "
                                    "nonce=\"{nonce}\", opaque=\"{opaque}\""},
                                   Algorithm::kSha256, true, true)},
        {"Sha256ThenMd5",
         digest({"Digest realm=\"{realm}\", nonce=\"{nonce}\", algorithm=SHA-256, qop=\"auth\"",
                 "Digest realm=\"{realm}\", nonce=\"{nonce}\", algorithm=MD5, qop=\"auth\""},
                Algorithm::kSha256, true)},
        {"NoSpaces",
         digest({"Digest realm=\"{realm}\",nonce=\"{nonce}\",qop=\"auth\",opaque=\"{opaque}\""},
                Algorithm::kUnnamed, true, true)},
        {"WideSpacing",
         digest({"Digest   realm = \"{realm}\" ,\tnonce= \"{nonce}\" ,  qop =\"auth\""},
                Algorithm::kUnnamed, true)},
        {"SchemeAndNamesInCapitals",
         digest({"DIGEST REALM=\"{realm}\", NONCE=\"{nonce}\", ALGORITHM=sha-256"},
                Algorithm::kSha256)},
        {"EscapedRealm", escaped},
        {"UnquotedTokens",
         digest({"Digest realm={realm}, nonce={nonce}, algorithm=MD5, stale=false"},
                Algorithm::kMd5)},
        {"BasicThenDigestInOneField",
         digest({"Basic realm=\"{realm}\", Digest realm=\"{realm}\", nonce=\"{nonce}\", "
                 "qop=\"auth\""},
                Algorithm::kUnnamed, true)},
        {"BasicThenDigestInTwoFields",
         digest({"Basic realm=\"{realm}\"", "Digest realm=\"{realm}\", nonce=\"{nonce}\""})},
        {"OtherSchemesFirst",
         digest({"Negotiate, Newauth realm=\"apps\", type=1, title=\"Login to \\\"apps\\\"\", "
                 "Digest realm=\"{realm}\", nonce=\"{nonce}\", opaque=\"{opaque}\"",
                 "NTLM"},
                Algorithm::kUnnamed, false, true)},
        {"Basic", basic},
    };
}

// Rows that name only a config keep the defaults of Row: the right password, authorised, and no
// stale answers expected.
std::vector<Row> rows() {
    std::vector<Row> out;
    for (const Form& f : forms()) out.push_back({f.name, f.config});
    Config stale;
    stale.algorithm = Algorithm::kSha256;
    stale.qop = stale.opaque = true;
    stale.fields = {
        "Digest realm=\"{realm}\", qop=\"auth\", stale={stale}, nonce=\"{nonce}\", "
        "opaque=\"{opaque}\", algorithm=SHA-256"};
    stale.stale_after = 2;
    out.push_back({"StaleAfterTwoRequests", stale, "s3cret", true, 1});
    Config forever = stale;
    forever.stale_after = 0;
    // Credentials still have to pass every other check first; then each right answer gets kStale,
    // so this server never returns kOk.
    forever.always_stale = true;
    out.push_back({"StaleForEver", forever, "s3cret", false, 2});
    // The response is compared before staleness is looked at, so a wrong password is refused
    // outright and no stale answer is expected.
    out.push_back({"WrongPassword", stale, "wrong", false, 0});
    // User names with the characters a quoted string escapes: they go escaped, and the server
    // reads them back (Basic carries them as they are). They got no credentials at all before.
    Config quoted;
    // With no fields given, challenge() writes the plain form from the flags.
    quoted.qop = true;
    quoted.user = "ad\"min";
    out.push_back({"QuotedUserName", quoted});
    Config backslash;
    backslash.user = "C:\\cam \"east\"";
    out.push_back({"BackslashAndQuotesInTheUserName", backslash});
    Config basic_quoted;
    basic_quoted.basic = true;
    basic_quoted.user = "ad\"min";
    out.push_back({"QuotedUserNameInBasic", basic_quoted});
    return out;
}

// The opaque is drawn once, so every challenge of this peer carries the same 24 hex digits.
Peer::Peer(Config config) : config_(std::move(config)), opaque_(random_hex(12)) {}

// Earlier nonces stay known, so several connections can each go on with the one they were given.
std::vector<std::string> Peer::challenge(bool stale) {
    std::lock_guard<std::mutex> g(m_);
    // The rising serial number behind the random digits keeps the nonces of one peer distinct.
    // Digits and hex letters are token characters, so a nonce can also stand without quotes.
    const std::string nonce = random_hex(16) + std::to_string(++serial_);
    nonces_[nonce] = 0;
    const char* algorithm = config_.algorithm == Algorithm::kSha256 ? "SHA-256" : "MD5";
    std::vector<std::string> fields = config_.fields;
    if (fields.empty()) {
        if (config_.basic) {
            fields = {"Basic realm=\"{realm}\""};
        } else {
            std::string f = "Digest realm=\"{realm}\", nonce=\"{nonce}\"";
            if (config_.algorithm != Algorithm::kUnnamed) f += ", algorithm={algorithm}";
            if (config_.qop) f += ", qop=\"auth\"";
            if (config_.opaque) f += ", opaque=\"{opaque}\"";
            if (stale) f += ", stale={stale}";
            fields = {f};
        }
    }
    // The realm goes in first, so a realm that contains one of the later placeholders would have
    // it replaced too. A field written without {stale} does not tell the client that its nonce
    // went stale.
    for (std::string& f : fields) {
        replace_all(f, "{realm}", escaped(config_.realm));
        replace_all(f, "{nonce}", nonce);
        replace_all(f, "{opaque}", opaque_);
        replace_all(f, "{algorithm}", algorithm);
        replace_all(f, "{stale}", stale ? "TRUE" : "FALSE");
    }
    return fields;
}

// Holds the lock over the whole decision, so two requests with the same nonce and count cannot
// both pass. kNone raises no counter.
Verdict Peer::check(const std::string& method, const std::string& uri,
                    const std::string& authorization) {
    std::lock_guard<std::mutex> g(m_);
    const Verdict v = check_locked(method, uri, authorization);
    if (v == Verdict::kOk) ++authorised_;
    if (v == Verdict::kWrong) ++refused_;
    if (v == Verdict::kStale) ++stale_count_;
    return v;
}

// Needs m_ held by the caller. The mutex is not recursive, so nothing in here may call the public
// counters.
Verdict Peer::check_locked(const std::string& method, const std::string& uri,
                           const std::string& authorization) {
    auto wrong = [&](const std::string& why) {
        last_refusal_ = why + " (" + authorization + ")";
        return Verdict::kWrong;
    };
    if (authorization.empty()) return Verdict::kNone;
    if (config_.basic) {
        if (authorization.size() < 6 || strncasecmp(authorization.c_str(), "Basic ", 6) != 0)
            return Verdict::kNone;
        // Text that is not Base64 decodes to an empty string, which cannot match because the
        // expected text has at least the colon.
        if (basic_plain(authorization.substr(6)) != config_.user + ":" + config_.password)
            return wrong("basic credentials");
        return Verdict::kOk;
    }
    if (strncasecmp(authorization.c_str(), "Digest", 6) != 0) return Verdict::kNone;
    std::map<std::string, std::string> f = credential_fields(authorization);
    if (f.empty()) return wrong("credentials that do not read");
    auto has = [&](const char* k) { return f.count(k) != 0; };
    // Indexing the map creates a missing name with an empty value, so has() tells the truth about
    // a name only before that name is indexed.
    if (f["username"] != config_.user) return wrong("user");
    if (!has("realm") || f["realm"] != config_.realm) return wrong("realm");
    const std::string nonce = f["nonce"];
    if (!nonces_.count(nonce)) return wrong("a nonce never given");
    if (f["uri"] != uri) return wrong("uri");
    const EVP_MD* md = EVP_md5();
    switch (config_.algorithm) {
        case Algorithm::kUnnamed:
            if (has("algorithm") && !equal_no_case(f["algorithm"], "MD5"))
                return wrong("algorithm");
            break;
        case Algorithm::kMd5:
            if (!equal_no_case(f["algorithm"], "MD5")) return wrong("algorithm");
            break;
        case Algorithm::kSha256:
            if (!equal_no_case(f["algorithm"], "SHA-256")) return wrong("algorithm");
            md = EVP_sha256();
            break;
    }
    if (config_.opaque ? f["opaque"] != opaque_ || !has("opaque") : has("opaque"))
        return wrong("opaque");
    // Both inner hashes go into the outer one as hex text, not as raw bytes, and all three use the
    // same algorithm.
    const std::string ha1 = hex_of(md, config_.user + ":" + config_.realm + ":" + config_.password);
    const std::string ha2 = hex_of(md, method + ":" + uri);
    std::string want;
    if (config_.qop) {
        // This reference stays good while the lines below index other names, because a std::map
        // does not move its elements on insertion.
        const std::string& nc = f["nc"];
        if (f["qop"] != "auth") return wrong("qop");
        if (nc.size() != 8 || nc.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos)
            return wrong("nc");
        if (f["cnonce"].empty()) return wrong("cnonce");
        const long count = strtol(nc.c_str(), nullptr, 16);
        // Counts are compared as numbers and may skip: after 00000009 both 0000000a and 00000010
        // pass, while 00000009 again is refused.
        auto last = last_nc_.find(nonce);
        if (last != last_nc_.end() && count <= last->second) return wrong("nc replayed");
        want = hex_of(md, ha1 + ":" + nonce + ":" + nc + ":" + f["cnonce"] + ":auth:" + ha2);
        if (f["response"] != want) return wrong("response");
        // Stored only after the response matched, so a refused request does not use up a count.
        last_nc_[nonce] = count;
    } else {
        // Without an offered qop the shorter formula applies, and an answer that brings any field
        // of the longer one is refused.
        if (has("qop") || has("nc") || has("cnonce")) return wrong("qop not offered");
        want = hex_of(md, ha1 + ":" + nonce + ":" + ha2);
        if (f["response"] != want) return wrong("response");
    }
    if (stale_.count(nonce) || config_.always_stale) return Verdict::kStale;
    // The request that reaches the limit is itself still authorised. With stale_after = 2 the
    // first use counts 1, the second counts 2 and marks the nonce, and the third gets kStale
    // above.
    if (config_.stale_after > 0 && ++nonces_[nonce] >= config_.stale_after) stale_.insert(nonce);
    return Verdict::kOk;
}

int Peer::authorised() {
    std::lock_guard<std::mutex> g(m_);
    return authorised_;
}
int Peer::refused() {
    std::lock_guard<std::mutex> g(m_);
    return refused_;
}
int Peer::stale() {
    std::lock_guard<std::mutex> g(m_);
    return stale_count_;
}
// Returns a copy made under the lock, because a connection thread may be writing the next refusal.
std::string Peer::last_refusal() {
    std::lock_guard<std::mutex> g(m_);
    return last_refusal_;
}

}  // namespace digest_peer
