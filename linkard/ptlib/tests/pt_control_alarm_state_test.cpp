// Alarm subscription, manual snapshot, device state and disk format bodies.
#include "pt_control_alarm_state.h"

#include <gtest/gtest.h>

#include <string>

#include "pt_body_test_util.h"

namespace {

using body_test::post_doc;
using body_test::Rec;

std::string repeat(const std::string& s, int n) {
    std::string out;
    for (int i = 0; i < n; ++i) out += s;
    return out;
}

// The parser looks for fields among the direct children of Content. A Subscribe one level deeper,
// inside X, is passed over, and its field becomes 0 instead of keeping the 0x33 filler of
// parse_into.
TEST(AlarmSubscribeBody, CarriesTheNumberUnchanged) {
    auto r =
        body_test::make<_NET_DEV_MSG_ALARMSUBSCRIBE_REQ>("POST_NET_DEV_MSG_ALARMSUBSCRIBE", false);
    r->body.Subscribe = -1;
    EXPECT_EQ(body_test::golden(pt_build_net_dev_msg_alarmsubscribe, *r),
              post_doc("POST_NET_DEV_MSG_ALARMSUBSCRIBE", false, "<Subscribe>-1</Subscribe>"));
    body_test::expect_round_trip(pt_build_net_dev_msg_alarmsubscribe,
                                 pt_parse_net_dev_msg_alarmsubscribe, *r);
    auto p = body_test::parse_request<_NET_DEV_MSG_ALARMSUBSCRIBE_REQ>(
        pt_parse_net_dev_msg_alarmsubscribe, "<X><Subscribe>4</Subscribe></X>");
    EXPECT_EQ(p->body.Subscribe, 0);
}

TEST(SnapshotBody, Request) {
    auto r =
        body_test::make<_NET_DEV_MSG_MANUL_SNAPPIC_REQ>("POST_NET_DEV_MSG_MANUL_SNAPPIC", false);
    r->body.StreamType = 1;
    r->body.Quality = 255;
    EXPECT_EQ(body_test::golden(pt_build_net_dev_msg_manul_snappic_req, *r),
              post_doc("POST_NET_DEV_MSG_MANUL_SNAPPIC", false,
                       "<StreamType>1</StreamType><Quality>255</Quality><Res>AAA=</Res>"));
    // A non-zero last byte shows that the round trip carries Res itself; with both bytes zero, a
    // parser that merely cleared the field would pass too.
    r->body.Res[1] = 9;
    body_test::expect_round_trip(pt_build_net_dev_msg_manul_snappic_req,
                                 pt_parse_net_dev_msg_manul_snappic_req, *r);

    // Six decoded bytes do not fit the two reserved ones.
    auto p = body_test::parse_request<_NET_DEV_MSG_MANUL_SNAPPIC_REQ>(
        pt_parse_net_dev_msg_manul_snappic_req, "<Res>AQIDBAUG</Res><StreamType>300</StreamType>");
    // StreamType keeps the low eight bits of the number: 300 - 256 = 44.
    EXPECT_EQ(p->body.StreamType, 44);
    // Base64 that decodes to more than the field holds is dropped whole. Keeping the part that
    // fits would leave 1 and 2 here, and skipping the field would leave the 0x33 filler.
    EXPECT_EQ(p->body.Res[0], 0);
    EXPECT_EQ(p->body.Res[1], 0);
}

// The text has no picture length beside Data: the builder writes all 524288 bytes, trailing zeros
// included.
TEST(SnapshotBody, AnswerAlwaysCarriesTheWholeField) {
    auto r =
        body_test::make<_NET_DEV_MSG_MANUL_SNAPPIC_RSP>("POST_NET_DEV_MSG_MANUL_SNAPPIC", true);
    std::memcpy(r->body.Data, "abc", 3);
    // 524285 zero bytes behind "abc": 174761 whole groups and two bytes.
    EXPECT_EQ(body_test::golden(pt_build_net_dev_msg_manul_snappic_rsp, *r),
              post_doc("POST_NET_DEV_MSG_MANUL_SNAPPIC", true,
                       "<Data>YWJj" + std::string(174761 * 4, 'A') + "AAA=</Data>"));

    // The pattern runs through all 256 byte values before it repeats, so a lost or shifted byte
    // shows in the comparison.
    for (int i = 0; i < 20000; ++i) r->body.Data[i] = static_cast<uint8_t>(i * 7 + 1);
    body_test::expect_round_trip(pt_build_net_dev_msg_manul_snappic_rsp,
                                 pt_parse_net_dev_msg_manul_snappic_rsp, *r);
}

// The texts are made of groups that decode to 0xFF bytes: "////" gives three, "//8=" two and
// "/w==" one. So 33 * 3 + 1 = 100, and 174762 * 3 + 2 = 524288 fills Data exactly, while 174763 *
// 3 = 524289 is one over and leaves the field all zero.
TEST(SnapshotBody, AnswerKeepsOnlyPicturesThatFit) {
    struct Case {
        std::string text;
        size_t filled;  // bytes expected from the start, the rest zero
    } cases[] = {
        {repeat("/w==", 1) + "", 1},
        {repeat("////", 33) + "/w==", 100},
        {repeat("////", 174762) + "//8=", 524288},
        {repeat("////", 174763), 0},  // one byte too many
        {"/////", 0},                 // not whole groups
        {"", 0},
    };
    for (const Case& c : cases) {
        // An answer body goes through parse_request because that helper keeps the record on the
        // heap; parse would return more than half a mebibyte by value.
        auto p = body_test::parse_request<_NET_DEV_MSG_MANUL_SNAPPIC_RSP>(
            pt_parse_net_dev_msg_manul_snappic_rsp, "<Data>" + c.text + "</Data>");
        size_t ff = 0, nonzero_after = 0;
        // The two counts cover the whole array, so 0x33 filler left anywhere fails one of them
        // without an expectation per byte.
        for (size_t i = 0; i < sizeof p->body.Data; ++i) {
            if (i < c.filled && p->body.Data[i] == 0xFF) ++ff;
            if (i >= c.filled && p->body.Data[i] != 0) ++nonzero_after;
        }
        EXPECT_EQ(ff, c.filled) << c.text.size();
        EXPECT_EQ(nonzero_after, 0u) << c.text.size();
    }
}

using StateRsp = _NET_DEV_MSG_DEV_STATE_RSP;
using Work = _NET_DEV_MSG_DEV_STATE_WORK;

// The builder writes a port block in full even when its numbers are zero, so the UPnP case needs
// this text for each port it leaves unset.
std::string zero_port(const char* name) {
    return std::string("<") + name +
           "><dwStatus>0</dwStatus><InternalPort>0</InternalPort><ExternalPort>0</ExternalPort></" +
           name + ">";
}

// StateType decides which block the builder writes inside States. Some blocks lie on the same
// storage, as the two calibration numbers do, so the type also decides how those bytes are
// understood.
TEST(DeviceStateBody, WriterPicksTheBlockOfTheStateType) {
    auto r = body_test::make<_NET_DEV_MSG_DEV_STATE_REQ>("POST_NET_DEV_MSG_DEV_STATE", false);
    r->body.StateType = 4;
    EXPECT_EQ(body_test::golden(pt_build_net_dev_msg_dev_state_req, *r),
              post_doc("POST_NET_DEV_MSG_DEV_STATE", false, "<StateType>4</StateType>"));

    const std::string disk =
        "<Item><Volume>0</Volume><FreeSpace>0</FreeSpace><State>0</State></Item>";
    struct Case {
        int32_t type;
        void (*fill)(StateRsp&);
        std::string states;
    } cases[] = {
        {3, [](StateRsp& s) { s.PixCalState = 7; },
         "<States><PixCalState>7</PixCalState></States>"},
        {4, [](StateRsp& s) { s.IrisCalState = -2; },
         "<States><IrisCalState>-2</IrisCalState></States>"},
        {9, [](StateRsp& s) { s.PixCalState = 7; }, "<States />"},
        {0,
         [](StateRsp& s) {
             // NicState is a byte array and travels as base64: 1, 2, 3, 4, 5 becomes "AQIDBAU=".
             for (int i = 0; i < 5; ++i) s.NetState.NicState[i] = static_cast<uint8_t>(i + 1);
             s.NetState.PPPOEState = 1;
             s.NetState.DIALState = 2;
         },
         "<States><NetState><NicState>AQIDBAU=</NicState><PPPOEState>1</PPPOEState>"
         "<DIALState>2</DIALState><Res>AAA=</Res></NetState></States>"},
        {1,
         [](StateRsp& s) {
             // The ampersand in the second address must be escaped in the document and restored by
             // the round trip.
             std::strcpy(s.UpnpState.NatInternalIp, "10.0.0.2");
             std::strcpy(s.UpnpState.NatExternalIp, "a&b");
             s.UpnpState.ResultMsgPort = {1, 5000, 65535};
         },
         "<States><UpnpState><NatInternalIp><Addr>10.0.0.2</Addr></NatInternalIp>"
         "<NatExternalIp><Addr>a&amp;b</Addr></NatExternalIp><ResultMsgPort><dwStatus>1</dwStatus>"
         "<InternalPort>5000</InternalPort><ExternalPort>65535</ExternalPort></ResultMsgPort>" +
             zero_port("ResultRtspPort") + zero_port("ResultHttpPort") +
             zero_port("ResultRtmpPort") + "</UpnpState></States>"},
        {2, [](StateRsp&) {},
         "<States><DiskState><States>" + repeat(disk, 16) + "</States></DiskState></States>"},
        {7,
         [](StateRsp& s) {
             // These are the first and fifth numbers of the block; the zeros between them must be
             // written as well.
             s.SportState.BatCapacity = 80;
             s.SportState.WLEDState = 4;
         },
         "<States><SportState><BatCapacity>80</BatCapacity><BatCharging>0</BatCharging>"
         "<RecMode>0</RecMode><RecState>0</RecState><WLEDState>4</WLEDState><Res>AAAA</Res>"
         "</SportState></States>"},
    };
    for (const Case& c : cases) {
        auto a = body_test::make<StateRsp>("POST_NET_DEV_MSG_DEV_STATE", true);
        a->body.StateType = c.type;
        c.fill(a->body);
        // The type is written even for 9, which selects no block and leaves States an empty
        // element.
        EXPECT_EQ(body_test::golden(pt_build_net_dev_msg_dev_state_rsp, *a),
                  post_doc("POST_NET_DEV_MSG_DEV_STATE", true,
                           "<StateType>" + std::to_string(c.type) + "</StateType>" + c.states))
            << c.type;
        // For type 9 the 7 in PixCalState never reaches the text, so the parsed body could not
        // equal the original.
        if (c.type != 9)
            body_test::expect_round_trip(pt_build_net_dev_msg_dev_state_rsp,
                                         pt_parse_net_dev_msg_dev_state_rsp, *a);
    }
}

TEST(DeviceStateBody, WorkStateAndChannelsRoundTrip) {
    for (int32_t type : {5, 6}) {
        auto a = body_test::make<StateRsp>("POST_NET_DEV_MSG_DEV_STATE", true);
        a->body.StateType = type;
        // ChannState begins at the same address as WorkState, so filling the larger block fills
        // the channel list too.
        auto* bytes = reinterpret_cast<uint8_t*>(&a->body.WorkState);
        for (size_t i = 0; i < sizeof a->body.WorkState; ++i)
            bytes[i] = static_cast<uint8_t>(i * 13 + 5);
        // The round trip compares the whole body, so bytes that the text does not carry must be
        // zero beforehand, as they come back zero.
        if (type == 5)  // only the channel list is carried
            std::memset(bytes + sizeof a->body.ChannState, 0,
                        sizeof a->body.WorkState - sizeof a->body.ChannState);
        else  // the padding before LocalDisplayState is no field
            std::memset(bytes + offsetof(Work, AlarmOutState) + 16, 0,
                        offsetof(Work, LocalDisplayState) - offsetof(Work, AlarmOutState) - 16);
        std::string text = body_test::golden(pt_build_net_dev_msg_dev_state_rsp, *a);
        // The round trip alone would also pass if writer and reader agreed on the wrong block;
        // this ties the type to the block that must open.
        EXPECT_NE(text.find(type == 5 ? "<ChannState><States><Item><RecordState>"
                                      : "<WorkState><DeviceState>"),
                  std::string::npos);
        body_test::expect_round_trip(pt_build_net_dev_msg_dev_state_rsp,
                                     pt_parse_net_dev_msg_dev_state_rsp, *a);
    }
}

// The reader picks blocks by element name and does not consult StateType, which may come later,
// disagree or be absent.
TEST(DeviceStateBody, ReaderTakesBlocksByName) {
    const std::string disk1 = "<Item><Volume>1</Volume></Item>";
    const std::string disk2 = "<Item><Volume>2</Volume><State>5</State></Item>";
    // The inner States holds disk1, Other, disk2 and thirteen more disk1, which makes 1 + 1 + 1 +
    // 13 = 16 slots; the last three disk2 are the surplus.
    auto p = body_test::parse_request<StateRsp>(
        pt_parse_net_dev_msg_dev_state_rsp, "<StateType>2</StateType><States><DiskState><States>" +
                                                disk1 + "<Other><Volume>9</Volume></Other>" +
                                                disk2 + repeat(disk1, 13) + disk2 + disk2 + disk2 +
                                                "</States></DiskState></States>");
    EXPECT_EQ(p->body.StateType, 2);
    EXPECT_EQ(p->body.DiskState.Items[0].Volume, 1);
    EXPECT_EQ(p->body.DiskState.Items[1].Volume, 0);  // not an Item, still a slot
    EXPECT_EQ(p->body.DiskState.Items[2].Volume, 2);
    EXPECT_EQ(p->body.DiskState.Items[2].State, 5);
    // If Other took no slot, or a surplus item overwrote the last one, a disk2 would be here and
    // Volume would be 2.
    EXPECT_EQ(p->body.DiskState.Items[15].Volume, 1);  // items past 16 are not read

    // StateType 1 with a network block: the block is read, the type stays.
    p = body_test::parse_request<StateRsp>(
        pt_parse_net_dev_msg_dev_state_rsp,
        "<States><NetState><PPPOEState>3</PPPOEState><Res>!!</Res>"
        "</NetState></States><StateType>1</StateType>");
    EXPECT_EQ(p->body.StateType, 1);
    EXPECT_EQ(p->body.NetState.PPPOEState, 3);
    // "!!" is not base64, so the field is cleared and the rest of the block still counts.
    EXPECT_EQ(p->body.NetState.Res[0], 0);

    // Both calibration states land behind StateType; the one read last wins.
    p = body_test::parse_request<StateRsp>(pt_parse_net_dev_msg_dev_state_rsp,
                                           "<States><PixCalState>5</PixCalState></States>"
                                           "<States><IrisCalState>6</IrisCalState></States>");
    // The value came from IrisCalState and is read through PixCalState because both names share
    // storage.
    EXPECT_EQ(p->body.PixCalState, 6);

    p = body_test::parse_request<StateRsp>(
        pt_parse_net_dev_msg_dev_state_rsp,
        "<States><UpnpState><Addr>stray</Addr><NatInternalIp><Addr>" + std::string(300, 'i') +
            "</Addr></NatInternalIp><ResultHttpPort><InternalPort>70000</InternalPort>"
            "</ResultHttpPort><InternalPort>1</InternalPort></UpnpState></States>");
    // Text that is too long is cut, here from 300 characters to 255 and the terminator, whereas
    // base64 that is too long is dropped.
    EXPECT_EQ(std::string(p->body.UpnpState.NatInternalIp), std::string(255, 'i'));
    // Ports keep the low 16 bits: 70000 - 65536 = 4464.
    EXPECT_EQ(p->body.UpnpState.ResultHttpPort.InternalPort, 4464);
    // The InternalPort directly under UpnpState belongs to no port group and must not land in the
    // first one.
    EXPECT_EQ(p->body.UpnpState.ResultMsgPort.InternalPort, 0);

    p = body_test::parse_request<StateRsp>(
        pt_parse_net_dev_msg_dev_state_rsp,
        "<States><ChannState><States><Item><Res>7</Res>"
        "<BitRate>AAECAwQFBgcICQoLDA==</BitRate></Item><Item>"
        "<BitRate>AAECAwQFBgcICQoL</BitRate></Item></States></ChannState>"
        "</States>");
    EXPECT_EQ(p->body.ChannState.Items[0].Res, 7);
    // Byte 0 of the data is 0 anyway, so byte 1 is the one that would reveal a copied prefix.
    EXPECT_EQ(p->body.ChannState.Items[0].BitRate[1], 0);  // 13 bytes do not fit
    // Twelve bytes, 0 to 11, fill the field exactly and are kept.
    EXPECT_EQ(p->body.ChannState.Items[1].BitRate[11], 11);
}

TEST(FormatDiskBody, RequestAndProgress) {
    auto r = body_test::make<_NET_DEV_MSG_FORMATDISK_REQ>("POST_NET_DEV_MSG_FORMATDISK", false);
    r->body.Operate = 1;
    EXPECT_EQ(
        body_test::golden(pt_build_net_dev_msg_formatdisk_req, *r),
        post_doc("POST_NET_DEV_MSG_FORMATDISK", false, "<DiskNo>0</DiskNo><Operate>1</Operate>"));
    body_test::expect_round_trip(pt_build_net_dev_msg_formatdisk_req,
                                 pt_parse_net_dev_msg_formatdisk_req, *r);
    // Reading a number stops at the first character that does not belong to it, so "1x" gives 1.
    // DiskNo has no element and becomes 0.
    auto q = body_test::parse_request<_NET_DEV_MSG_FORMATDISK_REQ>(
        pt_parse_net_dev_msg_formatdisk_req, "<Operate>1x</Operate>");
    EXPECT_EQ(q->body.Operate, 1);
    EXPECT_EQ(q->body.DiskNo, 0);

    auto a = body_test::make<_NET_DEV_MSG_FORMATDISK_RSP>("POST_NET_DEV_MSG_FORMATDISK", true);
    a->body = {2, 55};
    EXPECT_EQ(
        body_test::golden(pt_build_net_dev_msg_formatdisk_rsp, *a),
        post_doc("POST_NET_DEV_MSG_FORMATDISK", true, "<DiskNo>2</DiskNo><Progress>55</Progress>"));
    body_test::expect_round_trip(pt_build_net_dev_msg_formatdisk_rsp,
                                 pt_parse_net_dev_msg_formatdisk_rsp, *a);
    // The elements come in the reverse of the built order and must still give the same bytes.
    auto p = body_test::parse_request<_NET_DEV_MSG_FORMATDISK_RSP>(
        pt_parse_net_dev_msg_formatdisk_rsp, "<Progress>55</Progress><DiskNo>2</DiskNo>");
    EXPECT_EQ(std::memcmp(&p->body, &a->body, sizeof a->body), 0);
}

}  // namespace
