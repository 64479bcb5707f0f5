// The NAT check of the connection layer: NAT server from the lookup, the
// check on a UDP socket bound to this host's address towards it, and the
// report; the outcome goes to the process-wide NAT state.
#pragma once

// 0, or 8004 (lookup), 8005 (no local address or socket), 8006 (check
// failed), 8007 (network not available, UDP blocked, unknown type), 8008
// (report refused).
int kiroconnnatcheck(const char* user_name, const char* user_pass);
