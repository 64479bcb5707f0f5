// The simulated device's data-transfer side: record and picture downloads,
// snapshots, two-way talk and firmware upgrade over "$c"-framed messages, one thread per
// connection. Strict like a device: a connection whose frames, message heads or
// opening request are malformed, whose sequence numbers go backwards, or whose
// upgrade runs past its announced size is closed; nothing the client sent is
// sent back (talk answers with a tone of its own).
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "base/testing/closed_port.h"
#include "base/thread_count.h"

namespace devsim {

class Device;

// A firmware image the simulator accepts: a 256-byte head ("FWIMG1", u32 size of
// the whole file, u32 CRC-32 of the bytes after the head, big-endian) and the body.
std::vector<uint8_t> make_firmware(uint32_t size, uint32_t seed);

class DataServer {
public:
    enum class Fault {
        None,
        Drop,    // closes the connection halfway through a transfer
        Silent,  // reads everything, sends nothing (keep-alives neither)
        Refuse,  // answers every opening request with result 5
        Slow,    // waits 300 ms before each answer and between data packets
        BadCrc,  // upgrade: reports a checksum mismatch whatever arrives
        // snapshot: a picture of 16 MiB + 1 byte (more than a client takes), sent whole
        Oversize,
        LongChunk,  // snapshot: the last packet's chunk length is 8 more than it carries
        EndFirst,   // snapshot: accepted, then the end mark without a picture
    };
    struct Frame {
        std::vector<uint8_t> data;
        bool key = false;
        int64_t pts_ms = 0;
        int64_t number = -1;  // the frame number sent; -1 counts on from the previous one
    };
    struct Upgrade {
        uint64_t announced = 0;
        uint64_t received = 0;
        bool checksum_ok = false;
        bool complete = false;
    };

    DataServer() = default;
    ~DataServer();
    DataServer(const DataServer&) = delete;
    DataServer& operator=(const DataServer&) = delete;

    // 127.0.0.1, any free port; 0 on failure. The number stays the server's until the next
    // start or its destruction: stopped, it refuses connections, and no other test's server
    // answers in its place.
    uint16_t start();
    void stop();
    uint16_t port() const { return port_; }
    // Serves one connection on the caller's thread until it ends; `head` holds
    // bytes already read from it (a device's media port takes data-transfer
    // connections too and hands them over). The caller closes the socket.
    void serve_connection(int fd, std::string head);
    // Record downloads of a recording not added here are served from this
    // device's recordings (Device::set_recordings), found by their property:
    // time pictures (time_picture.h) of the recording's span, 25 a second, a
    // key picture at each second and repeats between.
    void set_device(Device* device);

    // A recording served by record downloads asking for its name as property; frames
    // go out as ipc frames (H.264, width x height) in chunks of at most chunk bytes,
    // the whole list `repeat` times (numbers and times running on).
    void add_recording(const std::string& name, std::vector<Frame> frames, int width, int height,
                       int repeat = 1);
    void add_picture(const std::string& name, std::vector<uint8_t> bytes);
    // The picture (a JPEG) a snapshot of the channel gets; a channel without one is
    // refused with result 2.
    void add_snapshot(uint32_t channel, std::vector<uint8_t> jpeg);
    struct SnapshotRequest {
        uint32_t channel = 0;
        uint32_t stream = 0;  // first option byte: the stream type
        uint32_t option = 0;  // second option byte
    };
    std::vector<SnapshotRequest> snapshot_requests();  // well-formed ones, in order
    void set_fault(Fault f);
    // Closes every connection now (a download under way ends halfway); keeps listening.
    void drop();
    void set_chunk(uint32_t bytes);
    // Picture downloads skip this packet number (a lost block), -1 none.
    void set_skip_packet(int number);

    std::vector<uint8_t> talk_received();  // audio payload bytes received, in order
    int talk_blocks_sent();
    int talks_open();                          // talks accepted whose connection has not closed yet
    std::vector<uint32_t> talk_block_sizes();  // payload size of each block received
    Upgrade upgrade();
    std::vector<int32_t> speeds();  // download speed messages received
    int connections_refused();      // closed for malformed input

private:
    struct Recording {
        std::vector<Frame> frames;
        int width = 0, height = 0;
        int repeat = 1;
        // A recording made as it goes out: frame i of `made` (frames stays empty).
        std::function<Frame(size_t)> make;
        size_t made = 0;
    };
    void run(std::stop_token stop);
    // `owned`: the connection is the server's own (it closes it).
    void serve(std::stop_token stop, int fd, std::string head, bool owned);
    // The device's recording of a property, as time pictures. Under lock_.
    bool device_recording(const std::string& property, Recording* out);
    // Records the request; the channel's picture with its head, or nothing.
    std::vector<uint8_t> snapshot_unit(const SnapshotRequest& q);

    uint16_t port_ = 0;
    std::optional<base::testing::ClosedPort> held_;  // port_
    int listen_fd_ = -1;
    std::stop_source stopping_;   // stop(): connections handed over end too
    std::jthread accept_thread_;  // joinable between start and stop
    // The connections' threads: one that ended is joined when the next one starts (each kept
    // until the stop kept its stack, 8 MiB of address space and the pages it touched, for
    // every download, talk, upgrade and snapshot the server ever served).
    base::ThreadCount workers_;
    std::mutex lock_;  // everything below
    std::vector<int> fds_;
    std::map<std::string, Recording> recordings_;
    std::map<std::string, std::vector<uint8_t>> pictures_;
    std::map<uint32_t, std::vector<uint8_t>> snapshots_;
    std::vector<SnapshotRequest> snapshot_requests_;
    Fault fault_ = Fault::None;
    uint32_t chunk_ = 8000;
    int skip_packet_ = -1;
    std::vector<uint8_t> talk_in_;
    std::vector<uint32_t> talk_sizes_;
    int talk_sent_ = 0;
    int talks_open_ = 0;
    Upgrade upgrade_;
    std::vector<int32_t> speeds_;
    int refused_ = 0;
    Device* device_ = nullptr;
};

}  // namespace devsim
