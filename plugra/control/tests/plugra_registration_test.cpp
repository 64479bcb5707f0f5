#include "plugra_registration.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>

#include "base/pending_file.h"
#include "base/testing/next_temporaries.h"
#include "base/testing/other_user.h"
#include "storage_folder.h"

namespace {

namespace fs = std::filesystem;
using namespace plugra;
using base::testing::kOtherUser;

class Registration : public ::testing::Test {
protected:
    void SetUp() override {
        home = fs::temp_directory_path() / ("plugra_reg_" + std::to_string(getpid()));
        fs::remove_all(home);
        file = registration_file(home.string());
    }
    void TearDown() override { fs::remove_all(home); }
    fs::path home;
    std::string file;
};

// register / unregister as a sequence of steps, each with its result and what the file
// holds afterwards.
TEST_F(Registration, StepsLeaveTheFileAsExpected) {
    struct Step {
        const char* what;
        bool reg;
        std::vector<std::string> origins;
        int32_t result;
        bool registered;
        std::vector<std::string> allowed;
    } steps[] = {
        {"unregister before any register", false, {}, SELFREG_E_TYPELIB, false, {}},
        {"register", true, {"http://127.0.0.1:8080"}, S_OK, true, {"http://127.0.0.1:8080"}},
        {"register again adds an origin, keeps the first",
         true,
         {"HTTPS://Portal.Example:443", "http://127.0.0.1:8080"},
         S_OK,
         true,
         {"http://127.0.0.1:8080", "https://portal.example"}},
        {"a malformed origin writes nothing",
         true,
         {"http://ok", "*"},
         E_INVALIDARG,
         true,
         {"http://127.0.0.1:8080", "https://portal.example"}},
        {"unregister", false, {}, S_OK, false, {}},
        {"unregister twice", false, {}, SELFREG_E_TYPELIB, false, {}},
        {"register without origins", true, {}, S_OK, true, {}},
    };
    for (const Step& s : steps) {
        int32_t r = s.reg ? DllRegisterServer(file, s.origins) : DllUnregisterServer(file);
        EXPECT_EQ(r, s.result) << s.what;
        plugra::Registration got;
        ASSERT_EQ(read_registration(file, &got), s.registered) << s.what;
        EXPECT_EQ(fs::exists(file), s.registered) << s.what;
        std::error_code none;
        for (const auto& e : fs::directory_iterator(fs::path(file).parent_path(), none))
            EXPECT_EQ(base::temporary_writer(e.path().filename().string(), file), 0)
                << s.what << ": " << e.path() << " stays";
        if (!s.registered) continue;
        EXPECT_EQ(got.origins, s.allowed) << s.what;
        EXPECT_EQ(got.clsid, kControlClsid);
        EXPECT_EQ(got.progid, "PLUGRA.PlugraCtrl.1");
        EXPECT_EQ(got.version, "1.0");
        EXPECT_EQ(got.categories,
                  (std::vector<std::string>{kCatidSafeForInitializing, kCatidSafeForScripting}));
        struct stat st {};
        ASSERT_EQ(stat(file.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0600u) << s.what;
    }
}

// Registering tightens a folder and a file left open to others; the host refuses to serve from
// a folder or file that others can write, or that is no folder or regular file.
TEST_F(Registration, FolderAndFileOthersCanWriteAreTightenedOrRefused) {
    const fs::path folder = fs::path(file).parent_path();
    fs::create_directories(folder);
    ASSERT_EQ(chmod(folder.c_str(), 0777), 0);
    std::ofstream(file) << "[Control]\nCLSID=" << kControlClsid << "\n";
    ASSERT_EQ(chmod(file.c_str(), 0666), 0);
    EXPECT_NE(registration_unsafe(file), "");
    ASSERT_EQ(DllRegisterServer(file, {"http://127.0.0.1:8080"}), S_OK);
    struct stat st {};
    ASSERT_EQ(stat(folder.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0700u);
    ASSERT_EQ(stat(file.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    EXPECT_EQ(registration_unsafe(file), "");

    struct Case {
        const char* what;
        mode_t folder_mode, file_mode;
        std::string why;  // "" when served
    } cases[] = {
        {"folder others can write", 0777, 0600,
         folder.string() + " can be written by other users (mode 0777)"},
        {"folder the group can write", 0770, 0600,
         folder.string() + " can be written by other users (mode 0770)"},
        {"file others can write", 0700, 0602, file + " can be written by other users (mode 0602)"},
        {"file the group can write", 0700, 0620,
         file + " can be written by other users (mode 0620)"},
        {"others may read", 0755, 0644, ""},
    };
    for (const Case& c : cases) {
        ASSERT_EQ(chmod(folder.c_str(), c.folder_mode), 0);
        ASSERT_EQ(chmod(file.c_str(), c.file_mode), 0);
        EXPECT_EQ(registration_unsafe(file), c.why) << c.what;
    }
    ASSERT_EQ(chmod(folder.c_str(), 0700), 0);
    ASSERT_EQ(chmod(file.c_str(), 0600), 0);
    // A link in place of the file is not served.
    const fs::path real = home / "elsewhere.ini";
    fs::rename(file, real);
    fs::create_symlink(real, file);
    EXPECT_EQ(registration_unsafe(file), file + " is not a regular file");
}

// Registering again over a file someone else may have written (the group or others can write
// it or its folder, it is another user's, it is a link) starts afresh: only the origins given
// are allowed, and the old ones not given again are named as dropped. A safe file keeps its
// origins.
TEST_F(Registration, AnUnsafeOldFileKeepsNoneOfItsOrigins) {
    const fs::path folder = fs::path(file).parent_path();
    const std::string old_text = std::string("[Control]\nCLSID=") + kControlClsid +
                                 "\n[Origins]\nOrigin=https://theirs.example\n"
                                 "Origin=http://kept.example\n";
    const std::vector<std::string> given = {"http://new.example", "http://kept.example"};
    const fs::path elsewhere = home / "elsewhere.ini";
    struct Case {
        const char* what;
        std::function<void()> spoil;  // makes the old file unsafe (or leaves it)
        bool needs_other_user;        // chown to another user
        std::string why;              // what registration_unsafe says of the old file
        std::vector<std::string> allowed, dropped;
    } cases[] = {
        {"a safe file keeps its origins",
         [] {},
         false,
         "",
         {"https://theirs.example", "http://kept.example", "http://new.example"},
         {}},
        {"file the group can write",
         [&] { chmod(file.c_str(), 0620); },
         false,
         file + " can be written by other users (mode 0620)",
         given,
         {"https://theirs.example"}},
        {"file others can write",
         [&] { chmod(file.c_str(), 0602); },
         false,
         file + " can be written by other users (mode 0602)",
         given,
         {"https://theirs.example"}},
        {"folder others can write",
         [&] { chmod(folder.c_str(), 0777); },
         false,
         folder.string() + " can be written by other users (mode 0777)",
         given,
         {"https://theirs.example"}},
        {"folder the group can write",
         [&] { chmod(folder.c_str(), 0770); },
         false,
         folder.string() + " can be written by other users (mode 0770)",
         given,
         {"https://theirs.example"}},
        {"file of another user",
         [&] { ASSERT_EQ(chown(file.c_str(), kOtherUser, kOtherUser), 0); },
         true,
         file + " belongs to another user",
         given,
         {"https://theirs.example"}},
        {"a link in place of the file",
         [&] {
             fs::rename(file, elsewhere);
             fs::create_symlink(elsewhere, file);
         },
         false,
         file + " is not a regular file",
         given,
         {"https://theirs.example"}},
    };
    for (const Case& c : cases) {
        if (c.needs_other_user && !base::testing::other_user_or_skip(c.what)) continue;
        fs::remove_all(home);
        fs::create_directories(folder);
        ASSERT_EQ(chmod(folder.c_str(), 0700), 0);
        std::ofstream(file) << old_text;
        ASSERT_EQ(chmod(file.c_str(), 0600), 0);
        c.spoil();
        ASSERT_EQ(registration_unsafe(file), c.why) << c.what;

        RegisterReport report;
        ASSERT_EQ(DllRegisterServer(file, given, &report), S_OK) << c.what;
        EXPECT_EQ(report.distrusted, c.why) << c.what;
        EXPECT_EQ(report.dropped, c.dropped) << c.what;
        plugra::Registration got;
        ASSERT_TRUE(read_registration(file, &got)) << c.what;
        EXPECT_EQ(got.origins, c.allowed) << c.what;
        // The new file is the user's own, safe to serve; a link's target is left as it was.
        EXPECT_EQ(registration_unsafe(file), "") << c.what;
        struct stat st {};
        ASSERT_EQ(lstat(file.c_str(), &st), 0);
        EXPECT_TRUE(S_ISREG(st.st_mode)) << c.what;
        EXPECT_EQ(st.st_uid, geteuid()) << c.what;
        if (fs::exists(elsewhere)) {
            std::ifstream in(elsewhere);
            EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), old_text) << c.what;
        }
    }
}

// A registration over an untrusted file, with what someone who could write the folder left in
// it, or a folder that is not the user's own: whatever the result, the host never serves the
// old file's origins; registering succeeds exactly when the host serves the origins given, and
// a failure says what to do.
TEST_F(Registration, AFailedRegistrationLeavesNoUntrustedFileToServe) {
    const fs::path folder = fs::path(file).parent_path();
    // What someone left under the names the registration's temporary file may take.
    auto at_temporaries = [&](const std::function<void(const std::string&)>& plant) {
        for (const std::string& t : base::testing::next_temporaries(file, 8)) plant(t);
    };
    const fs::path target = home / "target.ini", real = home / "real";
    const std::string old_text = std::string("[Control]\nCLSID=") + kControlClsid +
                                 "\n[Origins]\nOrigin=https://theirs.example\n";
    const std::vector<std::string> given = {"http://mine.example"};
    struct Case {
        const char* what;
        std::function<void()> plant;
        bool needs_other_user;
        bool registers;
        std::string failure;  // what a failure says
    } cases[] = {
        {"links left as the temporary file",
         [&] { at_temporaries([&](const std::string& t) { fs::create_symlink(target, t); }); },
         false, true, ""},
        {"folders left as the temporary file",
         [&] {
             at_temporaries(
                 [](const std::string& t) { fs::create_directories(fs::path(t) / "in"); });
         },
         false, true, ""},
        {"another user's files left as the temporary file",
         [&] {
             at_temporaries([](const std::string& t) {
                 std::ofstream(t) << "theirs";
                 ASSERT_EQ(chown(t.c_str(), kOtherUser, kOtherUser), 0);
             });
         },
         true, true, ""},
        {"the folder is a link",
         [&] {
             fs::rename(folder, real);
             fs::create_directory_symlink(real, folder);
         },
         false, false,
         folder.string() + " is not a folder (a link or a file): remove it and register again"},
        {"the folder is another user's",
         [&] { ASSERT_EQ(chown(folder.c_str(), kOtherUser, kOtherUser), 0); }, true, false,
         folder.string() + " belongs to another user (uid " + std::to_string(kOtherUser) +
             "): remove it, or have its owner remove it, and register again"},
    };
    // The origins the host would serve from the file, or none when it refuses it.
    auto served = [&]() -> std::optional<std::vector<std::string>> {
        plugra::Registration got;
        if (!registration_unsafe(file).empty() || !read_registration(file, &got)) return {};
        return got.origins;
    };
    for (const Case& c : cases) {
        if (c.needs_other_user && !base::testing::other_user_or_skip(c.what)) continue;
        fs::remove_all(home);
        fs::create_directories(folder);
        std::ofstream(file) << old_text;
        ASSERT_EQ(chmod(file.c_str(), 0600), 0);
        ASSERT_EQ(chmod(folder.c_str(), 0777), 0);  // once others could write it
        c.plant();
        ASSERT_FALSE(served()) << c.what;

        RegisterReport report;
        const int32_t r = DllRegisterServer(file, given, &report);
        EXPECT_EQ(r == S_OK, c.registers) << c.what << ": " << report.failure;
        EXPECT_EQ(report.failure, c.failure) << c.what;
        const std::optional<std::vector<std::string>> now = served();
        EXPECT_EQ(now.has_value(), r == S_OK) << c.what << ": registered and served agree";
        if (now) {
            EXPECT_EQ(*now, given) << c.what;
        }
        EXPECT_FALSE(fs::exists(target)) << c.what << ": the link was followed";
    }
}

TEST_F(Registration, ForeignFileIsNotOurs) {
    fs::create_directories(fs::path(file).parent_path());
    std::ofstream(file) << "[Control]\nCLSID={00000000-0000-0000-0000-000000000000}\n";
    plugra::Registration got;
    EXPECT_FALSE(read_registration(file, &got));
    EXPECT_EQ(DllUnregisterServer(file), SELFREG_E_TYPELIB);
    EXPECT_TRUE(fs::exists(file));  // not ours to remove
}

// Each origin in normal form, or refused: registering it writes nothing and says what is
// wrong with it and what form an origin takes.
TEST(RegistrationOrigin, Forms) {
    const std::string form =
        "; an origin is http:// or https://, a host name or address and an optional port, as "
        "https://portal.example.com or http://127.0.0.1:8080";
    const std::string scheme = "it does not begin with http:// or https://",
                      port = "its port is not a number from 1 to 65535",
                      host = "its host has a character other than letters, digits, '.' and '-'",
                      path = "it has a path after its host";
    struct Case {
        const char* origin;
        const char* normal;  // "" when refused
        std::string why;     // of a refusal
    } cases[] = {
        {"http://127.0.0.1:8080", "http://127.0.0.1:8080", ""},
        {"https://Portal.Example", "https://portal.example", ""},
        {"http://[::1]:80", "http://[::1]", ""},
        {"https://a:8443", "https://a:8443", ""},
        {"null", "", scheme},
        {"*", "", scheme},
        {"file://", "", scheme},
        {"ftp://a", "", scheme},
        {"http://", "", "it names no host"},
        {"http://a/b", "", path},
        {"https://a:8443/", "", path},
        {"http://a?x", "", path},
        {"http://a:0", "", port},
        {"http://a:65536", "", port},
        {"http://a:-1", "", port},
        {"http://a:80x", "", port},
        {"http://a:", "", port},
        {"http://a b", "", host},
        {"http://a_b", "", host},
        {"http://[::1", "", "its IPv6 address is not closed with ']', or is empty"},
        {"http://[]", "", "its IPv6 address is not closed with ']', or is empty"},
        {"http://[::g]", "", "its IPv6 address has a character other than hex digits, ':' and '.'"},
        {"http://[::1]x", "", "it has more than a port after its host"},
    };
    const std::string nowhere =
        (fs::temp_directory_path() / ("plugra_origin_" + std::to_string(getpid())) /
         "Plugra/registration.ini")
            .string();
    for (const Case& c : cases) {
        EXPECT_EQ(origin_normal(c.origin), c.normal) << c.origin;
        RegisterReport report;
        const int32_t r = DllRegisterServer(nowhere, {"http://127.0.0.1:8080", c.origin}, &report);
        if (*c.normal) {
            EXPECT_EQ(r, S_OK) << c.origin << ": " << report.failure;
            EXPECT_EQ(report.failure, "") << c.origin;
        } else {
            EXPECT_EQ(r, E_INVALIDARG) << c.origin;
            EXPECT_FALSE(fs::exists(nowhere)) << c.origin;
            EXPECT_EQ(report.failure,
                      "\"" + std::string(c.origin) + "\" is not an origin: " + c.why + form)
                << c.origin;
        }
        fs::remove_all(fs::path(nowhere).parent_path().parent_path());
    }
}

// An origin's pages keep their files in a folder named after it (OriginFolderName): one whose
// name would pass what a folder's name may have (255) is refused, saying so, and nothing is
// written; the longest that fits is registered. Its normal form counts (the scheme's own port
// is left out).
TEST(RegistrationOrigin, AnOriginWhoseFolderNameCannotBeMadeIsRefused) {
    // "https://" and ":" take 8 more characters in the folder's name.
    const std::string host247(247 - std::string("https://:8443").size(), 'a');
    const struct {
        std::string origin;
        size_t folder;  // the folder name's length; over 255 refused
    } rows[] = {
        {"https://" + host247 + ":8443", 255},   {"https://" + host247 + "a:8443", 256},
        {"https://" + host247 + "a:443", 249},  // the normal form has no port
        {"http://" + host247 + "aaaaaaaa", 255}, {"http://" + host247 + "aaaaaaaaa", 256},
    };
    const std::string file =
        (fs::temp_directory_path() / ("plugra_long_origin_" + std::to_string(getpid())) /
         "Plugra/registration.ini")
            .string();
    for (const auto& row : rows) {
        SCOPED_TRACE(row.origin.size());
        ASSERT_EQ(OriginFolderName(origin_normal(row.origin)).size(), row.folder);
        RegisterReport report;
        const int32_t r = DllRegisterServer(file, {row.origin}, &report);
        if (row.folder <= 255) {
            EXPECT_EQ(r, S_OK) << report.failure;
            plugra::Registration reg;
            ASSERT_TRUE(read_registration(file, &reg));
            EXPECT_EQ(reg.origins, std::vector<std::string>{origin_normal(row.origin)});
        } else {
            EXPECT_EQ(r, E_INVALIDARG);
            EXPECT_FALSE(fs::exists(file));
            EXPECT_EQ(report.failure,
                      "\"" + row.origin +
                          "\" cannot be registered: its pages' recordings and pictures lie in a "
                          "folder named after it (each character but letters, digits, '.' and "
                          "'-' written as three), and that name would have 256 characters, "
                          "more than the 255 a folder's name may have");
        }
        fs::remove_all(fs::path(file).parent_path().parent_path());
    }
}

TEST(ObjectSafety, Results) {
    struct Case {
        const char* iface;
        uint32_t mask, enabled;
        int32_t set_result;
    } cases[] = {
        {"IDispatch", 3, 1, E_FAIL},
        {"IDispatch", 1, 3, S_OK},
        {"IDispatch", 4, 4, E_FAIL},
        {"IDispatch", 3, 3, S_OK},
        {"IDispatch", 0, 0, S_OK},
        {"_DPlugra", 2, 2, S_OK},
        {"IPersistFile", 1, 1, E_NOINTERFACE},
    };
    for (const Case& c : cases)
        EXPECT_EQ(SetInterfaceSafetyOptions(c.iface, c.mask, c.enabled), c.set_result)
            << c.iface << " " << c.mask << " " << c.enabled;
    uint32_t supported = 0, enabled = 0;
    EXPECT_EQ(GetInterfaceSafetyOptions("IDispatch", &supported, &enabled), S_OK);
    EXPECT_EQ(supported, 3u);
    EXPECT_EQ(enabled, 3u);
    EXPECT_EQ(GetInterfaceSafetyOptions("IPersistFile", &supported, &enabled), E_NOINTERFACE);
}

}  // namespace
