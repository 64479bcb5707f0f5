// The Vyr parameter mapping on its own, against a device that keeps the SDK
// records in memory: every mapped parameter converted both ways, the byte layout
// the device receives, the reads before writes, refusals, and the PTZ and
// capability conversions.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "Device/VyrParamMap.h"
#include "base/byte_reader.h"
#include "bodies/pt_control_capabilities.h"
#include "bodies/pt_control_ptz_encode.h"
#include "bodies/pt_dev_login.h"
#include "bodies/pt_settings_alarm.h"
#include "bodies/pt_settings_link.h"
#include "bodies/pt_settings_net.h"
#include "bodies/pt_settings_video.h"

namespace {

using vyr_param::Result;
using namespace vyr_sdk;

// SDK records kept per parameter number (and stream, for encoding).
class MemoryDevice : public vyr_param::Device {
public:
    using Key = std::pair<int, uint32_t>;

    // The call is logged before the failure check, so a refused read still shows up in calls. A
    // record that was never stored also returns 0 and leaves the buffer as the caller prepared it,
    // which is how a query of an empty device sees the mapper's own starting values.
    int Get(int id, void* record, size_t size) override {
        Key k = key(id, record, size);
        calls.push_back("get " + std::to_string(id) + "/" + std::to_string(k.second));
        if (fail_get.count(id)) return -6;
        auto it = store.find(k);
        if (it != store.end()) memcpy(record, it->second.data(), std::min(size, it->second.size()));
        return 0;
    }
    // A write that fails is logged too but leaves the store as it was. A successful one replaces
    // the whole stored record, so a mapper that means to keep some fields has to read them first.
    int Set(int id, const void* record, size_t size) override {
        Key k = key(id, record, size);
        calls.push_back("set " + std::to_string(id) + "/" + std::to_string(k.second));
        if (fail_set.count(id)) return -6;
        auto* b = static_cast<const uint8_t*>(record);
        store[k].assign(b, b + size);
        return 0;
    }
    // Seeds the device directly, past Set, so nothing is added to calls and the call lists in the
    // tests show just what the mapper did.
    template <class T>
    void put(int id, const T& r, uint32_t stream = 0) {
        auto* b = reinterpret_cast<const uint8_t*>(&r);
        store[{id, stream}].assign(b, b + sizeof r);
    }
    // A missing record fails the test but still returns a zeroed T. The check is an EXPECT because
    // gtest's ASSERT macros need a function that returns void.
    template <class T>
    T got(int id, uint32_t stream = 0) {
        T r{};
        auto it = store.find({id, stream});
        EXPECT_NE(it, store.end()) << "nothing written under " << id;
        if (it != store.end()) memcpy(&r, it->second.data(), std::min(sizeof r, it->second.size()));
        return r;
    }
    // rfind with position 0 matches at the start of the string alone, so this counts the entries
    // that begin with "set". Attempts that fail_set turned down are counted as well.
    size_t writes() const {
        size_t n = 0;
        for (const std::string& c : calls) n += c.rfind("set", 0) == 0;
        return n;
    }

    // Raw bytes as the mapper passed them, so the tests see the layout that reaches the device and
    // not a converted copy.
    std::map<Key, std::vector<uint8_t>> store;
    std::vector<std::string> calls;
    // Parameter numbers whose Get or Set answers -6. A number listed here fails for all its
    // streams.
    std::set<int> fail_get, fail_set;

private:
    // An encoding record names its stream in its first four bytes, so the mapper has to fill that
    // word before a Get as well as before a Set. A record for stream 2 becomes the key {11, 2} and
    // is logged as "set 11/2"; any other parameter ends in "/0".
    static Key key(int id, const void* record, size_t size) {
        uint32_t stream = 0;
        if (id == ZOLT_PARAM_ENCODE && size >= 4) memcpy(&stream, record, 4);
        return {id, stream};
    }
};

// Takes the size from the record type, so a test passes an exact size unless it calls vyr_param
// directly, as the refusal tests do. The streams argument is the device's stream count, which the
// encoding tests vary.
template <class T>
Result query(MemoryDevice& d, uint32_t id, T& r, int streams = 3) {
    return vyr_param::Query(d, id, &r, sizeof r, streams);
}
template <class T>
Result set(MemoryDevice& d, uint32_t id, const T& r, int streams = 3) {
    return vyr_param::Set(d, id, &r, sizeof r, streams);
}

void put_text(char* field, const char* text) { strcpy(field, text); }

// --- every mapped parameter: set writes the SDK record, query reads it back -----

// One row per parameter: fill our record, check the SDK bytes the device got, and
// check what a query of those bytes gives back.
struct RoundTrip {
    // Also the source of the gtest case name, so two rows must still differ after punctuation and
    // blanks are replaced by underscores.
    const char* name;
    uint32_t id;
    // Just the writes are listed; the reads that a row's queries cause are not compared.
    std::vector<int> sdk_ids;  // written, in order
    // An ASSERT that fails in here leaves the lambda and not the test body, so the comparison with
    // sdk_ids still runs afterwards.
    std::function<void(MemoryDevice&)> run;
};

// To cover another parameter whose set is a plain write, add a row here; the test body needs no
// change as long as the record uses stream 0.
std::vector<RoundTrip> round_trips() {
    return {
        {"version",
         1,
         {5},
         [](MemoryDevice& d) {
             _NET_DEV_VERSION v{};
             put_text(v.CompanyName, "Maker Ltd");
             put_text(v.SoftwareDate, "2024-05-01");
             put_text(v.SoftwareVer, "V3.2.1.0-long-text");
             put_text(v.HardwareVer, "HW1");
             ASSERT_EQ(set(d, 1, v), Result::kOk);
             Version s = d.got<Version>(ZOLT_PARAM_VERSION);
             EXPECT_STREQ(s.maker, "Maker Ltd");
             EXPECT_STREQ(s.software_date, "2024-05-01");
             EXPECT_STREQ(s.software_version, "V3.2.1.0-lo");  // 11 characters
             EXPECT_STREQ(s.hardware_version, "HW1");
             // The record set above had DevType 0, so a kind is planted in the stored bytes to
             // test the other direction: SDK kind 3 must come back as DevType 6.
             s.device_kind = 3;
             d.put(ZOLT_PARAM_VERSION, s);
             _NET_DEV_VERSION q{};
             // Filled in before the query to show that a field the query does not supply keeps the
             // caller's value instead of being cleared.
             put_text(q.SerialNo, "kept");
             ASSERT_EQ(query(d, 1, q), Result::kOk);
             EXPECT_STREQ(q.CompanyName, "Maker Ltd");
             EXPECT_STREQ(q.SoftwareVer, "V3.2.1.0-lo");
             EXPECT_EQ(q.DevType, 6);
             EXPECT_STREQ(q.SerialNo, "kept");
         }},
        {"time",
         3,
         {7},
         [](MemoryDevice& d) {
             // The order is zone, year, month, date, hour, minute, second, weekday, millisecond.
             // 29 February 2024 is a real leap day and a Thursday, which is weekday 4 when Sunday
             // is 0.
             _NET_DEV_TIME_EX t{8, 2024, 2, 29, 23, 59, 58, 4, 0};
             ASSERT_EQ(set(d, 3, t), Result::kOk);
             DateTime s = d.got<DateTime>(ZOLT_PARAM_TIME);
             // The SDK counts years from 1900, so 2024 is stored as 124 and the query adds the
             // 1900 back. The month is not shifted: February is 2 on both sides.
             EXPECT_EQ(s.time.year, 124);
             EXPECT_EQ(s.time.month, 2);
             EXPECT_EQ(s.time.day, 29);
             EXPECT_EQ(s.time.hour, 23);
             EXPECT_EQ(s.time.second, 58);
             EXPECT_EQ(s.time.weekday, 4);
             EXPECT_EQ(s.zone, 8u);
             _NET_DEV_TIME_EX q{};
             // The query fills the other time fields around this one, so 777 has to survive it.
             q.MilliSec = 777;
             ASSERT_EQ(query(d, 3, q), Result::kOk);
             EXPECT_EQ(q.Year, 2024);
             EXPECT_EQ(q.Date, 29);
             EXPECT_EQ(q.Day, 4);
             EXPECT_EQ(q.Zone, 8);
             EXPECT_EQ(q.MilliSec, 777);
         }},
        {"video-input effect",
         10,
         {12},
         [](MemoryDevice& d) {
             _NET_DEV_VIDEO_INPUT_EFFECT e{7, 10, 20, 30, 40, 50};
             ASSERT_EQ(set(d, 10, e), Result::kOk);
             VideoEffect s = d.got<VideoEffect>(ZOLT_PARAM_VIDEO_EFFECT);
             EXPECT_EQ(s.contrast, 10u);
             EXPECT_EQ(s.sharpness, 50u);
             // The mode starts as 9 and must come back as 0. Unlike the serial number or the
             // milliseconds, this field is cleared by the query and not left to the caller.
             _NET_DEV_VIDEO_INPUT_EFFECT q{9, 0, 0, 0, 0, 0};
             ASSERT_EQ(query(d, 10, q), Result::kOk);
             EXPECT_EQ(q.EffectMode, 0);
             EXPECT_EQ(q.Bright, 20);
             EXPECT_EQ(q.Saturation, 40);
         }},
        {"NTP",
         41,
         {6},
         [](MemoryDevice& d) {
             // The two switches, the zone and the interval travel as plain numbers. Both switches
             // are set, so a mapping that dropped either one would show a 0 in the stored record.
             _NET_DEV_NTPCFG n{};
             n.EnableNTP = 1;
             n.EnableDST = 1;
             put_text(n.NTPServer, "192.0.2.10");
             n.TimeZone = 13;
             n.UpdateInterval = 60;
             ASSERT_EQ(set(d, 41, n), Result::kOk);
             Ntp s = d.got<Ntp>(ZOLT_PARAM_NTP);
             EXPECT_STREQ(s.server, "192.0.2.10");
             EXPECT_EQ(s.zone, 13u);
             EXPECT_EQ(s.interval, 60u);
             EXPECT_EQ(s.enable, 1u);
             EXPECT_EQ(s.dst, 1u);
             _NET_DEV_NTPCFG q{};
             ASSERT_EQ(query(d, 41, q), Result::kOk);
             EXPECT_STREQ(q.NTPServer, "192.0.2.10");
             EXPECT_EQ(q.TimeZone, 13);
             EXPECT_EQ(q.EnableDST, 1);
         }},
        {"PPPoE",
         38,
         {10},
         [](MemoryDevice& d) {
             _NET_DEV_PPPOECFG p{};
             p.EnablePPPOE = 1;
             // The interface is numbered differently on each side: 4 in our record is 1 in the SDK
             // record, and the query must turn 1 back into 4.
             p.NICUsed = 4;
             put_text(p.IPAddr.IpV4, "10.0.0.1");
             put_text(p.UserName, "dial");
             put_text(p.Passwd, "secret");
             ASSERT_EQ(set(d, 38, p), Result::kOk);
             Pppoe s = d.got<Pppoe>(ZOLT_PARAM_PPPOE);
             EXPECT_EQ(s.interface, 1u);
             EXPECT_STREQ(s.user, "dial");
             EXPECT_STREQ(s.password, "secret");
             _NET_DEV_PPPOECFG q{};
             // Status and online time start non-zero so that the zeros expected below prove the
             // query wrote them.
             q.Status = 5;
             q.OnlineTime = 99;
             ASSERT_EQ(query(d, 38, q), Result::kOk);
             EXPECT_EQ(q.NICUsed, 4);
             EXPECT_STREQ(q.IPAddr.IpV4, "10.0.0.1");
             EXPECT_EQ(q.Status, 0);
             EXPECT_EQ(q.OnlineTime, 0);
         }},
        {"disks",
         27,
         {21},
         [](MemoryDevice& d) {
             _NET_DEV_PHY_DISK p{};
             p.DiskCount = 2;
             // The second entry is used, not the first, so a wrong stride between disks would
             // show. Its seven values become the seven words of disks[1]: word 1 is 1000 and word
             // 6 is 3.
             p.PhyDisks[1] = {1, 1000, 400, 0, 1, 2, 3};
             ASSERT_EQ(set(d, 27, p), Result::kOk);
             Disks s = d.got<Disks>(ZOLT_PARAM_DISK);
             EXPECT_EQ(s.count, 2u);
             EXPECT_EQ(s.disks[1][1], 1000u);
             EXPECT_EQ(s.disks[1][6], 3u);
             _NET_DEV_PHY_DISK q{};
             ASSERT_EQ(query(d, 27, q), Result::kOk);
             // Comparing all the bytes also proves that the unused disk entries stay zero in both
             // directions.
             EXPECT_EQ(0, memcmp(&q, &p, sizeof p));
         }},
        {"alarm linkage",
         23,
         {27},
         [](MemoryDevice& d) {
             _NET_DEV_ALARM_JOINT j{};
             // Alarm types are one apart: 5 here is 4 in the SDK record, and the query adds the
             // one back.
             j.AlarmType = 5;
             // The mask 1 + 2 + 16 = 19 spreads over separate SDK words: flag, record and snapshot
             // become 1, while alarm_out stays 0 because the bit of value 4 is missing.
             j.Process.TypeMask = 1 | 2 | 16;
             ASSERT_EQ(set(d, 23, j), Result::kOk);
             Linkage s = d.got<Linkage>(ZOLT_PARAM_ALARM_LINK);
             EXPECT_EQ(s.alarm_type, 4u);
             EXPECT_EQ(s.flag, 1u);
             EXPECT_EQ(s.record, 1u);
             EXPECT_EQ(s.alarm_out, 0u);
             EXPECT_EQ(s.snapshot, 1u);
             _NET_DEV_ALARM_JOINT q{};
             q.Process.TypeMask = 4 | 8;  // bit 2 is the device's to say, bit 3 the caller's
             ASSERT_EQ(query(d, 23, q), Result::kOk);
             EXPECT_EQ(q.AlarmType, 5);
             // The query started from 4 + 8. The 4 goes because the device has alarm_out 0, the 8
             // stays because the SDK record has no word for it, and the device's 1, 2 and 16 are
             // added, which makes 27.
             EXPECT_EQ(q.Process.TypeMask, 1 | 2 | 8 | 16);
             // A linkage word that is on sets the first channel in the matching mask, and one that
             // is off leaves it at 0.
             EXPECT_EQ(q.Process.RecordChannMask[0], 1);
             EXPECT_EQ(q.Process.SnapChannMask[0], 1);
             EXPECT_EQ(q.Process.AlarmOutMask[0], 0);
         }},
    };
}

// Holds no state of its own; each case builds a fresh MemoryDevice, so rows cannot see each
// other's records.
class VyrParamRoundTrip : public testing::TestWithParam<RoundTrip> {};

// The row checks the contents; what is left for here is that the set wrote the expected SDK
// parameters, in order and nothing more. Records that a row plants with put do not count as
// writes.
TEST_P(VyrParamRoundTrip, SetWritesTheSdkRecordAndQueryReadsItBack) {
    MemoryDevice d;
    GetParam().run(d);
    std::vector<std::string> sets;
    for (const std::string& c : d.calls)
        if (c.rfind("set", 0) == 0) sets.push_back(c);
    ASSERT_EQ(sets.size(), GetParam().sdk_ids.size());
    for (size_t i = 0; i < sets.size(); ++i)
        EXPECT_EQ(sets[i], "set " + std::to_string(GetParam().sdk_ids[i]) + "/0");
}

// gtest accepts just letters, digits and underscores in these names, so "video-input effect"
// becomes "video_input_effect". The cast to uint8_t keeps isalnum from getting a negative value.
INSTANTIATE_TEST_SUITE_P(Parameters, VyrParamRoundTrip, testing::ValuesIn(round_trips()),
                         [](const auto& info) {
                             std::string n = info.param.name;
                             for (char& c : n)
                                 if (!isalnum(uint8_t(c))) c = '_';
                             return n;
                         });

// --- network: the two halves of one SDK record ---------------------------------

Network device_network() {
    // Index 0 is the interface the Ethernet parameter maps to, and index 2, of kind 1, is the
    // wireless one. Kind 7 and reserved 5 are there as marks, so a test can tell whether a set
    // carried them over or cleared them. The DNS servers belong to the whole record and not to one
    // interface.
    Network s{};
    strcpy(s.nics[0].ip, "192.0.2.5");
    strcpy(s.nics[0].mac, "00:11:22:33:44:55");
    s.nics[0].kind = 7;
    strcpy(s.nics[2].ip, "198.51.100.9");
    s.nics[2].kind = 1;
    strcpy(s.nics[2].mac, "66:77:88:99:aa:bb");
    strcpy(s.dns1, "192.0.2.1");
    s.reserved = 5;
    s.msg_port = 9000;
    s.rtsp_port = 554;
    s.http_port = 80;
    s.rtmp_port = 1935;
    return s;
}

// Interface and ports are separate parameters on our side but share SDK record 9, so each set must
// read that record, change its own half and write it back. Without the read, the ports would be
// written as zero.
TEST(VyrParamNetwork, SettingTheInterfaceKeepsTheDevicePorts) {
    MemoryDevice d;
    d.put(ZOLT_PARAM_NETWORK, device_network());
    _NET_DEV_ETHCFG e{};
    // Two interfaces are announced, yet one is mapped, and the query below answers with a count of
    // 1.
    e.NICCount = 2;
    put_text(e.NICs[0].IPAddr.IpV4, "192.0.2.77");
    put_text(e.NICs[0].Netmask.IpV4, "255.255.255.0");
    put_text(e.NICs[0].DNS2.IpV4, "192.0.2.2");
    e.NICs[0].EnableDHCP = 1;
    ASSERT_EQ(set(d, 4, e), Result::kOk);
    EXPECT_EQ(d.calls, (std::vector<std::string>{"get 9/0", "set 9/0"}));
    Network s = d.got<Network>(ZOLT_PARAM_NETWORK);
    EXPECT_STREQ(s.nics[0].ip, "192.0.2.77");
    EXPECT_EQ(s.nics[0].dhcp, 1u);
    // The seed had kind 7 and reserved 5. Both are zero after the set, so these two are cleared
    // and not preserved like the ports.
    EXPECT_EQ(s.nics[0].kind, 0u);
    EXPECT_EQ(s.reserved, 0u);
    EXPECT_STREQ(s.dns2, "192.0.2.2");
    EXPECT_EQ(s.msg_port, 9000u);
    EXPECT_EQ(s.rtmp_port, 1935u);
    EXPECT_STREQ(s.nics[2].ip, "198.51.100.9");  // other interfaces stay the device's

    _NET_DEV_ETHCFG q{};
    ASSERT_EQ(query(d, 4, q), Result::kOk);
    EXPECT_EQ(q.NICCount, 1);
    EXPECT_STREQ(q.NICs[0].IPAddr.IpV4, "192.0.2.77");
    EXPECT_STREQ(q.NICs[0].Netmask.IpV4, "255.255.255.0");
}

TEST(VyrParamNetwork, SettingThePortsKeepsTheDeviceInterface) {
    MemoryDevice d;
    d.put(ZOLT_PARAM_NETWORK, device_network());
    // In order: message, RTSP, HTTP and RTMP port. All four differ from the seeded values, so a
    // port that was not written would be noticed.
    _NET_DEV_SERVICECFG p{9100, 8554, 8080, 1936};
    ASSERT_EQ(set(d, 5, p), Result::kOk);
    Network s = d.got<Network>(ZOLT_PARAM_NETWORK);
    EXPECT_EQ(s.msg_port, 9100u);
    EXPECT_EQ(s.rtsp_port, 8554u);
    EXPECT_STREQ(s.nics[0].ip, "192.0.2.5");
    EXPECT_STREQ(s.dns1, "192.0.2.1");
    _NET_DEV_SERVICECFG q{};
    ASSERT_EQ(query(d, 5, q), Result::kOk);
    EXPECT_EQ(q.HttpPort, 8080);
    EXPECT_EQ(q.RtmpPort, 1936);
}

// When the read fails, the other half of the record is unknown, and writing anyway would wipe it.
// The set therefore has to stop before its write and report kFailed.
TEST(VyrParamNetwork, AFailedReadWritesNothing) {
    MemoryDevice d;
    d.fail_get.insert(ZOLT_PARAM_NETWORK);
    _NET_DEV_SERVICECFG p{1, 2, 3, 4};
    EXPECT_EQ(set(d, 5, p), Result::kFailed);
    EXPECT_EQ(d.writes(), 0u);
    _NET_DEV_ETHCFG q;
    // A non-zero fill makes any touch visible. NICCount is compared with one fill byte, 0x5A, so
    // even a cleared answer would fail the test.
    memset(&q, 0x5A, sizeof q);
    EXPECT_EQ(query(d, 4, q), Result::kFailed);
    EXPECT_EQ(q.NICCount, 0x5A);  // the answer is left as it was
}

// --- Wi-Fi: one security code, three SDK words ---------------------------------

struct Security {
    // Our side: the security code, then the WEP authentication or the WPA-PSK encrypt type,
    // whichever the code uses. The other one stays 0.
    int32_t security, authentication, encrypt_type;
    // The security, authentication and encryption words expected in the SDK record.
    uint32_t s, a, e;
    const char* key;  // the key the SDK record carries
};

// Our single code folds the protocol and the kind of key together, while the SDK keeps them apart.
// The query must therefore look at more than one word: SDK security 1 is code 2 with
// authentication 2, but code 3 with authentication 1.
TEST(VyrParamWifi, SecurityCodesTravelBothWays) {
    // Row {2, 0, 1, 1, 2, 2, "psk"}: code 2 with encrypt type 1 becomes security 1, authentication
    // 2, encryption 2. Encrypt types 0 and 1 shift to 1 and 2, and WEP authentication 0 and 1
    // become 3 and 4. The WEP, EAP and open rows have encryption 0.
    const Security cases[] = {
        {0, 0, 0, 0, 0, 0, ""},    {1, 0, 0, 3, 3, 0, "wep"}, {1, 1, 0, 3, 4, 0, "wep"},
        {2, 0, 0, 1, 2, 1, "psk"}, {2, 0, 1, 1, 2, 2, "psk"}, {3, 0, 0, 1, 1, 0, "eap"},
        {4, 0, 1, 2, 2, 2, "psk"}, {5, 0, 0, 2, 1, 0, "eap"},
    };
    for (const Security& c : cases) {
        // Puts the three inputs into one number for the failure message: code 2 with encrypt type
        // 1 shows as 201.
        SCOPED_TRACE(c.security * 100 + c.authentication * 10 + c.encrypt_type);
        MemoryDevice d;
        d.put(ZOLT_PARAM_NETWORK, device_network());
        _NET_DEV_WIFICFG w{};
        w.EnableWifi = 1;
        put_text(w.EssID, "lab");
        w.Security = c.security;
        // The key is placed in the member that belongs to the code, because the mapper has to pick
        // its source by that code. Code 0 has no key, and the SDK record must then carry an empty
        // one.
        if (c.security == 1) {
            w.Key.Wep.Authentication = c.authentication;
            strcpy(reinterpret_cast<char*>(w.Key.Wep.KeyInfo), "wep");
        } else if (c.security == 2 || c.security == 4) {
            w.Key.WpaPsk.EncryptType = c.encrypt_type;
            strcpy(reinterpret_cast<char*>(w.Key.WpaPsk.KeyInfo), "psk");
        } else if (c.security) {
            strcpy(reinterpret_cast<char*>(w.Key.WpaEap.KeyInfo), "eap");
        }
        ASSERT_EQ(set(d, 37, w), Result::kOk);
        // The network record is read before anything is written, since the wireless address goes
        // into it. The Wi-Fi record is written next and the network record last.
        EXPECT_EQ(d.calls, (std::vector<std::string>{"get 9/0", "set 38/0", "set 9/0"}));
        Wifi s = d.got<Wifi>(ZOLT_PARAM_WIFI);
        EXPECT_EQ(s.security, c.s);
        EXPECT_EQ(s.authentication, c.a);
        EXPECT_EQ(s.encryption, c.e);
        EXPECT_STREQ(s.key, c.key);
        EXPECT_STREQ(s.name, "lab");
        EXPECT_EQ(s.enable, 1u);

        // Starts from zero, so each value checked below must come from the two stored SDK records.
        _NET_DEV_WIFICFG q{};
        ASSERT_EQ(query(d, 37, q), Result::kOk);
        EXPECT_EQ(q.Security, c.security);
        EXPECT_STREQ(q.EssID, "lab");
        if (c.security == 1) {
            EXPECT_EQ(q.Key.Wep.Authentication, c.authentication);
            EXPECT_STREQ(reinterpret_cast<char*>(q.Key.Wep.KeyInfo), "wep");
        }
        if (c.security == 2 || c.security == 4) {
            EXPECT_EQ(q.Key.WpaPsk.EncryptType, c.encrypt_type);
        }
        if (c.security == 3 || c.security == 5) {
            EXPECT_STREQ(reinterpret_cast<char*>(q.Key.WpaEap.KeyInfo), "eap");
        }
    }
}

// The seeded kinds are 7, 0 and 1, so the search passes over indexes 0 and 1 and settles on 2. A
// mapper that used a fixed index, or took the first interface with an address, would overwrite the
// wired one.
TEST(VyrParamWifi, TheWirelessInterfaceIsTheFirstOfKindOne) {
    MemoryDevice d;
    d.put(ZOLT_PARAM_NETWORK, device_network());
    _NET_DEV_WIFICFG w{};
    put_text(w.NicCfg.IPAddr.IpV4, "198.51.100.20");
    put_text(w.NicCfg.DNS1.IpV4, "198.51.100.1");
    put_text(w.NicCfg.MACAddr, "66:77:88:99:aa:cc");
    ASSERT_EQ(set(d, 37, w), Result::kOk);
    Network s = d.got<Network>(ZOLT_PARAM_NETWORK);
    EXPECT_STREQ(s.nics[2].ip, "198.51.100.20");
    EXPECT_STREQ(s.nics[0].ip, "192.0.2.5");
    EXPECT_STREQ(s.dns1, "198.51.100.1");
    _NET_DEV_WIFICFG q{};
    ASSERT_EQ(query(d, 37, q), Result::kOk);
    EXPECT_STREQ(q.NicCfg.IPAddr.IpV4, "198.51.100.20");
    EXPECT_STREQ(q.NicCfg.MACAddr, "66:77:88:99:aa:cc");
    EXPECT_STREQ(q.NicCfg.DNS1.IpV4, "198.51.100.1");
}

TEST(VyrParamWifi, WithoutAWirelessInterfaceTheNetworkRecordIsWrittenUnchanged) {
    MemoryDevice d;
    Network n = device_network();
    // No interface is of kind 1 any more, so the address in the request has no place to go. The
    // set still succeeds and writes the network record back byte for byte.
    n.nics[2].kind = 0;
    d.put(ZOLT_PARAM_NETWORK, n);
    _NET_DEV_WIFICFG w{};
    put_text(w.NicCfg.IPAddr.IpV4, "198.51.100.20");
    ASSERT_EQ(set(d, 37, w), Result::kOk);
    Network s = d.got<Network>(ZOLT_PARAM_NETWORK);
    EXPECT_EQ(0, memcmp(&s, &n, sizeof n));
}

// Our list has room for more entries than the SDK's 16, so the last index the SDK can hold, 15, is
// checked in both directions.
TEST(VyrParamWifi, AccessPointListCarriesSixteenEntries) {
    MemoryDevice d;
    _NET_DEV_WIFI_APSET a{};
    a.Count = 16;
    for (int i = 0; i < 16; ++i) {
        snprintf(a.APs[i].EssId, sizeof a.APs[i].EssId, "ap%d", i);
        // Security 2 with encrypt type 1 must give the SDK pair 1 and 2, the same translation as
        // in the Wi-Fi record itself.
        a.APs[i].Security = 2;
        a.APs[i].EncryptType = 1;
        a.APs[i].Quality = i;
    }
    ASSERT_EQ(set(d, 36, a), Result::kOk);
    WifiAps s = d.got<WifiAps>(ZOLT_PARAM_WIFI_AP);
    EXPECT_EQ(s.count, 16u);
    EXPECT_STREQ(s.aps[15].name, "ap15");
    EXPECT_EQ(s.aps[15].security, 1u);
    EXPECT_EQ(s.aps[15].encryption, 2u);

    _NET_DEV_WIFI_APSET q;
    // The fill shows which entries the query wrote: the untouched Quality at index 16 still reads
    // 0x33333333.
    memset(&q, 0x33, sizeof q);
    ASSERT_EQ(query(d, 36, q), Result::kOk);
    EXPECT_EQ(q.Count, 16u);
    EXPECT_STREQ(q.APs[15].EssId, "ap15");
    EXPECT_EQ(q.APs[15].Quality, 15);
    EXPECT_EQ(q.APs[15].Security, 2);
    EXPECT_EQ(q.APs[16].Quality, 0x33333333);  // beyond the SDK's 16: the caller's
}

// --- encoding: one SDK record per stream ---------------------------------------

_NET_DEV_ENCODE_STREAM stream(int codec, int resolution) {
    // A valid stream with the given codec and resolution. The other fields are non-zero, so one
    // that the mapping dropped would show.
    _NET_DEV_ENCODE_STREAM s{};
    s.FrameRate = 25;
    s.IframeInterval = 50;
    s.VideoEncodeType = codec;
    s.ImageResolution = resolution;
    s.AudioEncodeType = 1;
    s.AudioInputMode = 1;
    s.StreamMixType = 1;
    s.QPValue = 3;
    s.BitRate = 2048;
    s.BitRateType = 1;
    s.EncodeLevel = 2;
    return s;
}

// A codec turns into two SDK words, codec and kind, and a resolution into a code from a separate
// numbering with gaps, so both need tables that agree in each direction.
TEST(VyrParamEncoding, CodecsAndResolutionsTravelBothWays) {
    struct Case {
        int codec;
        uint32_t sdk_codec, sdk_kind;
        int resolution;
        uint32_t sdk_resolution;
    };
    // Row {1, 13, 1, 4, 32}: codec 1 becomes SDK codec 13 with kind 1, and resolution 4 becomes
    // 32. Codecs 0 and 3 become 11 and 12, both with kind 0.
    const Case cases[] = {{0, 11, 0, 0, 1},   {1, 13, 1, 4, 32},  {3, 12, 0, 11, 36},
                          {0, 11, 0, 12, 64}, {1, 13, 1, 14, 66}, {3, 12, 0, 18, 69}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.codec * 100 + c.resolution);
        MemoryDevice d;
        _NET_DEV_ENCODECFG e{stream(c.codec, c.resolution), stream(0, 5), stream(0, 6)};
        // With a device count of 1, just the main stream is written, so the other two are fillers
        // here.
        ASSERT_EQ(set(d, 13, e, 1), Result::kOk);
        Encode s = d.got<Encode>(ZOLT_PARAM_ENCODE, 0);
        EXPECT_EQ(s.video_codec, c.sdk_codec);
        EXPECT_EQ(s.video_kind, c.sdk_kind);
        EXPECT_EQ(s.resolution, c.sdk_resolution);
        // Audio code 1 is 22 on the SDK side, and the query below must bring it back to 1.
        EXPECT_EQ(s.audio_codec, 22u);
        EXPECT_EQ(s.frame_rate, 25u);
        EXPECT_EQ(s.bit_rate, 2048u);
        EXPECT_EQ(s.level, 2u);
        _NET_DEV_ENCODECFG q{};
        ASSERT_EQ(query(d, 13, q, 1), Result::kOk);
        EXPECT_EQ(q.Main.VideoEncodeType, c.codec);
        EXPECT_EQ(q.Main.ImageResolution, c.resolution);
        EXPECT_EQ(q.Main.AudioEncodeType, 1);
        EXPECT_EQ(q.Main.StreamMixType, 1);
        EXPECT_EQ(q.Main.BitRateType, 1);
    }
}

// The caller's record has room for three streams whatever the device offers. The stream count
// decides which of them reach the device, so that a device with one stream is not asked about the
// others.
TEST(VyrParamEncoding, StreamsBeyondTheDeviceCountAreNeitherReadNorWritten) {
    MemoryDevice d;
    _NET_DEV_ENCODECFG e{stream(0, 14), stream(0, 5), stream(0, 6)};
    ASSERT_EQ(set(d, 13, e, 1), Result::kOk);
    EXPECT_EQ(d.calls, (std::vector<std::string>{"set 11/0"}));
    // Forgets the write, so that the next comparison sees the query's calls alone.
    d.calls.clear();
    _NET_DEV_ENCODECFG q{};
    ASSERT_EQ(query(d, 13, q, 1), Result::kOk);
    EXPECT_EQ(d.calls, (std::vector<std::string>{"get 11/0"}));
    // Second and third come from empty records.
    EXPECT_EQ(q.Second.VideoEncodeType, 5);
    // The zero codes in those records are not known ones, so video reads as 5, audio as 4 and
    // resolution as 23, the same fallbacks as in OddCodesKeepTheirFallbacks. Bit-rate type 0 is
    // known and stays 0.
    EXPECT_EQ(q.Second.AudioEncodeType, 4);
    EXPECT_EQ(q.Third.ImageResolution, 23);
    EXPECT_EQ(q.Third.BitRateType, 0);
}

TEST(VyrParamEncoding, ThreeStreamsShareTheMainAudio) {
    MemoryDevice d;
    _NET_DEV_ENCODECFG e{stream(0, 14), stream(1, 5), stream(3, 0)};
    // The second stream asks for other audio and the third for no mixing, and both requests are
    // overridden: their SDK records get codec 22 and mixing 1 from the main stream.
    e.Second.AudioEncodeType = 0;
    e.Third.StreamMixType = 0;
    ASSERT_EQ(set(d, 13, e, 3), Result::kOk);
    EXPECT_EQ(d.calls, (std::vector<std::string>{"set 11/0", "set 11/1", "set 11/2"}));
    EXPECT_EQ(d.got<Encode>(ZOLT_PARAM_ENCODE, 1).audio_codec, 22u);
    EXPECT_EQ(d.got<Encode>(ZOLT_PARAM_ENCODE, 2).stream_mixing, 1u);
    // The number inside the record has to match the stream it is meant for, because MemoryDevice,
    // like the SDK record, tells streams apart by that word alone.
    EXPECT_EQ(d.got<Encode>(ZOLT_PARAM_ENCODE, 2).stream, 2u);
    _NET_DEV_ENCODECFG q{};
    ASSERT_EQ(query(d, 13, q, 3), Result::kOk);
    EXPECT_EQ(q.Second.VideoEncodeType, 1);
    EXPECT_EQ(q.Third.VideoEncodeType, 3);
    EXPECT_EQ(q.Second.ImageResolution, 5);
}

// The bad resolution sits in the second stream, behind a valid main one. Zero writes therefore
// proves that all streams are converted before the first is sent, so a refusal cannot leave the
// device half changed.
TEST(VyrParamEncoding, AResolutionWithoutSdkCodeIsRefusedBeforeAnyWrite) {
    // 16 and 19 lie within or next to the valid codes, as 14 and 18 are accepted above; -1 and
    // 1000 lie outside any table and must be caught before a lookup.
    for (int resolution : {16, 19, -1, 1000}) {
        MemoryDevice d;
        _NET_DEV_ENCODECFG e{stream(0, 14), stream(0, resolution), stream(0, 6)};
        EXPECT_EQ(set(d, 13, e, 3), Result::kRefused) << resolution;
        EXPECT_EQ(d.writes(), 0u);
    }
}

// A device may report codes the tables do not know. The query still succeeds and gives each such
// field its fallback, so one odd field does not cost the caller the whole record.
TEST(VyrParamEncoding, OddCodesKeepTheirFallbacks) {
    MemoryDevice d;
    Encode s{};
    s.video_codec = 99;
    s.audio_codec = 7;
    s.resolution = 200;
    s.bit_rate_type = 9;
    s.level = 7;
    s.stream_mixing = 5;
    d.put(ZOLT_PARAM_ENCODE, s, 0);
    _NET_DEV_ENCODECFG q{};
    // An unknown level has no fallback code. The device's 7 is dropped and the caller's 1 has to
    // remain.
    q.Main.EncodeLevel = 1;
    ASSERT_EQ(query(d, 13, q, 1), Result::kOk);
    EXPECT_EQ(q.Main.VideoEncodeType, 5);
    EXPECT_EQ(q.Main.AudioEncodeType, 4);
    EXPECT_EQ(q.Main.ImageResolution, 23);
    EXPECT_EQ(q.Main.BitRateType, 4);
    EXPECT_EQ(q.Main.EncodeLevel, 1);
    // Any non-zero mixing word counts as on, so 5 reads as 1.
    EXPECT_EQ(q.Main.StreamMixType, 1);
}

// --- OSD and motion alarm ------------------------------------------------------

TEST(VyrParamOsd, ColoursSwapRedAndBlueAndThreeTextsTravel) {
    MemoryDevice d;
    _NET_DEV_VENC_OSD o{};
    // Red and blue trade places and green stays in the middle: 0x00112233 becomes 0x00332211.
    // Swapping twice restores the value, so the query does the same again.
    o.DisplayColor = 0x00112233;
    o.TimeEnable = 1;
    o.TimeX = 10;
    o.TimeW = 300;
    o.MaxWidth = 704;
    o.BitRateEnable = 1;
    o.DisplayAttr = 3;
    o.WeekEnable = 1;
    // Five texts are filled although the SDK has room for three, and each gets its own numbers, so
    // a text that landed in the wrong slot would be recognised.
    for (int i = 0; i < 5; ++i) {
        o.Texts[i].TextEnable = 1;
        o.Texts[i].TextX = 100 + i;
        o.Texts[i].TextH = 20 + i;
        snprintf(o.Texts[i].TextData, sizeof o.Texts[i].TextData, "text %d", i);
    }
    ASSERT_EQ(set(d, 15, o), Result::kOk);
    Osd s = d.got<Osd>(ZOLT_PARAM_OSD);
    EXPECT_EQ(s.time.colour, 0x00332211u);
    // One display colour on our side is copied to the time and to the texts, which have separate
    // colours in the SDK record.
    EXPECT_EQ(s.text0.colour, 0x00332211u);
    EXPECT_EQ(s.time_width, 300u);
    EXPECT_EQ(s.text0.x, 100u);
    EXPECT_EQ(s.text0_height, 20u);
    EXPECT_STREQ(s.text0_text, "text 0");
    // The SDK keeps the first text in fields of its own and the later ones in an array, so our
    // text i is texts[i - 1]: text 2, with x = 102, is found at index 1.
    EXPECT_EQ(s.texts[1].x, 102u);
    EXPECT_STREQ(s.texts[1].text, "text 2");
    EXPECT_EQ(s.weekday, 1);
    EXPECT_EQ(s.attribute, 3u);

    _NET_DEV_VENC_OSD q{};
    ASSERT_EQ(query(d, 15, q), Result::kOk);
    EXPECT_EQ(q.DisplayColor, 0x00112233);
    EXPECT_STREQ(q.Texts[2].TextData, "text 2");
    EXPECT_EQ(q.Texts[1].TextH, 21);
    EXPECT_EQ(q.Texts[3].TextEnable, 0);  // the SDK has three texts
    EXPECT_EQ(q.WeekEnable, 1);
}

// Counts arrive from the caller in one direction and from the device in the other, and both are
// used as loop limits over fixed arrays. Each must be cut to the room that is there before the
// copying starts.
TEST(VyrParamMotion, AreasAndDaysAreBoundedByBothRecords) {
    MemoryDevice d;
    _NET_DEV_MOTION_ALARM m{};
    m.Enable = 1;
    m.Sensitive = 4;
    m.Area.MaxWidth = 22;
    // Six areas are claimed, but four exist, so the SDK count must be 4. In the same way, nine
    // days become 8 and five segments become 4.
    m.Area.Count = 6;
    for (int i = 0; i < 4; ++i) m.Area.Rects[i] = {uint16_t(i), 1, 2, 3};
    m.Week.Count = 9;
    m.Week.Days[7].Count = 5;
    m.Week.Days[7].DayId = 7;
    // Enabled, from 8:30 to 17:45. It sits in the last segment of the last day, the place that an
    // off-by-one limit would lose.
    m.Week.Days[7].Segs[3] = {1, 8, 30, 17, 45};
    ASSERT_EQ(set(d, 17, m), Result::kOk);
    Motion s = d.got<Motion>(ZOLT_PARAM_MOTION);
    EXPECT_EQ(s.area_count, 4u);
    EXPECT_EQ(s.areas[3].left, 3);
    EXPECT_EQ(s.max_width, 22u);
    EXPECT_EQ(s.day_count, 8u);
    EXPECT_EQ(s.days[7].segment_count, 4u);
    EXPECT_EQ(s.days[7].segments[3].start.hour, 8);
    EXPECT_EQ(s.days[7].segments[3].end.minute, 45);
    // A segment is a time of day, so the date part of the SDK time stays zero, without the 1900
    // offset of the clock parameter.
    EXPECT_EQ(s.days[7].segments[3].start.year, 0);

    // The other direction: the device now claims 10 areas, 200 days and 1000 segments, and the
    // query has to cut these to 4, 8 and 4.
    s.area_count = 10;
    s.day_count = 200;
    s.days[0].segment_count = 1000;
    d.put(ZOLT_PARAM_MOTION, s);
    _NET_DEV_MOTION_ALARM q{};
    ASSERT_EQ(query(d, 17, q), Result::kOk);
    EXPECT_EQ(q.Area.Count, 4);
    // One bit for each area that was kept: four areas give binary 1111, which is 0x0F.
    EXPECT_EQ(q.Area.RectMask, 0x0F);
    EXPECT_EQ(q.Week.Count, 8u);
    EXPECT_EQ(q.Week.Days[0].Count, 4u);
    EXPECT_EQ(q.Week.Days[7].Segs[3].EndHour, 17);
    EXPECT_EQ(q.Sensitive, 4);
}

// --- refusals ------------------------------------------------------------------

TEST(VyrParamRefusal, UnservedIdsAndShortRecordsReachNoDevice) {
    // Each call here must be turned down on its arguments alone, which the empty call list at the
    // end proves.
    MemoryDevice d;
    uint8_t big[4096] = {};
    // The buffer is far larger than needed, so the parameter number must be the reason for
    // kUnsupported. The list includes 0, gaps between served numbers and the largest value.
    for (uint32_t id : {0u, 2u, 6u, 14u, 42u, 0xFFFFFFFFu}) {
        EXPECT_EQ(vyr_param::Query(d, id, big, sizeof big, 3), Result::kUnsupported) << id;
        EXPECT_EQ(vyr_param::Set(d, id, big, sizeof big, 3), Result::kUnsupported) << id;
    }
    for (uint32_t id : {1u, 4u, 13u, 37u}) {
        // One byte less than the record size is the closest call that must still be refused. A
        // null record is refused even when its size is right.
        size_t need = vyr_param::RecordSize(id);
        EXPECT_EQ(vyr_param::Query(d, id, big, need - 1, 3), Result::kRefused) << id;
        EXPECT_EQ(vyr_param::Set(d, id, big, need - 1, 3), Result::kRefused) << id;
        EXPECT_EQ(vyr_param::Query(d, id, nullptr, need, 3), Result::kRefused) << id;
    }
    EXPECT_TRUE(d.calls.empty());
}

// A Wi-Fi set makes two writes and there is no undo between them. After kFailed, a caller cannot
// assume that the device is unchanged.
TEST(VyrParamRefusal, AFailedWriteFails) {
    MemoryDevice d;
    d.put(ZOLT_PARAM_NETWORK, device_network());
    d.fail_set.insert(ZOLT_PARAM_NETWORK);
    _NET_DEV_WIFICFG w{};
    EXPECT_EQ(set(d, 37, w), Result::kFailed);
    // The Wi-Fi record went first and stays written.
    EXPECT_EQ(d.calls, (std::vector<std::string>{"get 9/0", "set 38/0", "set 9/0"}));
    EXPECT_EQ(d.store.count({ZOLT_PARAM_WIFI, 0}), 1u);
}

// --- PTZ -----------------------------------------------------------------------

TEST(VyrPtz, EveryMappedActionHasItsCommand) {
    struct Case {
        uint32_t action, flag;
        uint16_t command;
    };
    // Command 17 is the stop: action 0 gives it with either flag, and a movement gives it when its
    // flag is 0. Neighbours can differ: action 26 keeps 1007 with flag 0, while 28 falls back to
    // 17.
    const Case cases[] = {
        {0, 0, 17},
        {0, 1, 17},
        {1, 1, 9},
        {2, 1, 3},
        {3, 1, 4},
        {4, 1, 0},
        {5, 1, 2},
        {6, 1, 5},
        {7, 1, 6},
        {8, 1, 7},
        {9, 1, 8},
        {10, 1, 18},
        {11, 1, 20},
        {12, 1, 19},
        {13, 1, 15},
        {14, 1, 16},
        {15, 1, 11},
        {16, 1, 12},
        {17, 1, 14},
        {18, 1, 13},
        {26, 1, 1007},
        {27, 1, 1008},
        {28, 1, 1009},
        // A flag of 0 ends a movement instead of starting it again.
        {2, 0, 17},
        {4, 0, 17},
        {9, 0, 17},
        {13, 0, 17},
        {18, 0, 17},
        {1, 0, 17},
        {28, 0, 17},
        // One-shot actions go the same way whatever the flag.
        {10, 0, 18},
        {11, 0, 20},
        {26, 0, 1007},
    };
    for (const Case& c : cases) {
        Ptz p;
        // The fill makes sure that preset and reserved are really written as 0 where 0 is
        // expected, and not just left alone.
        memset(&p, 0xEE, sizeof p);
        // Speed and preset are wider than their SDK bytes, so the low byte counts: 0x1234 gives
        // speed 0x34 and 0x0207 gives preset 0x07.
        ASSERT_TRUE(vyr_param::PtzRecord(c.action, c.flag, 0x1234, 0x0207, &p)) << c.action;
        EXPECT_EQ(p.command, c.command) << c.action << " flag " << c.flag;
        EXPECT_EQ(p.speed, 0x34);
        // Actions 10 to 12 are the ones that use a preset number. The rest must send 0 even though
        // the caller passed one.
        bool preset = c.action >= 10 && c.action <= 12;
        EXPECT_EQ(p.preset, preset ? 0x07 : 0) << c.action;
        EXPECT_EQ(p.reserved, 0);
    }
}

// A false return is the sign that nothing should be sent; the numbers tried are from the gaps in
// the mapped range and from beyond its end.
TEST(VyrPtz, ActionsWithoutSdkCommandAreRefused) {
    for (uint32_t action : {19u, 20u, 23u, 24u, 25u, 29u, 33u, 1000u}) {
        Ptz p{};
        EXPECT_FALSE(vyr_param::PtzRecord(action, 1, 50, 1, &p)) << action;
    }
}

// --- capability block ----------------------------------------------------------

TEST(VyrCapabilities, BlockFieldsAndBitTranslations) {
    // The block is read by byte offset with little-endian words, so the test builds it the same
    // way and does not depend on a struct layout.
    uint8_t b[120] = {};
    base::put_le32(b + 4, (1u << 4) | (1u << 8) | (1u << 6) | (1u << 13));
    b[66] = 2;
    b[67] = 4;
    b[72] = 0xF3;
    b[74] = 1;
    b[76] = 2;
    b[78] = 3;
    b[82] = 5;
    b[83] = 5;  // five streams: three fit the record
    // Bits 0, 7, 8, 12 and 17 go in, and bits 0, 7, 8, 11 and 18 must come out. Some resolutions
    // have another bit number in our record, so the word cannot just be copied.
    base::put_le32(b + 84, 0x81 | (1u << 8) | (1u << 12) | (1u << 17));
    base::put_le32(b + 88, 1u << 15);
    base::put_le32(b + 92, 1u << 16);
    // A fourth stream's word with all bits set. The three resolution words checked below must show
    // no trace of it.
    base::put_le32(b + 96, 0xFFFFFFFF);
    base::put_le32(b + 100, 25);
    base::put_le32(b + 104, 15);
    base::put_le32(b + 108, 5);
    base::put_le32(b + 112, 30);
    base::put_le32(b + 116, (1u << 2) | (1u << 8) | (1u << 11) | (1u << 12) | (1u << 13) |
                                (1u << 14) | (1u << 17));
    _NET_DEV_CAPABILITIES c;
    // With 0x77 in each byte beforehand, the fields expected to be 0, such as AlarmOutCount and
    // DevType, prove that the conversion sets them.
    memset(&c, 0x77, sizeof c);
    vyr_param::Capabilities(b, &c);
    EXPECT_EQ(c.EncChnCount, 4);
    EXPECT_EQ(c.EthCount, 2);
    EXPECT_EQ(c.AlarmInCount, 1);
    EXPECT_EQ(c.AlarmOutCount, 0);
    EXPECT_EQ(c.DiskCount, 1);
    EXPECT_EQ(c.VoutCount, 1);
    EXPECT_EQ(c.SystemCap, 2);
    // The count is passed on as the device gave it, although just three streams have a place for
    // their resolution and frame rate. Code that loops over those arrays must not use it as the
    // limit.
    EXPECT_EQ(c.StreamCount, 5);
    EXPECT_EQ(c.VideoEncType, 3);
    EXPECT_EQ(c.AudioEncType, 3);
    EXPECT_EQ(c.OsdCount, 5);
    EXPECT_EQ(c.MotionAlarmCount, 3);
    EXPECT_EQ(c.DevType, 0);
    EXPECT_EQ(base::le32(c.Resolution), 0x81u | (1u << 11) | (1u << 8) | (1u << 18));
    EXPECT_EQ(base::le32(c.Resolution + 4), 1u << 15);
    EXPECT_EQ(base::le32(c.Resolution + 8), 1u << 17);
    EXPECT_EQ(base::le32(c.FPS + 8), 5u);
    // Bits 8 and 9 must both be set for bit 14; bits 11 to 14 all set give bit 12.
    EXPECT_EQ(c.Ima, (1 << 4) | (1 << 12) | (1 << 11));
}

}  // namespace
