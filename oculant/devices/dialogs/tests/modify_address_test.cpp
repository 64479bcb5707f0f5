// Modify IP's records and addresses: what a set-information record carries,
// the batch dialog's checks, and the batch change (no .0 or .255, never past
// the end of the range, devices without an address counted).
#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include "language.h"
#include "modify_address.h"

using namespace devdlg;

namespace {

// Builds search replies by hand and follows them into the records sent back to devices. SetInfoOf
// merges a reply with a log-in, CheckAddressChange refuses bad input with a text and a box, and
// ChangeAddresses hands out addresses, calls the given send function and keeps addresses and
// answers at each device's index. The sender here is a lambda, so no network is involved. The
// reply is zeroed first and its ports all differ, so a mixed-up field shows.
std::shared_ptr<_NET_CU_SEARCH_RESULT> Reply(const char* id, const char* ip) {
    auto r = std::make_shared<_NET_CU_SEARCH_RESULT>();
    std::memset(r.get(), 0, sizeof *r);
    std::strcpy(r->DeviceId, id);
    std::strcpy(r->EthCfg.NICs[0].IPAddr.IpV4, ip);
    std::strcpy(r->EthCfg.NICs[0].Gateway.IpV4, "10.0.0.1");
    std::strcpy(r->Wifi.IPAddr.IpV4, "172.16.0.9");
    r->EthCfg.NICCount = 1;
    r->Source = 7;
    r->MsgPort = 6001;
    r->RtspPort = 554;
    r->HttpPort = 80;
    r->RtmpPort = 1935;
    return r;
}

TEST(ModifyAddress, TheRecordCarriesTheReplyAndTheLogInCutToItsFields) {
    auto r = Reply("DEV-1", "10.0.0.5");
    std::memset(r->Text1, 'x', sizeof r->Text1);  // not copied anywhere
    const _NET_CU_SET_DEV_INFO info = SetInfoOf(*r, std::string(40, 'u'), "0123456789abcdefXYZ");
    EXPECT_STREQ(info.DeviceId, "DEV-1");
    EXPECT_EQ(std::strlen(info.UserName), sizeof info.UserName - 1);
    // The password field keeps 15 characters and a terminator, so of the 19 given everything from
    // the f onward is dropped.
    EXPECT_EQ(std::string(info.Password, 15), "0123456789abcde");
    EXPECT_EQ(info.Password[15], 0);
    // The reply's Source, 7, travels back as the record's Protocol.
    EXPECT_EQ(info.Protocol, 7);
    EXPECT_STREQ(info.EthCfg.NICs[0].IPAddr.IpV4, "10.0.0.5");
    EXPECT_STREQ(info.EthCfg.NICs[0].Gateway.IpV4, "10.0.0.1");
    EXPECT_STREQ(info.Wifi.IPAddr.IpV4, "172.16.0.9");
    EXPECT_EQ(info.MsgPort, 6001);
    EXPECT_EQ(info.RtspPort, 554);
    EXPECT_EQ(info.HttpPort, 80);
    EXPECT_EQ(info.RtmpPort, 1935);
    EXPECT_EQ(info.Res[0], 0);
    // An id that fills its whole field is cut, never read past.
    std::memset(r->DeviceId, 'A', sizeof r->DeviceId);
    EXPECT_EQ(std::strlen(SetInfoOf(*r, "a", "b").DeviceId), sizeof r->DeviceId - 1);
}

TEST(ModifyAddress, TheDialogsChecks) {
    struct {
        const char* start;
        const char* user;
        const char* password;
        int text, box;
    } cases[] = {
        {"10.0.0.1", "admin", "", 0, 0},
        {"0.0.0.0", "admin", "pw", 1119, kBoxStartAddress},  // what a blank box reads as
        {"10.0.0.1", "", "pw", 10, kBoxUser},
        {"", "admin", "pw", 1119, kBoxStartAddress},
        {"255.255.255.255", "admin", "pw", 1119, kBoxStartAddress},
        {"192.168.1.300", "admin", "pw", 1119, kBoxStartAddress},
        {"cam.example", "admin", "pw", 1119, kBoxStartAddress},
        {"10.0.0.1", "admin", "0123456789abcdef", 2100, kBoxPassword},
    };
    // Text 0 with box 0 means no refusal, and an empty password is accepted. The 16-character
    // password is refused because the record would keep only 15 of them.
    for (auto& c : cases) {
        const Refusal r = CheckAddressChange(c.start, c.user, c.password);
        EXPECT_EQ(r.text, c.text) << c.start << " " << c.user;
        EXPECT_EQ(r.box, c.box) << c.start << " " << c.user;
    }
    // The argument is the address as a number with the first octet highest: 0xC0A8010A is
    // 192.168.1.10. This is a plain increment that does not skip .0, unlike the batch assignment.
    EXPECT_EQ(NextAddress(0xC0A8010A), "192.168.1.11");
    EXPECT_EQ(NextAddress(0xC0A801FF), "192.168.2.0");
    EXPECT_EQ(NextAddress(0), "0.0.0.1");
}

TEST(ModifyAddress, BatchSkipsNetworkAndBroadcastAndReportsWhatGotNone) {
    InitXmlString(GetLanguageFilePath(SUITE_SOURCE_DIR "/data/", 1));
    std::vector<FoundDevice> devices(4);
    for (int i = 0; i < 4; ++i)
        devices[size_t(i)].record = Reply(("D" + std::to_string(i)).c_str(), "1.1.1.1");
    devices[2].record.reset();  // a row without the library's record
    std::vector<std::pair<std::string, std::string>> sent;
    // The answer depends only on the id: D3 refuses with code 2, D1 stays silent, the others
    // accept. The calls are logged in sent, which must be cleared before each new batch.
    auto send = [&](_NET_CU_SET_DEV_INFO& info) {
        sent.emplace_back(info.DeviceId, info.EthCfg.NICs[0].IPAddr.IpV4);
        EXPECT_STREQ(info.UserName, "admin");
        if (std::string(info.DeviceId) == "D3") return SetInfoAnswer{SetInfoAnswer::kRefused, 2};
        if (std::string(info.DeviceId) == "D1") return SetInfoAnswer{SetInfoAnswer::kNoAnswer, 0};
        return SetInfoAnswer{SetInfoAnswer::kAccepted, 0};
    };
    for (int i = 0; i < 4; ++i) {
        devices[size_t(i)].name = "cam" + std::to_string(i);
        devices[size_t(i)].address = "1.1.1." + std::to_string(i);
    }
    AddressChangeReport r = ChangeAddresses(devices, "10.0.0.254", "admin", "pw", send);
    using P = std::vector<std::pair<std::string, std::string>>;
    EXPECT_EQ(sent, (P{{"D0", "10.0.0.254"}, {"D1", "10.0.1.1"}, {"D3", "10.0.1.3"}}));
    EXPECT_EQ(r.addresses, (std::vector<std::string>{"10.0.0.254", "10.0.1.1", "", "10.0.1.3"}));
    EXPECT_EQ(r.unassigned, 1u);
    // D1 and D3 count as failed; D2 was never sent anything and counts only as unassigned.
    EXPECT_EQ(r.failed, 2u);
    // Every device's own answer, one line each.
    ASSERT_EQ(r.answers.size(), 4u);
    EXPECT_EQ(r.answers[3].result, 2u);
    const std::string lines = AnswerLines(devices, r);
    for (const std::string& line : {"cam0 (1.1.1.0): " + SetInfoAnswerText(r.answers[0]),
                                    "cam1 (1.1.1.1): " + SetInfoAnswerText(r.answers[1]),
                                    "cam2 (1.1.1.2): " + GetXmlString(kTextNoAddressLeft),
                                    "cam3 (1.1.1.3): " + SetInfoAnswerText(r.answers[3])})
        EXPECT_NE(lines.find(line), std::string::npos) << lines;
    // The refusal text must show the device's own code, 2, and the texts for accepted and
    // unanswered must differ.
    EXPECT_NE(SetInfoAnswerText(r.answers[3]).find('2'), std::string::npos);
    EXPECT_NE(SetInfoAnswerText(r.answers[0]), SetInfoAnswerText(r.answers[1]));

    // At the end of the unicast range: the rest get nothing and nothing is sent.
    sent.clear();
    // With its record back, D2 could be sent to again, so only the end of the range limits this
    // batch: .253 and .254 go out, and D2 and D3 are left over.
    devices[2].record = Reply("D2", "1.1.1.1");
    r = ChangeAddresses(devices, "223.255.255.253", "admin", "pw", send);
    EXPECT_EQ(sent, (P{{"D0", "223.255.255.253"}, {"D1", "223.255.255.254"}}));
    EXPECT_EQ(r.unassigned, 2u);
    // A start that is no address: nothing at all.
    sent.clear();
    // An unreadable start leaves all four devices unassigned before send is called even once.
    r = ChangeAddresses(devices, "10.0.0", "admin", "pw", send);
    EXPECT_TRUE(sent.empty());
    EXPECT_EQ(r.unassigned, 4u);
}

}  // namespace
