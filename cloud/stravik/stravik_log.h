// Stravik's debug log and the outlet its lines leave through.
//
// The debug log is off when the library is loaded; stravik_log_enable() (the
// library initialisation and the direct LAN start) switches it on and nothing
// switches it off. A line is "<ctime without newline> <message>", built in a
// 1024-byte buffer (longer messages are cut). Codec failure texts go through
// the same outlet at level STRAVIK_LOG_CODEC whether the log is on or not: the
// library never writes to the standard streams.
//
// Secrets (keys, passwords, key suffixes) and received bytes are never
// formatted into a line; received data is described by stravik_log_bytes().
#pragma once

#include <cstddef>

#include "base/log_limit.h"
#include "base/log_sink.h"

enum { STRAVIK_LOG_DEBUG = 0, STRAVIK_LOG_CODEC = 1 };

void stravik_log(const char* format, ...) __attribute__((format(printf, 1, 2)));
// A line a peer can repeat at will, under `limit`.
void stravik_log_limited(base::LogLimit* limit, const char* format, ...)
    __attribute__((format(printf, 2, 3)));
// Codec failure text; `format` ends in "%s" filled with the protobuf error or "(none)".
void stravik_codec_error(const char* format, ...) __attribute__((format(printf, 1, 2)));
// "<tag> <length> bytes", and with the dump switch on a hex prefix of at most 32 bytes.
void stravik_log_bytes(const char* tag, const void* data, size_t length);

void stravik_log_enable();
bool stravik_log_enabled();
// Off by default; for debugging a peer only.
void stravik_log_set_dump(bool on);

base::LogOutlet& stravik_log_outlet();
