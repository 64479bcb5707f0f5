// The client users of the local database as the log-in sees them, and the
// demo device entry that scripts/run asks for.
#pragma once

#include <cstdint>

#include "dev_data_agent.h"
#include "user_store.h"

namespace app {

class DevDataUserStore : public IUserStore {
public:
    explicit DevDataUserStore(CDevDataAgent& agent) : agent_(agent) {}

    bool Open(std::string& error) override;
    app::UserTableState TableState(std::string& error) override;
    PasswordCheck CheckPassword(const std::string& name, const std::string& password,
                                UserRecord& user) override;
    bool FindUser(const std::string& name, UserRecord& user) override;
    std::string SuperUserName() override;
    bool AddUser(const std::string& name, const std::string& password, int right, int level,
                 std::string& error) override;

private:
    std::string Reason() const;
    // Why the store cannot be opened or read, for the operator.
    std::string StoreFailure() const;
    CDevDataAgent& agent_;
};

inline constexpr const char* kDemoDeviceName = "Demo camera";

// Makes sure the device list holds one own-protocol device named "Demo
// camera" at 127.0.0.1:port in the root area (added, or its port and log-in
// brought up to date). False with the reason.
bool EnsureDemoDevice(CDevDataAgent& agent, uint16_t port, const std::string& user,
                      const std::string& password, std::string& error);

}  // namespace app
