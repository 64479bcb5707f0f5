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

// The same sealing as printable text, for a caller that keeps the secret in a
// file of its own (a database column): "sealed:" and Base64. An empty secret
// gives an empty text. False when the folder or key is unusable.
bool SealSecretText(const std::string& folder, const std::string& secret, std::string* sealed);
// False when the text is not a sealed text or does not open with the folder's key.
bool OpenSecretText(const std::string& folder, const std::string& sealed, std::string* secret);
// True when the text has the form SealSecretText gives (not that it opens).
bool IsSealedSecretText(const std::string& text);
