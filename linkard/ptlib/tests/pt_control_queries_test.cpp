// Record, picture and log searches, file deletion, device control, media URL
// and alarm report bodies.
#include "pt_control_queries.h"

#include <gtest/gtest.h>

#include <string>

#include "pt_body_test_util.h"

namespace {

using body_test::post_doc;

// Checks the bodies for record, picture and log searches, file deletion, device control, media
// URLs and alarm reports. Records are built, compared with literal documents and passed through
// builder and parser together; separate fragments then show which nesting the parser accepts and
// where it cuts text. The paged search answers share one template check, which writes the first
// field of an item as raw bytes and so needs that field to be a 32-bit number at the start. In
// those answers the count must come before the list, because it limits how many items are read.
TEST(SearchRequests, ConditionsOnlyInsideCond) {
    auto r = body_test::make<_NET_DEV_RECORD_QUERY>("POST_NET_DEV_MSG_RECORD_QUERY", false);
    r->body = {0, 2, 1765843200u, 1765929599u, 512, 512, 9};
    EXPECT_EQ(body_test::golden(pt_build_net_dev_msg_record_query_req, *r),
              post_doc("POST_NET_DEV_MSG_RECORD_QUERY", false,
                       "<Cond><DetailType>0</DetailType><RecordType>2</RecordType>"
                       "<BeginTime>1765843200</BeginTime><EndTime>1765929599</EndTime></Cond>"
                       "<BeginNo>512</BeginNo><ReqCount>512</ReqCount><SessionId>9</SessionId>"));
    body_test::expect_round_trip(pt_build_net_dev_msg_record_query_req,
                                 pt_parse_net_dev_msg_record_query_req, *r);
    auto pr = body_test::parse_request<_NET_DEV_RECORD_QUERY>(
        pt_parse_net_dev_msg_record_query_req,
        "<BeginTime>5</BeginTime><Cond><EndTime>6</EndTime><BeginNo>7</BeginNo></Cond>");
    EXPECT_EQ(pr->body.BeginTime, 0u);
    EXPECT_EQ(pr->body.EndTime, 6u);
    EXPECT_EQ(pr->body.BeginNo, 0u);

    auto q = body_test::make<_NET_DEV_PIC_QUERY>("POST_NET_DEV_MSG_PIC_QUERY", false);
    q->body = {1, 2, 3, 0, 512, 0};
    EXPECT_EQ(body_test::golden(pt_build_net_dev_msg_pic_query_req, *q),
              post_doc("POST_NET_DEV_MSG_PIC_QUERY", false,
                       "<Cond><BeginTime>1</BeginTime><EndTime>2</EndTime>"
                       "<PictureType>3</PictureType></Cond><BeginNo>0</BeginNo>"
                       "<ReqCount>512</ReqCount><SessionId>0</SessionId>"));
    body_test::expect_round_trip(pt_build_net_dev_msg_pic_query_req,
                                 pt_parse_net_dev_msg_pic_query_req, *q);
    auto pq = body_test::parse_request<_NET_DEV_PIC_QUERY>(
        pt_parse_net_dev_msg_pic_query_req, "<PictureType>3</PictureType><ReqCount>8</ReqCount>");
    EXPECT_EQ(pq->body.PictureType, 0);
    EXPECT_EQ(pq->body.ReqCount, 8u);

    auto l = body_test::make<_NET_DEV_LOG_QUERY>("POST_NET_DEV_MSG_LOG_QUERY", false);
    l->body.MajorType = 1;
    std::strcpy(l->body.UserName, "admin");
    std::strcpy(l->body.IpAddr.IpV4, "10.0.0.1");
    l->body.ReqCount = 100;
    EXPECT_EQ(body_test::golden(pt_build_net_dev_msg_log_query_req, *l),
              post_doc("POST_NET_DEV_MSG_LOG_QUERY", false,
                       "<Cond><BeginTime>0</BeginTime><EndTime>0</EndTime>"
                       "<MajorType>1</MajorType><UserName>admin</UserName><IpAddr>"
                       "<IpV4>10.0.0.1</IpV4><IpV6></IpV6></IpAddr></Cond><BeginNo>0</BeginNo>"
                       "<ReqCount>100</ReqCount><SessionId>0</SessionId>"));
    body_test::expect_round_trip(pt_build_net_dev_msg_log_query_req,
                                 pt_parse_net_dev_msg_log_query_req, *l);
    auto pl = body_test::parse_request<_NET_DEV_LOG_QUERY>(
        pt_parse_net_dev_msg_log_query_req,
        "<IpAddr><IpV4>1.2.3.4</IpV4></IpAddr><Cond><UserName>" + std::string(40, 'u') +
            "</UserName></Cond>");
    EXPECT_STREQ(pl->body.IpAddr.IpV4, "");
    EXPECT_EQ(std::string(pl->body.UserName), std::string(31, 'u'));
}

// The four paged answers share one shape: search id, total, a count that
// bounds the list both ways, and items whose first field is a number.
template <class Rsp>
void check_paged_answer(pt_build_fn build, pt_parse_fn parse, const char* name, const char* first) {
    // Adds the message name to failure output, since the same checks run for four answer types.
    SCOPED_TRACE(name);
    // Joins the Item tag to its first field, giving for example <Item><RecordType>, so the search
    // counts items and not a field of the same name elsewhere.
    const std::string open = std::string("<Item><") + first + ">";
    // Covers an empty page, a partly filled one and a count above the 512 slots.
    for (uint32_t count : {0u, 3u, 600u}) {
        auto a = body_test::make<Rsp>(name, true);
        a->body.SessionId = 4;
        a->body.TotalCount = 1000;
        a->body.RspCount = count;
        // The second limit keeps the writes inside the array when the count is 600.
        for (uint32_t i = 0; i < count && i < 512; ++i) {
            int32_t v = static_cast<int32_t>(i) + 1;
            // Item types differ between answers, so the first field is reached by its bytes and
            // not by name. Values start at 1, which tells a filled slot from a zeroed one.
            std::memcpy(&a->body.Items[i], &v, 4);
        }
        std::string text = body_test::golden(build, *a);
        // A count of 600 gives 512 items, but the check after this one still expects RspCount to
        // be written as 600. The number is not corrected to match the list.
        EXPECT_EQ(count_of(text, open), count < 512 ? count : 512u) << count;
        EXPECT_NE(text.find("<RspCount>" + std::to_string(count) + "</RspCount>"),
                  std::string::npos);
        if (count == 0) {
            // An empty list is a self-closing tag, not an opening and closing pair.
            EXPECT_NE(text.find("<Items />"), std::string::npos);
        }
        body_test::expect_round_trip(build, parse, *a);
    }

    auto item = [&](int v) { return open + std::to_string(v) + "</" + first + "></Item>"; };
    const std::string three = item(1) + item(2) + item(3);
    // With a count of 2 only the first two of three items are read. When Items comes before
    // RspCount the count is still 0, so none are. A child with another tag uses up its slot but
    // leaves it 0, which puts items 2 and 3 in slots 1 and 2.
    struct Case {
        std::string content;
        uint32_t count;
        int32_t slot[3];
    } cases[] = {
        {"<RspCount>2</RspCount><Items>" + three + "</Items>", 2, {1, 2, 0}},
        {"<Items>" + three + "</Items><RspCount>2</RspCount>", 2, {0, 0, 0}},
        {"<RspCount>3</RspCount><Items><Other><" + std::string(first) + ">9</" + first +
             "></Other>" + item(2) + item(3) + "</Items>",
         3,
         {0, 2, 3}},
    };
    for (const Case& c : cases) {
        auto p = body_test::parse_request<Rsp>(parse, c.content);
        EXPECT_EQ(p->body.RspCount, c.count) << c.content;
        for (int i = 0; i < 3; ++i) {
            int32_t v;
            std::memcpy(&v, &p->body.Items[i], 4);
            EXPECT_EQ(v, c.slot[i]) << c.content << " slot " << i;
        }
    }
}

TEST(SearchAnswers, CountBoundsTheListBothWays) {
    // The last argument names the first field of an item and must match the record's layout:
    // RecordType for the two record searches, Time for logs and pictures.
    check_paged_answer<_NET_DEV_RECORD_QUERY_RSP>(pt_build_net_dev_msg_record_query_rsp,
                                                  pt_parse_net_dev_msg_record_query_rsp,
                                                  "POST_NET_DEV_MSG_RECORD_QUERY", "RecordType");
    check_paged_answer<_NET_DEV_RECORD_QUERY_V2_RSP>(
        pt_build_net_dev_msg_record_query_v2_rsp, pt_parse_net_dev_msg_record_query_v2_rsp,
        "POST_NET_DEV_MSG_RECORD_QUERY_V", "RecordType");
    check_paged_answer<_NET_DEV_LOG_QUERY_RSP>(pt_build_net_dev_msg_log_query_rsp,
                                               pt_parse_net_dev_msg_log_query_rsp,
                                               "POST_NET_DEV_MSG_LOG_QUERY", "Time");
    check_paged_answer<_NET_DEV_PIC_QUERY_RSP>(pt_build_net_dev_msg_pic_query_rsp,
                                               pt_parse_net_dev_msg_pic_query_rsp,
                                               "POST_NET_DEV_MSG_PIC_QUERY", "Time");
}

TEST(SearchAnswers, ItemGoldens) {
    auto a = body_test::make<_NET_DEV_RECORD_QUERY_RSP>("POST_NET_DEV_MSG_RECORD_QUERY", true);
    a->body = {4, 1, 1, {}};
    // The ampersand in the path must be written as &amp; for the document to stay well formed.
    a->body.Items[0] = {2, 1048576, 100, 200, "ch0/a&b.rec"};
    EXPECT_EQ(body_test::golden(pt_build_net_dev_msg_record_query_rsp, *a),
              post_doc("POST_NET_DEV_MSG_RECORD_QUERY", true,
                       "<SessionId>4</SessionId><TotalCount>1</TotalCount><RspCount>1</RspCount>"
                       "<Items><Item><RecordType>2</RecordType><RecordSize>1048576</RecordSize>"
                       "<BeginTime>100</BeginTime><EndTime>200</EndTime>"
                       "<Property>ch0/a&amp;b.rec</Property></Item></Items>"));

    // A 64-bit size in two halves, each a signed decimal.
    auto v = body_test::make<_NET_DEV_RECORD_QUERY_V2_RSP>("POST_NET_DEV_MSG_RECORD_QUERY_V", true);
    v->body.RspCount = 2;
    // 5368709120 is 4294967296 + 1073741824, giving a high half of 1 and a low half of 1073741824.
    // 3221225472 fits in the low half alone but has its top bit set, so it prints as 3221225472 -
    // 4294967296 = -1073741824.
    const uint64_t sizes[] = {5368709120ull, 3221225472ull};
    for (int i = 0; i < 2; ++i) {
        // The cast keeps the low 32 bits; the shift on the next line moves the upper 32 down into
        // the high half.
        v->body.Items[i].RecordSizeL = static_cast<uint32_t>(sizes[i]);
        v->body.Items[i].RecordSizeH = static_cast<uint32_t>(sizes[i] >> 32);
    }
    std::string text = body_test::golden(pt_build_net_dev_msg_record_query_v2_rsp, *v);
    EXPECT_NE(text.find("<RecordSizeL>1073741824</RecordSizeL><RecordSizeH>1</RecordSizeH>"),
              std::string::npos);
    EXPECT_NE(text.find("<RecordSizeL>-1073741824</RecordSizeL><RecordSizeH>0</RecordSizeH>"),
              std::string::npos);
    // The negative low half has to come back with the same bits, or a size rebuilt from the two
    // halves would change.
    body_test::expect_round_trip(pt_build_net_dev_msg_record_query_v2_rsp,
                                 pt_parse_net_dev_msg_record_query_v2_rsp, *v);

    auto l = body_test::make<_NET_DEV_LOG_QUERY_RSP>("POST_NET_DEV_MSG_LOG_QUERY", true);
    l->body.RspCount = 1;
    // Res takes a negative number to check its sign, and the nested address has only its IPv4 part
    // set, so an empty IpV6 is expected.
    l->body.Items[0] = {7, 1, 2, 3, -7, "op", {"10.0.0.2", ""}};
    EXPECT_NE(
        body_test::golden(pt_build_net_dev_msg_log_query_rsp, *l)
            .find("<Items><Item><Time>7</Time><MajorType>1</MajorType><MinorType>2</MinorType>"
                  "<Args>3</Args><Res>-7</Res><UserName>op</UserName><IpAddr>"
                  "<IpV4>10.0.0.2</IpV4><IpV6></IpV6></IpAddr></Item></Items>"),
        std::string::npos);

    // The property is cut from 100 to 71 characters, and a size of -1 is kept as a signed value.
    auto p = body_test::parse_request<_NET_DEV_PIC_QUERY_RSP>(
        pt_parse_net_dev_msg_pic_query_rsp,
        "<RspCount>1</RspCount><Items><Item><Property>" + std::string(100, 'p') +
            "</Property><PictureSize>-1</PictureSize></Item></Items>");
    EXPECT_EQ(std::string(p->body.Items[0].Property), std::string(71, 'p'));
    EXPECT_EQ(p->body.Items[0].PictureSize, -1);
}

TEST(DeleteAndControlBodies, GoldenQuirkRoundTrip) {
    auto d = body_test::make<_NET_DEV_DELETE_FILE>("POST_NET_DEV_MSG_DELETE_FILE", false);
    // The first two values are written at the top level, while the times and the property go into
    // FileDesc.
    d->body = {1, 2, 3, 4, ""};
    EXPECT_EQ(body_test::golden(pt_build_net_dev_msg_delete_file, *d),
              post_doc("POST_NET_DEV_MSG_DELETE_FILE", false,
                       "<FileType>1</FileType><RecordType>2</RecordType><FileDesc>"
                       "<BeginTime>3</BeginTime><EndTime>4</EndTime><Property></Property>"
                       "</FileDesc>"));
    body_test::expect_round_trip(pt_build_net_dev_msg_delete_file, pt_parse_net_dev_msg_delete_file,
                                 *d);
    // Each field is accepted only at its own level. Property outside FileDesc and FileType inside
    // it are both ignored, while EndTime in its proper group is read.
    auto p = body_test::parse_request<_NET_DEV_DELETE_FILE>(
        pt_parse_net_dev_msg_delete_file,
        "<Property>x</Property><FileDesc><FileType>5</FileType><EndTime>9</EndTime></FileDesc>");
    EXPECT_STREQ(p->body.Property, "");
    EXPECT_EQ(p->body.FileType, 0);
    EXPECT_EQ(p->body.EndTime, 9u);

    auto c = body_test::make<_NET_DEV_DEV_CONTROL>("POST_NET_DEV_MSG_DEV_CONTROL", false);
    c->body = {2, 0};
    EXPECT_EQ(
        body_test::golden(pt_build_net_dev_msg_dev_control, *c),
        post_doc("POST_NET_DEV_MSG_DEV_CONTROL", false, "<Command>2</Command><Param>0</Param>"));
    body_test::expect_round_trip(pt_build_net_dev_msg_dev_control, pt_parse_net_dev_msg_dev_control,
                                 *c);
}

TEST(MediaUrlBody, GoldenQuirkRoundTrip) {
    auto m = body_test::make<_NET_DEV_MEDIA_URL>("POST_NET_DEV_MSG_MEDIA_URL", false);
    m->body.StreamType = 1;
    // The two address groups use the same inner tag names. Setting IPv4 in one and IPv6 in the
    // other shows at once if they are mixed up.
    std::strcpy(m->body.IpAddr.IpV4, "10.0.0.5");
    std::strcpy(m->body.ClientIpAddr.IpV6, "fe80::2");
    EXPECT_EQ(body_test::golden(pt_build_net_dev_msg_media_url, *m),
              post_doc("POST_NET_DEV_MSG_MEDIA_URL", false,
                       "<StreamType>1</StreamType><MediaType>0</MediaType><IpAddr>"
                       "<IpV4>10.0.0.5</IpV4><IpV6></IpV6></IpAddr><Url></Url><ClientIpAddr>"
                       "<IpV4></IpV4><IpV6>fe80::2</IpV6></ClientIpAddr>"));
    // The ampersand in the query part must be escaped by the builder and restored by the parser
    // for the record to match.
    std::strcpy(m->body.Url, "rtsp://10.0.0.5:554/ch1?s=1&t=2");
    body_test::expect_round_trip(pt_build_net_dev_msg_media_url, pt_parse_net_dev_msg_media_url,
                                 *m);
    // An IpV4 outside both groups must reach neither address. The URL is cut from 300 to 255
    // characters and the client address from 20 to 15.
    auto p = body_test::parse_request<_NET_DEV_MEDIA_URL>(
        pt_parse_net_dev_msg_media_url, "<IpV4>9.9.9.9</IpV4><Url>" + std::string(300, 'u') +
                                            "</Url><ClientIpAddr><IpV4>" + std::string(20, '1') +
                                            "</IpV4></ClientIpAddr>");
    EXPECT_STREQ(p->body.IpAddr.IpV4, "");
    EXPECT_EQ(std::string(p->body.Url), std::string(255, 'u'));
    EXPECT_EQ(std::string(p->body.ClientIpAddr.IpV4), std::string(15, '1'));
}

TEST(AlarmSubmitBody, GoldenAndDataRule) {
    auto a = body_test::make<_NET_DEV_ALARMSUBMIT>("POST_NET_DEV_MSG_ALARMSUBMIT", false);
    // The time has only its top bit set. It is unsigned in the record but written as signed
    // decimal, so -2147483648 is expected. The 64 zero data bytes make 21 full base64 groups and
    // one byte over: 84 + 2 letters A and two padding signs.
    a->body = {1, 0, 6, 0, 0x80000000u, {}};
    EXPECT_EQ(body_test::golden(pt_build_net_dev_msg_alarmsubmit, *a),
              post_doc("POST_NET_DEV_MSG_ALARMSUBMIT", false,
                       "<Channel>1</Channel><AlarmType>0</AlarmType><AlarmSubType>6</AlarmSubType>"
                       "<Action>0</Action><Time>-2147483648</Time><Data>" +
                           std::string(86, 'A') + "==</Data>"));
    body_test::expect_round_trip(pt_build_net_dev_msg_alarmsubmit, pt_parse_net_dev_msg_alarmsubmit,
                                 *a);

    // Short data fills the front and leaves the rest 0. Exactly 64 bytes fit: 88 characters are 22
    // groups, or 66 bytes less 2 for the padding. Data of 70 bytes is refused whole rather than
    // cut as text is, and five characters are not a complete set of base64 groups, so nothing is
    // stored.
    struct Case {
        std::string data;
        size_t filled;
    } cases[] = {
        {"//////////////8=", 11},            // 11 bytes
        {std::string(92, '/') + "/w==", 0},  // 70 bytes
        {std::string(84, '/') + "/w==", 64},
        {"/////", 0},
    };
    for (const Case& c : cases) {
        auto p = body_test::parse_request<_NET_DEV_ALARMSUBMIT>(pt_parse_net_dev_msg_alarmsubmit,
                                                                "<Data>" + c.data + "</Data>");
        for (size_t i = 0; i < 64; ++i)
            EXPECT_EQ(p->body.Data[i], i < c.filled ? 0xFF : 0) << c.data.size() << " at " << i;
    }

    // The envelope's Channel is the header's, the body's is the record's.
    const std::string body = "<Content><Channel>1</Channel></Content></Message>\n";
    // A whole document is needed here, because the test sets a Channel in the envelope as well as
    // in the body and gives them different values.
    Tree top = load_text(std::string(kDecl) +
                         "<Message Name=\"N\" Type=\"REQ\"><Channel>3</Channel>" + body);
    auto r = body_test::make<_NET_DEV_ALARMSUBMIT>("", false);
    ASSERT_EQ(pt_parse_net_dev_msg_alarmsubmit(&r->hdr, top.get()), 0);
    EXPECT_EQ(r->hdr.channel, 3);
    EXPECT_EQ(r->body.Channel, 1);
    // The same record is parsed again without an envelope Channel. The header must change from 3
    // to -1, so a missing channel neither keeps the earlier value nor borrows the 1 from the body.
    top = load_text(std::string(kDecl) + "<Message Name=\"N\" Type=\"REQ\">" + body);
    ASSERT_EQ(pt_parse_net_dev_msg_alarmsubmit(&r->hdr, top.get()), 0);
    EXPECT_EQ(r->hdr.channel, -1);
    EXPECT_EQ(r->body.Channel, 1);
}

}  // namespace
