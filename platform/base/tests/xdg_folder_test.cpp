/*
 * Checks how the base folders are resolved from the environment, the home folder and the password
 * database. Each test overrides process-wide variables through scoped objects, so the user's real
 * settings are back once a case ends. A table covers the environment rules, and a second test
 * covers the fallback for an unusable HOME.
 */
#include "base/xdg_folder.h"

#include <gtest/gtest.h>
#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <optional>
#include <string>

namespace {

// Sets (or with nullopt unsets) a variable for the scope, then puts back what was there.
class Env {
public:
    Env(const char* name, std::optional<std::string> value) : name_(name) {
        // Copied before the variable changes, since setenv or unsetenv may invalidate the pointer
        // getenv returned.
        if (const char* old = std::getenv(name)) old_ = old;
        set(value);
    }
    ~Env() { set(old_); }

private:
    void set(const std::optional<std::string>& v) {
        if (v)
            setenv(name_, v->c_str(), 1);
        else
            unsetenv(name_);
    }
    const char* name_;
    // Stays nullopt when the variable was not set, so the destructor unsets it instead of leaving
    // an empty value.
    std::optional<std::string> old_;
};

struct Case {
    const char* name;
    std::optional<std::string> variable, home;
    base::XdgFolder which;
    const char* variable_name;
    std::string want;
};

TEST(XdgFolder, AbsoluteValuesWinAndOthersFallBackToTheHomeFolder) {
    using base::XdgFolder;
    const Case cases[] = {
        {"config set", "/x/config", "/home/op", XdgFolder::config, "XDG_CONFIG_HOME", "/x/config"},
        {"config trailing slash", "/x/config/", "/home/op", XdgFolder::config, "XDG_CONFIG_HOME",
         "/x/config"},
        {"config relative ignored", "rel/config", "/home/op", XdgFolder::config, "XDG_CONFIG_HOME",
         "/home/op/.config"},
        {"config empty ignored", "", "/home/op/", XdgFolder::config, "XDG_CONFIG_HOME",
         "/home/op/.config"},
        {"config unset", std::nullopt, "/home/op", XdgFolder::config, "XDG_CONFIG_HOME",
         "/home/op/.config"},
        {"data set", "/x/data", "/home/op", XdgFolder::data, "XDG_DATA_HOME", "/x/data"},
        {"data relative ignored", "data", "/home/op", XdgFolder::data, "XDG_DATA_HOME",
         "/home/op/.local/share"},
        {"state set", "/x/state", "/home/op", XdgFolder::state, "XDG_STATE_HOME", "/x/state"},
        {"state unset", std::nullopt, "/home/op", XdgFolder::state, "XDG_STATE_HOME",
         "/home/op/.local/state"},
        {"home is the root", std::nullopt, "/", XdgFolder::config, "XDG_CONFIG_HOME", "/.config"},
    };
    for (const Case& c : cases) {
        // Both objects live until the end of the iteration, so the lookup below sees the two
        // overrides together.
        Env variable(c.variable_name, c.variable), home("HOME", c.home);
        EXPECT_EQ(base::xdg_folder(c.which), c.want) << c.name;
    }
}

TEST(XdgFolder, ARelativeHomeIsReplacedByTheUsersEntry) {
    const passwd* entry = getpwuid(getuid());
    if (!entry || entry->pw_dir[0] != '/') GTEST_SKIP() << "this user has no absolute home entry";
    // A copy, because the entry lies in static storage that a later password lookup may overwrite.
    const std::string dir = entry->pw_dir;
    Env variable("XDG_CONFIG_HOME", std::nullopt);
    for (std::optional<std::string> home :
         {std::optional<std::string>("relative/home"), std::optional<std::string>()}) {
        Env h("HOME", home);
        // A home of "/" contributes nothing, so the expected path is "/.config" and not
        // "//.config".
        EXPECT_EQ(base::xdg_folder(base::XdgFolder::config),
                  (dir == "/" ? std::string() : dir) + "/.config");
    }
}

}  // namespace
