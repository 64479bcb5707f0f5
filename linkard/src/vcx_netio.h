// Host name lookups over udns on one resolver thread; dotted IPv4 addresses
// are answered at once in the caller's thread.
#pragma once

#include <netinet/in.h>

#include <cstdint>

// err 0 or a negative udns code (-1 temporary failure ... -6 bad query).
using vcx_dns_answer = void (*)(void* asker, const sockaddr_in* addr, int err);

int vcx_dns_start();
// Lookups still pending are answered with DNS_E_TEMPFAIL.
void vcx_dns_stop();
// 0: answer reaches cb exactly once; -1: never.
int vcx_dns_resolve(const char* host, uint16_t port, void* asker, vcx_dns_answer cb);
// Points the resolver at one name server and sets udns options ("timeout:1
// attempts:1"); for tests that bring their own server. 0 or -1. Lookups still
// pending are answered with DNS_E_TEMPFAIL.
int vcx_dns_use_server(const sockaddr_in* server, const char* opts);
