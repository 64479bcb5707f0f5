// The shared library as a program loads it: the ordinal table, the exported
// names, the session check, the free functions, and unloading with a running
// heartbeat.
#include "nimbra.h"
#include "nimbra_ordinals.h"
#include "sim_fixture.h"

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <thread>

namespace nimbra_test {
namespace {

// The directory is set by the build, so the library must have been built there before these tests
// run.
const std::string kLibrary = std::string(SUITE_BINARY_DIR) + "/bin/libnimbra.so";

// Holds the library open for as long as the object lives. unload() may be called early; it clears
// the handle, so the destructor then has nothing left to close.
class Library {
public:
    // RTLD_NOW binds the symbols at once, so an unresolved one makes the load fail here and not a
    // later call. RTLD_LOCAL keeps the library's names out of later symbol lookups by others.
    Library() : handle_(dlopen(kLibrary.c_str(), RTLD_NOW | RTLD_LOCAL)) {}
    ~Library() { unload(); }
    bool loaded() const { return handle_ != nullptr; }
    void unload() {
        if (handle_) dlclose(handle_);
        handle_ = nullptr;
    }
    template <class F>
    F* by_ordinal(int ordinal) const {
        // A shared object is searched by name, so the ordinal is first turned into a name through
        // the table. A number outside the table has none and gives null.
        const char* name = nimbra_export_name(ordinal);
        return name ? reinterpret_cast<F*>(dlsym(handle_, name)) : nullptr;
    }
    void* symbol(const char* name) const { return dlsym(handle_, name); }

private:
    void* handle_;
};

// Checks the table against the library in both directions: its names must resolve, and an internal
// function's mangled name must not.
TEST(Ordinals, TableCoversEveryExportOnceAndTheProgramsFiveResolve) {
    Library lib;
    ASSERT_TRUE(lib.loaded()) << dlerror();
    // An added export changes this count and the first number past the end, 57, checked below.
    ASSERT_EQ(NIMBRA_ORDINAL_COUNT, 56u);
    std::set<std::string> names;
    for (size_t i = 0; i < NIMBRA_ORDINAL_COUNT; ++i) {
        // Ordinals start at 1 and have no gaps, so entry 0 holds 1 and entry 55 holds 56.
        EXPECT_EQ(kNimbraOrdinals[i].ordinal, static_cast<int>(i + 1));
        // insert() reports false for a name that is already in the set, which shows a name listed
        // twice.
        EXPECT_TRUE(names.insert(kNimbraOrdinals[i].name).second) << kNimbraOrdinals[i].name;
        EXPECT_NE(lib.symbol(kNimbraOrdinals[i].name), nullptr) << kNimbraOrdinals[i].name;
    }
    // The operator program binds these five by ordinal.
    const struct {
        int ordinal;
        const char* name;
    } program[] = {{1, "CKiroUserReg"},
                   {2, "CKiroUserRegCheck"},
                   {3, "CKiroUserForgetPwd"},
                   {4, "CKiroUserForgetPwdCheck"},
                   {6, "CKiroLogIn"}};
    for (const auto& p : program) {
        EXPECT_STREQ(nimbra_export_name(p.ordinal), p.name);
        EXPECT_NE(lib.by_ordinal<void>(p.ordinal), nullptr) << p.ordinal;
    }
    // The numbers just outside the range on either side.
    EXPECT_EQ(nimbra_export_name(0), nullptr);
    EXPECT_EQ(nimbra_export_name(57), nullptr);
    // Nothing but the table's names leaves the library.
    EXPECT_EQ(lib.symbol("_ZN6nimbra7decimalEPKc"), nullptr);
}

class ExportsTest : public SimTest {
protected:
    // The base class goes first because the server's address is read right after it. The variables
    // are set before a test opens the library, so that it finds the simulated service and the test
    // certificate authority.
    void SetUp() override {
        SimTest::SetUp();
        setenv("NIMBRA_SERVICE_URL", server->url().c_str(), 1);
        setenv("NIMBRA_CA_FILE", Pki::get().ca_file().c_str(), 1);
        service.add_account("alice", "pw-alice-77");
    }
};

// Walks one program run through the loaded library: calls without a session, log-in, a device list
// and its release, log-out, a second log-in and the unload.
TEST_F(ExportsTest, SessionCheckFreeFunctionsLogOutAndUnload) {
    // Counted before the library is loaded, as the value to come back to at the end.
    const int threads_before = heartbeat_threads();
    {
        // Lives in an inner block, so the library is unloaded before the last thread count is
        // taken.
        Library lib;
        ASSERT_TRUE(lib.loaded()) << dlerror();
        // decltype takes just the type from the header. The function called is the one found in
        // the loaded library, not one linked into the test.
        auto dev_add = reinterpret_cast<decltype(&CKiroUserDevAdd)>(lib.symbol("CKiroUserDevAdd"));
        auto dev_list =
            reinterpret_cast<decltype(&CKiroUserDevList)>(lib.symbol("CKiroUserDevList"));
        auto free_devs =
            reinterpret_cast<decltype(&CKiroFreeUserDevList)>(lib.symbol("CKiroFreeUserDevList"));
        auto rom_check =
            reinterpret_cast<decltype(&CKiroDeviceRomCheck)>(lib.symbol("CKiroDeviceRomCheck"));
        auto set_sign =
            reinterpret_cast<decltype(&CKiroUserSetSign)>(lib.symbol("CKiroUserSetSign"));
        auto state =
            reinterpret_cast<decltype(&CKiroSessionState)>(lib.symbol("CKiroSessionState"));
        auto log_out = reinterpret_cast<decltype(&CKiroLogOut)>(lib.symbol("CKiroLogOut"));
        auto log_in = lib.by_ordinal<decltype(CKiroLogIn)>(6);
        ASSERT_TRUE(dev_add && dev_list && free_devs && rom_check && set_sign && state && log_out &&
                    log_in);

        // Before a log-in: refused without traffic, except where no session is needed.
        EXPECT_EQ(state(), 0);
        EXPECT_EQ(dev_add("D1", "cam"), KIRO_ERR_NOT_LOGGED_IN);
        // A marker that is not null and is never followed; it shows whether a failed call wrote to
        // the pointer.
        KiroUserDevList* devs = reinterpret_cast<KiroUserDevList*>(0x1);
        // With "1" the library refuses by itself and sends nothing. With "3" below the request
        // goes out, and the refusal is the service's own code.
        EXPECT_EQ(dev_list("1", 0, 20, &devs), KIRO_ERR_NOT_LOGGED_IN);
        EXPECT_TRUE(service.received().empty());
        EXPECT_EQ(dev_list("3", 0, 20, &devs), cloudsim::kSessionInvalid);
        EXPECT_EQ(devs, reinterpret_cast<KiroUserDevList*>(0x1));  // left as it was
        KiroRomList* roms = nullptr;
        EXPECT_EQ(rom_check("D1", &roms), cloudsim::kSessionInvalid);
        ASSERT_EQ(service.count("DeviceRomCheck"), 1);
        EXPECT_EQ(service.received().back().value["body"]["session_key"].asString(), "");
        // The exported function has no paging arguments; the library itself asks for 50 items.
        EXPECT_EQ(service.received().back().value["page_size"].asInt(), 50);

        char id[KIRO_USER_ID_SIZE];
        ASSERT_EQ(log_in("alice", "pw-alice-77", id), 0);
        EXPECT_EQ(dev_add("D1", "cam"), 0);
        // Drops the marker, so that a list found here can only come from the call.
        devs = nullptr;
        ASSERT_EQ(dev_list("1", 0, 20, &devs), 0);
        ASSERT_NE(devs, nullptr);
        EXPECT_EQ(devs->count, 1);
        EXPECT_STREQ(devs->items[0].device_id, "D1");
        // Freeing also sets the caller's pointer to null, which is why a second call is harmless
        // and gives 0 again. A null argument, with no pointer to clear, gives 1.
        EXPECT_EQ(free_devs(&devs), 0);
        EXPECT_EQ(devs, nullptr);
        EXPECT_EQ(free_devs(&devs), 0);
        EXPECT_EQ(free_devs(nullptr), 1);

        // Log-out clears the session: later commands need a new log-in.
        EXPECT_EQ(log_out(), 0);
        EXPECT_EQ(state(), 2);
        EXPECT_EQ(dev_add("D2", "cam"), KIRO_ERR_NOT_LOGGED_IN);
        // Leaves just the next request in the record, so that element 0 below is that one.
        service.clear_received();
        // This command has no session check in the library, so it reaches the service and shows
        // that the key was emptied at log-out.
        EXPECT_EQ(set_sign("hello"), cloudsim::kSessionInvalid);
        ASSERT_EQ(service.count("UserSetSign"), 1);
        EXPECT_EQ(service.received()[0].value["body"]["session_key"].asString(), "");

        // Unloading with a running heartbeat joins its thread.
        ASSERT_EQ(log_in("alice", "pw-alice-77", id), 0);
        EXPECT_GT(heartbeat_threads(), threads_before);
    }
    // The thread count is waited for rather than read once, since it may drop a moment after the
    // unload.
    EXPECT_TRUE(eventually([&] { return heartbeat_threads() == threads_before; }))
        << heartbeat_threads();
}

}  // namespace
}  // namespace nimbra_test
