// A camera's answer to LAN searches: listens on a port shared with other
// simulated cameras (broadcasts reach all of them) and answers each
// SearchDevice request from its own address, with the request's id and flag.
#pragma once

#include <string>

#include "sim_service.h"

namespace kirosim {

enum class SearchFault { none, wrong_id, wrong_flag, as_request, oversized };

class SearchResponder : public Service {
public:
    struct Config {
        uint16_t port = 0;       // listening port on every local address
        uint32_t answer_ip = 0;  // the camera's address
        std::string device_id = "KIROSIM-CAM-0001";
        std::string name = "kirosim camera";
        SearchFault fault = SearchFault::none;
    };
    explicit SearchResponder(Config config);
    ~SearchResponder() override;
    bool Start();
    int Answered() const { return answered_.load(); }

protected:
    void OnUdp(int fd) override;

private:
    const Config config_;
    int answer_fd_ = -1;
    std::atomic<int> answered_{0};
};

}  // namespace kirosim
