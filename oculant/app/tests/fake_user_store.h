// An in-memory user store for the tests: exact password comparison, and a
// switch that makes every call fail as a broken database would.
#pragma once

#include <map>
#include <string>

#include "user_store.h"

namespace app::testing {

// Keeps the users in a std::map keyed by name and answers the IUserStore calls from it, so what
// AddUser writes is what CheckPassword, FindUser and SuperUserName read back. The fields are
// public, so a test can fill the rows and set the flags directly. Open looks at open_fails alone,
// and SuperUserName consults neither flag.
class FakeUserStore : public IUserStore {
public:
    struct Row {
        std::string password;
        int right = 0, level = 0;
    };
    std::map<std::string, Row> rows;
    bool broken = false;
    bool open_fails = false;
    int adds = 0;

    bool Open(std::string& error) override {
        if (open_fails) error = "disk I/O error";
        return !open_fails;
    }
    UserTableState TableState(std::string& error) override {
        if (broken) {
            error = "database disk image is malformed";
            return UserTableState::Error;
        }
        return rows.empty() ? UserTableState::Empty : UserTableState::HasUsers;
    }
    PasswordCheck CheckPassword(const std::string& name, const std::string& password,
                                UserRecord& user) override {
        if (broken) return PasswordCheck::Error;
        auto it = rows.find(name);
        if (it == rows.end()) return PasswordCheck::NoSuchUser;
        if (it->second.password != password) return PasswordCheck::WrongPassword;
        user = {name, it->second.right, it->second.level};
        return PasswordCheck::Match;
    }
    bool FindUser(const std::string& name, UserRecord& user) override {
        auto it = rows.find(name);
        if (broken || it == rows.end()) return false;
        user = {name, it->second.right, it->second.level};
        return true;
    }
    std::string SuperUserName() override {
        // The map goes in name order, so with level-2 rows "amy" and "bob" the answer is "amy";
        // with no such row it is an empty string.
        for (auto& [name, row] : rows)
            if (row.level == 2) return name;
        return {};
    }
    bool AddUser(const std::string& name, const std::string& password, int right, int level,
                 std::string& error) override {
        // Counted before the broken check, so refused calls are included.
        ++adds;
        if (broken) {
            error = "database is locked";
            return false;
        }
        // A name that is already there gets its row replaced; a duplicate is not an error here.
        rows[name] = {password, right, level};
        return true;
    }
};

}  // namespace app::testing
