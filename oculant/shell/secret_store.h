// Small secrets of the user (the default device password) kept out of the
// settings file: each is a 0600 file in the config folder, sealed with
// AES-256-GCM under a random per-user key that lives in its own 0600 file.
#pragma once

#include <string>

// The file of the per-user key, in the same folder as the secrets.
inline constexpr const char* kSecretKeyFile = ".secret.key";

// An empty secret removes the file. False when the folder or key is unusable.
bool StoreSecret(const std::string& folder, const std::string& name, const std::string& secret);
// False when there is no secret or it cannot be opened (wrong key, damage).
bool LoadSecret(const std::string& folder, const std::string& name, std::string* secret);
