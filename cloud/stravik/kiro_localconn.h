// The direct LAN connection to a camera: TCP, LocalAuth with the given
// credentials, the EchoTest confirmation, then the camera's ready notice
// (the dot frame). Runs on the caller's thread. The LocalAuth exchange and the
// notice wait each end at one deadline of 3 s, so a camera that sends other
// messages or its answer a byte at a time cannot hold the call.
#pragma once

#include <cstddef>
#include <cstdint>

#include "kiro_conn.h"

// A handle whose winner is the TCP connection (connection type 3), or null.
kiroeucconn* lib_kiroeucconn_localconnect(const char* user_name, const char* user_pass,
                                          const char* device_id, const char* camera_ip,
                                          uint16_t camera_port);

// The camera's ready notice: 00 00 00 05 2E.
bool kiro_is_dot_frame(const uint8_t* data, int length);

// Sends the EchoTest confirmation carrying the device id (method "EchoTest",
// rpc_type 1, a new id from the counter, the process-wide flag) through `send`.
// `tag` begins the log lines. False when encoding or sending fails.
bool kiro_send_echo_confirm(const char* tag, const char* device_id, int encrypt_flag,
                            int (*send)(void* ctx, const void* data, int length), void* ctx);

// Waits on a TCP socket for the dot frame, reading whole length-prefixed
// messages (so several messages in one segment are told apart); messages
// other than the notice are skipped. The whole wait ends `total_us` after the
// call, however the camera paces other messages or the notice's bytes.
// `tag` begins the log lines. True when the notice came.
bool kiro_wait_dot_frame_tcp(const char* tag, int sock, uint32_t total_us);
