// A camera's answer to LAN searches: listens on a port shared with other
// simulated cameras (broadcasts reach all of them), and on a multicast group
// when one is given, and answers each SearchDevice request from its own
// address, with the request's id and flag.
#pragma once

#include <string>

#include "sim_service.h"

namespace kirosim {

enum class SearchFault { none, wrong_id, wrong_flag, as_request, oversized };

class SearchResponder : public Service {
public:
    struct Config {
        uint16_t port = 0;             // broadcast listening port on every local address (0: none)
        uint32_t multicast_group = 0;  // joined on the default interface when not 0
        uint16_t multicast_port = 14102;
        uint32_t answer_ip = 0;  // the camera's address
        std::string device_id = "KIROSIM-CAM-0001";
        std::string name = "kirosim camera";
        SearchFault fault = SearchFault::none;
    };
    explicit SearchResponder(Config config);
    ~SearchResponder() override;
    bool Start();
    int Answered() const { return answered_.load(); }
    // Of those, the answers to requests that came through the multicast group.
    int AnsweredMulticast() const { return answered_multicast_.load(); }

protected:
    void OnUdp(int fd) override;

private:
    const Config config_;
    int answer_fd_ = -1;
    int multicast_fd_ = -1;  // set before Start, then read by the poll thread only
    std::atomic<int> answered_{0};
    std::atomic<int> answered_multicast_{0};
};

}  // namespace kirosim
