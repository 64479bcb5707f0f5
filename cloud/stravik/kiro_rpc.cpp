/*
 * Builds and parses framed RPC messages with nanopb and hands out transaction ids. Outgoing,
 * kiro_body_encode turns a message into an rpc_body_buf, which the header encoder copies or pads
 * and enciphers, then serialises behind the length word. Incoming, the order is reversed: decode
 * the header, then kiro_rpc_open_body, then kiro_body_decode. The cipher key comes from the
 * header's method and id, so neither may change before the body is opened. Only the id generator
 * and counter keep state between calls.
 */
#include "kiro_rpc.h"

#include <pb_decode.h>
#include <pb_encode.h>

#include <atomic>
#include <cstring>
#include <mutex>
#include <random>

#include "base/byte_reader.h"
#include "kiro_cipher.h"
#include "stravik_log.h"

// A null text counts as empty, and a size of 0 fails even for that. The five characters of "0.0.5"
// need a field of at least 6 bytes.
bool kiro_copy_text(char* field, size_t size, const char* text) {
    size_t n = text ? strlen(text) : 0;
    if (n + 1 > size) return false;
    memcpy(field, text ? text : "", n);
    field[n] = 0;
    return true;
}

// The header is assembled on the stack, so a failure before pb_encode leaves out wholly untouched;
// a failure in pb_encode may leave partial bytes in out->data.
bool kiro_rpc_encode_with_code(rpc_msg_buf* out, const char* method, uint32_t rpc_type,
                               const rpc_body_buf* body, uint32_t id, uint32_t encrypt_flag,
                               uint32_t code, const char* code_msg) {
    if (!out || !method || !body || body->len < 0 || body->len > RPC_BODY_MAX) return false;
    kiro_rpc_RpcHeader header = kiro_rpc_RpcHeader_init_zero;
    header.kind = RPC_KIND;
    if (!kiro_copy_text(header.ver, sizeof header.ver, KIRO_RPC_VERSION)) {
        stravik_codec_error("version overflow!\n");
        return false;
    }
    if (!kiro_copy_text(header.method, sizeof header.method, method)) {
        stravik_codec_error("method overflow!\n");
        return false;
    }
    header.rpc_type = rpc_type;
    header.id = id;
    header.encrypt_flag = encrypt_flag;
    header.reserved = 0;
    if (code != 0) {
        header.has_code = true;
        header.code = code;
        header.has_code_msg = true;
        if (!kiro_copy_text(header.code_msg, sizeof header.code_msg, code_msg ? code_msg : ""))
            return false;
    }
    // A body of 991 bytes gains 1 and becomes 992, which fits; one of 992 gains a full 16 and
    // becomes 1008, which is refused before anything is written to padded.
    if (encrypt_flag == 1) {
        // The pad adds 1..16 bytes; the result must fit the 1000-byte field.
        if (body->len + 16 - body->len % 16 > RPC_BODY_MAX) return false;
        uint8_t padded[RPC_BODY_MAX];
        int length = body->len;
        memcpy(padded, body->data, size_t(length));
        KiroPad(padded, &length);
        twofish_ptr key = kiro_body_key(method, id);
        if (!key) return false;
        int n = KiroEncrypt(length, key.get(), padded, header.body.bytes);
        if (n != length) return false;
        header.body.size = pb_size_t(n);
    } else if (encrypt_flag == 0) {
        memcpy(header.body.bytes, body->data, size_t(body->len));
        header.body.size = pb_size_t(body->len);
    } else {
        stravik_codec_error("Unknow encrypt_flag!\n");
        return false;
    }
    pb_ostream_t stream =
        pb_ostream_from_buffer(out->data + RPC_LENGTH_WORD, RPC_MSG_MAX - RPC_LENGTH_WORD);
    if (!pb_encode(&stream, kiro_rpc_RpcHeader_fields, &header)) {
        stravik_codec_error("Encode kiro_rpc_Header failed: %s\n", PB_GET_ERROR(&stream));
        return false;
    }
    // bytes_written leaves out the length word, so 60 header bytes give a len of 64, and the word
    // holds 64 too.
    out->len = int32_t(stream.bytes_written + RPC_LENGTH_WORD);
    base::put_be32(out->data, uint32_t(out->len));
    return true;
}

bool kiro_rpc_RpcHeader_encode(rpc_msg_buf* out, const char* method, uint32_t rpc_type,
                               const rpc_body_buf* body, uint32_t id, uint32_t encrypt_flag) {
    return kiro_rpc_encode_with_code(out, method, rpc_type, body, id, encrypt_flag, 0, nullptr);
}

bool kiro_rpc_decode_bytes(const uint8_t* data, int length, kiro_rpc_RpcHeader* header) {
    // Below 5 bytes there is no header at all; a negative read never happens.
    if (!data || !header || length <= RPC_LENGTH_WORD || length > RPC_MSG_MAX) return false;
    pb_istream_t stream =
        pb_istream_from_buffer(data + RPC_LENGTH_WORD, size_t(length - RPC_LENGTH_WORD));
    if (!pb_decode(&stream, kiro_rpc_RpcHeader_fields, header)) {
        stravik_codec_error("Decode rpbHeader failed: %s\n", PB_GET_ERROR(&stream));
        return false;
    }
    return true;
}

bool kiro_rpc_RpcHeader_decode(const rpc_msg_buf* in, kiro_rpc_RpcHeader* header) {
    return in && kiro_rpc_decode_bytes(in->data, in->len, header);
}

bool kiro_rpc_open_body(const kiro_rpc_RpcHeader* header, rpc_body_buf* body) {
    if (!header || !body || header->body.size > RPC_BODY_MAX) return false;
    if (header->encrypt_flag == 0) {
        memcpy(body->data, header->body.bytes, header->body.size);
        body->len = int32_t(header->body.size);
        return true;
    }
    if (header->encrypt_flag != 1) return false;
    twofish_ptr key = kiro_body_key(header->method, header->id);
    if (!key) return false;
    // Deciphered bytes land in body->data before the pad is checked. On failure body->len keeps
    // its old value, so the data must not be used.
    int n = KiroDecrypt(int(header->body.size), key.get(), header->body.bytes, body->data);
    if (n < 0 || n > RPC_BODY_MAX) return false;
    int clear = kiro_unpad(body->data, n);
    if (clear < 0) return false;
    body->len = clear;
    return true;
}

bool kiro_body_encode(rpc_body_buf* out, const pb_msgdesc_t* fields, const void* message,
                      const char* failure) {
    pb_ostream_t stream = pb_ostream_from_buffer(out->data, RPC_BODY_MAX);
    if (!pb_encode(&stream, fields, message)) {
        stravik_codec_error(failure, PB_GET_ERROR(&stream));
        return false;
    }
    out->len = int32_t(stream.bytes_written);
    return true;
}

bool kiro_body_decode(const rpc_body_buf* in, const pb_msgdesc_t* fields, void* message,
                      const char* failure) {
    if (!in || in->len < 0 || in->len > RPC_BODY_MAX) return false;
    pb_istream_t stream = pb_istream_from_buffer(in->data, size_t(in->len));
    if (!pb_decode(&stream, fields, message)) {
        stravik_codec_error(failure, PB_GET_ERROR(&stream));
        return false;
    }
    return true;
}

namespace {

std::mutex g_random_mutex;
std::mt19937& generator() {  // guarded by g_random_mutex
    static std::mt19937 gen(std::random_device{}());
    return gen;
}

}  // namespace

uint32_t kiro_fresh_trans_id() {
    std::lock_guard<std::mutex> lock(g_random_mutex);
    // The remainder lies in 0 .. 65534, so 0 is a possible id.
    return uint32_t(generator()() % 65535);
}

uint32_t next_trans_id() {
    static std::atomic<uint32_t> counter{kiro_fresh_trans_id()};
    // fetch_add returns the value before the increment, so the first id is the seed itself. Later
    // ids may pass 65535; they wrap to 0 after 4294967295.
    return counter.fetch_add(1);
}

int kiro_version_compare(const char* a, const char* b) {
    bool a_empty = !a || !*a, b_empty = !b || !*b;
    // With only a empty this gives 0 - 1 = -1, with only b empty 1, and with both 0.
    if (a_empty || b_empty) return int(b_empty) - int(a_empty);
    while (*a || *b) {
        // A side that has run out yields 0, so "1.2" equals "1.2.0", while "0.0.10" against
        // "0.0.3" is settled at 10 against 3. The bound stops a number at nine significant digits,
        // which cannot overflow; digits left over are read as the next number.
        unsigned long x = 0, y = 0;
        while (*a >= '0' && *a <= '9' && x < 100000000) x = x * 10 + unsigned(*a++ - '0');
        while (*b >= '0' && *b <= '9' && y < 100000000) y = y * 10 + unsigned(*b++ - '0');
        if (x != y) return x < y ? -1 : 1;
        // Skip to the next number; text that is not a digit or a dot ends the part.
        while (*a && (*a < '0' || *a > '9')) ++a;
        while (*b && (*b < '0' || *b > '9')) ++b;
    }
    return 0;
}
