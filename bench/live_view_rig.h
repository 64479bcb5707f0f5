// The operator program's side of the live-view benchmarks: simulated devices
// logged in through the device object manager, panes whose painted pictures
// are counted, and an event loop that sleeps between events, as the
// program's does (a loop that polls would burn the GUI thread's core and
// count it).
#pragma once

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

#include "bench_common.h"
#include "dev_data_agent.h"
#include "local_device_obj_mgr.h"
#include "ui/ui_window.h"
#include "ui/widget_window.h"

namespace bench {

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
        if (e->type() != QEvent::Paint) return false;
        auto picture = native_->picture();
        // The last picture is held, so a new one never reuses its address.
        if (!picture || picture == last_) return false;
        last_ = std::move(picture);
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
    uint64_t presented() const { return native_->pictures_presented(); }

    size_t painted = 0;
    double first = -1, previous = -1, worst_gap = 0;
    bool measuring = false;
    int stalls = 0;
    double started = 0;

private:
    std::shared_ptr<ui::WidgetWindow> native_;
    std::shared_ptr<const window::Picture> last_;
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
    d.ProtocolType = kProtocolOwn;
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
