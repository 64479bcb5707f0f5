// Platform bodies of accounts, user devices and P2P, services, machine and
// network interface control.
#include <gtest/gtest.h>

#include <string>

#include "pt_body_test_util.h"
#include "pt_platform_accounts.h"
#include "pt_platform_network.h"

namespace {

using body_test::leaf;
using body_test::num;

TEST(PlatformAccountBodies, VerificationCodesAndRegistration) {
    // The code is a number in the record, read as decimal: "000123" becomes 123, and its leading
    // zeros are gone when it is written again.
    auto v = body_test::parse_request<pt_msg_checkvercode>(
        pt_parse_msg_checkvercode, leaf("Phone", "138") + leaf("VerCode", "000123"));
    EXPECT_EQ(v->body.VerCode, 123);
    EXPECT_EQ(body_test::content(pt_build_msg_checkvercode, *v),
              "<Phone>138</Phone><VerCode>123</VerCode>");

    // Fields left unset are written too, numbers as 0 and texts as empty elements, in the order of
    // the record.
    auto r = body_test::make<pt_msg_registeruser>("POST_MSG_REGISTERUSER", false);
    std::strcpy(r->body.Name, "ann");
    std::strcpy(r->body.Password, "pw");
    r->body.VerCode = 42;
    EXPECT_EQ(body_test::content(pt_build_msg_registeruser, *r),
              "<Name>ann</Name><Sex>0</Sex><Password>pw</Password><Email></Email>"
              "<Phone></Phone><VerCode>42</VerCode>");
    body_test::expect_round_trip(pt_build_msg_registeruser, pt_parse_msg_registeruser, *r);

    // The same kind of text is cut at different lengths: 31 characters for the name and 39 for the
    // password.
    auto m = body_test::parse_request<pt_msg_modpasswd>(
        pt_parse_msg_modpasswd,
        leaf("Name", std::string(40, 'n')) + leaf("Password", std::string(45, 'p')));
    EXPECT_EQ(std::string(m->body.Name), std::string(31, 'n'));
    EXPECT_EQ(std::string(m->body.Password), std::string(39, 'p'));
}

TEST(PlatformAccountBodies, ExistenceCheckBodyNamesAreNotTheAttributes) {
    // Name before Type in the body; the message's attributes stay apart.
    auto c = body_test::parse_request<pt_msg_checkexist_req>(pt_parse_msg_checkexist_req,
                                                             leaf("Name", "cam1") + num("Type", 3));
    EXPECT_STREQ(c->body.Name, "cam1");
    EXPECT_EQ(c->body.Type, 3);
    // The header keeps the name from the message's own attribute, although the body has an element
    // called Name.
    EXPECT_STREQ(c->hdr.name, "N");
    EXPECT_EQ(c->hdr.is_rsp, 0);

    auto a = body_test::answer<pt_msg_checkexist_rsp>("POST_MSG_CHECKEXIST");
    a.body.Exist = 1;
    EXPECT_EQ(body_test::content(pt_build_msg_checkexist_rsp, a), "<Exist>1</Exist>");
    // An answer that reports an error carries no body, so the Exist value set above is not
    // written.
    a.hdr.err = 9;
    EXPECT_EQ(body_test::content(pt_build_msg_checkexist_rsp, a), "");
}

TEST(PlatformAccountBodies, UserDevicesAndConnectionTypes) {
    auto d = body_test::make<pt_msg_adduserdev>("POST_MSG_ADDUSERDEV", true);
    std::strcpy(d->body.DevName, "cam");
    EXPECT_EQ(body_test::content(pt_build_msg_adduserdev, *d),
              "<Name></Name><DevName>cam</DevName><HwID></HwID>");
    // DevID has no common size: the same 40 characters are cut to 31 in this record and to 23 in
    // the next. Code that copies an id from one record to the other has to allow for that.
    auto n = body_test::parse_request<pt_msg_moddevname>(pt_parse_msg_moddevname,
                                                         leaf("DevID", std::string(40, 'd')));
    EXPECT_EQ(std::strlen(n->body.DevID), 31u);  // 32 bytes here
    auto t = body_test::parse_request<pt_msg_getdevconntype_req>(
        pt_parse_msg_getdevconntype_req, leaf("DevID", std::string(40, 'd')));
    EXPECT_EQ(std::strlen(t->body.DevID), 23u);  // 24 bytes here

    // The P2P configuration spells its type with a lower-case p.
    auto cfg = body_test::parse<pt_msg_getdevp2pcfg_rsp>(pt_parse_msg_getdevp2pcfg_rsp,
                                                         num("P2PType", 5) + leaf("P2pID", "id9"));
    // Element names are matched with their case, so P2PType is passed over and the field stays 0,
    // while P2pID matches and is read.
    EXPECT_EQ(cfg.body.P2pType, 0);
    EXPECT_STREQ(cfg.body.P2pID, "id9");
}

TEST(PlatformAccountBodies, P2pServerListOfTwo) {
    auto r = body_test::make<pt_msg_getp2pserver>("POST_MSG_GETP2PSERVER", true);
    // The count is one more than the two servers the list can hold. It is written unchanged as 3,
    // but only two Srv items follow, and reading the text must give the same record back.
    r->body.Count = 3;
    // The values follow the order of the members: type, address, client port, device port.
    // Reordering the struct would silently swap the two ports.
    r->body.Srvs[0] = {1, "p1.example", 7000, 7001};
    r->body.Srvs[1] = {2, "p2.example", 8000, 8001};
    EXPECT_EQ(body_test::content(pt_build_msg_getp2pserver, *r),
              "<Count>3</Count><Srvs><Srv><P2PType>1</P2PType><ServerIP>p1.example</ServerIP>"
              "<ServerClientPort>7000</ServerClientPort><ServerDevPort>7001</ServerDevPort></Srv>"
              "<Srv><P2PType>2</P2PType><ServerIP>p2.example</ServerIP>"
              "<ServerClientPort>8000</ServerClientPort><ServerDevPort>8001</ServerDevPort></Srv>"
              "</Srvs>");
    body_test::expect_round_trip(pt_build_msg_getp2pserver, pt_parse_msg_getp2pserver, *r);
}

TEST(PlatformNetworkBodies, ServicesAndMachineControl) {
    auto s = body_test::make<pt_msg_getservices>("POST_MSG_GETSERVICES", true);
    s->body.Count = 0;
    // A list without entries is still written, as an empty Srvs element.
    EXPECT_EQ(body_test::content(pt_build_msg_getservices, *s), "<Count>0</Count><Srvs />");
    // Both spellings are sent with different values, so the result shows which one was read: 6
    // from the lower-case element and not 8.
    auto c = body_test::parse_request<pt_msg_ctrlservices>(
        pt_parse_msg_ctrlservices, num("Action", 2) + num("Modules", 8) + num("modules", 6));
    EXPECT_EQ(c->body.Action, 2);
    EXPECT_EQ(c->body.modules, 6);  // the element is all lower case
}

TEST(PlatformNetworkBodies, InterfaceListCappedAtEight) {
    std::string ifs;
    // Nine entries are one more than the record holds. The ninth, eth8, is dropped on reading,
    // while Count keeps the 9 that was sent.
    for (int i = 0; i < 9; ++i) ifs += leaf("If", leaf("IfName", "eth" + std::to_string(i)));
    auto p = body_test::parse<pt_msg_getnwifs>(pt_parse_msg_getnwifs,
                                               num("Count", 9) + leaf("Ifs", ifs));
    EXPECT_EQ(p.body.Count, 9);
    EXPECT_STREQ(p.body.Ifs[7].IfName, "eth7");
    std::string again = body_test::content(pt_build_msg_getnwifs, p);
    // The record goes back out with Count 9, so the builder too must stop at the capacity and not
    // follow the count past the array.
    EXPECT_EQ(count_of(again, "<If>"), 8u);
    // rfind with position 0 can match only at the start, so this is a prefix test. It also shows
    // that HwAddr, which was never sent, is written as an empty element.
    EXPECT_EQ(again.rfind("<Count>9</Count><Ifs><If><IfName>eth0</IfName><HwAddr></HwAddr>", 0),
              0u);
    auto longname = body_test::parse<pt_msg_getnwifs>(
        pt_parse_msg_getnwifs,
        num("Count", 1) + leaf("Ifs", leaf("If", leaf("IfName", std::string(16, 'i')))));
    // Sixteen characters are one too many, as the last byte is kept for the terminator.
    EXPECT_EQ(std::strlen(longname.body.Ifs[0].IfName), 15u);
}

TEST(PlatformNetworkBodies, NamesDifferInCaseBetweenRecords) {
    // The field is spelled Ifname, so the IfName element does not fill it. The address is cut from
    // 128 characters to 127.
    auto ip = body_test::parse<pt_msg_getifip_rsp>(
        pt_parse_msg_getifip_rsp, leaf("IfName", "eth0") + leaf("Addr", std::string(128, 'a')));
    EXPECT_STREQ(ip.body.Ifname, "");
    EXPECT_EQ(std::strlen(ip.body.Addr), 127u);
    // The same ExIfname element is sent to both records below. The delete record expects ExIfName
    // and stays empty, while the add record spells it as sent and takes it. Making the spellings
    // uniform would change what is read.
    auto del = body_test::parse_request<pt_msg_delexifip>(pt_parse_msg_delexifip,
                                                          leaf("ExIfname", "eth0:1"));
    EXPECT_STREQ(del->body.ExIfName, "");
    auto add = body_test::parse_request<pt_msg_addexifip>(pt_parse_msg_addexifip,
                                                          leaf("ExIfname", "eth0:1"));
    EXPECT_STREQ(add->body.ExIfname, "eth0:1");

    // Setting an address uses the same record and builder as the answer to the query, so a change
    // to that record affects both messages.
    auto set = body_test::make<pt_msg_getifip_rsp>("POST_MSG_SETIFIP", false);
    std::strcpy(set->body.Ifname, "eth1");
    std::strcpy(set->body.DNS2, "8.8.8.8");
    EXPECT_EQ(body_test::content(pt_build_msg_getifip_rsp, *set),
              "<Ifname>eth1</Ifname><Addr></Addr><Netmask></Netmask><DefGw></DefGw>"
              "<DNS1></DNS1><DNS2>8.8.8.8</DNS2>");
}

TEST(PlatformNetworkBodies, BondMembersAndAddress) {
    auto b = body_test::make<pt_msg_addbonding>("POST_MSG_ADDBONDING", false);
    // Only the mode and the interface name of the address are set. The empty member list and the
    // nested Ip block are still written in full.
    b->body.Mode = 4;
    std::strcpy(b->body.Ip.Ifname, "bond0");
    EXPECT_EQ(body_test::content(pt_build_msg_addbonding, *b),
              "<Count>0</Count><Ifs /><Mode>4</Mode><Ip><Ifname>bond0</Ifname><Addr></Addr>"
              "<Netmask></Netmask><DefGw></DefGw><DNS1></DNS1><DNS2></DNS2></Ip>");
    b->body.Count = 2;
    std::strcpy(b->body.Ifs[0].IfName, "eth0");
    std::strcpy(b->body.Ifs[1].IfName, "eth1");
    // The members are written as IP items, although the list around them is called Ifs. Reading
    // must expect the same item name for the round trip below to succeed.
    EXPECT_NE(body_test::content(pt_build_msg_addbonding, *b)
                  .find("<Ifs><IP><IfName>eth0</IfName></IP><IP><IfName>eth1</IfName></IP></Ifs>"),
              std::string::npos);
    body_test::expect_round_trip(pt_build_msg_addbonding, pt_parse_msg_addbonding, *b);

    // Items named like the interface list take their slots but fill nothing.
    auto p = body_test::parse_request<pt_msg_addbonding>(
        pt_parse_msg_addbonding,
        num("Count", 2) +
            leaf("Ifs", leaf("If", leaf("IfName", "eth0")) + leaf("If", leaf("IfName", "eth1"))));
    // Count comes from its own element and stays 2 although no item was understood, so it does not
    // prove that the slots hold names.
    EXPECT_EQ(p->body.Count, 2);
    EXPECT_STREQ(p->body.Ifs[0].IfName, "");
    EXPECT_STREQ(p->body.Ifs[1].IfName, "");
}

}  // namespace
