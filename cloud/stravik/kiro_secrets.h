// The values the device firmware shares with this library: the default
// Twofish key, the body key suffix and the two LAN credential suffixes.
//
// They are obfuscation, not secrecy: the wire format forces every peer to
// use the same values, so anyone holding a firmware image can read them.
// They still never live in the source tree or in a log line: they are loaded
// from a file that only its owner may read or write (mode 0600 or stricter),
// one "name = value" per line, '#' or ';' starting a comment line:
//
//   default_key     = <32 printable ASCII characters>
//   body_suffix     = <8 printable ASCII characters>
//   lan_user_suffix = <10 printable ASCII characters>
//   lan_pass_suffix = <8 printable ASCII characters>
//
// Until a file is loaded, enciphered exchanges and LAN credentials fail.
#pragma once

#include <memory>
#include <string>

struct kiro_secrets {
    std::string default_key;      // 32 characters
    std::string body_suffix;      // 8
    std::string lan_user_suffix;  // 10
    std::string lan_pass_suffix;  // 8
};

enum {
    KIRO_SECRETS_OK = 0,
    KIRO_SECRETS_OPEN = -1,         // missing or unreadable
    KIRO_SECRETS_PERMISSIONS = -2,  // not a regular file of ours, or group/other may access it
    KIRO_SECRETS_FORMAT = -3,       // unknown name, wrong length, missing value
};

// Loads and, on success, replaces the values in use. Thread-safe.
int kiro_secrets_load(const char* path);
// STRAVIK_SECRETS_FILE, else $XDG_CONFIG_HOME/stravik/secrets (~/.config/...).
std::string kiro_secrets_default_path();
// The values in use, or null before a successful load.
std::shared_ptr<const kiro_secrets> kiro_secrets_get();
// Forgets the values (tests).
void kiro_secrets_clear();
