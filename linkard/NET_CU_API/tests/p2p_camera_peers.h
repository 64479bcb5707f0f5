// A P2P camera reached for real: the P2P server (p2pserver) and the simulated camera
// (p2psim) started in the namespaces of a test network, with the settings files of the
// camera and of the client that logs in to it (LINKARD_P2P_CONFIG names the client's).
#pragma once

#include <unistd.h>

#include <fstream>
#include <string>
#include <vector>

#include "net/testing/nat_net.h"
#include "qel_global.h"

struct P2PCameraPeers {
    std::string camera_settings, client_settings;
    nettest::Peers peers;  // the server first, then the camera

    ~P2PCameraPeers() {
        if (!camera_settings.empty()) unlink(camera_settings.c_str());
        if (!client_settings.empty()) unlink(client_settings.c_str());
    }
    // Starts both with the camera's id, password "p2p-pass", the clip it streams and
    // further camera arguments; false when one did not start.
    bool start(const nettest::NatNet& net, const std::string& tag, const char* gid,
               const std::string& clip, std::vector<std::string> camera_args = {}) {
        const std::string bin = SUITE_BINARY_DIR "/bin";
        const std::string dir = std::string(SUITE_BINARY_DIR) + "/netcu_state";
        camera_settings = dir + "/cam-" + tag + ".ini";
        client_settings = dir + "/p2p-" + tag + ".ini";
        const std::string init =
            luntro::encode_init_string("2;" + net.server1 + ";" + net.server2) + "-test";
        std::ofstream(camera_settings) << "vendor=qvxa\ncode=40027118\nkey=8133920567\n";
        std::ofstream(client_settings)
            << "vendor=qvxa\ncode=40027118\nkey=8133920567\nservers=" << init << "\n";
        if (!peers.start(net.pub, bin, "p2pserver",
                         {"--ip", net.server1, "--ip", net.server2, "--alt-port", "32101"}) ||
            !nettest::NatNet::wait_udp(net.pub, 32100))
            return false;
        std::vector<std::string> args = {"--gid",      gid,        "--user",     "admin",
                                         "--password", "p2p-pass", "--settings", camera_settings,
                                         "--servers",  init,       "--clip",     clip};
        args.insert(args.end(), camera_args.begin(), camera_args.end());
        return peers.start(net.device, bin, "p2psim", args);
    }
};
