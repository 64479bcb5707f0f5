// RPC framing of the cloud-device link: a 4-byte big-endian length word that
// counts itself, then the protobuf encoding of kiro_rpc_RpcHeader, whose
// `body` carries the method's own message, enciphered when `encrypt_flag` is 1
// (kiro_cipher.h). The same on UDP, on TCP with a server and on a link.
//
// Transaction ids: next_trans_id() is the process-wide counter (seeded once,
// then +1 per id across all users); kiro_fresh_trans_id() is a pseudo-random id
// below 65535 from one generator seeded once per process. Both are thread-safe.
#pragma once

#include <pb.h>

#include <cstdint>

#include "kiro_rpc.pb.h"

enum {
    RPC_MSG_MAX = 1200,
    RPC_BODY_MAX = 1000,
    RPC_LENGTH_WORD = 4,
    RPC_TYPE_REQUEST = 1,
    RPC_TYPE_RESPONSE = 2,
    RPC_KIND = 2,
};
#define KIRO_RPC_VERSION "0.0.5"

struct rpc_msg_buf {
    int32_t len;  // valid bytes in data
    uint8_t data[RPC_MSG_MAX];
};

struct rpc_body_buf {
    int32_t len;  // valid bytes in data
    uint8_t data[RPC_BODY_MAX];
};

// A whole request (or a response without a code) in out. Fails (false, out
// untouched in its length) on a method over 32 characters, a flag other than 0
// or 1, a body that does not fit (over 991 bytes enciphered), a missing cipher
// key, or an encoding failure; the failure text goes to the codec log.
bool kiro_rpc_RpcHeader_encode(rpc_msg_buf* out, const char* method, uint32_t rpc_type,
                               const rpc_body_buf* body, uint32_t id, uint32_t encrypt_flag);
// The same with a result code and its text (a response that reports an error);
// a code of 0 leaves both absent.
bool kiro_rpc_encode_with_code(rpc_msg_buf* out, const char* method, uint32_t rpc_type,
                               const rpc_body_buf* body, uint32_t id, uint32_t encrypt_flag,
                               uint32_t code, const char* code_msg);
// Decodes the header of a whole message of in->len bytes (5 .. 1200); the
// length word itself is not compared here.
bool kiro_rpc_RpcHeader_decode(const rpc_msg_buf* in, kiro_rpc_RpcHeader* header);
// The same over bytes of any source (a link frame, a datagram).
bool kiro_rpc_decode_bytes(const uint8_t* data, int length, kiro_rpc_RpcHeader* header);

// The clear body of a decoded header: copied, or deciphered with the key of
// the header's method and id and unpadded. False when the key did not match
// (pad above 16), no key can be made, or the flag is neither 0 nor 1.
bool kiro_rpc_open_body(const kiro_rpc_RpcHeader* header, rpc_body_buf* body);

// One body message into out / from in; `failure` is the codec's printf text
// whose one "%s" receives the protobuf error ("(none)" without one).
bool kiro_body_encode(rpc_body_buf* out, const pb_msgdesc_t* fields, const void* message,
                      const char* failure);
bool kiro_body_decode(const rpc_body_buf* in, const pb_msgdesc_t* fields, void* message,
                      const char* failure);

uint32_t next_trans_id();
uint32_t kiro_fresh_trans_id();

// Copies `text` into a fixed field of `size` bytes when it fits with its NUL;
// false (field untouched) when it is longer.
bool kiro_copy_text(char* field, size_t size, const char* text);

// Compares dotted version texts number by number ("0.0.10" is above "0.0.3");
// an empty or missing text is below every other. <0, 0, >0.
int kiro_version_compare(const char* a, const char* b);
