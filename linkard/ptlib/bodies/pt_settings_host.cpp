/*
 * Describes eight flat settings records as constexpr tables of element name and member offset, so
 * no record needs parsing or building code of its own. Nested elements get their own sub-tables,
 * which come first because the outer tables take them in as constant expressions. The macros at
 * the end bind a table to its record type and to the body name the header declares.
 */
#include "pt_settings_host.h"

namespace {

using Base = _NET_DEV_BASECFG;
using Power = _NET_DEV_POWER_CFG;
using AlarmHost = _NET_DEV_ALARMHOST_CFG;
using Cms = _NET_DEV_CMS_CFG;
using Ftp = _NET_DEV_FTPUPLOAD_CFG;
using Smtp = _NET_DEV_SMTP_CFG;
using Ddns = _NET_DEV_DDNS_CFG;
using Http = _NET_DEV_HTTP_CFG;

// An address travels as the "Addr" child of its own container; the container
// opens at the record's start so its one field keeps the record offset.
#define ADDR(T, m, elem)                                           \
    constexpr pt_field k##T##m[] = {PT_TEXT(T, m, "Addr")};        \
    constexpr pt_fields k##T##m##Fields = pt_make_fields(k##T##m); \
    constexpr pt_field k##T##m##Container = PT_GROUP(elem, 0, k##T##m##Fields)

// Host lies at offset 4, and this line creates kAlarmHostHost, kAlarmHostHostFields and
// kAlarmHostHostContainer. Inside a group opened at 0 the field still resolves to 4; a group
// opened at the member's offset would add it twice and reach byte 8. The names are pasted from
// alias and member, so renaming either changes the container name that the table below must use.
ADDR(AlarmHost, Host, "Host");
ADDR(Cms, CmsIP, "CmsIP");
ADDR(Cms, MdsIP, "MdsIP");
ADDR(Ftp, IpAddr, "IpAddr");
// FTP and SMTP both have an IpAddr member; the alias in the pasted name keeps their containers
// apart, as kFtpIpAddrContainer and kSmtpIpAddrContainer.
ADDR(Smtp, IpAddr, "IpAddr");
ADDR(Smtp, FromAddr, "FromAddr");
ADDR(Smtp, ToAddr1, "ToAddr1");
ADDR(Smtp, ToAddr2, "ToAddr2");
ADDR(Smtp, ToAddr3, "ToAddr3");
ADDR(Http, Server, "Server");
#undef ADDR

// These members lie flat in Base at offsets 36 to 47, and their offsets count from the start of
// Base, not from DevIRId.
constexpr pt_field kNvr[] = {
    PT_NUM(Base, DevIRId, "DevIRId"),
    PT_NUM(Base, StandbyTime, "StandbyTime"),
    PT_NUM(Base, BootGuide, "BootGuide"),
    PT_NUM(Base, MainVideoOut, "MainVideoOut"),
    PT_NUM(Base, MainResolution, "MainResolution"),
    PT_NUM(Base, AuxEnable, "AuxEnable"),
    PT_NUM(Base, AuxResolution, "AuxResolution"),
    PT_NUM(Base, UdpCapStream, "UdpCapStream"),
    PT_B64(Base, Res, "Res"),
};
constexpr pt_fields kNvrFields = pt_make_fields(kNvr);

// "NvrCfg" opens at 0 because its fields already hold record offsets. Opened at 36, where DevIRId
// lies, it would put StandbyTime at 36 + 40 = 76, outside the 52-byte record.
constexpr pt_field kBase[] = {
    PT_TEXT(Base, DevName, "DevName"),
    PT_NUM(Base, Language, "Language"),
    PT_NUM(Base, VideoMode, "VideoMode"),
    PT_NUM(Base, RecordRecycle, "RecordRecycle"),
    PT_NUM(Base, VoMode, "VoMode"),
    PT_GROUP("NvrCfg", 0, kNvrFields),
    PT_NUM(Base, InVolume, "InVolume"),
    PT_NUM(Base, OutVolume, "OutVolume"),
    PT_NUM(Base, GSensorLevel, "GSensorLevel"),
    PT_NUM(Base, AudioTipsMask, "AudioTipsMask"),
};

// Res covers the last 27 bytes of the record and travels as one base64 element, so its bytes
// survive the trip without being read as text or numbers.
constexpr pt_field kPower[] = {
    PT_NUM(Power, DelaySec, "DelaySec"),
    PT_NUM(Power, Enable, "Enable"),
    PT_B64(Power, Res, "Res"),
};

constexpr pt_field kAlarmHost[] = {
    PT_NUM(AlarmHost, Enable, "Enable"), kAlarmHostHostContainer,
    PT_NUM(AlarmHost, Port, "Port"),     PT_NUM(AlarmHost, Type, "Type"),
    PT_NUM(AlarmHost, Protol, "Protol"),
};

constexpr pt_field kCms[] = {
    PT_NUM(Cms, Enable, "Enable"),
    PT_TEXT(Cms, PuId, "PuId"),
    PT_TEXT(Cms, PuAC, "PuAC"),
    kCmsCmsIPContainer,
    kCmsMdsIPContainer,
    PT_NUM(Cms, CmsPort, "CmsPort"),
    PT_NUM(Cms, MdsPort, "MdsPort"),
    PT_NUM(Cms, TransProtol, "TransProtol"),
    PT_NUM(Cms, State, "State"),
};

// The address is the one nested element here; the two directory names are plain text fields
// directly under the body.
constexpr pt_field kFtp[] = {
    kFtpIpAddrContainer,
    PT_NUM(Ftp, Port, "Port"),
    PT_TEXT(Ftp, UserName, "UserName"),
    PT_TEXT(Ftp, PassWord, "PassWord"),
    PT_NUM(Ftp, DirLevel, "DirLevel"),
    PT_NUM(Ftp, TopDirMode, "TopDirMode"),
    PT_NUM(Ftp, SubDirMode, "SubDirMode"),
    PT_NUM(Ftp, EnableAnony, "EnableAnony"),
    PT_TEXT(Ftp, TopCustomDir, "TopCustomDir"),
    PT_TEXT(Ftp, SubCustomDir, "SubCustomDir"),
    PT_NUM(Ftp, EnableSSL, "EnableSSL"),
    PT_NUM(Ftp, EnableConnKeep, "EnableConnKeep"),
    PT_NUM(Ftp, Keepalive, "Keepalive"),
};

// Four containers share the child name "Addr"; the container's own name tells the server, the
// sender and the recipients apart. A further recipient needs a record member, an ADDR line and an
// entry here.
constexpr pt_field kSmtp[] = {
    kSmtpIpAddrContainer,
    PT_NUM(Smtp, Port, "Port"),
    PT_NUM(Smtp, SSLEnable, "SSLEnable"),
    kSmtpFromAddrContainer,
    PT_TEXT(Smtp, FromUserName, "FromUserName"),
    PT_TEXT(Smtp, FromPassWord, "FromPassWord"),
    kSmtpToAddr1Container,
    kSmtpToAddr2Container,
    kSmtpToAddr3Container,
};

constexpr pt_field kDdns[] = {
    PT_TEXT(Ddns, Account, "Account"),
    PT_TEXT(Ddns, UserName, "UserName"),
    PT_TEXT(Ddns, PassWord, "PassWord"),
    PT_NUM(Ddns, Enable, "Enable"),
    PT_NUM(Ddns, Type, "Type"),
    PT_NUM(Ddns, Port, "Port"),
    PT_NUM(Ddns, UpdateInterval, "UpdateInterval"),
};

constexpr pt_field kHttp[] = {
    kHttpServerContainer,
    PT_TEXT(Http, UserName, "UserName"),
    PT_TEXT(Http, PassWord, "PassWord"),
    PT_NUM(Http, Port, "Port"),
    PT_NUM(Http, Keepalive, "Keepalive"),
    PT_NUM(Http, Enable, "Enable"),
    PT_NUM(Http, Protocol, "Protocol"),
    PT_B64(Http, Res, "Res"),
};

}  // namespace

// The body names must match the PT_DECLARE_CODEC lines in the header, and the table must be built
// from the same record type that is named beside it, since its offsets mean nothing for another
// record.
PT_CODEC(net_dev_param_basecfg, PT_DEVICE, Base, kBase);
PT_CODEC(net_dev_param_power_cfg, PT_DEVICE, Power, kPower);
PT_CODEC(net_dev_param_alarmhost_cfg, PT_DEVICE, AlarmHost, kAlarmHost);
PT_CODEC(net_dev_param_cms_cfg, PT_DEVICE, Cms, kCms);
// The four bodies from here on have a password member and use the secret form of the macro; their
// tables are written like the others.
PT_SECRET_CODEC(net_dev_param_ftpupload_cfg, PT_DEVICE, Ftp, kFtp);
PT_SECRET_CODEC(net_dev_param_smtp_cfg, PT_DEVICE, Smtp, kSmtp);
PT_SECRET_CODEC(net_dev_param_ddns_cfg, PT_DEVICE, Ddns, kDdns);
PT_SECRET_CODEC(net_dev_param_http_cfg, PT_DEVICE, Http, kHttp);
