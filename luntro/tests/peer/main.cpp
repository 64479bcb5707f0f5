// luntro_peer: one side of a Luntro session, over the library's exports only (a
// test and benchmark peer).
//
//   luntro_peer --init STR --did ID (--listen | --connect | --connect-ip IP)
//               [--flag N] [--timeout S] [--queue N] [--netdetect]
//               [--echo | --source BYTES | --sink BYTES] [--hold S]
//   luntro_peer --init STR --did ID --listen --serve N [--flag N] [--timeout S]
//
// --serve: a device that listens again as soon as a session opens (as a camera
// does for several viewers) and echoes each of N sessions on a thread of its own.
//
// Prints one line per event: "nat T", "connected H nettype N ms M",
// "sent N", "received N ok|bad", "error CODE". Exit status 0 on success.
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "luntro.h"
#include "stream_pattern.h"

namespace {

double cpu_seconds() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
           double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// Echoes one session until its peer closes or it fails.
void echo(int h) {
    std::vector<char> buf(64 * 1024);
    for (;;) {
        int32_t size = int32_t(buf.size());
        int r = P2P_Read(h, 0, buf.data(), &size, 200);
        if (size > 0 && P2P_Write(h, 0, buf.data(), size, 5000) != size) break;
        if (r < 0 && r != ERROR_KQKQ_TIMEOUT) break;
    }
}

int serve_sessions(const std::string& did, uint32_t timeout, uint8_t flag, int count) {
    std::vector<std::thread> sessions;
    int status = 0;
    while (int(sessions.size()) < count) {
        int h = P2P_Listen(did.c_str(), timeout, 0, flag);
        if (h < 0) {
            printf("error %d\n", h);
            status = 1;
            break;
        }
        SessionInfo info{};
        KQKQ_Check(h, &info);
        printf("connected %d nettype %d\n", h, info.netType);
        sessions.emplace_back([h] {
            echo(h);
            P2P_Close(h, 0);
        });
    }
    for (std::thread& t : sessions) t.join();
    return status;
}

}  // namespace

int main(int argc, char** argv) {
    std::string init, did, ip, mode;
    int flag = 0, timeout = 20, queue = 128;
    long long bytes = 0;
    bool netdetect = false;
    int hold = 0;
    int serve = 0;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        auto value = [&]() -> const char* { return i + 1 < argc ? argv[++i] : ""; };
        if (a == "--init")
            init = value();
        else if (a == "--did")
            did = value();
        else if (a == "--listen" || a == "--connect")
            mode = a.substr(2);
        else if (a == "--connect-ip") {
            mode = "connect-ip";
            ip = value();
        } else if (a == "--flag")
            flag = atoi(value());
        else if (a == "--timeout")
            timeout = atoi(value());
        else if (a == "--queue")
            queue = atoi(value());
        else if (a == "--netdetect")
            netdetect = true;
        else if (a == "--echo")
            bytes = -1;
        else if (a == "--source")
            bytes = atoll(value());
        else if (a == "--sink")
            bytes = -atoll(value()) - 2;  // below -1: sink
        else if (a == "--hold")
            hold = atoi(value());
        else if (a == "--serve")
            serve = atoi(value());
        else {
            fprintf(stderr, "luntro_peer: unknown argument %s\n", a.c_str());
            return 2;
        }
    }
    setvbuf(stdout, nullptr, _IOLBF, 0);
    int r = P2P_Init(init.c_str(), 4, 8, uint32_t(queue), 0, "luntro_peer");
    if (r != 0) {
        printf("error %d\n", r);
        return 1;
    }
    if (netdetect) {
        _netInf n{};
        r = P2P_NetDetect(&n, 0);
        printf("nat %d wan %s lan %s\n", r == 0 ? n.NAT_Type : r, n.MyWanIP, n.MyLanIP);
    }
    if (mode == "listen" && serve > 0) {
        r = serve_sessions(did, uint32_t(timeout), uint8_t(flag), serve);
        P2P_DeInit();
        return r;
    }
    auto t0 = std::chrono::steady_clock::now();
    int h;
    if (mode == "listen")
        h = P2P_Listen(did.c_str(), uint32_t(timeout), 0, uint8_t(flag));
    else if (mode == "connect")
        h = P2P_Connect(did.c_str(), uint8_t(flag), 0, timeout);
    else
        h = P2P_ConnectByIP(ip.c_str(), did.c_str(), timeout);
    auto ms = [&] {
        return std::chrono::duration_cast<std::chrono::milliseconds>(
                   std::chrono::steady_clock::now() - t0)
            .count();
    };
    if (h < 0) {
        printf("error %d\n", h);
        P2P_DeInit();
        return 1;
    }
    SessionInfo info{};
    KQKQ_Check(h, &info);
    printf("connected %d nettype %d ms %lld\n", h, info.netType, (long long)ms());
    int status = 0;
    std::vector<char> buf(64 * 1024);
    if (bytes == -1) {
        echo(h);  // until the peer closes
    } else if (bytes > 0) {
        t0 = std::chrono::steady_clock::now();
        double c0 = cpu_seconds();
        long long done = 0;
        while (done < bytes) {
            int32_t n = int32_t(std::min<long long>(bytes - done, (long long)buf.size()));
            luntro_test::fill_pattern(buf.data(), size_t(n), uint64_t(done));
            r = P2P_Write(h, 0, buf.data(), n, 10000);
            if (r <= 0) {
                printf("error %d\n", r);
                status = 1;
                break;
            }
            done += r;
        }
        printf("sent %lld ms %lld cpu %.3f\n", done, (long long)ms(), cpu_seconds() - c0);
        // Stay until the peer has everything (it closes).
        for (int i = 0; i < 6000; ++i) {
            SessionInfo s{};
            if (KQKQ_Check(h, &s) < 0) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
    } else if (bytes < -1) {
        long long want = -(bytes + 2), done = 0;
        t0 = std::chrono::steady_clock::now();
        double c0 = cpu_seconds();
        bool good = true;
        while (done < want) {
            int32_t size = int32_t(std::min<long long>(want - done, (long long)buf.size()));
            r = P2P_Read(h, 0, buf.data(), &size, 1000);
            if (size > 0) {
                good = good && luntro_test::check_pattern(buf.data(), size_t(size), uint64_t(done));
                done += size;
            }
            if (r < 0 && r != ERROR_KQKQ_TIMEOUT) break;
        }
        printf("received %lld %s ms %lld cpu %.3f\n", done, good && done == want ? "ok" : "bad",
               (long long)ms(), cpu_seconds() - c0);
        status = good && done == want ? 0 : 1;
    }
    if (hold > 0) std::this_thread::sleep_for(std::chrono::seconds(hold));
    P2P_Close(h, 0);
    P2P_DeInit();
    return status;
}
