// The client users as the log-in needs them. The program's store is the
// local database; tests use their own. Passwords never leave the store: it
// checks them against its salted hashes itself.
#pragma once

#include <string>

namespace app {

struct UserRecord {
    std::string name;
    int right = 0;
    int level = 0;
};

// "Empty" and "error" are different answers: a store that cannot be read
// must never look like a first run (that would let anyone register a new
// administrator).
enum class UserTableState { Empty, HasUsers, Error };

enum class PasswordCheck { Match, WrongPassword, NoSuchUser, Error };

class IUserStore {
public:
    virtual ~IUserStore() = default;
    // Opens or creates the store; false with a reason.
    virtual bool Open(std::string& error) = 0;
    virtual UserTableState TableState(std::string& error) = 0;
    // The user's right and level when the password matches.
    virtual PasswordCheck CheckPassword(const std::string& name, const std::string& password,
                                        UserRecord& user) = 0;
    // False when there is no such user or the store failed.
    virtual bool FindUser(const std::string& name, UserRecord& user) = 0;
    // Name of the level-2 user, or "".
    virtual std::string SuperUserName() = 0;
    virtual bool AddUser(const std::string& name, const std::string& password, int right, int level,
                         std::string& error) = 0;
};

}  // namespace app
