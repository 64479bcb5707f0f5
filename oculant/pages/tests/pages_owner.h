// A page's container in memory, for the tests of page logic without a
// screen: the device record, the in-memory device (FakeLink), a runner the
// test steps, the rights, and what the container was told to show. Message
// boxes answered by the test.
#pragma once

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "../../config/testing/fake_link.h"
#include "device_obj_mgr.h"
#include "local_device_obj_mgr.h"
#include "pages_test_util.h"
#include "param_owner.h"
#include "ui/ui_message_box.h"

namespace pagetest {

// The application object and the texts before any window.
struct AppFirst {
    AppFirst() {
        App();
        Texts(1);
    }
};

// The container as the pages see it, over the in-memory device.
class Owner : private AppFirst, public config::ParamOwner {
public:
    Owner() {
        device_.DevID = 3;
        device_.LoginHandle = 0x2222;
    }
    const _SERVER_INFO__& device() const override { return device_; }
    const _CHANNEL_INFO__* channel() const override { return channel_; }
    config::Target target() const override {
        return {3, device_.LoginHandle.load(), device_.ProtocolType};
    }
    config::DeviceLink& link() override { return link_; }
    config::RequestRunner& runner() override { return runner_; }
    UserRights rights() const override { return rights_; }
    void ShowSaveResult(const config::Answer& a) override { told.push_back(a); }
    bool StartPreview(uint32_t channel, HWND window) override {
        previews.emplace_back(channel, window);
        previewing = preview_works;
        return preview_works;
    }
    void StopPreview() override { previewing = false; }
    CDeviceObjMgr& manager() override { return mgr_; }
    CDevDataAgent* database() override { return nullptr; }
    ui::Window* window() override { return &window_; }

    _SERVER_INFO__ device_;
    const _CHANNEL_INFO__* channel_ = nullptr;
    config::testing::FakeLink link_;
    config::testing::ManualRunner runner_;
    UserRights rights_{0xFFFFFFFFu};
    std::vector<config::Answer> told;
    std::vector<std::pair<uint32_t, HWND>> previews;
    bool previewing = false;
    bool preview_works = true;
    CLocalDeviceObjMgr mgr_;
    ui::Window window_;
};

// Message boxes answered by the test.
struct Boxes {
    explicit Boxes(int answer) {
        ui::set_message_box_hook(
            [this, answer](const std::string& text, const std::string&, unsigned) {
                asked.push_back(text);
                return answer;
            });
    }
    ~Boxes() { ui::set_message_box_hook({}); }
    std::vector<std::string> asked;
};

template <class Page>
std::unique_ptr<Page> Opened(Owner& o) {
    auto page = std::make_unique<Page>(o, &o.window_);
    page->Open();
    o.runner_.Drain();
    return page;
}

// Posted messages to a page arrive through its window: handled now.
inline void Deliver(ui::Window& w, uint32_t msg, uintptr_t wparam, intptr_t lparam = 0) {
    w.window_proc(msg, wparam, lparam);
}

}  // namespace pagetest
