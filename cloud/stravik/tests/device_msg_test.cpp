// Device command bodies against protoc and python3-protobuf reading the same
// .proto: what we encode decodes there to the expected fields, and python's
// own encoding of those fields is byte for byte ours; what python encodes we
// decode. Each case starts python (about 0.1 s), hence a few seconds in all.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "kiro_device_msg.h"
#include "log_capture.h"
#include "pb_reference.h"

using stravik_test::LogCapture;
using stravik_test::pb_decode;
using stravik_test::pb_encode;

namespace {

// Handed to each pb_decode and pb_encode call in these tests, so python reads and writes against
// one schema in both directions.
const char* const kProto = "kiro_device.proto";

// The "fields" object of pb_check's decoding.
std::string fields_of(const std::string& json) {
    // Cuts by exact text, spacing included: {"fields": {"chan_no": 0}, "missing": []} gives
    // {"chan_no": 0}. Output of another shape gives an empty string, which then fails the
    // comparisons in the caller instead of stopping here.
    const std::string head = "{\"fields\": ";
    size_t end = json.rfind(", \"missing\"");
    if (json.compare(0, head.size(), head) != 0 || end == std::string::npos) return "";
    return json.substr(head.size(), end - head.size());
}

// One encoder call and the schema message python must read its bytes as. The call is a
// std::function so that a case can capture local data, as the 40-channel case does.
struct EncodeCase {
    const char* name;
    const char* message;
    std::function<bool(rpc_body_buf*)> encode;
    // Compared as exact text, so keys stand in alphabetical order and 64-bit integers are quoted,
    // as protobuf's JSON form writes them. Null means that just the channel list is looked for.
    const char* fields;  // python's view of what we sent
};

// Settings the encoder accepts, from which the display cases change the fields they are about. A
// refusal case therefore has a single bad value, and the log line it expects can come from that
// value alone.
osd_settings osd_base() {
    osd_settings o{};
    o.chan_name_show = 1;
    o.show_name_x = 10;
    // 100 is the highest position shown to pass; the refusal test sets this same field to 101.
    o.show_name_y = 100;
    o.datetime_show = 1;
    o.show_datetime_x = 0;
    o.show_datetime_y = 5;
    o.show_format = 5;
    o.hour_format = 1;
    o.show_week = 0;
    o.datetime_attr = 1;
    o.custom1_show = 1;
    strcpy(o.show_custom1_str, "gate");
    o.show_custom1_x = 1;
    o.show_custom1_y = 2;
    // This group is hidden but still carries a text and an x position. Neither may turn up in the
    // encoded body, which shows that the flag decides and not the contents.
    o.custom2_show = 0;
    strcpy(o.show_custom2_str, "never sent");
    o.show_custom2_x = 99;
    return o;
}

}  // namespace

// Each case makes a round trip: our encoder writes the body, python decodes it to JSON, the JSON
// is compared with the expected fields, and python encodes that same JSON again. The last step
// catches differences the JSON hides, such as field order or a list that is not packed.
TEST(DeviceMsg, EncodesWhatProtobufReadsByteForByte) {
    // These arrays are static so that the lambdas below can use them without a capture. 300 is
    // there because it needs two varint bytes, so the three packed days take 1 + 1 + 2 = 4 bytes
    // and a length counted in elements would be wrong.
    static const uint32_t week[] = {1, 2, 300};
    static const char* const methods[] = {"reboot_soft", "led_on"};
    std::vector<uint32_t> forty(40);
    for (uint32_t i = 0; i < 40; ++i) forty[i] = i + 1;
    // Builds "1, 2, ..., 33" with the comma and space that python's JSON puts between list
    // elements, since it is searched for as text.
    std::string thirty_three;
    for (uint32_t i = 1; i <= 33; ++i) thirty_three += (i > 1 ? ", " : "") + std::to_string(i);

    const EncodeCase cases[] = {
        {"channel only, channel 0", "ChanOnly_RpcRequest",
         [](rpc_body_buf* b) {
             // Channel 0 must still appear in python's view: a zero that was set is sent, not
             // dropped as a default.
             ChanOnly_RpcRequest r = {0};
             return strav::body_encode("GetTime", ChanOnly_RpcRequest_fields, &r, b);
         },
         R"({"chan_no": 0})"},
        {"start video", "StartVideo_RpcRequest",
         [](rpc_body_buf* b) {
             // The initialisers fill chan_no, cfg2, cfg4 and cfg6 in that order. 0xFFFFFFFF has to
             // come back as 4294967295; a signed 32-bit field would show -1.
             StartVideo_RpcRequest r = {2, 1, 0xFFFFFFFFu, 7};
             return strav::body_encode("StartVideo", StartVideo_RpcRequest_fields, &r, b);
         },
         R"({"cfg2": 1, "cfg4": 4294967295, "cfg6": 7, "chan_no": 2})"},
        {"record list with a negative 64-bit value", "RecList_RpcRequest",
         [](rpc_body_buf* b) {
             RecList_RpcRequest r = {0, 2, 30, -5};
             return strav::body_encode("RecList", RecList_RpcRequest_fields, &r, b);
         },
         R"({"cfg10": "-5", "cfg7": 2, "cfg8": 30, "chan_no": 0})"},
        {"set time without NTP servers", "SetTime_RpcRequest",
         [](rpc_body_buf* b) {
             // A null server name leaves its field out of the body altogether, rather than sending
             // an empty text.
             return SetTime_RpcRequest_encode(0, 1700000000, "Asia/Shanghai", nullptr, nullptr, b);
         },
         R"({"chan_no": 0, "time_value": "1700000000", "time_zone": "Asia/Shanghai"})"},
        {"set time with one NTP server", "SetTime_RpcRequest",
         [](rpc_body_buf* b) {
             // The two server names are independent: with the first null and the second given,
             // just ntpServer2 is sent. The time 0 is sent as well.
             return SetTime_RpcRequest_encode(1, 0, "UTC", nullptr, "ntp.invalid", b);
         },
         R"({"chan_no": 1, "ntpServer2": "ntp.invalid", "time_value": "0", "time_zone": "UTC"})"},
        {"record plan with packed week", "RecPlanSet_RpcRequest",
         [](rpc_body_buf* b) {
             // The two 3s mean different things: the first is the value of cfg2, the second the
             // number of entries in week.
             return RecPlanSet_RpcRequest_encode(0, 3, week, 3, "08:00:00", "18:30:00", 1, b);
         },
         R"({"cfg2": 3, "cfg9": 1, "chan_no": 0, "end_time": "18:30:00", )"
         R"("start_time": "08:00:00", "week": [1, 2, 300]})"},
        {"run method texts", "RunMethod_RpcRequest",
         [](rpc_body_buf* b) { return RunMethod_RpcRequest_encode(0, methods, 2, b); },
         R"({"chan_no": 0, "methods": ["reboot_soft", "led_on"]})"},
        {"set channels: 40 given, first 33 sent", "SetChan_RpcRequest",
         [&forty](rpc_body_buf* b) {
             // Surplus channels are cut off and the call still succeeds, unlike the week days and
             // method texts, where one too many makes the encoder refuse.
             return SetChan_RpcRequest_encode(0, forty.data(), forty.size(), b);
         },
         nullptr},
        {"set wifi ap, addresses of 15 characters", "SetWifiAp_RpcRequest",
         [](rpc_body_buf* b) {
             return SetWifiAp_RpcRequest_encode(0, 1, "192.168.100.200", "255.255.255.000",
                                                "192.168.100.254", "8.8.8.8", "1.1.1.1", "home",
                                                "pass phrase", 6, b);
         },
         R"({"auth_key": "pass phrase", "cfg19": 6, "cfg2": 1, "chan_no": 0, )"
         R"("dns_name1": "8.8.8.8", "dns_name2": "1.1.1.1", "essid": "home", )"
         R"("gateway": "192.168.100.254", "ipaddr": "192.168.100.200", )"
         R"("netmask": "255.255.255.000"})"},
        {"on-screen display: hidden groups send no position", "SetOsd_RpcRequest",
         [](rpc_body_buf* b) {
             osd_settings o = osd_base();
             return SetOsd_RpcRequest_encode(3, &o, b);
         },
         R"({"chan_no": 3, "osd": {"chan_name_show": 1, "custom1_show": 1, "custom2_show": 0, )"
         R"("datetime_attr": 1, "datetime_show": 1, "hour_format": 1, "show_custom1_str": "gate", )"
         R"("show_custom1_x": 1, "show_custom1_y": 2, "show_datetime_x": 0, "show_datetime_y": 5, )"
         R"("show_format": 5, "show_name_x": 10, "show_name_y": 100, "show_week": 0}})"},
        {"on-screen display: name hidden, positions given anyway", "SetOsd_RpcRequest",
         [](rpc_body_buf* b) {
             // Clearing a show flag drops what belongs to it: the name loses its position, the
             // date and time lose position, formats, week and attribute, and the custom text loses
             // text and position. The flags themselves are still sent as 0.
             osd_settings o = osd_base();
             o.chan_name_show = 0;
             o.datetime_show = 0;
             o.custom1_show = 0;
             return SetOsd_RpcRequest_encode(0, &o, b);
         },
         R"({"chan_no": 0, "osd": {"chan_name_show": 0, "custom1_show": 0, "custom2_show": 0, )"
         R"("datetime_show": 0}})"},
        {"heartbeat always names the connection type", "DevEucHb_RpcRequest",
         [](rpc_body_buf* b) { return DevEucHb_RpcRequest_encode(123456789, 0, b); },
         R"({"conn_type": 0, "tick": "123456789"})"},
    };
    for (const EncodeCase& c : cases) {
        SCOPED_TRACE(c.name);
        rpc_body_buf body{};
        // A failed encode ends the whole test, since the steps below would read a body that was
        // not filled.
        ASSERT_TRUE(c.encode(&body));
        std::string json = pb_decode(kProto, c.message, body.data, size_t(body.len));
        EXPECT_NE(json.find("\"missing\": []"), std::string::npos) << json;
        std::string fields = fields_of(json);
        if (c.fields) {
            EXPECT_EQ(fields, c.fields);
        } else {
            // Both brackets are part of the search, so a 34th channel after 33 would fail it just
            // as a lost one would.
            EXPECT_NE(fields.find("\"chans\": [" + thirty_three + "]"), std::string::npos)
                << fields;
        }
        // Encodes the fields python itself decoded, not the expected text, so the channel case
        // without an expected text goes through the byte comparison too.
        std::vector<uint8_t> theirs = pb_encode(kProto, c.message, fields);
        EXPECT_EQ(theirs, std::vector<uint8_t>(body.data, body.data + body.len));
    }
}

// Pins the wire form without python: 0x08 is field number 1 shifted left by three with wire type 0
// (varint), and 0x00 is the value. An empty body would mean that the zero had been dropped.
TEST(DeviceMsg, ChannelZeroIsTwoBytes) {
    rpc_body_buf body{};
    ChanOnly_RpcRequest r = {0};
    ASSERT_TRUE(strav::body_encode("StopVideo", ChanOnly_RpcRequest_fields, &r, &body));
    EXPECT_EQ(std::vector<uint8_t>(body.data, body.data + body.len),
              (std::vector<uint8_t>{0x08, 0x00}));
}

// Each case breaks one limit and keeps its other arguments acceptable, then expects both a false
// return and the log line naming that limit. The log line matters because false alone would not
// tell which check refused.
TEST(DeviceMsg, ChecksRefuseBeforeEncoding) {
    const std::string ip16 = "192.168.100.2000";
    std::string long_essid(33, 'e');
    std::string long_key(65, 'k');
    std::vector<std::string> texts(21, "m");
    // The pointers refer to the strings held in texts, so texts must not change or go away while
    // ptrs is in use, which lasts to the end of the test.
    std::vector<const char*> ptrs;
    for (auto& t : texts) ptrs.push_back(t.c_str());
    // Has 8 real entries, so the count of 8 passed below stays within the array even if the
    // encoder were to read them before checking.
    static const uint32_t week[8] = {};
    struct Case {
        const char* name;
        std::function<bool(rpc_body_buf*)> encode;
        const char* line;  // the log line of the refusal
    } cases[] = {
        {"netinfo address of 16",
         [&](rpc_body_buf* b) {
             return SetNetinfo_RpcRequest_encode(0, 0, ip16.c_str(), "a", "b", 0, "c", "d", 0, b);
         },
         "ipaddr_size overflow!"},
        {"netinfo second dns of 16",
         [&](rpc_body_buf* b) {
             // Puts the long address in the last text argument, so the check has to cover the
             // later addresses and not just the first.
             return SetNetinfo_RpcRequest_encode(0, 0, "a", "b", "c", 0, "d", ip16.c_str(), 0, b);
         },
         "dns_name2_size overflow!"},
        {"wifi essid of 33",
         [&](rpc_body_buf* b) {
             return SetWifi_RpcRequest_encode(0, long_essid.c_str(), "k", 0, b);
         },
         "essid_size overflow!"},
        {"wifi key of 65",
         [&](rpc_body_buf* b) { return SetWifi_RpcRequest_encode(0, "e", long_key.c_str(), 0, b); },
         "auth_key_size overflow!"},
        {"wifi ap key of 65",
         [&](rpc_body_buf* b) {
             return SetWifiAp_RpcRequest_encode(0, 0, "a", "b", "c", "d", "e", "f",
                                                long_key.c_str(), 0, b);
         },
         "auth_key_size overflow!"},
        {"time zone of 65",
         [&](rpc_body_buf* b) {
             // Borrows the 65-character key as a zone name, as only its length counts here.
             return SetTime_RpcRequest_encode(0, 0, long_key.c_str(), nullptr, nullptr, b);
         },
         "time_zone_size overflow!"},
        {"record plan of 8 days",
         [&](rpc_body_buf* b) {
             return RecPlanSet_RpcRequest_encode(0, 0, week, 8, "00:00:00", "00:00:01", 0, b);
         },
         "week_count[8] > 7"},
        {"21 method texts",
         [&](rpc_body_buf* b) { return RunMethod_RpcRequest_encode(0, ptrs.data(), 21, b); },
         "methodsCount overflow!"},
        {"hour format 2",
         [](rpc_body_buf* b) {
             osd_settings o = osd_base();
             o.hour_format = 2;
             return SetOsd_RpcRequest_encode(0, &o, b);
         },
         "unknown hour_format[2], should be 0 or 1"},
        {"show week 2",
         [](rpc_body_buf* b) {
             osd_settings o = osd_base();
             o.show_week = 2;
             return SetOsd_RpcRequest_encode(0, &o, b);
         },
         "unknown show_week[2], should be 0 or 1"},
        {"datetime attribute 2",
         [](rpc_body_buf* b) {
             osd_settings o = osd_base();
             o.datetime_attr = 2;
             return SetOsd_RpcRequest_encode(0, &o, b);
         },
         "unknown datetime_attr[2], should be 0 or 1"},
        {"name position 101",
         [](rpc_body_buf* b) {
             osd_settings o = osd_base();
             // The expected line prints both coordinates, so it also contains the valid x of 10
             // from osd_base.
             o.show_name_y = 101;
             return SetOsd_RpcRequest_encode(0, &o, b);
         },
         "show_name_x[10] or show_name_y[101] overflow"},
        {"custom text of 45",
         [](rpc_body_buf* b) {
             osd_settings o = osd_base();
             // 45 is one above the limit of 44 yet fits the 48-byte array, so the refusal comes
             // from the limit and not from the size of the array.
             memset(o.show_custom1_str, 'x', 45);
             o.show_custom1_str[45] = 0;
             return SetOsd_RpcRequest_encode(0, &o, b);
         },
         "show_custom1_str_size[45] overflow! [44]"},
        {"custom text of 48 without terminator",
         [](rpc_body_buf* b) {
             osd_settings o = osd_base();
             // Fills the array to its last byte. The reported size of 48 shows that the length is
             // counted no further than the array, where a plain strlen would run on into the next
             // members.
             memset(o.show_custom1_str, 'x', sizeof o.show_custom1_str);
             return SetOsd_RpcRequest_encode(0, &o, b);
         },
         "show_custom1_str_size[48] overflow! [44]"},
        {"show flag 2",
         [](rpc_body_buf* b) {
             osd_settings o = osd_base();
             o.custom2_show = 2;
             return SetOsd_RpcRequest_encode(0, &o, b);
         },
         "unknown custom2_show[2], should be 0 or 1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Made anew for each case because some expect the same line: both key cases look for the
        // auth_key_size text, and the second must not be satisfied by the first.
        LogCapture log;
        rpc_body_buf body{};
        body.len = -7;
        EXPECT_FALSE(c.encode(&body));
        EXPECT_TRUE(log.Has(c.line)) << log.All();
    }
    // The limits themselves pass.
    rpc_body_buf body{};
    // The temporary strings live until the end of the full expression, so their c_str() pointers
    // stay valid for the whole call.
    EXPECT_TRUE(SetWifi_RpcRequest_encode(0, std::string(32, 'e').c_str(),
                                          std::string(64, 'k').c_str(), 0, &body));
    // Uses the same 21 pointers but passes a count of 20, the most that is accepted.
    EXPECT_TRUE(RunMethod_RpcRequest_encode(0, ptrs.data(), 20, &body));
}

// The opposite direction: python encodes the JSON and our decoder reads the bytes. Cases marked
// false cover a required field that is absent and a text too long for its array; for the others,
// the members checked depend on the message type.
TEST(DeviceMsg, DecodesWhatProtobufWrites) {
    struct Case {
        const char* name;
        const char* message;
        const pb_msgdesc_t* fields;
        const char* json;
        bool decodes;
    } cases[] = {
        {"time with every field", "GetTime_RpcResponse", GetTime_RpcResponse_fields,
         R"({"time_value": "-1", "time_zone": "CST", "ntpServer1": "a"})", true},
        {"time without its zone (required)", "GetTime_RpcResponse", GetTime_RpcResponse_fields,
         R"({"time_value": "5"})", false},
        {"time zone of 65 characters", "GetTime_RpcResponse", GetTime_RpcResponse_fields,
         R"({"time_value": "5", "time_zone": ")"
         "xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx"
         R"("})",
         false},
        {"base info", "GetBaseinfo_RpcResponse", GetBaseinfo_RpcResponse_fields,
         R"({"info1": "id", "info3": "a", "info5": "b", "info7": "c", "info9": "d", )"
         R"("info11": 4, "info15": "18446744073709551615", "info17": "1"})",
         true},
        {"osd", "GetOsd_RpcResponse", GetOsd_RpcResponse_fields,
         R"({"osd": {"chan_name_show": 1, "datetime_show": 0, "custom1_show": 0, )"
         R"("custom2_show": 1, "show_custom2_str": "door", "show_name_x": 4}})",
         true},
        {"heartbeat answer without info", "DevEucHb_RpcResponse", DevEucHb_RpcResponse_fields,
         R"({"tick": "99"})", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> bytes = pb_encode(kProto, c.message, c.json);
        // One piece of storage serves all four message types, and c.fields tells which member may
        // be read. It is not initialised, so the checks for absent fields rely on the decoder
        // setting their has_ flags to false.
        union {
            GetTime_RpcResponse time;
            GetBaseinfo_RpcResponse base;
            GetOsd_RpcResponse osd;
            DevEucHb_RpcResponse hb;
        } out;
        EXPECT_EQ(strav::body_decode("Test", c.fields, &out, bytes.data(), bytes.size()),
                  c.decodes);
        // Members are read after a successful decode only; the descriptor pointer identifies the
        // type, as the case holds no other tag for it.
        if (c.decodes && c.fields == GetTime_RpcResponse_fields) {
            EXPECT_EQ(out.time.time_value, -1);
            EXPECT_STREQ(out.time.time_zone, "CST");
            EXPECT_TRUE(out.time.has_ntpServer1);
            EXPECT_FALSE(out.time.has_ntpServer2);
        }
        if (c.decodes && c.fields == GetBaseinfo_RpcResponse_fields) {
            // The JSON gives 18446744073709551615, which is 2^64 - 1, so a field that was signed
            // or narrower could not hold it.
            EXPECT_EQ(out.base.info15, UINT64_MAX);
            EXPECT_FALSE(out.base.has_info13);
        }
        if (c.decodes && c.fields == GetOsd_RpcResponse_fields) {
            EXPECT_STREQ(out.osd.osd.show_custom2_str, "door");
            // The JSON sets x and omits y; the flags are what tells an omitted position from one
            // sent as 0.
            EXPECT_TRUE(out.osd.osd.has_show_name_x);
            EXPECT_FALSE(out.osd.osd.has_show_name_y);
        }
        if (c.decodes && c.fields == DevEucHb_RpcResponse_fields) {
            EXPECT_EQ(out.hb.tick, 99);
            EXPECT_FALSE(out.hb.has_info2);
        }
    }
}

TEST(DeviceMsg, RepeatedFieldsPackedOrNotAndTheirLimits) {
    // Function list 0, 43, 300: packed (python's form) and one varint field each.
    std::vector<uint8_t> packed =
        pb_encode(kProto, "GetFunlist_RpcResponse", R"({"methods": [0, 43, 300]})");
    // The tag 0x18 is field 3 with wire type 0, repeated before each value. 300 becomes 0xAC 0x02:
    // its low seven bits, 0x2C, with the continuation bit set, then 2, as 2 * 128 + 44 = 300. The
    // packed form has one tag and a length ahead of all the values instead.
    std::vector<uint8_t> unpacked = {0x18, 0x00, 0x18, 43, 0x18, 0xAC, 0x02};
    for (const auto& bytes : {packed, unpacked}) {
        GetFunlist_RpcResponse r;
        ASSERT_TRUE(strav::body_decode("GetFunlist", GetFunlist_RpcResponse_fields, &r,
                                       bytes.data(), bytes.size()));
        // Asserted before the elements are looked at, because entries beyond the count hold
        // nothing meaningful.
        ASSERT_EQ(r.methods_count, 3u);
        EXPECT_EQ(r.methods[0], 0u);
        EXPECT_EQ(r.methods[1], 43u);
        EXPECT_EQ(r.methods[2], 300u);
    }
    // 35 records decode, 36 are refused.
    for (int n : {35, 36}) {
        std::string json = "{\"rec_list\": [";
        for (int i = 0; i < n; ++i)
            json += std::string(i ? "," : "") + "{\"info5\": \"1\", \"info7\": 2, \"info9\": 3}";
        json += "]}";
        std::vector<uint8_t> bytes = pb_encode(kProto, "RecList_RpcResponse", json);
        RecList_RpcResponse r;
        // One record over the limit fails the whole decode; the list is not shortened to the 35
        // that fit.
        EXPECT_EQ(strav::body_decode("RecList", RecList_RpcResponse_fields, &r, bytes.data(),
                                     bytes.size()),
                  n == 35);
    }
}

// Tries each proper prefix of a valid body, from one byte up to one byte short. A cut inside a
// field leaves it incomplete. A cut exactly between two fields leaves well-formed bytes, which can
// be refused only because a required field is then absent, so making a trailing field optional
// would break this test.
TEST(DeviceMsg, TruncatedBodiesAreRefused) {
    std::vector<uint8_t> bytes = pb_encode(kProto, "GetWifi_RpcResponse",
                                           R"({"essid": "home", "auth_key": "k", "info3": 1})");
    for (size_t cut = 1; cut < bytes.size(); ++cut) {
        GetWifi_RpcResponse r;
        EXPECT_FALSE(
            strav::body_decode("GetWifi", GetWifi_RpcResponse_fields, &r, bytes.data(), cut))
            << cut;
    }
}
