// Automatic log-in without a stored password: a ticked "log in automatically"
// leaves a random token in the config folder and, in the data folder, the
// user's name with the token's SHA-256. The next start logs that user in only
// when the token hashes to the stored value (compared in constant time) and
// the user still exists. Both files are 0600 and refused when anyone else may
// read or write them.
#pragma once

#include <string>

namespace app {

class AutoLoginToken {
public:
    AutoLoginToken(std::string config_folder, std::string data_folder);

    // Writes a new token for the user (replacing any earlier one); false with
    // the reason when a file cannot be written.
    bool Issue(const std::string& user, std::string& error);
    // The user the token stands for, or "" when there is no valid token.
    std::string Verify() const;
    // Removes both files.
    void Revoke();

    std::string token_path() const { return config_ + "/AutoLogin.token"; }
    std::string verifier_path() const { return data_ + "/AutoLogin.verifier"; }

private:
    std::string config_;
    std::string data_;
};

// Writes the bytes to path through a temporary with mode 0600 and renames it
// into place, so a failed write never leaves a half file under the name.
bool WritePrivateFile(const std::string& path, const std::string& bytes, std::string& error);
// Reads a regular file of this user that nobody else may read or write; false
// otherwise.
bool ReadPrivateFile(const std::string& path, std::string& bytes, size_t max_size = 4096);

}  // namespace app
