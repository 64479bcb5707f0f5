/*
 * Holds constexpr tables that give flat link, registration and clock records their nested element
 * form. Address pairs reuse the field list of the network settings, and the two SIP registrations
 * share one macro for their common tail. Groups come in two kinds: one over an embedded record
 * opens at that member's offset, while one over flat members opens at 0 because its fields already
 * count from the record's start. The codec macros at the end bind the tables to the body names in
 * the header.
 */
#include "pt_settings_link.h"

namespace {

using Gb = _NET_DEV_GB28181_CFG;
using SipB = _NET_DEV_SIP_B_CFG;
using Ap = _NET_DEV_WIFI_AP;
using ApSet = _NET_DEV_WIFI_APSET;
using Pppoe = _NET_DEV_PPPOECFG;
using Ppp = _NET_DEV_PPPCFG;
using Dial = _NET_DEV_DIALPARAM;
using Time = _NET_DEV_TIME_EX;
using Ntp = _NET_DEV_NTPCFG;

// A reference, not a copy: the list is defined in another source file, so its address is a
// constant expression here but its contents are not. A constexpr copy would not compile. The
// offsets in the list count from the start of an address pair, so groups using it pass the pair's
// own offset.
constexpr const pt_fields& kIp = pt_settings_ipaddr_fields;

// A template because the server address lies at 80 in the GB28181 record and at 112 in the SIP B
// record; one shared table would be wrong for one of them.
template <class T>
constexpr pt_field kServerAddr[] = {PT_TEXT(T, ServerIpAddr, "Addr")};
// Instantiated per record type, so SIP_TAIL picks the list whose offset fits the record it is
// given.
template <class T>
constexpr pt_fields kServerAddrFields = pt_make_fields(kServerAddr<T>);

// Both registrations end alike; SIP B only adds "Region" before them.
#define SIP_TAIL(T)                                                                         \
    PT_GROUP("ServerIpAddr", 0, kServerAddrFields<T>), PT_NUM(T, ServerPort, "ServerPort"), \
        PT_NUM(T, LocalMsgPort, "LocalMsgPort"), PT_NUM(T, Enable, "Enable"),               \
        PT_NUM(T, DefStream, "DefStream"), PT_NUM(T, ProtocolType, "ProtocolType"),         \
        PT_NUM(T, Parental, "Parental"), PT_NUM(T, Expires, "Expires"),                     \
        PT_NUM(T, RegInterval, "RegInterval"), PT_NUM(T, Heartbeat, "Heartbeat"),           \
        PT_NUM(T, TimeOutCnt, "TimeOutCnt"), PT_NUM(T, SecrectAttr, "SecrectAttr"),         \
        PT_TEXT(T, MediaCh1ID, "MediaCh1ID"), PT_TEXT(T, MediaCh2ID, "MediaCh2ID"),         \
        PT_TEXT(T, AlarmCh1ID, "AlarmCh1ID"), PT_TEXT(T, AlarmCh2ID, "AlarmCh2ID"),         \
        PT_TEXT(T, Owner, "Owner"), PT_TEXT(T, Maker, "Maker"),                             \
        PT_TEXT(T, CivilCode, "CivilCode"), PT_TEXT(T, ParentID, "ParentID"),               \
        PT_TEXT(T, InstallAddr, "InstallAddr"), PT_NUM(T, LatiTude, "LatiTude"),            \
        PT_NUM(T, LongtiTude, "LongtiTude"), PT_TEXT(T, Block, "Block")

// The three identifiers take 32 + 16 + 32 = 80 bytes, after which the shared tail starts. A field
// added to the tail must go into both this file's SIP_TAIL and the header's member macro.
constexpr pt_field kGb[] = {
    PT_TEXT(Gb, DeviceId, "DeviceId"),
    PT_TEXT(Gb, DevicePwd, "DevicePwd"),
    PT_TEXT(Gb, ServerId, "ServerId"),
    SIP_TAIL(Gb),
};

// Region's 32 bytes shift the tail, so ServerPort is at 368 here against 336 in the GB28181
// record; offsetof on the macro's type argument takes care of that.
constexpr pt_field kSipB[] = {
    PT_TEXT(SipB, DeviceId, "DeviceId"),
    PT_TEXT(SipB, DevicePwd, "DevicePwd"),
    PT_TEXT(SipB, ServerId, "ServerId"),
    PT_TEXT(SipB, Region, "Region"),
    SIP_TAIL(SipB),
};
#undef SIP_TAIL

// Offsets count from the start of one list slot, not from the list record.
constexpr pt_field kAp[] = {
    PT_TEXT(Ap, EssId, "EssId"),
    PT_NUM(Ap, Security, "Security"),
    PT_NUM(Ap, Authentication, "Authentication"),
    PT_NUM(Ap, EncryptType, "EncryptType"),
    PT_NUM(Ap, Quality, "Quality"),
    PT_NUM(Ap, BitRate, "BitRate"),
};
constexpr pt_fields kApFields = pt_make_fields(kAp);

// Count has to stand before the list, because reading bounds the list by the count read so far.
// Slots are 84 bytes apart after the 4-byte count, so APs[1] starts at 88 and its Security at 88 +
// 64 = 152.
constexpr pt_field kApSet[] = {
    PT_NUM(ApSet, Count, "Count"),
    PT_COUNTED_LIST(ApSet, APs, Count, "APs", "Item", kApFields),
};

// IPAddr is an embedded pair at offset 8, so its IpV6 resolves to 8 + 16 = 24. Opening this group
// at 0 would land on the two leading integers instead.
constexpr pt_field kPppoe[] = {
    PT_NUM(Pppoe, EnablePPPOE, "EnablePPPOE"),
    PT_NUM(Pppoe, NICUsed, "NICUsed"),
    PT_GROUP("IPAddr", offsetof(Pppoe, IPAddr), kIp),
    PT_TEXT(Pppoe, UserName, "UserName"),
    PT_TEXT(Pppoe, Passwd, "Passwd"),
    PT_NUM(Pppoe, Status, "Status"),
    PT_NUM(Pppoe, OnlineTime, "OnlineTime"),
};

constexpr pt_field kPpp[] = {
    PT_GROUP("RemoteIP", offsetof(Ppp, RemoteIP), kIp),
    PT_GROUP("LocalIP", offsetof(Ppp, LocalIP), kIp),
    PT_GROUP("LocalNetmask", offsetof(Ppp, LocalNetmask), kIp),
    PT_TEXT(Ppp, UserName, "UserName"),
    PT_TEXT(Ppp, PassWord, "PassWord"),
    PT_NUM(Ppp, PPPMode, "PPPMode"),
    PT_NUM(Ppp, Redial, "Redial"),
    PT_NUM(Ppp, RedialMode, "RedialMode"),
    PT_NUM(Ppp, DataEncrypt, "DataEncrypt"),
    PT_NUM(Ppp, Mtu, "Mtu"),
    PT_TEXT(Ppp, TelNumber, "TelNumber"),
};

// Mixes both kinds of offset: the text and number fields count from the start of the dial record,
// while LocalIp opens at 128 and its own fields count from there.
constexpr pt_field kPppd[] = {
    PT_TEXT(Dial, DialNum, "DialNum"),
    PT_TEXT(Dial, UserName, "UserName"),
    PT_TEXT(Dial, Password, "Password"),
    PT_TEXT(Dial, Apn, "Apn"),
    PT_GROUP("LocalIp", offsetof(Dial, LocalIp), kIp),
    PT_GROUP("RemoteIp", offsetof(Dial, RemoteIp), kIp),
    PT_NUM(Dial, Mtu, "Mtu"),
    PT_NUM(Dial, VerifyProtocal, "VerifyProtocal"),
    PT_B64(Dial, PppdRes, "Res"),
};
constexpr pt_fields kPppdFields = pt_make_fields(kPppd);

// Sends QosRes as "Res", the same element name that PppdRes uses; the two do not clash because
// they sit in different groups.
constexpr pt_field kQos[] = {
    PT_NUM(Dial, MaxBitUL, "MaxBitUL"),
    PT_NUM(Dial, MaxBitDL, "MaxBitDL"),
    PT_NUM(Dial, TrafficClass, "TrafficClass"),
    PT_B64(Dial, QosRes, "Res"),
};
constexpr pt_fields kQosFields = pt_make_fields(kQos);

// Both groups open at 0 since their tables hold record offsets. With 284, where MaxBitUL lies,
// "QosParam" would look for that field at 568 in a record of 352 bytes.
constexpr pt_field kDial[] = {
    PT_NUM(Dial, Enable3G, "Enable3G"),
    PT_NUM(Dial, DialMethod, "DialMethod"),
    PT_NUM(Dial, SwitchMethod, "SwitchMethod"),
    PT_NUM(Dial, EnaAlarmInDial, "EnaAlarmInDial"),
    PT_B64(Dial, Res1, "Res1"),
    PT_NUM(Dial, OffLineTime, "OffLineTime"),
    PT_GROUP("PppdParam", 0, kPppdFields),
    PT_GROUP("QosParam", 0, kQosFields),
    PT_TEXT(Dial, UimNumber, "UimNumber"),
    PT_B64(Dial, Res2, "Res2"),
};

// The offsets come from the keep-alive answer's record, so a layout change made there for the
// keep-alive also changes this body.
constexpr pt_field kTime[] = {
    PT_NUM(Time, Zone, "Zone"),     PT_NUM(Time, Year, "Year"), PT_NUM(Time, Month, "Month"),
    PT_NUM(Time, Date, "Date"),     PT_NUM(Time, Hour, "Hour"), PT_NUM(Time, Minute, "Minute"),
    PT_NUM(Time, Second, "Second"), PT_NUM(Time, Day, "Day"),   PT_NUM(Time, MilliSec, "MilliSec"),
};

// The server name is wrapped as an "Addr" child of "NTPServer"; its offset 8 is already complete,
// hence the group at 0 below.
constexpr pt_field kNtpServer[] = {PT_TEXT(Ntp, NTPServer, "Addr")};
constexpr pt_fields kNtpServerFields = pt_make_fields(kNtpServer);

constexpr pt_field kNtp[] = {
    PT_NUM(Ntp, EnableNTP, "EnableNTP"),           PT_NUM(Ntp, EnableDST, "EnableDST"),
    PT_GROUP("NTPServer", 0, kNtpServerFields),    PT_NUM(Ntp, TimeZone, "TimeZone"),
    PT_NUM(Ntp, UpdateInterval, "UpdateInterval"), PT_NUM(Ntp, WebTimeSync, "WebTimeSync"),
};

}  // namespace

// The secret form of the macro is used for the five bodies here that hold a password. The
// access-point list, the time and the NTP body have no such member and use the plain form.
PT_SECRET_CODEC(net_dev_param_gb28181_cfg, PT_DEVICE, Gb, kGb);
PT_SECRET_CODEC(net_dev_param_sip_b_cfg, PT_DEVICE, SipB, kSipB);
PT_CODEC(net_dev_param_wifi_apset, PT_DEVICE, ApSet, kApSet);
PT_SECRET_CODEC(net_dev_param_pppoecfg, PT_DEVICE, Pppoe, kPppoe);
PT_SECRET_CODEC(net_dev_param_pppcfg, PT_DEVICE, Ppp, kPpp);
PT_SECRET_CODEC(net_dev_param_dialparam, PT_DEVICE, Dial, kDial);
PT_CODEC(net_dev_param_time, PT_DEVICE, Time, kTime);
PT_CODEC(net_dev_param_ntpcfg, PT_DEVICE, Ntp, kNtp);
