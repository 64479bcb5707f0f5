// The operator program's side of the live-view benchmarks: simulated devices
// logged in through the device object manager, panes whose painted pictures
// are counted, and an event loop that sleeps between events, as the
// program's does (a loop that polls would burn the GUI thread's core and
// count it).
#pragma once

#include <QApplication>
#include <QEvent>
#include <QEventLoop>
#include <QObject>
#include <QTimer>
#include <QWidget>
#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "NET_CU_API.h"
#include "bench_common.h"
#include "dev_data_agent.h"
#include "language.h"
#include "local_device_obj_mgr.h"
#include "ui/ui_window.h"
#include "ui/widget_window.h"

namespace bench {

// The program's ground: Qt (on the display the environment names), the
// English texts and the device library (the caller releases it with
// NET_CU_RELEASE). `name` is a literal: Qt keeps it as argv[0].
inline std::unique_ptr<QApplication> start_program(const char* name) {
    static int argc = 1;
    static char* argv[] = {const_cast<char*>(name), nullptr};
    auto app = std::make_unique<QApplication>(argc, argv);
    InitXmlString(std::string(SUITE_SOURCE_DIR) + "/data/Language/ENU.xml");
    NET_CU_INIT();
    return app;
}

// The device tree's part for the manager: log-in states come back here.
class StateWindow : public ui::Window {
public:
    explicit StateWindow(CDeviceObjMgr& mgr) {
        on(WM_DEVICE_LOGIN_STATE, [&mgr](uintptr_t code, intptr_t dev) -> intptr_t {
            mgr.HandleLoginState(int32_t(dev), int(code & 0xFFFF));
            return 0;
        });
        on(WM_DEVICE_ONLINE, [this](uintptr_t, intptr_t) -> intptr_t {
            ++online;
            return 0;
        });
    }
    int online = 0;
};

// Counts the new pictures a pane's video window paints (GUI thread).
class PaintCounter : public QObject {
public:
    PaintCounter(QWidget* video, std::shared_ptr<ui::WidgetWindow> native)
        : native_(std::move(native)) {
        video->installEventFilter(this);
    }
    bool eventFilter(QObject*, QEvent* e) override {
        // A paint with a picture waiting paints it (the filter runs first).
        if (e->type() != QEvent::Paint || !native_->picture_waiting()) return false;
        const double now = wall_now();
        if (painted == 0) first = now;
        if (measuring && previous > 0) {
            const double gap = now - previous;
            worst_gap = std::max(worst_gap, gap);
            stalls += gap > 0.1;
        }
        previous = now;
        ++painted;
        return false;
    }
    // The window's counts since the round began.
    uint64_t presented() const { return native_->pictures_presented() - base_[0]; }
    uint64_t skipped() const { return native_->pictures_skipped() - base_[1]; }
    uint64_t painted_total() const { return native_->pictures_painted() - base_[2]; }
    void new_round() {
        base_[0] = native_->pictures_presented();
        base_[1] = native_->pictures_skipped();
        base_[2] = native_->pictures_painted();
        painted = 0;
        first = previous = -1;
        worst_gap = 0;
        stalls = 0;
        measuring = false;
    }

    size_t painted = 0;
    double first = -1, previous = -1, worst_gap = 0;
    bool measuring = false;
    int stalls = 0;
    double started = 0;

private:
    std::shared_ptr<ui::WidgetWindow> native_;
    uint64_t base_[3] = {};
};

// Runs the event loop for the given time.
inline void spin(double seconds) {
    QEventLoop loop;
    QTimer::singleShot(int(seconds * 1000), &loop, &QEventLoop::quit);
    loop.exec();
}

// Runs the event loop until done() holds (checked every 5 ms) or the time is up.
template <class F>
bool spin_until(F done, double seconds) {
    const double end = wall_now() + seconds;
    QEventLoop loop;
    QTimer check;
    QObject::connect(&check, &QTimer::timeout, &loop, [&] {
        if (done() || wall_now() >= end) loop.quit();
    });
    check.start(5);
    if (!done()) loop.exec();
    return done();
}

// Adds one own-protocol device of the simulator (admin/admin on loopback)
// with `channels` channels, ids `id` * 100 + 1..., and logs in to it.
inline void add_sim_device(CDeviceObjMgr& mgr, int32_t id, uint16_t port, int channels) {
    DeviceData d;
    d.DevID = id;
    d.AreaID = 1;
    d.DevIP = "127.0.0.1";
    d.ServerName = "sim " + std::to_string(id);
    d.DevPort = port;
    d.ChannelNum = channels;
    d.LoginName = "admin";
    d.LoginPsw = "admin";
    d.ProtocolType = NET_CU_PROTOCOL_OWN;
    mgr.AddDevice(d);
    for (int ch = 1; ch <= channels; ++ch) {
        ChannelData c;
        c.ChannelID = id * 100 + ch;
        c.DevID = id;
        c.ChNo = ch;
        c.ChName = "CH" + std::to_string(ch);
        mgr.NewChannel(c);
    }
    mgr.LoginDevice(id);
}

}  // namespace bench
