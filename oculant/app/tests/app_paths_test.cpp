/*
 * Checks how the program picks its per-user folders from the environment, how it creates them with
 * owner-only access, and how it starts itself again from a very long path. The folder rules are
 * tested by changing real environment variables under a guard that puts them back. The other two
 * tests work on real files in scratch folders under /tmp, which their last statement removes.
 */
#include "app_paths.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>

#include "self_exec.h"

namespace app {
namespace {

// Sets a variable for the guard's lifetime, or unsets it when value is null; an empty string still
// sets it. The old value is copied because the pointer from getenv may not survive a later setenv.
struct EnvGuard {
    std::string name;
    std::string old;
    // Tells a variable that was unset from one that was empty, so the destructor restores the
    // right state.
    bool had;
    EnvGuard(const char* n, const char* value) : name(n) {
        const char* o = std::getenv(n);
        had = o != nullptr;
        if (o) old = o;
        if (value)
            setenv(n, value, 1);
        else
            unsetenv(n);
    }
    ~EnvGuard() {
        if (had)
            setenv(name.c_str(), old.c_str(), 1);
        else
            unsetenv(name.c_str());
    }
};

TEST(AppPathsTest, FoldersFollowTheBaseDirectoryRules) {
    EnvGuard home("HOME", "/home/tester");
    {
        EnvGuard c("XDG_CONFIG_HOME", "/x/config"), d("XDG_DATA_HOME", "/x/data"),
            s("XDG_STATE_HOME", "/x/state");
        const AppFolders f = ResolveAppFolders();
        EXPECT_EQ(f.config, "/x/config/QivDvrClient");
        EXPECT_EQ(f.data, "/x/data/QivDvrClient");
        EXPECT_EQ(f.state, "/x/state/QivDvrClient");
        EXPECT_EQ(f.crash(), "/x/state/QivDvrClient/crash");
    }
    // Unset and relative values fall back to the home folder.
    EnvGuard c("XDG_CONFIG_HOME", nullptr), d("XDG_DATA_HOME", "relative/data"),
        s("XDG_STATE_HOME", "");
    const AppFolders f = ResolveAppFolders();
    EXPECT_EQ(f.config, "/home/tester/.config/QivDvrClient");
    EXPECT_EQ(f.data, "/home/tester/.local/share/QivDvrClient");
    EXPECT_EQ(f.state, "/home/tester/.local/state/QivDvrClient");
}

TEST(AppPathsTest, PrivateFoldersAreMadeAndNarrowed) {
    char tmpl[] = "/tmp/oculant_paths_XXXXXX";
    const std::string base = mkdtemp(tmpl);
    AppFolders f{base + "/c/QivDvrClient", base + "/d/QivDvrClient", base + "/s/QivDvrClient"};
    ASSERT_EQ(mkdir((base + "/s").c_str(), 0755), 0);
    ASSERT_EQ(mkdir(f.state.c_str(), 0777), 0);
    // The mode given to mkdir is cut by the umask, so chmod makes the folder really open to
    // everyone before the narrowing is tested.
    chmod(f.state.c_str(), 0777);
    std::string error;
    ASSERT_TRUE(MakeAppFolders(f, error)) << error;
    for (const auto& p : {f.config, f.data, f.state}) {
        struct stat st {};
        ASSERT_EQ(stat(p.c_str(), &st), 0) << p;
        EXPECT_EQ(st.st_mode & 0777, 0700u) << p;
    }
    // A file or a link in the folder's place is refused.
    const std::string file = base + "/plain";
    std::ofstream(file) << "x";
    EXPECT_FALSE(MakePrivateFolder(file, error));
    // The link points at a folder that has just passed the checks, so only the link itself can be
    // the reason for refusal.
    const std::string link = base + "/link";
    ASSERT_EQ(symlink(f.data.c_str(), link.c_str()), 0);
    EXPECT_FALSE(MakePrivateFolder(link, error));
    EXPECT_FALSE(MakePrivateFolder("relative/folder", error));
    std::system(("rm -rf " + base).c_str());
}

// A restart starts the real executable even when its path is far longer than
// a fixed path buffer would hold; the new copy gets the same arguments.
TEST(SelfExecTest, RestartFromALongPath) {
    char tmpl[] = "/tmp/oculant_exec_XXXXXX";
    const std::string base = mkdtemp(tmpl);
    std::string dir = base;
    // Six levels of 61 characters add 366 to the 24 of the base; with the probe's name the path
    // reaches 412.
    for (int i = 0; i < 6; ++i) dir += "/" + std::string(60, char('a' + i));
    ASSERT_EQ(std::system(("mkdir -p " + dir).c_str()), 0);
    const std::string probe = dir + "/oculant_restart_probe";
    ASSERT_GT(probe.size(), 380u);
    const std::string built = std::string(SUITE_BINARY_DIR) + "/bin/oculant_restart_probe";
    ASSERT_EQ(std::system(("cp " + built + " " + probe).c_str()), 0);
    const std::string out = base + "/report.txt";
    // The probe restarts itself once; the copy writes its own path and args.
    std::string error;
    const int pid = StartProgram(probe, {"restart", out, "two words"}, error);
    ASSERT_GT(pid, 0) << error;
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_EQ(WEXITSTATUS(status), 0);
    std::string text;
    // The report may not be there yet when waitpid returns, so this polls for up to 5 seconds (100
    // times 50 ms).
    for (int i = 0; i < 100 && text.empty(); ++i) {
        usleep(50000);
        std::ifstream in(out);
        std::getline(in, text, '\0');
    }
    EXPECT_EQ(text, probe + "\nreport\n" + out + "\ntwo words\n");
    std::system(("rm -rf " + base).c_str());
}

}  // namespace
}  // namespace app
