// A page's read of a device state (network cards, UPnP mapping, ...): the
// request runs on the container's worker, the answer comes back on the GUI
// thread to a page that still lives (its liveness), with the state as
// the device sent it (all zero without an answer).
#pragma once

#include <cstring>
#include <functional>
#include <memory>

#include "base/alive.h"
#include "bodies/pt_control_alarm_state.h"
#include "param_owner.h"

namespace pages {

template <class Page>
void QueryDeviceState(
    config::ParamOwner& owner, uint32_t type, const base::Alive<Page>& alive,
    std::function<void(Page&, const config::Answer&, const _NET_DEV_MSG_DEV_STATE_RSP&)> done) {
    struct Job {
        uint8_t state[896] = {};
        config::Answer answer;
    };
    static_assert(sizeof(_NET_DEV_MSG_DEV_STATE_RSP) == sizeof(Job::state));
    auto job = std::make_shared<Job>();
    const config::Target target = owner.target();
    config::DeviceLink& link = owner.link();
    owner.runner().Run(
        [job, target, type, &link] { job->answer = link.State(target, type, job->state); },
        alive.guard([job, done = std::move(done)](Page& page) {
            _NET_DEV_MSG_DEV_STATE_RSP rsp;
            memcpy(&rsp, job->state, sizeof rsp);
            done(page, job->answer, rsp);
        }));
}

}  // namespace pages
