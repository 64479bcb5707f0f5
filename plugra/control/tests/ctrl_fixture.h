// Shared by the control's tests: a fresh folder of the running test's own, and
// a control whose events are collected in order.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "plugra_ctrl.h"

// <temporary folder>/<prefix><process id>_<test name>, emptied and made anew.
inline std::filesystem::path test_folder(const std::string& prefix) {
    const std::filesystem::path folder =
        std::filesystem::temp_directory_path() /
        (prefix + std::to_string(getpid()) + "_" +
         ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    return folder;
}

struct Fired {
    std::string name;
    plugra::Variant arg;
};

// A control with the options whose events are appended to `fired`.
inline std::unique_ptr<CPlugraCtrl> make_ctrl(const CPlugraCtrl::Options& o,
                                              std::vector<Fired>& fired) {
    auto c = std::make_unique<CPlugraCtrl>(o);
    c->set_event_sink([&fired](const plugra::DispEvent& ev, const plugra::Variant& arg) {
        fired.push_back({ev.name, arg});
    });
    return c;
}
