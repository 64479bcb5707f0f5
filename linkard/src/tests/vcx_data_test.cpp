// Upgrade, talk and download sessions of the client against the simulated
// device's data side on loopback.
#include "vcx_data.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "audio/voice.h"
#include "base/byte_reader.h"
#include "base/testing/closed_port.h"
#include "data_server.h"
#include "runtime/tests/test_util.h"

namespace {

using devsim::DataServer;
using std::chrono::milliseconds;
using testutil::wait_for;

// Builds a loopback URL for channel 1, stream 0. The mode picks the service: these tests use 0 for
// upgrade and talk, 2 for recordings and 4 for pictures.
std::string url_of(const DataServer& s, int mode, const char* property = "") {
    char url[512];
    vcx_url_build(url, sizeof url, "127.0.0.1", s.port(), mode, 1, 0, 0, 0, property);
    return url;
}

// Collects what a session reports. Id 1 is the device's acceptance, id 2 carries data and id 3
// ends the session with its code. Callbacks fill the lists while the test polls them, hence the
// lock.
struct Events {
    std::mutex lock;
    std::vector<vcx_conn_event> list;          // lock; data pointers cleared
    std::vector<std::vector<uint8_t>> files;   // lock
    std::vector<_NET_DEV_MEDIA_FRAME> frames;  // lock; payload pointers cleared
    std::vector<uint8_t> payload;              // lock; frame payloads in order
    // The callback record holds the address of this object, so Events must outlive the session
    // opened with it.
    vcx_data_cb cb() {
        return {this, [](void** user, vcx_conn_event* ev) {
                    auto* e = static_cast<Events*>(*user);
                    std::lock_guard<std::mutex> g(e->lock);
                    // The size tells the kinds of data apart: 0 or the frame header length means
                    // that data points to a media frame, and another size is the byte count of a
                    // file.
                    if (ev->id == 2 && ev->size == 0) {
                        auto* f = static_cast<_NET_DEV_MEDIA_FRAME*>(ev->data);
                        e->payload.insert(e->payload.end(), f->data, f->data + f->length);
                        e->frames.push_back(*f);
                        // The payload was copied above. Clearing the pointer keeps a test from
                        // following it after the callback has returned.
                        e->frames.back().data = nullptr;
                    } else if (ev->id == 2 && ev->size == NET_DEV_MEDIA_FRAME_HEADER_LEN) {
                        auto* f = static_cast<_NET_DEV_MEDIA_FRAME*>(ev->data);
                        e->payload.insert(e->payload.end(), f->data, f->data + f->length);
                        e->frames.push_back(*f);
                        e->frames.back().data = nullptr;
                    } else if (ev->id == 2) {
                        auto* b = static_cast<uint8_t*>(ev->data);
                        e->files.emplace_back(b, b + ev->size);
                    }
                    // Stored under the same lock hold as the frame or file, so a test that sees an
                    // event counted also finds its data.
                    e->list.push_back({ev->id, ev->error, ev->size, nullptr});
                    return 0;
                }};
    }
    // Looks for the pair anywhere in the list, not just at its end. With the default error of 0,
    // has(3) would ask for a normal end.
    bool has(uint32_t id, int32_t error = 0) {
        std::lock_guard<std::mutex> g(lock);
        for (auto& e : list)
            if (e.id == id && e.error == error) return true;
        return false;
    }
    // Gives the code of the earliest end event, since a later one may follow it. Device codes can
    // be positive, so a result of 1 is ambiguous in general; the snapshot cases expect no device
    // code 1.
    int32_t first_end() {
        std::lock_guard<std::mutex> g(lock);
        for (auto& e : list)
            if (e.id == 3) return e.error;
        return 1;  // none
    }
    int count(uint32_t id) {
        std::lock_guard<std::mutex> g(lock);
        int n = 0;
        for (auto& e : list) n += e.id == id;
        return n;
    }
};

// Every frame differs in length and fill from its neighbours, so a lost, merged or swapped frame
// shows up in the joined payload. Frame 0 has 3000 bytes and frame 29 has 5813; frames 0, 10 and
// 20 are key frames.
std::vector<DataServer::Frame> frames(int n) {
    std::vector<DataServer::Frame> out;
    for (int i = 0; i < n; i++) {
        DataServer::Frame f;
        f.data.assign(size_t(3000 + 97 * i), uint8_t(i));
        f.key = i % 10 == 0;
        f.pts_ms = i * 40;
        out.push_back(std::move(f));
    }
    return out;
}

TEST(VcxDown, RecordArrivesFrameByFrameThenEnds) {
    DataServer dev;
    ASSERT_NE(dev.start(), 0);
    dev.set_chunk(1000);  // frames span several packets
    auto fs = frames(30);
    dev.add_recording("rec&a b%", fs, 320, 240);
    Events ev;
    auto cb = ev.cb();
    // A property with URL metacharacters travels percent-encoded.
    vcx_down* d =
        vcx_net_down_open(url_of(dev, 2, "rec%26a%20b%25").c_str(), 5, VCX_DOWN_RECORD, &cb);
    ASSERT_NE(d, nullptr);
    ASSERT_TRUE(wait_for([&] { return ev.count(3) > 0; }));
    EXPECT_TRUE(ev.has(1));
    EXPECT_TRUE(ev.has(3, 0));
    {
        // The lock is held for this block only, so it is free again when the session is closed and
        // a callback could still need it.
        std::lock_guard<std::mutex> g(ev.lock);
        ASSERT_EQ(ev.frames.size(), fs.size());
        std::vector<uint8_t> all;
        for (size_t i = 0; i < fs.size(); i++) {
            all.insert(all.end(), fs[i].data.begin(), fs[i].data.end());
            EXPECT_EQ(ev.frames[i].time_stamp, uint32_t(fs[i].pts_ms));
            EXPECT_EQ(ev.frames[i].frame_type, fs[i].key ? 1 : 2);
            EXPECT_EQ(ev.frames[i].width, 320);
        }
        EXPECT_EQ(ev.payload, all);
    }
    // The stream has ended, but the handle stays valid until the close, so a control call may
    // still be made on it. Command 4 gets -1.
    EXPECT_EQ(vcx_net_down_ctl(d, 4, 1), -1);
    vcx_net_down_close(d);
}

TEST(VcxDown, SpeedAndPauseReachTheDevice) {
    DataServer dev;
    ASSERT_NE(dev.start(), 0);
    dev.set_fault(DataServer::Fault::Slow);
    dev.add_recording("r", frames(20), 320, 240);
    Events ev;
    auto cb = ev.cb();
    vcx_down* d = vcx_net_down_open(url_of(dev, 2, "r").c_str(), 5, VCX_DOWN_RECORD, &cb);
    // The controls are sent only after the device has accepted the session.
    ASSERT_TRUE(wait_for([&] { return ev.has(1); }));
    EXPECT_EQ(vcx_net_down_ctl(d, 2, 7), 0);  // pause: speed 0 whatever the value
    EXPECT_EQ(vcx_net_down_ctl(d, 3, 4), 0);
    // A result of 0 from the control call does not mean that the device has read the command yet,
    // so the test waits for both. Their order matters too: 0 for the pause, then 4.
    ASSERT_TRUE(wait_for([&] { return dev.speeds().size() == 2; }));
    EXPECT_EQ(dev.speeds(), (std::vector<int32_t>{0, 4}));
    vcx_net_down_close(d);
}

TEST(VcxDown, PictureIsByteIdenticalAndAMissingBlockIsReported) {
    std::vector<uint8_t> pic(50000);
    // The factor 31 is odd, so each run of 256 bytes holds every byte value once and a shifted or
    // repeated piece does not match.
    for (size_t i = 0; i < pic.size(); i++) pic[i] = uint8_t(i * 31 + 5);
    // -1 leaves no packet out; 2 makes the device skip one in the middle of the picture.
    for (int skip : {-1, 2}) {
        SCOPED_TRACE(skip);
        DataServer dev;
        ASSERT_NE(dev.start(), 0);
        dev.add_picture("P01/1", pic);
        dev.set_skip_packet(skip);
        Events ev;
        auto cb = ev.cb();
        vcx_down* d = vcx_net_down_open(url_of(dev, 4, "P01/1").c_str(), 5, VCX_DOWN_PICTURE, &cb);
        ASSERT_TRUE(wait_for([&] { return ev.count(3) > 0; }));
        // The lists below are read without the lock, which relies on the session being closed
        // first.
        vcx_net_down_close(d);
        if (skip < 0) {
            ASSERT_EQ(ev.files.size(), 1u);
            EXPECT_EQ(ev.files[0], pic);
            EXPECT_EQ(ev.list.back().error, 0);
        } else {
            EXPECT_TRUE(ev.files.empty());
            EXPECT_EQ(ev.list.back().error, VCX_DT_E_LOST);
        }
    }
}

// Each failure of the device ends the session with its own code, within the time-out.
TEST(VcxDown, DeviceFailuresEndTheSessionWithTheirCode) {
    struct Case {
        DataServer::Fault fault;
        int32_t error;
    };
    // The codes show where the failure arose: 5 is the device's own refusal passed on unchanged,
    // -3 is silence until the time-out and -1 a lost connection.
    for (Case c : {Case{DataServer::Fault::Refuse, 5}, Case{DataServer::Fault::Silent, -3},
                   Case{DataServer::Fault::Drop, -1}}) {
        SCOPED_TRACE(int(c.fault));
        DataServer dev;
        ASSERT_NE(dev.start(), 0);
        dev.set_fault(c.fault);
        dev.set_chunk(1000);
        dev.add_recording("r", frames(20), 320, 240);
        Events ev;
        auto cb = ev.cb();
        vcx_down* d = vcx_net_down_open(url_of(dev, 2, "r").c_str(), 2, VCX_DOWN_RECORD, &cb);
        // The session's time-out is 2 seconds, so a wait of 6 leaves room for the silent case to
        // end by itself.
        ASSERT_TRUE(wait_for([&] { return ev.count(3) > 0; }, milliseconds(6000)));
        EXPECT_TRUE(ev.has(3, c.error)) << ev.list.back().error;
        // The device's failure and the closing of the link must not both be reported: a session
        // has one end.
        EXPECT_EQ(ev.count(3), 1);
        vcx_net_down_close(d);
    }
    // Nothing listens: the opener returns and the failure arrives as an event.
    const base::testing::ClosedPort closed;
    Events ev;
    auto cb = ev.cb();
    // Written by hand because url_of() needs a running server to take the port from.
    std::string url = "rtsp://127.0.0.1:" + std::to_string(closed.port()) + "/2/1/0/property=r&";
    vcx_down* d = vcx_net_down_open(url.c_str(), 2, VCX_DOWN_RECORD, &cb);
    // Opening does not report a failed connection by a null handle, so the caller still has a
    // session to close.
    ASSERT_NE(d, nullptr);
    ASSERT_TRUE(wait_for([&] { return ev.count(3) > 0; }));
    EXPECT_TRUE(ev.has(3, -2));
    vcx_net_down_close(d);
}

// Serves the file to the upgrade and records what the upgrade does. A value of 1 starts the
// progress, 100 completes it and negative values are failures. The two switches are atomic because
// the read callback looks at them without taking the lock.
struct Firmware {
    std::vector<uint8_t> bytes;
    std::atomic<int> read_fail_at{-1};    // offset whose read fails
    std::atomic<bool> short_read{false};  // reads give 0 bytes
    std::mutex lock;
    std::vector<int32_t> values;    // lock
    std::vector<uint64_t> offsets;  // lock
    // The size callback gives the file's length. In the read callback *len is the room in buf on
    // entry and the number of bytes read on return; a result of -1 is a failed read.
    vcx_upg_io io() {
        return {this,
                [](void** ctx) { return int64_t(static_cast<Firmware*>(*ctx)->bytes.size()); },
                [](void** ctx, uint64_t off, uint8_t* buf, uint32_t* len) {
                    auto* f = static_cast<Firmware*>(*ctx);
                    {
                        std::lock_guard<std::mutex> g(f->lock);
                        // Logged before the failure checks, so failed and empty reads count as
                        // reads too.
                        f->offsets.push_back(off);
                    }
                    if (int64_t(off) == f->read_fail_at) return -1;
                    // Offset 0 still reads normally, so the upgrade gets past the file's head and
                    // its first chunk and meets the empty read in mid-file.
                    if (f->short_read && off > 0) {
                        *len = 0;
                        return 0;
                    }
                    // Cuts the last read to what is left: a file of 100000 bytes has 1696 left at
                    // offset 98304. The offset must not lie past the end, since the subtraction is
                    // unsigned.
                    uint64_t n = std::min<uint64_t>(*len, f->bytes.size() - off);
                    memcpy(buf, f->bytes.data() + off, n);
                    *len = uint32_t(n);
                    return 0;
                }};
    }
    vcx_upg_cb cb() {
        return {this, [](void** user, int32_t v) {
                    auto* f = static_cast<Firmware*>(*user);
                    std::lock_guard<std::mutex> g(f->lock);
                    f->values.push_back(v);
                    return 0;
                }};
    }
    bool saw(int32_t v) {
        std::lock_guard<std::mutex> g(lock);
        return std::find(values.begin(), values.end(), v) != values.end();
    }
    int negatives() {
        std::lock_guard<std::mutex> g(lock);
        return int(std::count_if(values.begin(), values.end(), [](int32_t v) { return v < 0; }));
    }
};

// 20 MiB sent 64 chunks per tick (about 26 MB/s) so the test takes about a second.
TEST(VcxUpg, WholeFileArrivesAndTheDeviceChecksumMatches) {
    DataServer dev;
    ASSERT_NE(dev.start(), 0);
    // This setting belongs to no single handle, so each test that raises it puts it back to 1. At
    // 64 per tick, 2560 chunks of 8192 bytes take 40 ticks.
    vcx_upg_set_chunks_per_tick(64);
    Firmware fw;
    fw.bytes = devsim::make_firmware(20u << 20, 7);
    auto io = fw.io();
    auto cb = fw.cb();
    vcx_upg_handle* h = vcx_net_upg_open(url_of(dev, 0).c_str(), &io, &cb);
    ASSERT_NE(h, nullptr);
    ASSERT_TRUE(wait_for([&] { return fw.saw(100); }, milliseconds(20000)));
    vcx_net_upg_close(h);
    vcx_upg_set_chunks_per_tick(1);
    EXPECT_TRUE(dev.upgrade().checksum_ok);
    EXPECT_EQ(dev.upgrade().received, fw.bytes.size());
    // The first logged read fetches the file's head, so the loop starts at index 1: offsets[1] is
    // 0 again, offsets[2] is 8192.
    std::lock_guard<std::mutex> g(fw.lock);
    EXPECT_EQ(fw.values.front(), 1);
    // Blocks in order, each offset once: 8192 bytes apart.
    for (size_t i = 1; i < fw.offsets.size(); i++)
        EXPECT_EQ(fw.offsets[i], (i - 1) * VCX_UPG_CHUNK) << i;
}

// A chunk whose send fails goes again from the same offset, a bounded number of times.
TEST(VcxUpg, FailedChunkIsResentThenTheUpgradeGivesUp) {
    struct Case {
        int failures;
        bool completes;
    };
    vcx_upg_set_chunks_per_tick(8);
    // One failure fewer than the limit still lets the last try succeed; as many failures as the
    // limit use up every try.
    for (Case c : {Case{VCX_UPG_SEND_TRIES - 1, true}, Case{VCX_UPG_SEND_TRIES, false}}) {
        SCOPED_TRACE(c.failures);
        DataServer dev;
        ASSERT_NE(dev.start(), 0);
        Firmware fw;
        // Not a multiple of 8192: twelve full chunks make 98304 bytes and a short one of 1696 ends
        // the file.
        fw.bytes = devsim::make_firmware(100000, 9);
        auto io = fw.io();
        auto cb = fw.cb();
        // Set before the opening so that the failures hit the very first chunk, at offset 0.
        vcx_upg_fail_sends(c.failures);
        vcx_upg_handle* h = vcx_net_upg_open(url_of(dev, 0).c_str(), &io, &cb);
        ASSERT_TRUE(wait_for([&] { return fw.saw(100) || fw.negatives() > 0; }, milliseconds(8000)))
            << fw.offsets.size() << " reads, " << fw.values.size() << " values, device "
            << dev.upgrade().received;
        vcx_net_upg_close(h);
        // Like the chunk rate this is not tied to a handle, so it is cleared before the next case.
        vcx_upg_fail_sends(0);
        EXPECT_EQ(fw.saw(100), c.completes);
        EXPECT_EQ(dev.upgrade().checksum_ok, c.completes);
        EXPECT_EQ(fw.negatives(), c.completes ? 0 : 1);
        std::lock_guard<std::mutex> g(fw.lock);
        // After the head read: offset 0 read once per try, then each later offset once.
        ASSERT_GE(fw.offsets.size(), size_t(1 + c.failures));
        for (int i = 1; i <= c.failures; i++) EXPECT_EQ(fw.offsets[size_t(i)], 0u) << i;
        if (c.completes) {
            // The division rounds up: 108191 / 8192 gives 13 chunks. Together with the head read
            // and one extra read per failed send, that is every read there may be.
            EXPECT_EQ(fw.offsets.size(), size_t(1 + c.failures + (100000 + 8191) / 8192));
        }
    }
    vcx_upg_set_chunks_per_tick(1);
}

TEST(VcxUpg, FailuresAreReportedOnceAndStopTheFeeding) {
    struct Case {
        const char* what;
        DataServer::Fault fault;
        int read_fail_at;
        bool short_read;
        int32_t value;
    };
    // The device's number is subtracted from a base, so refusal 5 and report -2 land in ranges of
    // their own. The failing read at 3 * 8192 = 24576 is the fourth chunk, so the upgrade is
    // already under way.
    std::vector<Case> cases = {
        // One code per cause: the device's numbers (refusal 5, report -2) never
        // read as the transport's -1, -2 and -3.
        {"device refuses", DataServer::Fault::Refuse, -1, false, VCX_UPG_E_REFUSED - 5},
        {"device goes silent", DataServer::Fault::Silent, -1, false, -3},
        {"device drops the connection", DataServer::Fault::Drop, -1, false, -1},
        {"checksum mismatch", DataServer::Fault::BadCrc, -1, false, VCX_UPG_E_DEVICE - 2},
        {"read fails", DataServer::Fault::None, 3 * 8192, false, VCX_UPG_E_FILE},
        {"read gives nothing", DataServer::Fault::None, -1, true, VCX_UPG_E_FILE},
    };
    vcx_upg_set_chunks_per_tick(8);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        DataServer dev;
        ASSERT_NE(dev.start(), 0);
        dev.set_fault(c.fault);
        Firmware fw;
        fw.bytes = devsim::make_firmware(1u << 20, 3);
        fw.read_fail_at = c.read_fail_at;
        fw.short_read = c.short_read;
        auto io = fw.io();
        auto cb = fw.cb();
        vcx_upg_handle* h = vcx_net_upg_open(url_of(dev, 0).c_str(), &io, &cb);
        ASSERT_TRUE(wait_for([&] { return fw.negatives() > 0; }, milliseconds(8000)));
        size_t reads;
        {
            std::lock_guard<std::mutex> g(fw.lock);
            // Taken once the failure is known, to compare with the count after the pause.
            reads = fw.offsets.size();
        }
        // Gives a feed that had not stopped the time to read again or to report a second failure.
        std::this_thread::sleep_for(milliseconds(300));
        EXPECT_EQ(fw.negatives(), 1);
        EXPECT_TRUE(fw.saw(c.value)) << fw.values.back();
        {
            std::lock_guard<std::mutex> g(fw.lock);
            EXPECT_EQ(fw.offsets.size(), reads);  // no more reading after the failure
        }
        // The client stops by itself: nothing malformed (an empty chunk) reached the device.
        EXPECT_EQ(dev.connections_refused(), 0);
        // Closed only after the checks, so that the silence seen above is the upgrade's own doing
        // and not the effect of the close.
        vcx_net_upg_close(h);
    }
    vcx_upg_set_chunks_per_tick(1);
}

TEST(VcxTalk, AudioBothWaysAndRefusalsReported) {
    DataServer dev;
    ASSERT_NE(dev.start(), 0);
    Events ev;
    auto cb = ev.cb();
    vcx_talk_ctx* t = vcx_net_talk_open(url_of(dev, 0).c_str(), &cb);
    _NET_DEV_MEDIA_FRAME f{};
    std::vector<uint8_t> block(160);
    f.codec = NET_DEV_MEDIA_CODEC_G711A;
    f.frame_type = NET_DEV_MEDIA_FRAME_TYPE_AUDIO;
    f.length = 160;
    f.data = block.data();
    if (!ev.has(1)) {
        EXPECT_EQ(vcx_net_talk_send(t, &f), -1);  // before the answer
    }
    ASSERT_TRUE(wait_for([&] { return ev.has(1); }));
    std::vector<uint8_t> sent;
    for (int i = 0; i < 50; i++) {
        // The fill depends on both the block number and the position, so blocks that arrive out of
        // order or shifted do not match.
        for (auto& b : block) b = uint8_t(i * 3 + (&b - block.data()));
        f.frame_no = uint16_t(i);
        ASSERT_EQ(vcx_net_talk_send(t, &f), 0);
        sent.insert(sent.end(), block.begin(), block.end());
    }
    // Frame type, length and data stay valid, so the codec alone is the reason for the refusal.
    f.codec = NET_DEV_MEDIA_CODEC_H264;
    EXPECT_EQ(vcx_net_talk_send(t, &f), -1);  // not audio
    // Sending returns before the device has the data, so the test waits for all 50 * 160 = 8000
    // bytes before it compares them.
    ASSERT_TRUE(wait_for([&] { return dev.talk_received().size() == sent.size(); }));
    EXPECT_EQ(dev.talk_received(), sent);
    ASSERT_TRUE(wait_for([&] { return ev.count(2) == 50; }));
    {
        std::lock_guard<std::mutex> g(ev.lock);
        for (auto& fr : ev.frames) {
            EXPECT_EQ(media_frame_audio_channels(fr), 1);
            EXPECT_EQ(fr.codec, NET_DEV_MEDIA_CODEC_G711A);
        }
        // The device's 1 kHz tone survives G.711 within the code's step (128 at this level).
        ASSERT_EQ(ev.payload.size(), 50u * 160);
        for (size_t i = 0; i < ev.payload.size(); i++) {
            // The index runs on across blocks, as the tone does. At 8000 samples a second 1 kHz
            // repeats every 8 samples: 0, about 5657, 8000, about 5657, 0 and then the negative
            // half.
            double want = 8000 * sin(2 * M_PI * 1000 * double(i) / 8000.0);
            ASSERT_NEAR(audio::alaw_to_pcm(ev.payload[i]), want, 130) << i;
        }
    }
    vcx_net_talk_close(t);

    dev.set_fault(DataServer::Fault::Refuse);
    Events refused;
    auto rcb = refused.cb();
    t = vcx_net_talk_open(url_of(dev, 0).c_str(), &rcb);
    ASSERT_TRUE(wait_for([&] { return refused.count(3) > 0; }));
    EXPECT_TRUE(refused.has(3, 5));
    // A refused session must never have been announced as open.
    EXPECT_FALSE(refused.has(1));
    vcx_net_talk_close(t);
}

}  // namespace

// A snapshot arrives whole or not at all: every failure of the device, a missing
// block and lengths the device declares past its packets or the 16 MiB cap end it
// with a failure code and hand up no picture.
TEST(VcxSnap, PictureArrivesWholeAndEveryFailureIsReported) {
    std::vector<uint8_t> pic(20000);
    for (size_t i = 0; i < pic.size(); i++) pic[i] = uint8_t(i * 13 + 1);
    struct Case {
        const char* what;
        DataServer::Fault fault;
        int skip;
        int channel;
        int32_t end;
    };
    // Only channel 1 has a snapshot, so asking for channel 2 ends with the device's own code 2.
    // Positive ends come from the device; -1 and -3 come from the transport.
    const Case cases[] = {
        {"whole", DataServer::Fault::None, -1, 1, 0},
        {"refused", DataServer::Fault::Refuse, -1, 1, 5},
        {"no such channel", DataServer::Fault::None, -1, 2, 2},
        {"a block lost", DataServer::Fault::None, 1, 1, VCX_DT_E_LOST},
        {"dropped mid-picture", DataServer::Fault::Drop, -1, 1, -1},
        {"silent", DataServer::Fault::Silent, -1, 1, -3},
        {"declares more than 16 MiB", DataServer::Fault::Oversize, -1, 1, VCX_DT_E_LOST},
        {"last chunk longer than its packet", DataServer::Fault::LongChunk, -1, 1, VCX_DT_E_LOST},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        DataServer dev;
        ASSERT_NE(dev.start(), 0);
        dev.add_snapshot(1, pic);
        // At 3000 bytes a chunk the 20000-byte picture needs at least 7 packets, so skipping
        // packet 1 leaves others to follow the gap.
        dev.set_chunk(3000);
        dev.set_fault(c.fault);
        dev.set_skip_packet(c.skip);
        char url[512];
        vcx_url_build(url, sizeof url, "127.0.0.1", dev.port(), 3, c.channel, 1, 0, 0, "");
        Events ev;
        auto cb = ev.cb();
        // The second byte must come out as the option in the device's request log, checked below.
        const uint8_t options[2] = {1, 7};
        vcx_snap_ctx* s = vcx_net_snap_open(&cb, url, 2, options);
        ASSERT_NE(s, nullptr);
        ASSERT_TRUE(wait_for([&] { return ev.count(3) > 0; }, milliseconds(6000)));
        vcx_net_snap_close(s);
        // The first end is the outcome (the device may close the link after its end mark).
        EXPECT_EQ(ev.first_end(), c.end);
        if (c.end == 0) {
            ASSERT_EQ(ev.files.size(), 1u);
            EXPECT_EQ(ev.files[0], pic);
            EXPECT_TRUE(ev.has(1, 0));
        } else {
            EXPECT_TRUE(ev.files.empty());
        }
        // In the silent case the request log is not compared.
        if (c.fault != DataServer::Fault::Silent) {
            auto reqs = dev.snapshot_requests();
            ASSERT_EQ(reqs.size(), 1u);
            EXPECT_EQ(reqs[0].channel, uint32_t(c.channel));
            EXPECT_EQ(reqs[0].stream, 1u);
            EXPECT_EQ(reqs[0].option, 7u);
        }
        EXPECT_EQ(dev.connections_refused(), 0);
    }
    // Nothing listens, or the URL names no address: the failure arrives as an event.
    const base::testing::ClosedPort closed;
    for (std::string url :
         {"rtsp://127.0.0.1:" + std::to_string(closed.port()) + "/3/1/0/", std::string("")}) {
        SCOPED_TRACE(url);
        Events ev;
        auto cb = ev.cb();
        // A null options pointer is accepted, and even a URL without an address gives a handle
        // that has to be closed.
        vcx_snap_ctx* s = vcx_net_snap_open(&cb, url.c_str(), 0, nullptr);
        ASSERT_NE(s, nullptr);
        ASSERT_TRUE(wait_for([&] { return ev.count(3) > 0; }));
        EXPECT_TRUE(ev.has(3, -2));
        vcx_net_snap_close(s);
    }
    EXPECT_EQ(vcx_net_snap_close(nullptr), 0);
}

// The simulated device is as strict as a device: a snapshot request whose option
// words are not bytes, or whose URL field is not a text, is refused (the link
// closes, nothing is answered).
TEST(VcxSnap, SimulatorRefusesMalformedRequests) {
    DataServer dev;
    ASSERT_NE(dev.start(), 0);
    dev.add_snapshot(1, std::vector<uint8_t>(100, 7));
    // Written by the transport's callback while the test polls, hence the atomics. Status keeps
    // the last non-zero code; messages counts the calls with status 0.
    struct Heard {
        std::atomic<int> status{0};
        std::atomic<int> messages{0};
    };
    // 0x100 is the first value that does not fit a byte. It goes into the second option word, 4
    // bytes after the URL field.
    auto bad_option = [](uint8_t* body) { base::put_be32(body + VCX_URL_FIELD + 4, 0x100); };
    // Fills the whole field and leaves no terminating zero, so the text has no end inside it.
    auto no_text = [](uint8_t* body) { memset(body, 'a', VCX_URL_FIELD); };
    int n = 0;
    // The unary plus turns each lambda into a plain function pointer. Without it the two have
    // different types and the list would not compile.
    for (auto spoil : {+bad_option, +no_text}) {
        SCOPED_TRACE(n);
        uint8_t body[VCX_SNAP_REQ_SIZE] = {};
        vcx_url_field(body, "rtsp://127.0.0.1:1/3/1/0/");
        base::put_be32(body + VCX_URL_FIELD, 1);
        // The body is a well-formed request up to here, so the one spoilt field is what the device
        // refuses.
        spoil(body);
        Heard heard;
        // Uses the transport directly, because the body has to be one that was changed by hand.
        data_trans* t = qiv_data_trans_new();
        data_trans_params p{};
        strcpy(p.host, "127.0.0.1");
        p.port = dev.port();
        p.timeout_s = 5;
        p.user = &heard;
        p.callback = [](void* user, const uint8_t*, uint32_t, int status) {
            auto* h = static_cast<Heard*>(user);
            if (status)
                h->status = status;
            else
                h->messages++;
        };
        data_trans_set_param(t, &p);
        // Parameters and request are both set before the start, so the request is ready when the
        // link comes up.
        data_trans_set_request(t, VCX_DT_SNAP_REQ, body, sizeof body);
        ASSERT_EQ(data_trans_start(t), 0);
        ASSERT_TRUE(wait_for([&] { return heard.status.load() != 0; }));
        EXPECT_EQ(heard.status.load(), -1);
        EXPECT_EQ(heard.messages.load(), 0);
        __data_trans_kill(t);
        __data_trans_unref(t);
        // One device serves both rounds and its count adds up, so 1 is expected after the first
        // and 2 after the second.
        EXPECT_EQ(dev.connections_refused(), ++n);
    }
    EXPECT_TRUE(dev.snapshot_requests().empty());
}
