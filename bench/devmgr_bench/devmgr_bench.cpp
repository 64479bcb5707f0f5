// The device object manager with many simulated devices: a child process runs
// one simulated own-protocol device per record on loopback; this process adds
// them to the manager, runs the automatic log-in pass and plays the GUI thread
// (each state message goes back to the manager, which fetches capabilities
// and sets the clock). Prints the time until every device is online, the
// resident memory the devices add, the CPU of the log-in phase and of an idle
// phase (keep-alives only), and the time to log everything out.
//   devmgr_bench [--devices=200] [--idle-seconds=10]
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "bench_common.h"
#include "bodies/pt_settings_net.h"
#include "dev_data_agent.h"
#include "devsim.h"
#include "local_device_obj_mgr.h"
#include "window/testing/recording_window.h"

namespace {

long resident_kib() {
    FILE* f = fopen("/proc/self/status", "r");
    if (!f) return 0;
    char line[256];
    long kib = 0;
    while (fgets(line, sizeof line, f))
        if (strncmp(line, "VmRSS:", 6) == 0) kib = atol(line + 6);
    fclose(f);
    return kib;
}

int arg_int(int argc, char** argv, const char* name, int fallback) {
    size_t n = strlen(name);
    for (int i = 1; i < argc; ++i)
        if (strncmp(argv[i], name, n) == 0 && argv[i][n] == '=') return atoi(argv[i] + n + 1);
    return fallback;
}

// The child: one simulated device per record; the ports go up the pipe, then
// it waits until the parent closes its end of the other pipe.
[[noreturn]] void run_devices(int count, int ports_out, int stop_in) {
    std::vector<std::unique_ptr<devsim::Device>> devices;
    for (int i = 0; i < count; ++i) {
        devices.push_back(std::make_unique<devsim::Device>());
        uint16_t port = devices.back()->start();
        std::vector<char> caps(sizeof(_NET_DEV_CAPABILITIES), 0);
        caps[offsetof(_NET_DEV_CAPABILITIES, DevType)] = 2;
        caps[offsetof(_NET_DEV_CAPABILITIES, StreamCount)] = 2;
        devices.back()->set_param(1002, 0, caps);
        _NET_DEV_SERVICECFG svc{port, 554, 80, 1935};
        devices.back()->set_param(5, 0,
                                  std::vector<char>(reinterpret_cast<char*>(&svc),
                                                    reinterpret_cast<char*>(&svc) + sizeof svc));
        if (write(ports_out, &port, sizeof port) != sizeof port) _exit(1);
    }
    char c;
    while (read(stop_in, &c, 1) > 0) {
    }
    devices.clear();
    _exit(0);
}

}  // namespace

int main(int argc, char** argv) {
    const int count = arg_int(argc, argv, "--devices", 200);
    const int idle_s = arg_int(argc, argv, "--idle-seconds", 10);
    signal(SIGPIPE, SIG_IGN);

    int ports_pipe[2], stop_pipe[2];
    if (pipe(ports_pipe) != 0 || pipe(stop_pipe) != 0) return 1;
    pid_t child = fork();
    if (child == 0) {
        close(ports_pipe[0]);
        close(stop_pipe[1]);
        run_devices(count, ports_pipe[1], stop_pipe[0]);
    }
    close(ports_pipe[1]);
    close(stop_pipe[0]);
    std::vector<uint16_t> ports(size_t(count), 0);
    for (auto& p : ports)
        if (read(ports_pipe[0], &p, sizeof p) != sizeof p || p == 0) {
            fprintf(stderr, "devmgr_bench: the simulated devices did not start\n");
            return 1;
        }

    printf("devmgr_bench: %d devices, load %s\n", count, bench::load_average().c_str());
    NET_CU_INIT();
    auto tree = window::create<window::RecordingWindow>();
    g_hDevTreeWnd = tree->handle();
    const long rss_before = resident_kib();
    auto mgr = std::make_unique<CLocalDeviceObjMgr>();
    mgr->SetUserRights({RightBit(kRightDeviceManage) | RightBit(kRightConfigure)});
    for (int i = 0; i < count; ++i) {
        DeviceData d;
        d.DevID = i + 1;
        d.AreaID = 1;
        d.DevIP = "127.0.0.1";
        d.ServerName = "sim " + std::to_string(i + 1);
        d.DevPort = ports[size_t(i)];
        d.ChannelNum = 4;
        d.LoginName = "admin";
        d.LoginPsw = "admin";
        d.AutoLogin = 1;
        mgr->AddDevice(d);
        for (int ch = 1; ch <= 4; ++ch) {
            ChannelData c;
            c.ChannelID = (i + 1) * 10 + ch;
            c.DevID = i + 1;
            c.ChNo = ch;
            mgr->NewChannel(c);
        }
    }

    const double cpu0 = bench::process_cpu(), wall0 = bench::wall_now();
    mgr->StartAutoLogin();
    size_t handled = 0;
    int online = 0, refused = 0;
    while (online + refused < count && bench::wall_now() - wall0 < 120) {
        auto msgs = tree->messages();
        for (; handled < msgs.size(); ++handled) {
            const auto& m = msgs[handled];
            if (m.msg != WM_DEVICE_LOGIN_STATE) continue;
            mgr->HandleLoginState(int32_t(m.lparam), int(m.wparam));
            if (m.wparam == NET_CU_EVENT_LOGGED_IN) ++online;
            if (m.wparam == NET_CU_EVENT_LOGIN_REFUSED) ++refused;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    const double login_wall = bench::wall_now() - wall0, login_cpu = bench::process_cpu() - cpu0;
    mgr->StopAutoLogin();
    const long rss_online = resident_kib();
    std::vector<_SERVER_INFO__*> logged;
    mgr->GetLoginDevices(logged);
    printf("online %d of %d (refused %d) in %.2f s wall, %.2f s CPU\n", online, count, refused,
           login_wall, login_cpu);
    printf("manager's list of online devices: %zu\n", logged.size());
    printf("resident memory: %ld KiB before, %ld KiB online: %.1f KiB per device\n", rss_before,
           rss_online, double(rss_online - rss_before) / count);

    const double cpu1 = bench::process_cpu();
    std::this_thread::sleep_for(std::chrono::seconds(idle_s));
    const double idle_cpu = bench::process_cpu() - cpu1;
    printf("idle %d s (keep-alives): %.3f s CPU, %.2f %% of one core\n", idle_s, idle_cpu,
           100.0 * idle_cpu / idle_s);

    const double wall2 = bench::wall_now();
    mgr->LogoutAllDevices();
    printf("log-out of all: %.2f s\n", bench::wall_now() - wall2);
    mgr.reset();
    NET_CU_RELEASE();
    g_hDevTreeWnd = nullptr;
    tree->close();
    close(stop_pipe[1]);
    int status = 0;
    waitpid(child, &status, 0);
    printf("load at end %s\n", bench::load_average().c_str());
    return online == count ? 0 : 2;
}
