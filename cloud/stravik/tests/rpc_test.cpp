// RPC framing and the connection messages, byte for byte against protoc and
// python3-protobuf decoding and encoding the same .proto files.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "base/byte_reader.h"
#include "kiro_cipher.h"
#include "kiro_conn_msg.h"
#include "kiro_rpc.h"
#include "kiro_secrets.h"
#include "log_capture.h"
#include "pb_reference.h"
#include "test_secrets.h"

using stravik_test::LogCapture;
using stravik_test::pb_decode;
using stravik_test::pb_encode;
using stravik_test::TestSecrets;

namespace {

rpc_body_buf body_of(const std::string& bytes) {
    rpc_body_buf b{};
    b.len = int32_t(bytes.size());
    memcpy(b.data, bytes.data(), bytes.size());
    return b;
}

rpc_msg_buf msg_of(const std::vector<uint8_t>& header) {
    rpc_msg_buf m{};
    m.len = int32_t(header.size() + 4);
    base::put_be32(m.data, uint32_t(m.len));
    memcpy(m.data + 4, header.data(), header.size());
    return m;
}

std::string header_json(const rpc_msg_buf& m) {
    return pb_decode("kiro_rpc.proto", "RpcHeader", m.data + 4, size_t(m.len - 4));
}

}  // namespace

TEST(RpcHeader, EncodesWhatProtobufReads) {
    rpc_msg_buf m{};
    rpc_body_buf body = body_of(std::string("\x01\x02\x00\xff", 4));
    ASSERT_TRUE(kiro_rpc_RpcHeader_encode(&m, "StartVideo", 1, &body, 77, 0));
    EXPECT_EQ(base::be32(m.data), uint32_t(m.len));
    // Every required field present, reserved sent as 0, no code.
    EXPECT_EQ(header_json(m),
              R"({"fields": {"body": "AQIA/w==", "encrypt_flag": 0, "id": 77, "kind": 2, )"
              R"("method": "StartVideo", "reserved": 0, "rpc_type": 1, "ver": "0.0.5"}, )"
              R"("missing": []})");
}

TEST(RpcHeader, ResponseWithCodeCarriesItsText) {
    rpc_msg_buf m{};
    rpc_body_buf body{};
    ASSERT_TRUE(kiro_rpc_encode_with_code(&m, "c2sGetServ", 2, &body, 9, 0, 401, "no device"));
    EXPECT_EQ(header_json(m), R"({"fields": {"body": "", "code": 401, "code_msg": "no device", )"
                              R"("encrypt_flag": 0, "id": 9, "kind": 2, "method": "c2sGetServ", )"
                              R"("reserved": 0, "rpc_type": 2, "ver": "0.0.5"}, "missing": []})");
}

TEST(RpcHeader, DecodesWhatProtobufWrites) {
    struct Case {
        const char* json;
        bool decodes;
        bool has_code;
        uint32_t code;
    } cases[] = {
        {R"({"kind":2,"ver":"0.0.7","method":"NatOne","rpc_type":2,"code":5,"code_msg":"busy",)"
         R"("body":"AAE=","id":65534,"encrypt_flag":0,"reserved":0})",
         true, true, 5},
        // code absent: decodes with has_code false
        {R"({"kind":2,"ver":"0.0.5","method":"NatOne","rpc_type":2,"body":"",)"
         R"("id":1,"encrypt_flag":0,"reserved":0})",
         true, false, 0},
        // the required reserved field missing
        {R"({"kind":2,"ver":"0.0.5","method":"NatOne","rpc_type":2,"body":"",)"
         R"("id":1,"encrypt_flag":0})",
         false, false, 0},
        // method longer than its 32 characters
        {R"({"kind":2,"ver":"0.0.5","method":"123456789012345678901234567890123","rpc_type":2,)"
         R"("body":"","id":1,"encrypt_flag":0,"reserved":0})",
         false, false, 0},
    };
    for (const auto& c : cases) {
        rpc_msg_buf m = msg_of(pb_encode("kiro_rpc.proto", "RpcHeader", c.json));
        kiro_rpc_RpcHeader h;
        ASSERT_EQ(kiro_rpc_RpcHeader_decode(&m, &h), c.decodes) << c.json;
        if (!c.decodes) continue;
        EXPECT_EQ(h.has_code, c.has_code);
        EXPECT_EQ(h.code, c.code);
        EXPECT_STREQ(h.method, "NatOne");
    }
    // A whole message shorter than 5 bytes is never decoded.
    rpc_msg_buf tiny{};
    tiny.len = 4;
    kiro_rpc_RpcHeader h;
    EXPECT_FALSE(kiro_rpc_RpcHeader_decode(&tiny, &h));
}

TEST(RpcHeader, RefusesWhatCannotBeSent) {
    TestSecrets secrets;
    LogCapture log;
    rpc_msg_buf m{};
    m.len = -7;
    rpc_body_buf small = body_of("x");
    rpc_body_buf b991 = body_of(std::string(991, 'b'));
    rpc_body_buf b992 = body_of(std::string(992, 'b'));
    const std::string m32(32, 'm'), m33(33, 'm');
    struct Case {
        const char* method;
        const rpc_body_buf* body;
        uint32_t flag;
        bool ok;
        const char* text;
    } cases[] = {
        {m32.c_str(), &small, 0, true, nullptr},
        {m33.c_str(), &small, 0, false, "method overflow!\n"},
        {"StartVideo", &small, 2, false, "Unknow encrypt_flag!\n"},
        {"StartVideo", &b991, 1, true, nullptr},
        {"StartVideo", &b992, 1, false, nullptr},  // padded it would exceed 1000 bytes
        {"StartVideo", &b992, 0, true, nullptr},
    };
    for (const auto& c : cases) {
        log.Clear();
        m.len = -7;
        EXPECT_EQ(kiro_rpc_RpcHeader_encode(&m, c.method, 1, c.body, 1, c.flag), c.ok)
            << c.method << " flag " << c.flag << " body " << c.body->len;
        if (!c.ok) {
            EXPECT_EQ(m.len, -7);
        }
        if (c.text) {
            EXPECT_TRUE(log.Has(c.text)) << log.All();
        }
    }
}

TEST(RpcHeader, EncipheredBodyRoundTripsAndMismatchIsRefused) {
    TestSecrets secrets;
    rpc_body_buf body = body_of("the body of a command");
    rpc_msg_buf m7{}, m8{};
    ASSERT_TRUE(kiro_rpc_RpcHeader_encode(&m7, "GetTime", 1, &body, 7, 1));
    ASSERT_TRUE(kiro_rpc_RpcHeader_encode(&m8, "GetTime", 1, &body, 8, 1));
    kiro_rpc_RpcHeader h7, h8;
    ASSERT_TRUE(kiro_rpc_RpcHeader_decode(&m7, &h7));
    ASSERT_TRUE(kiro_rpc_RpcHeader_decode(&m8, &h8));
    EXPECT_EQ(h7.body.size, 32u);  // 21 bytes padded to two blocks
    EXPECT_NE(memcmp(h7.body.bytes, h8.body.bytes, 32), 0);
    rpc_body_buf clear{};
    ASSERT_TRUE(kiro_rpc_open_body(&h7, &clear));
    EXPECT_EQ(std::string(reinterpret_cast<char*>(clear.data), size_t(clear.len)),
              "the body of a command");

    // A block that deciphers to a last byte of 17 is a key mismatch; 0 is kept whole.
    auto key = kiro_body_key("GetTime", 7);
    for (uint8_t last : {uint8_t(17), uint8_t(0)}) {
        uint8_t plain[16] = {1, 2, 3};
        plain[15] = last;
        kiro_rpc_RpcHeader h = h7;
        KiroEncrypt(16, key.get(), plain, h.body.bytes);
        h.body.size = 16;
        rpc_body_buf out{};
        EXPECT_EQ(kiro_rpc_open_body(&h, &out), last == 0) << int(last);
        if (last == 0) {
            EXPECT_EQ(out.len, 16);
        }
    }
    // Without the shared values no body key exists: nothing is sent enciphered.
    kiro_secrets_clear();
    rpc_msg_buf m{};
    EXPECT_FALSE(kiro_rpc_RpcHeader_encode(&m, "GetTime", 1, &body, 7, 1));
    EXPECT_FALSE(kiro_rpc_open_body(&h7, &clear));
}

TEST(TransactionIds, CounterStepsByOneAndFreshIdsStayBelow65535) {
    uint32_t a = next_trans_id();
    uint32_t b = next_trans_id();
    EXPECT_EQ(b, a + 1);
    for (int i = 0; i < 1000; ++i) EXPECT_LT(kiro_fresh_trans_id(), 65535u);
}

// Each encoder's bytes as python reads them.
TEST(ConnMessages, EncodersMatchProtobuf) {
    struct Case {
        const char* message;
        std::function<bool(rpc_body_buf*)> encode;
        const char* json;
    };
    const uint32_t types[] = {2, 3};
    Case cases[] = {
        {"ConnReqPrefix", [](rpc_body_buf* b) { return NatOne_RpcRequest_encode(b, "u", "p"); },
         R"({"fields": {"kind": 2, "user_name": "u", "user_pass": "p"}, "missing": []})"},
        {"PutNatInfo_RpcRequest",
         [](rpc_body_buf* b) {
             return PutNatInfo_RpcRequest_encode(b, "10.0.0.2", "1.2.3.4", "u", "p", 3, 4000,
                                                 50000);
         },
         R"({"fields": {"kind": 2, "nat_info": {"local_ip": "10.0.0.2", "local_port": 4000, )"
         R"("nat_type": 3, "outside_ip": "1.2.3.4", "outside_port": 50000, "upnp_status": 0}, )"
         R"("user_name": "u", "user_pass": "p"}, "missing": []})"},
        {"c2sGetServ_RpcRequest",
         [&](rpc_body_buf* b) {
             return c2sGetServ_RpcRequest_encode(b, "DEV1", "u", "p", 2, types);
         },
         R"({"fields": {"device_id": "DEV1", "kind": 2, "srv_type": [2, 3], "user_name": "u", )"
         R"("user_pass": "p"}, "missing": []})"},
        {"c2sGetServ_RpcRequest",
         [&](rpc_body_buf* b) { return c2sGetServ_RpcRequest_encode(b, "", "u", "p", 0, types); },
         R"({"fields": {"device_id": "", "kind": 2, "user_name": "u", "user_pass": "p"}, )"
         R"("missing": []})"},
        {"P2pInit_RpcRequest",
         [](rpc_body_buf* b) {
             return P2pInit_RpcRequest_encode(b, "DEV1", "10.0.0.2", "u", "p", 4000, 2, "1.2.3.4");
         },
         R"({"fields": {"init_flag": 1, "kind": 2, "local_ip": "10.0.0.2", "local_port": 4000, )"
         R"("nat_info": {"local_ip": "10.0.0.2", "nat_type": 2, "outside_ip": "1.2.3.4", )"
         R"("upnp_status": 0}, "req_id": "DEV1", "user_name": "u", "user_pass": "p"}, )"
         R"("missing": []})"},
        {"P2pConn_RpcRequest", [](rpc_body_buf* b) { return P2pConn_RpcRequest_encode(b, "k1"); },
         R"({"fields": {"security_key": "k1"}, "missing": []})"},
        {"EchoTest_RpcResponse",
         [](rpc_body_buf* b) { return EchoTest_RpcResponse_encode(b, "DEV1"); },
         R"({"fields": {"ans_msg": "DEV1"}, "missing": []})"},
        {"RelayInit_RpcRequest",
         [](rpc_body_buf* b) { return RelayInit_RpcRequest_encode(b, "u", "p", "DEV1"); },
         R"({"fields": {"kind": 2, "req_id": "DEV1", "user_name": "u", "user_pass": "p"}, )"
         R"("missing": []})"},
        {"LocalAuth_RpcRequest",
         [](rpc_body_buf* b) { return LocalAuth_RpcRequest_encode(b, "name", "pass"); },
         R"({"fields": {"user_name": "name", "user_pass": "pass"}, "missing": []})"},
    };
    for (auto& c : cases) {
        rpc_body_buf b{};
        ASSERT_TRUE(c.encode(&b)) << c.message;
        EXPECT_EQ(pb_decode("kiro_conn.proto", c.message, b.data, size_t(b.len)), c.json)
            << c.message;
    }
}

TEST(ConnMessages, EncodersCheckTextsInOrder) {
    LogCapture log;
    const std::string n59(59, 'n'), n60(60, 'n'), a384(384, 'a'), a385(385, 'a'), d48(48, 'd'),
        d49(49, 'd');
    const uint32_t seven[7] = {1, 2, 3, 1, 2, 3, 1};
    struct Case {
        std::function<bool(rpc_body_buf*)> encode;
        bool ok;
        const char* text;
    } cases[] = {
        {[&](rpc_body_buf* b) { return NatOne_RpcRequest_encode(b, n59.c_str(), "p"); }, true, ""},
        {[&](rpc_body_buf* b) { return NatOne_RpcRequest_encode(b, n60.c_str(), "p"); }, false,
         "userName  overflow!\n"},
        {[&](rpc_body_buf* b) { return NatGetInfo_RpcRequest_encode(b, "u", n60.c_str()); }, false,
         "userPass  overflow!\n"},
        {[&](rpc_body_buf* b) { return LocalAuth_RpcRequest_encode(b, a384.c_str(), "p"); }, true,
         ""},
        {[&](rpc_body_buf* b) { return LocalAuth_RpcRequest_encode(b, a385.c_str(), "p"); }, false,
         "user_name_size overflow!\n"},
        {[&](rpc_body_buf* b) { return LocalAuth_RpcRequest_encode(b, "u", a385.c_str()); }, false,
         "user_pass_size overflow!\n"},
        {[&](rpc_body_buf* b) { return c2sGetServ_RpcRequest_encode(b, "D", "u", "p", 7, seven); },
         false, "getsrvtypeCount!\n"},
        {[&](rpc_body_buf* b) {
             return c2sGetServ_RpcRequest_encode(b, d49.c_str(), "u", "p", 1, seven);
         },
         false, "deviceId overflow\n"},
        // the port is checked before the names
        {[&](rpc_body_buf* b) {
             return PutNatInfo_RpcRequest_encode(b, "1.1.1.1", "2.2.2.2", n60.c_str(), "p", 1,
                                                 65536, 1);
         },
         false, "localPort[65536] overflow\n"},
        {[&](rpc_body_buf* b) {
             return PutNatInfo_RpcRequest_encode(b, "1.1.1.1", "2.2.2.2", "u", "p", 1, 1, 70000);
         },
         false, "outsidePort[70000] overflow\n"},
        {[&](rpc_body_buf* b) {
             return PutNatInfo_RpcRequest_encode(b, "111.111.111.1111", "2.2.2.2", "u", "p", 1, 1,
                                                 1);
         },
         false, "localIp overflow!\n"},
        {[&](rpc_body_buf* b) {
             return P2pInit_RpcRequest_encode(b, d49.c_str(), "1.1.1.1", "u", "p", 1, 1,
                                              "222.222.222.2222");
         },
         false, "outsideIp overflow!\n"},
        {[&](rpc_body_buf* b) {
             return P2pInit_RpcRequest_encode(b, d49.c_str(), "1.1.1.1", "u", "p", 1, 1, "2.2.2.2");
         },
         false, "reqId overflow!\n"},
        {[&](rpc_body_buf* b) { return P2pConn_RpcRequest_encode(b, d48.c_str()); }, true, ""},
        {[&](rpc_body_buf* b) { return P2pConn_RpcRequest_encode(b, d49.c_str()); }, false,
         "securityKey overflow!\n"},
        {[&](rpc_body_buf* b) { return EchoTest_RpcResponse_encode(b, d49.c_str()); }, false,
         "ansMsg overflow!\n"},
        {[&](rpc_body_buf* b) { return RelayInit_RpcRequest_encode(b, "u", "p", d49.c_str()); },
         false, "reqId overflow\n"},
    };
    int i = 0;
    for (auto& c : cases) {
        log.Clear();
        rpc_body_buf b{};
        EXPECT_EQ(c.encode(&b), c.ok) << "case " << i;
        if (!c.ok) {
            EXPECT_EQ(log.Count(""), 1) << "case " << i << ": " << log.All();
            EXPECT_TRUE(log.Has(c.text)) << "case " << i << ": " << log.All();
        }
        ++i;
    }
}

// Each decoder against python's encoding, with required fields present or missing.
TEST(ConnMessages, DecodersReadProtobufAndRequireTheirFields) {
    auto body = [](const char* message, const char* json) {
        auto bytes = pb_encode("kiro_conn.proto", message, json);
        rpc_body_buf b{};
        b.len = int32_t(bytes.size());
        if (!bytes.empty()) memcpy(b.data, bytes.data(), bytes.size());
        return b;
    };
    {
        auto b =
            body("NatOne_RpcResponse", R"({"outside_ip":"1.2.3.4","outside_port":5,"nat_port2":6,)"
                                       R"("second_server":{"ip2":"5.6.7.8","p1":1,"p2":2}})");
        kiro_NatOne_RpcResponse r;
        ASSERT_TRUE(NatOne_RpcResponse_decode(&b, &r));
        EXPECT_STREQ(r.outside_ip, "1.2.3.4");
        EXPECT_EQ(r.nat_port2, 6u);
        EXPECT_STREQ(r.second_server.ip2, "5.6.7.8");
        EXPECT_EQ(r.second_server.p2, 2u);
    }
    {
        auto b = body("PutNatInfo_RpcResponse", "{}");
        kiro_PutNatInfo_RpcResponse r;
        ASSERT_TRUE(PutNatInfo_RpcResponse_decode(&b, &r));
        EXPECT_FALSE(r.has_result);
    }
    {
        auto b = body("P2pHb_RpcResponse", "{}");  // every field optional
        kiro_P2pHb_RpcResponse r;
        ASSERT_TRUE(P2pHb_RpcResponse_decode(&b, &r));
        EXPECT_FALSE(r.has_wan_ip);
    }
    {
        LogCapture log;
        auto b = body("P2pInfo_RpcRequest",
                      R"({"spare_3":"a","spare_5":"b","p2p_info":{"spare_2":"x","p2p_ipaddr":)"
                      R"("1.1.1.1","p2p_port":1,"local_ip":"2.2.2.2","local_port":2,)"
                      R"("security_key":"k"}})");
        kiro_P2pInfo_RpcRequest r;
        EXPECT_FALSE(P2pInfo_RpcRequest_decode(&b, &r));  // nat_info missing
        EXPECT_TRUE(log.Has("Decode P2pInfo_RpcRequest failed: "));
    }
    {
        std::string servers;
        for (int i = 0; i < 7; ++i)
            servers += std::string(i ? "," : "") +
                       R"({"srv_type":1,"ipaddr":"1.1.1.1","port":80,"spare_7":0})";
        auto seven = body("c2sGetServ_RpcResponse", ("{\"servers\":[" + servers + "]}").c_str());
        kiro_c2sGetServ_RpcResponse r;
        EXPECT_FALSE(c2sGetServ_RpcResponse_decode(&seven, &r));
        auto two = body("c2sGetServ_RpcResponse",
                        R"({"servers":[{"srv_type":2,"ipaddr":"127.0.0.3","port":9,"spare_7":0,)"
                        R"("other_arg":"0.0.5"},{"srv_type":3,"ipaddr":"127.0.0.4","port":8,)"
                        R"("spare_7":0}]})");
        ASSERT_TRUE(c2sGetServ_RpcResponse_decode(&two, &r));
        ASSERT_EQ(r.servers_count, 2);
        EXPECT_STREQ(r.servers[0].other_arg, "0.0.5");
        EXPECT_FALSE(r.servers[1].has_other_arg);
    }
    {
        auto ok = body("LocalAuth_RpcResponse", R"({"auth_code":0,"identifier":"conn-1"})");
        auto bad = body("LocalAuth_RpcResponse", R"({"identifier":"conn-1"})");
        kiro_LocalAuth_RpcResponse r;
        ASSERT_TRUE(LocalAuth_RpcResponse_decode(&ok, &r));
        EXPECT_STREQ(r.identifier, "conn-1");
        EXPECT_FALSE(LocalAuth_RpcResponse_decode(&bad, &r));
    }
}

TEST(Versions, CompareNumberByNumber) {
    struct Case {
        const char* a;
        const char* b;
        int sign;
    } cases[] = {
        {"0.0.10", "0.0.3", 1}, {"0.0.3", "0.0.3", 0},   {"0.0.2", "0.0.3", -1},
        {"0.1", "0.0.9", 1},    {"0.0.5.1", "0.0.5", 1}, {"", "0.0.3", -1},
        {"0.0.3", "", 1},       {nullptr, nullptr, 0},   {"1.0", "0.99.99", 1},
    };
    for (const auto& c : cases) {
        int r = kiro_version_compare(c.a, c.b);
        EXPECT_EQ((r > 0) - (r < 0), c.sign)
            << (c.a ? c.a : "null") << " vs " << (c.b ? c.b : "null");
    }
}
