// Platform bodies of the server lookup, log-in and log-out, and of the system
// messages: identifiers, recovery host and backup, audit, update path,
// machine and run-time information.
#include <gtest/gtest.h>

#include <string>

#include "pt_body_test_util.h"
#include "pt_platform_session.h"
#include "pt_platform_system.h"

namespace {

using body_test::leaf;
using body_test::num;

// Compares the whole document rather than just Content: declaration, line break between the two
// attributes, session and final newline all count. The password holds an ampersand and angle
// brackets, so escaping in element text is checked as well.
TEST(PlatformSessionBodies, LoginRequestGoldenAndItsTypeElement) {
    auto r = body_test::make<pt_msg_userlogin_req>("POST_MSG_USERLOGIN", false);
    std::strcpy(r->body.Name, "admin");
    std::strcpy(r->body.Password, "p&w<1>");
    r->body.Type = 2;
    r->body.Version = 3;
    std::strcpy(r->hdr.session, "s1");
    EXPECT_EQ(body_test::golden(pt_build_msg_userlogin_req, *r),
              std::string(kDecl) +
                  "<Message Name=\"POST_MSG_USERLOGIN\"\nType=\"REQ\"><Session>s1</Session>"
                  "<Content><Name>admin</Name><Password>p&amp;w&lt;1&gt;</Password>"
                  "<Type>2</Type><Version>3</Version></Content></Message>\n");
    body_test::expect_round_trip(pt_build_msg_userlogin_req, pt_parse_msg_userlogin_req, *r);

    // The body's Type is not the message's Type attribute, and the reverse.
    auto p = body_test::parse_request<pt_msg_userlogin_req>(
        pt_parse_msg_userlogin_req,
        num("Type", 2) + leaf("Password", std::string(45, 'p')) + leaf("Name", "n"));
    EXPECT_EQ(p->body.Type, 2);
    EXPECT_EQ(p->hdr.is_rsp, 0);
    EXPECT_EQ(std::string(p->body.Password), std::string(39, 'p'));
    EXPECT_STREQ(p->hdr.name, "N");
    EXPECT_STREQ(p->body.Name, "n");
}

TEST(PlatformSessionBodies, LoginAnswerInAnyOrderAndWithAnError) {
    auto in_order = body_test::parse<pt_msg_userlogin_rsp>(
        pt_parse_msg_userlogin_rsp,
        leaf("NickName", "Ann") + num("Sex", 1) + num("Permissions", -1) + num("KeepAlive", 30));
    auto shuffled = body_test::parse<pt_msg_userlogin_rsp>(
        pt_parse_msg_userlogin_rsp,
        num("KeepAlive", 30) + num("Permissions", -1) + num("Sex", 1) + leaf("NickName", "Ann"));
    // The comparison covers the raw bytes of the body, including those behind the end of each
    // string and those of fields that were not sent. It therefore holds only if the body starts
    // from the same state in both parses and the order of elements leaves no trace.
    EXPECT_EQ(std::memcmp(&in_order.body, &shuffled.body, sizeof in_order.body), 0);
    EXPECT_EQ(in_order.body.KeepAlive, 30);
    EXPECT_EQ(in_order.body.Permissions, -1);

    // With an error code set, the builder leaves Content empty even though the body has been
    // filled in. An answer carries either an error or data, so callers can't send details through
    // the body of a failed log-in.
    auto e = body_test::answer<pt_msg_userlogin_rsp>("POST_MSG_USERLOGIN");
    std::strcpy(e.body.NickName, "Ann");
    e.body.KeepAlive = 30;
    e.hdr.err = 7;
    EXPECT_EQ(body_test::content(pt_build_msg_userlogin_rsp, e), "");
}

TEST(PlatformSessionBodies, ServerLookupAndLogout) {
    auto r = body_test::make<pt_msg_getloginserver_rsp>("POST_MSG_GETLOGINSERVER", true);
    std::strcpy(r->body.Host, "10.0.0.1");
    r->body.Port = 8000;
    EXPECT_EQ(body_test::content(pt_build_msg_getloginserver_rsp, *r),
              "<Host>10.0.0.1</Host><Port>8000</Port>");
    // Bad values don't fail the parse. A long host is cut to 127 characters, and a port that isn't
    // a number reads as 0, so a caller can't tell it from a port sent as 0.
    auto p = body_test::parse<pt_msg_getloginserver_rsp>(
        pt_parse_msg_getloginserver_rsp,
        leaf("Host", std::string(200, 'h')) + leaf("Port", "eighty"));
    EXPECT_EQ(std::string(p.body.Host), std::string(127, 'h'));
    EXPECT_EQ(p.body.Port, 0);
    auto big = body_test::parse<pt_msg_getloginserver_rsp>(pt_parse_msg_getloginserver_rsp,
                                                           leaf("Port", "99999999999"));
    EXPECT_EQ(big.body.Port, INT32_MAX);  // out of range numbers are clamped

    // Host is left unset and is still written, as an empty element: the builder doesn't skip
    // fields without a value.
    auto q = body_test::make<pt_msg_getloginserver_req>("POST_MSG_GETLOGINSERVER", false);
    std::strcpy(q->body.User, "ann");
    EXPECT_EQ(body_test::content(pt_build_msg_getloginserver_req, *q),
              "<User>ann</User><Host></Host>");

    auto out = body_test::make<pt_msg_userlogout>("POST_MSG_USERLOGOUT", false);
    out->body.Reason = -1;
    EXPECT_EQ(body_test::content(pt_build_msg_userlogout, *out), "<Reason>-1</Reason>");
    body_test::expect_round_trip(pt_build_msg_userlogout, pt_parse_msg_userlogout, *out);
}

TEST(PlatformSystemBodies, NextIdRecoveryHostAndBackup) {
    auto id = body_test::parse_request<pt_msg_getnextid_req>(
        pt_parse_msg_getnextid_req, leaf("AreaID", std::string(30, 'a')) + num("Type", 4));
    EXPECT_EQ(std::string(id->body.AreaID), std::string(23, 'a'));
    EXPECT_EQ(id->body.Type, 4);
    // The two identifiers differ in kind: MCNum is kept as text with its leading zeros, ID is a
    // number.
    auto rsp = body_test::parse<pt_msg_getnextid_rsp>(pt_parse_msg_getnextid_rsp,
                                                      leaf("MCNum", "0012") + num("ID", 12));
    EXPECT_STREQ(rsp.body.MCNum, "0012");

    // Both messages get the same connection fields, so that their output can be compared piece by
    // piece. The 39 characters of Passwd are the most the parser keeps, which makes the later
    // round trip run at the limit.
    auto host = body_test::make<pt_msg_getrecoveryhost>("POST_MSG_GETRECOVERYHOST", true);
    auto backup = body_test::make<pt_msg_sysdbbackup>("POST_MSG_SYSDBBACKUP", true);
    std::strcpy(host->body.Host, "db");
    std::strcpy(backup->body.Host, "db");
    host->body.Port = backup->body.Port = 5432;
    std::strcpy(host->body.Passwd, std::string(39, 's').c_str());
    std::strcpy(backup->body.Passwd, std::string(39, 's').c_str());
    std::strcpy(backup->body.FileName, "b.sql");
    std::string h = body_test::content(pt_build_msg_getrecoveryhost, *host);
    // The backup body is the recovery host body followed by FileName. A field added, renamed or
    // moved in one of the two messages has to change in the other as well, or this fails.
    EXPECT_EQ(body_test::content(pt_build_msg_sysdbbackup, *backup),
              h + "<FileName>b.sql</FileName>");
    body_test::expect_round_trip(pt_build_msg_sysdbbackup, pt_parse_msg_sysdbbackup, *backup);

    // The recovery host text is a valid backup body without a file name: FileName stays empty and
    // the shared fields are still read.
    auto no_file = body_test::parse<pt_msg_sysdbbackup>(
        pt_parse_msg_sysdbbackup,
        h + leaf("Passwd", std::string(45, 'q')));  // a later Passwd wins, cut to 39
    EXPECT_STREQ(no_file.body.FileName, "");
    EXPECT_EQ(no_file.body.Port, 5432);
    EXPECT_EQ(std::string(no_file.body.Passwd), std::string(39, 'q'));
}

TEST(PlatformSystemBodies, AuditUpdatePathAndUniqueFile) {
    auto a = body_test::make<pt_msg_systemaudit>("POST_MSG_SYSTEMAUDIT", true);
    // The braces fill the members in the order they are declared. Five different values make a
    // swap between two counters visible, and the negative one shows that the sign is kept.
    a->body = {1, 2, 3, 4, -5};
    EXPECT_EQ(body_test::content(pt_build_msg_systemaudit, *a),
              "<DevCount>1</DevCount><AVCount>2</AVCount><DSCount>3</DSCount>"
              "<AICount>4</AICount><AOCount>-5</AOCount>");
    // The path is 1105 characters long, 5 for the prefix and 1100 for the rest, and is cut to 1023
    // without an error.
    auto dir = body_test::parse<pt_msg_getsysupdatepath>(
        pt_parse_msg_getsysupdatepath, leaf("Dir", "/upd/" + std::string(1100, 'd')));
    EXPECT_EQ(std::strlen(dir.body.Dir), 1023u);
    auto u = body_test::parse_request<pt_msg_getuniquefile_req>(pt_parse_msg_getuniquefile_req,
                                                                num("FileType", 3));
    EXPECT_EQ(u->body.FileType, 3);
}

TEST(PlatformSystemBodies, MachineInformationListInsideItsGroup) {
    auto r = body_test::make<pt_msg_getmachineinfo>("POST_MSG_GETMACHINEINFO", true);
    std::strcpy(r->body.CPU.Cores, "4");
    // Count says 10, but only eight modules exist and are filled, 1G to 8G. The loop must not
    // follow Count, since it would run past the array; the builder stops at eight in the same way.
    r->body.Mem.Count = 10;
    for (int i = 0; i < 8; ++i)
        std::snprintf(r->body.Mem.Mems[i].Size, sizeof r->body.Mem.Mems[i].Size, "%dG", i + 1);
    std::string c = body_test::content(pt_build_msg_getmachineinfo, *r);
    EXPECT_NE(
        c.find("<CPU><SocketDesignation></SocketDesignation><Family></Family><Cores>4</Cores>"),
        std::string::npos);
    EXPECT_NE(c.find("<Mem><Count>10</Count><Mems><Mem><Size>1G</Size>"), std::string::npos);
    // The group and its records are both called Mem. The group begins with Count and a record with
    // Size, so including Size in the search text counts the records alone.
    EXPECT_EQ(count_of(c, "<Mem><Size>"), 8u);
    body_test::expect_round_trip(pt_build_msg_getmachineinfo, pt_parse_msg_getmachineinfo, *r);

    // The list is read with the count of its own group met so far.
    auto before = body_test::parse<pt_msg_getmachineinfo>(
        pt_parse_msg_getmachineinfo,
        leaf("Mem", leaf("Mems", leaf("Mem", leaf("Size", "1G"))) + num("Count", 1)) +
            leaf("Count", "1"));
    EXPECT_EQ(before.body.Mem.Count, 1);
    EXPECT_STREQ(before.body.Mem.Mems[0].Size, "");
}

TEST(PlatformSystemBodies, RunTimeInformationNestedCpuAndInterfaces) {
    auto r = body_test::make<pt_msg_getrtiinfo>("POST_MSG_GETRTIINFO", true);
    // The group CPU contains a record that is also called CPU, with the totals, next to the list
    // of cores. The prefix check below pins the record as the first thing in the group.
    r->body.CPU.CPU.Idle = 90;
    r->body.CPU.Count = 0;
    r->body.Eth.Count = 0;
    std::string c = body_test::content(pt_build_msg_getrtiinfo, *r);
    EXPECT_EQ(c.rfind("<CPU><CPU><User>0</User><System>0</System><Nice>0</Nice><Idle>90</Idle>"
                      "<IOWait>0</IOWait><HIRQ>0</HIRQ><SoftIRQ>0</SoftIRQ></CPU><Count>",
                      0),
              0u);
    EXPECT_NE(c.find("</CPU><Count>0</Count><Cores /></CPU><Mem>"), std::string::npos);
    EXPECT_NE(c.find("<Eth><Count>0</Count><Ifs /></Eth>"), std::string::npos);

    // Twenty cores numbered from 1 go into 16 slots, so slot 15 holds 16 and the last four are
    // dropped, while Count remains 20.
    std::string cores;
    for (int i = 0; i < 20; ++i) cores += leaf("Core", num("User", i + 1));
    // The first child has the wrong name, and even the EthName within it is not taken over, but it
    // still uses slot 0. The interfaces land in slots 1 and 2, which is why Count has to be 3 and
    // not 2.
    std::string ifs = leaf("Other", leaf("EthName", "x")) +
                      leaf("If", leaf("EthName", std::string(20, 'e'))) +
                      leaf("If", num("TxError", 7));
    auto p = body_test::parse<pt_msg_getrtiinfo>(
        pt_parse_msg_getrtiinfo,
        leaf("CPU", leaf("CPU", num("Idle", 50)) + num("Count", 20) + leaf("Cores", cores)) +
            leaf("Eth", num("Count", 3) + leaf("Ifs", ifs)));
    EXPECT_EQ(p.body.CPU.CPU.Idle, 50);
    EXPECT_EQ(p.body.CPU.Count, 20);
    EXPECT_EQ(p.body.CPU.Cores[15].User, 16);
    EXPECT_STREQ(p.body.Eth.Ifs[0].EthName, "");
    EXPECT_EQ(std::string(p.body.Eth.Ifs[1].EthName), std::string(15, 'e'));
    EXPECT_EQ(p.body.Eth.Ifs[2].TxError, 7);

    // A negative count doesn't bound the reading: the list is taken up to the size of the array,
    // and the -1 is stored as sent. That differs from a missing count, which is 0 and reads
    // nothing.
    auto all = body_test::parse<pt_msg_getrtiinfo>(
        pt_parse_msg_getrtiinfo, leaf("CPU", num("Count", -1) + leaf("Cores", cores)));
    EXPECT_EQ(all.body.CPU.Count, -1);
    EXPECT_EQ(all.body.CPU.Cores[15].User, 16);
}

}  // namespace
