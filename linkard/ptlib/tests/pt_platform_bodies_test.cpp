// Every registered platform message body, table-driven: the elements an
// all-zero record writes (names, order, nesting, numbers against texts), a
// round trip of a record whose every field, item and text is filled, and the
// saved tree and the encoder's direct text being the same bytes.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "pt_body_test_util.h"
#include "pt_registry.h"

namespace {

// Content of each body built from an all-zero record (lists then hold no
// item), as the message tables of the protocol give the elements.
const std::map<std::string, std::string> kZeroContent = {
    {"msg_getloginserver_req", "<User></User><Host></Host>"},
    {"msg_getloginserver_rsp", "<Host></Host><Port>0</Port>"},
    {"msg_userlogin_req", "<Name></Name><Password></Password><Type>0</Type><Version>0</Version>"},
    {"msg_userlogin_rsp",
     "<NickName></NickName><Sex>0</Sex><Permissions>0</Permissions><KeepAlive>0</KeepAlive>"},
    {"msg_userlogout", "<Reason>0</Reason>"},
    {"msg_getnextid_req", "<AreaID></AreaID><Type>0</Type>"},
    {"msg_getnextid_rsp", "<MCNum></MCNum><ID>0</ID>"},
    {"msg_getrecoveryhost", "<Host></Host><Port>0</Port><UserName></UserName><Passwd></Passwd>"},
    {"msg_sysdbbackup",
     "<Host></Host><Port>0</Port><UserName></UserName><Passwd></Passwd><FileName></FileName>"},
    {"msg_resourceupdated", "<Resource>0</Resource>"},
    {"msg_systemaudit",
     "<DevCount>0</DevCount><AVCount>0</AVCount><DSCount>0</DSCount><AICount>0</"
     "AICount><AOCount>0</AOCount>"},
    {"msg_getsysupdatepath", "<Dir></Dir>"},
    {"msg_sysdbrecovery", "<FileName></FileName>"},
    {"msg_getuniquefile_req", "<FileType>0</FileType>"},
    {"msg_getmachineinfo",
     "<Bios><Verdor></Verdor><Version></Version><ReleaseDate></ReleaseDate></"
     "Bios><BaseBoard><Manufacturer></Manufacturer><ProductName></ProductName></"
     "BaseBoard><CPU><SocketDesignation></SocketDesignation><Family></Family><Cores></"
     "Cores><Manufacturer></Manufacturer><Version></Version><CacheSize></CacheSize></"
     "CPU><Mem><Count>0</Count><Mems "
     "/></Mem><Disk><DeviceModel></DeviceModel><SerialNumber></SerialNumber></Disk>"},
    {"msg_getrtiinfo",
     "<CPU><CPU><User>0</User><System>0</System><Nice>0</Nice><Idle>0</Idle><IOWait>0</"
     "IOWait><HIRQ>0</HIRQ><SoftIRQ>0</SoftIRQ></CPU><Count>0</Count><Cores "
     "/></CPU><Mem><MemTotal>0</MemTotal><MemFree>0</MemFree><Buffers>0</Buffers><Cached>0</"
     "Cached><Active>0</Active><Inactive>0</Inactive><SwapTotal>0</SwapTotal><SwapFree>0</"
     "SwapFree><SwapCached>0</SwapCached></Mem><Eth><Count>0</Count><Ifs /></Eth>"},
    {"msg_checkexist_req", "<Type>0</Type><Name></Name>"},
    {"msg_checkexist_rsp", "<Exist>0</Exist>"},
    {"msg_getvercode", "<Phone></Phone>"},
    {"msg_checkvercode", "<Phone></Phone><VerCode>0</VerCode>"},
    {"msg_getuservercode", "<Name></Name><Type>0</Type>"},
    {"msg_registeruser",
     "<Name></Name><Sex>0</Sex><Password></Password><Email></Email><Phone></Phone><VerCode>0</"
     "VerCode>"},
    {"msg_updateuser",
     "<Name></Name><UpdateField>0</UpdateField><NickName></NickName><Sex>0</Sex><Password></"
     "Password><Email></Email><Phone></Phone>"},
    {"msg_modpasswd", "<Name></Name><Password></Password><VerCode>0</VerCode>"},
    {"msg_adduserdev", "<Name></Name><DevName></DevName><HwID></HwID>"},
    {"msg_deluserdev_req", "<Name></Name><HwID></HwID>"},
    {"msg_moddevname", "<DevID></DevID><DevName></DevName>"},
    {"msg_updatedev", "<HwID></HwID><DevName></DevName>"},
    {"msg_getp2pserver", "<Count>0</Count><Srvs />"},
    {"msg_getdevconntype_req", "<DevID></DevID>"},
    {"msg_getdevconntype_rsp", "<ConnType>0</ConnType>"},
    {"msg_getdevp2pcfg_rsp", "<P2pType>0</P2pType><P2pID></P2pID>"},
    {"msg_getservices", "<Count>0</Count><Srvs />"},
    {"msg_ctrlservices", "<Action>0</Action><modules>0</modules>"},
    {"msg_ctrlmachine", "<Action>0</Action>"},
    {"msg_getnwifs", "<Count>0</Count><Ifs />"},
    {"msg_ctrlif", "<IfName></IfName><State>0</State>"},
    {"msg_getifip_req", "<IfName></IfName>"},
    {"msg_delexifip", "<ExIfName></ExIfName>"},
    {"msg_getifip_rsp",
     "<Ifname></Ifname><Addr></Addr><Netmask></Netmask><DefGw></DefGw><DNS1></DNS1><DNS2></DNS2>"},
    {"msg_addexifip", "<ExIfname></ExIfname><Addr></Addr><Netmask></Netmask>"},
    {"msg_getifexips_rsp", "<Count>0</Count><IPs />"},
    {"msg_addbonding",
     "<Count>0</Count><Ifs "
     "/><Mode>0</Mode><Ip><Ifname></Ifname><Addr></Addr><Netmask></Netmask><DefGw></DefGw><DNS1></"
     "DNS1><DNS2></DNS2></Ip>"},
    {"msg_getwanip", "<WanIP></WanIP>"},
    {"msg_getcmscfg", "<CMSIP></CMSIP><Port>0</Port><Passwd></Passwd>"},
    {"msg_getmsscfg", "<MSSID></MSSID><FSType>0</FSType>"},
    {"msg_getcmsip", "<Count>0</Count><LAN /><WAN></WAN>"},
    {"msg_getarea_req", "<AreaID></AreaID>"},
    {"msg_getrootarea",
     "<AreaID></AreaID><Name></Name><Principal></Principal><Phone></Phone><IsLeaf>0</"
     "IsLeaf><IsMP>0</IsMP><Devs>0</Devs><Onlines>0</Onlines>"},
    {"msg_getarea_rsp",
     "<AreaID></AreaID><Name></Name><Principal></Principal><Phone></Phone><Address></"
     "Address><Description></Description>"},
    {"msg_getchildarea_req", "<AreaID></AreaID><StartRow>0</StartRow><PageSize>0</PageSize>"},
    {"msg_getchildarea_rsp", "<Total>0</Total><Count>0</Count><ChildAreas />"},
    {"msg_addrole_rsp", "<ID>0</ID>"},
    {"msg_modrole", "<ID>0</ID><Name></Name><Type>0</Type><Style>0</Style><AltRoot>0</AltRoot>"},
    {"msg_addrole_req", "<Name></Name><Type>0</Type><Style>0</Style><AltRoot>0</AltRoot>"},
    {"msg_getroleperm_rsp", "<Role>0</Role><Permissions>0</Permissions>"},
    {"msg_getautoauthtag_rsp", "<Role>0</Role><AutoAuthAll>0</AutoAuthAll>"},
    {"msg_getroles_rsp", "<Total>0</Total><Count>0</Count><Roles />"},
    {"msg_getrolearearoot_rsp",
     "<AreaID></AreaID><AreaName></AreaName><HasPerm>0</HasPerm><IsLeaf>0</IsLeaf>"},
    {"msg_getroleareas_req",
     "<AreaID></AreaID><RoleID>0</RoleID><StartRow>0</StartRow><PageSize>0</PageSize>"},
    {"msg_getroleareas_rsp", "<Total>0</Total><Count>0</Count><ChildAreas />"},
    {"msg_setroleareas", "<Role>0</Role><Total>0</Total><Count>0</Count><Start>0</Start><Areas />"},
    {"msg_getuserareas_req",
     "<AreaID></AreaID><UserName></UserName><StartRow>0</StartRow><PageSize>0</PageSize>"},
    {"msg_getuserarearoot_rsp",
     "<AreaID></AreaID><AreaName></AreaName><IsLeaf>0</IsLeaf><IsMP>0</IsMP>"},
    {"msg_getuserareas_rsp", "<Total>0</Total><Count>0</Count><ChildAreas />"},
    {"msg_moddepartment", "<ID>0</ID><Name></Name><Description></Description>"},
    {"msg_adddepartment_req", "<Name></Name><Description></Description>"},
    {"msg_getdepartments_rsp", "<Total>0</Total><Count>0</Count><Departments />"},
    {"msg_adduser",
     "<Name></Name><Passwd></Passwd><NickName></NickName><Sex>0</Sex><Rank>0</Rank><Role>0</"
     "Role><Department>0</Department><State>0</State><CTime>0</CTime><ExpireUtcTime>0</"
     "ExpireUtcTime><ShareCount>0</ShareCount><Authorized>0</Authorized><Phone></Phone><Email></"
     "Email><Description></Description>"},
    {"msg_moduserpasswd", "<Name></Name><OldPasswd></OldPasswd><NewPasswd></NewPasswd>"},
    {"msg_getuseronlines_req", "<Name></Name><StartRow>0</StartRow><PageSize>0</PageSize>"},
    {"msg_getuseronlines_rsp", "<Total>0</Total><Count>0</Count><Sessions />"},
    {"msg_getusers_rsp", "<Total>0</Total><Count>0</Count><Users />"},
    {"msg_adddev",
     "<DevID></DevID><Name></Name><Proto>0</Proto><ConnType>0</ConnType><KeepAlive>0</"
     "KeepAlive><AvChnl>0</AvChnl><AiChnl>0</AiChnl><AoChnl>0</AoChnl><DsChnl>0</DsChnl><AuChnl>0</"
     "AuChnl><DevPort>0</DevPort><DevIP></DevIP><HwID></HwID><UserName></UserName><UserPasswd></"
     "UserPasswd><AGWID></AGWID><MDSID></MDSID><MSSID></MSSID><AreaID></AreaID><Description></"
     "Description>"},
    {"msg_moddev",
     "<DevID></DevID><Name></Name><Proto>0</Proto><ConnType>0</ConnType><KeepAlive>0</"
     "KeepAlive><DevPort>0</DevPort><DevIP></DevIP><UserName></UserName><UserPasswd></"
     "UserPasswd><AGWID></AGWID><MDSID></MDSID><AreaID></AreaID><Description></"
     "Description><UpdateChnlName>0</UpdateChnlName>"},
    {"msg_setdevavchnls", "<DevID></DevID><AVCount>0</AVCount>"},
    {"msg_searchdev_req", "<Proto>0</Proto><AGWID></AGWID>"},
    {"msg_searchdev_rsp", "<Count>0</Count><Proto>0</Proto><AGWID></AGWID>"},
    {"msg_getsearchdev_req",
     "<Proto>0</Proto><AGWID></AGWID><StartRow>0</StartRow><PageSize>0</PageSize>"},
    {"msg_getsearchdev_rsp", "<Total>0</Total><Count>0</Count><Devs />"},
    {"msg_adddevs_req",
     "<StartDevID></StartDevID><Name></Name><Incr>0</Incr><Count>0</Count><Proto>0</"
     "Proto><ConnType>0</ConnType><KeepAlive>0</KeepAlive><AvChnl>0</AvChnl><AiChnl>0</"
     "AiChnl><AoChnl>0</AoChnl><DsChnl>0</DsChnl><AuChnl>0</AuChnl><DevPort>0</DevPort><DevIP></"
     "DevIP><UserName></UserName><UserPasswd></UserPasswd><AGWID></AGWID><MDSID></MDSID><MSSID></"
     "MSSID><AreaID></AreaID>"},
    {"msg_adddevs_rsp", "<Count>0</Count>"},
    {"msg_getareadev_req",
     "<AreaID></AreaID><Recursion>0</Recursion><StartRow>0</StartRow><PageSize>0</PageSize>"},
    {"msg_getareadev_rsp", "<Total>0</Total><Count>0</Count><Devs />"},
    {"msg_getuserareadev_rsp", "<Total>0</Total><Count>0</Count><Devs />"},
    {"msg_lookupdev_req",
     "<AreaID></AreaID><Recursion>0</Recursion><ExpStr></ExpStr><StartRow>0</StartRow><PageSize>0</"
     "PageSize>"},
    {"msg_delchnl", "<ChannelID></ChannelID>"},
    {"msg_addchnl",
     "<ChannelID></ChannelID><Name></Name><ChnlNo>0</ChnlNo><HasPTZ>0</HasPTZ><AlarmBypass>0</"
     "AlarmBypass><DevID></DevID><MSSID1></MSSID1><MSSID2></MSSID2>"},
    {"msg_modchnl",
     "<ChannelID></ChannelID><Name></Name><ChnlNo>0</ChnlNo><HasPTZ>0</HasPTZ><AlarmBypass>0</"
     "AlarmBypass><MSSID1></MSSID1><MSSID2></MSSID2>"},
    {"msg_getchnlparam_rsp",
     "<ChannelID></ChannelID><ChannelName></ChannelName><ChnlNo>0</ChnlNo><HasPTZ>0</"
     "HasPTZ><DevID></DevID><DevName></DevName><AreaID></AreaID><AreaName></AreaName>"},
    {"msg_getdevchnl_req",
     "<DevID></DevID><Type>0</Type><StartRow>0</StartRow><PageSize>0</PageSize>"},
    {"msg_getuserchnl_req",
     "<DevID></DevID><UserName></UserName><Type>0</Type><StartRow>0</StartRow><PageSize>0</"
     "PageSize>"},
    {"msg_lookupchnl_req",
     "<DevID></DevID><ExpStr></ExpStr><Type>0</Type><StartRow>0</StartRow><PageSize>0</PageSize>"},
    {"msg_getdevchnl_rsp", "<Total>0</Total><Count>0</Count><Chnls />"},
    {"msg_getuserchnl_rsp", "<Total>0</Total><Count>0</Count><Chnls />"},
    {"msg_getmdscfg", "<MDSID></MDSID>"},
    {"msg_getmdsdev_req", "<MDSID></MDSID><StartRow>0</StartRow><PageSize>0</PageSize>"},
    {"msg_lookupmdsdev_req",
     "<MDSID></MDSID><ExpStr></ExpStr><StartRow>0</StartRow><PageSize>0</PageSize>"},
    {"msg_addmds",
     "<MDSID></MDSID><Name></Name><ServicePort>0</ServicePort><DevCmdPort>0</"
     "DevCmdPort><DevDataPort>0</DevDataPort><KeepAlive>0</KeepAlive><AreaID></AreaID>"},
    {"msg_modmds",
     "<MDSID></MDSID><Name></Name><ServicePort>0</ServicePort><DevCmdPort>0</"
     "DevCmdPort><DevDataPort>0</DevDataPort><KeepAlive>0</KeepAlive>"},
    {"msg_getareamds_rsp", "<Total>0</Total><Count>0</Count><MDSs />"},
    {"msg_getrttable_rsp", "<MDSID></MDSID><Auto>0</Auto><Count>0</Count><Routes />"},
    {"msg_setrttable", "<MDSID></MDSID><Auto>0</Auto>"},
    {"msg_getmdsaddr_req", "<MDSID></MDSID><CMSIP></CMSIP>"},
    {"msg_getmdsaddr_rsp", "<MDSID></MDSID><MDSIP></MDSIP><Port>0</Port>"},
    {"msg_mdsregister_req", "<MDSID></MDSID><IPAddr><Count>0</Count><LAN /><WAN></WAN></IPAddr>"},
    {"msg_mdsregister_rsp",
     "<ClientPort>0</ClientPort><DevCmdport>0</DevCmdport><DevDataPort>0</"
     "DevDataPort><KeepAlive>0</KeepAlive><UTCTime>0</UTCTime><TimeZone></TimeZone><MCNum></"
     "MCNum>"},
    {"msg_portexception", "<ID></ID><Port>0</Port><Type>0</Type>"},
    {"msg_addmss",
     "<MSSID></MSSID><Name></Name><KeepAlive>0</KeepAlive><RunningMode>0</RunningMode><AreaID></"
     "AreaID>"},
    {"msg_modmss",
     "<MSSID></MSSID><Name></Name><KeepAlive>0</KeepAlive><RunningMode>0</RunningMode>"},
    {"msg_getareamss_rsp", "<Total>0</Total><Count>0</Count><MSSs />"},
    {"msg_mssregister_rsp",
     "<RunningMode>0</RunningMode><KeepAlive>0</KeepAlive><UTCTime>0</UTCTime><TimeZone></"
     "TimeZone><MCNum></MCNum>"},
    {"msg_getroles_req", "<StartRow>0</StartRow><PageSize>0</PageSize>"},
    {"msg_deluser", "<Name></Name>"},
    {"msg_delmss", "<MSSID></MSSID>"},
    {"msg_getchnlmss_rsp", "<Count>0</Count><MSSs />"},
    {"msg_getdischnls_rsp", "<Total>0</Total><Count>0</Count><Chnls />"},
    {"msg_addagw", "<AGWID></AGWID><Name></Name><KeepAlive>0</KeepAlive><AreaID></AreaID>"},
    {"msg_addaliochnl",
     "<AlarmChannelID></AlarmChannelID><ChannelID></ChannelID><Type>0</Type><TimeLen>0</"
     "TimeLen><AlarmType>0</AlarmType><SubType>0</SubType>"},
    {"msg_addalmsrc", "<ChannelID></ChannelID><PolicyID>0</PolicyID>"},
    {"msg_addalptzchnl",
     "<AlarmChannelID></AlarmChannelID><ChannelID></ChannelID><Type>0</Type><PtzNo>0</"
     "PtzNo><AlarmType>0</AlarmType><SubType>0</SubType>"},
    {"msg_addalrecchnl",
     "<AlarmChannelID></AlarmChannelID><ChannelID></ChannelID><MSSID></MSSID><TimeLen>0</"
     "TimeLen><Level>0</Level><AlarmType>0</AlarmType><SubType>0</SubType>"},
    {"msg_addaltvwchnl",
     "<AlarmChannelID></AlarmChannelID><ChannelID></ChannelID><ScrID>0</ScrID><DivID>0</"
     "DivID><DivNo>0</DivNo><TimeLen>0</TimeLen><Level>0</Level><AlarmType>0</"
     "AlarmType><SubType>0</SubType>"},
    {"msg_addalvideochnl",
     "<AlarmChannelID></AlarmChannelID><ChannelID></ChannelID><TimeLen>0</TimeLen><Level>0</"
     "Level><AlarmType>0</AlarmType><SubType>0</SubType>"},
    {"msg_addchildmc", "<ID></ID><Auth></Auth><MPAreaID></MPAreaID><Flags>0</Flags>"},
    {"msg_addgroup_req", "<GroupName></GroupName><TwID>0</TwID>"},
    {"msg_addgrouphd", "<MSSID></MSSID><GroupID>0</GroupID><HDID>0</HDID>"},
    {"msg_addgroupscr", "<GroupID>0</GroupID><ScrID>0</ScrID>"},
    {"msg_addgroupstep", "<GroupID>0</GroupID><Interval>0</Interval>"},
    {"msg_addgroupstepinfo",
     "<StepID>0</StepID><ScrID>0</ScrID><DivID>0</DivID><DivNo>0</DivNo><ChannelID></ChannelID>"},
    {"msg_addipsanhost", "<MSSID></MSSID><HostIP></HostIP><HostPort>0</HostPort>"},
    {"msg_addmap_req",
     "<MapName></MapName><MapType>0</MapType><ParentMapID></ParentMapID><AreaID></"
     "AreaID><Location></Location>"},
    {"msg_addmap_rsp", "<MapID></MapID>"},
    {"msg_addmapchnl", "<MapID></MapID><ChannelID></ChannelID><X>0</X><Y>0</Y><Z>0</Z>"},
    {"msg_addroletourgroup", "<Type>0</Type><TGID>0</TGID><RoleID>0</RoleID>"},
    {"msg_addscreen_req",
     "<TwID>0</TwID><ChannelID></ChannelID><X>0</X><Y>0</Y><Length>0</Length><Width>0</Width>"},
    {"msg_agwregister_rsp",
     "<KeepAlive>0</KeepAlive><UTCTime>0</UTCTime><TimeZone></TimeZone><MCNum></MCNum>"},
    {"msg_almmessage",
     "<MsgNo>0</MsgNo><Type>0</Type><SubType>0</SubType><UTCTime>0</UTCTime><Action>0</"
     "Action><ChnlNo>0</ChnlNo><ChannelID></ChannelID><ChnlName></ChnlName><DevID></"
     "DevID><DevName></DevName><Data></Data>"},
    {"msg_alrmvideo",
     "<ChannelID></ChannelID><Name></Name><AsChannelID></AsChannelID><AsName></AsName><TimeLen>0</"
     "TimeLen><Level>0</Level><AlarmType>0</AlarmType><SubType>0</SubType>"},
    {"msg_changedivmode", "<ScrID>0</ScrID><DivID>0</DivID>"},
    {"msg_childmcipreport", "<CMSIP></CMSIP><Port>0</Port>"},
    {"msg_childmclogin_req", "<ID></ID><Auth></Auth>"},
    {"msg_childmclogin_rsp",
     "<RMode>0</RMode><PFlags>0</PFlags><NATIP></NATIP><TimeZone></TimeZone>"},
    {"msg_clsgroupstepinfo", "<StepID>0</StepID><ScrID>0</ScrID>"},
    {"msg_delalrecchnl", "<AlarmChannelID></AlarmChannelID><ChannelID></ChannelID><MSSID></MSSID>"},
    {"msg_delalvideochnl", "<AlarmChannelID></AlarmChannelID><ChannelID></ChannelID>"},
    {"msg_delchildmc", "<ID></ID>"},
    {"msg_delgroupstepinfo", "<StepID>0</StepID><ScrID>0</ScrID><DivNo>0</DivNo>"},
    {"msg_delipsanhost", "<MSSID></MSSID><HostIP></HostIP>"},
    {"msg_delmapchnl", "<MapID></MapID><ChannelID></ChannelID>"},
    {"msg_disabletarget",
     "<MSSID></MSSID><Disable>0</Disable><HostIP></HostIP><TargetName></TargetName>"},
    {"msg_enterfullmode", "<ScrID>0</ScrID><DivNo>0</DivNo>"},
    {"msg_getagwcfg", "<AGWID></AGWID>"},
    {"msg_getagwdevs_req",
     "<AGWID></AGWID><Proto>0</Proto><StartRow>0</StartRow><PageSize>0</PageSize>"},
    {"msg_getalarmmsgs_req",
     "<Start>0</Start><End>0</End><ChannelID></ChannelID><AlarmType>0</AlarmType><SubType>0</"
     "SubType><StartRow>0</StartRow><PageSize>0</PageSize>"},
    {"msg_getalarmmsgs_rsp", "<Total>0</Total><Count>0</Count><Msgs />"},
    {"msg_getaliochnls_rsp", "<Total>0</Total><Count>0</Count><Chnls />"},
    {"msg_getalmsrcs_rsp", "<Total>0</Total><Count>0</Count><Almsrcs />"},
    {"msg_getalptzchnls_rsp", "<Total>0</Total><Count>0</Count><Chnls />"},
    {"msg_getalrecchnls_rsp", "<Total>0</Total><Count>0</Count><Chnls />"},
    {"msg_getaltvwchnls_rsp", "<Total>0</Total><Count>0</Count><Chnls />"},
    {"msg_getalvideochnls_req",
     "<StartRow>0</StartRow><PageSize>0</PageSize><AlarmChannelID></AlarmChannelID>"},
    {"msg_getalvideochnls_rsp", "<Total>0</Total><Count>0</Count><Chnls />"},
    {"msg_getareaagw_rsp", "<Total>0</Total><Count>0</Count><AGWs />"},
    {"msg_getareaunmapchnls_req",
     "<AreaID></AreaID><ChnlType>0</ChnlType><StartRow>0</StartRow><PageSize>0</PageSize>"},
    {"msg_getareaunmapchnls_rsp", "<Total>0</Total><Count>0</Count><Chnls />"},
    {"msg_getchildmap_req", "<MapID></MapID><StartRow>0</StartRow><PageSize>0</PageSize>"},
    {"msg_getchildmap_rsp", "<Total>0</Total><Count>0</Count><Maps />"},
    {"msg_getchildmcs_rsp", "<Total>0</Total><Count>0</Count><Mcs />"},
    {"msg_getchnlpolicy_req", "<ChannelID></ChannelID><MSSID></MSSID>"},
    {"msg_getchnlpolicy_rsp", "<PolicyID>0</PolicyID><Name></Name><Level>0</Level>"},
    {"msg_getdisdev_rsp", "<Total>0</Total><Count>0</Count><Decs />"},
    {"msg_getdivs_rsp", "<Total>0</Total><Count>0</Count><Divs />"},
    {"msg_getgrouphds_req", "<MSSID></MSSID><GroupID>0</GroupID>"},
    {"msg_getgrouphds_rsp", "<GroupID>0</GroupID><Count>0</Count><HDs />"},
    {"msg_getgroups_rsp", "<Total>0</Total><Count>0</Count><Groups />"},
    {"msg_getgroupscrs_req", "<GroupID>0</GroupID><StartRow>0</StartRow><PageSize>0</PageSize>"},
    {"msg_getgroupscrs_rsp", "<Total>0</Total><Count>0</Count><Scrs />"},
    {"msg_getgroupstepinfo_req",
     "<StepID>0</StepID><ScrID>0</ScrID><StartRow>0</StartRow><PageSize>0</PageSize>"},
    {"msg_getgroupstepinfo_rsp", "<Total>0</Total><Count>0</Count><Divs />"},
    {"msg_getgroupsteps_rsp", "<Total>0</Total><Count>0</Count><Steps />"},
    {"msg_gethdfmtprogress_rsp",
     "<MSSID></MSSID><HDName></HDName><GroupID>0</GroupID><HDID>0</HDID><Percent>0</Percent>"},
    {"msg_gethosttargets_rsp", "<Count>0</Count><Targets />"},
    {"msg_getinitiatorname_rsp", "<MSSID></MSSID><InitiatorName></InitiatorName>"},
    {"msg_getipsanhosts_rsp", "<Count>0</Count><IPSANS />"},
    {"msg_getmapchnls_rsp", "<Total>0</Total><Count>0</Count><Chnls />"},
    {"msg_getmaproot",
     "<MapName></MapName><MapID></MapID><MapType>0</MapType><AreaName></AreaName><AreaID></"
     "AreaID><Location></Location>"},
    {"msg_getmapserver_req", "<MapType>0</MapType>"},
    {"msg_getmapserver_rsp",
     "<MapType>0</MapType><Host></Host><Port>0</Port><UserName></UserName><Passwd></Passwd>"},
    {"msg_getmediaurl_req",
     "<ChannelID></ChannelID><MSSID></MSSID><SType>0</SType><MType>0</MType><LType>0</"
     "LType><Start>0</Start><End>0</End><RType>0</RType><CMSIP></CMSIP><Property></Property>"},
    {"msg_getmediaurl_rsp",
     "<ChannelID></ChannelID><Url></Url><ChnlNo>0</ChnlNo><ChnlName></ChnlName><DecPlug></"
     "DecPlug>"},
    {"msg_getmsschnls_req", "<MSSID></MSSID><StartRow>0</StartRow><PageSize>0</PageSize>"},
    {"msg_getmsschnls_rsp", "<Total>0</Total><Count>0</Count><Chnls />"},
    {"msg_getmssidlehds_rsp", "<Count>0</Count><HDs />"},
    {"msg_getparentmccfg",
     "<CMSIP></CMSIP><Port>0</Port><Auth></Auth><Disable>0</Disable><State>0</State>"},
    {"msg_getpolicies_rsp", "<Total>0</Total><Count>0</Count><Pols />"},
    {"msg_getpolicy_req", "<PolicyID>0</PolicyID>"},
    {"msg_getrecordlist_req",
     "<MSSID></MSSID><ChannelID></ChannelID><FileType>0</FileType><RecType>0</RecType><UTCBegin>0</"
     "UTCBegin><UTCEnd>0</UTCEnd><StartRow>0</StartRow><PageSize>0</PageSize>"},
    {"msg_getrecordlist_rsp", "<Total>0</Total><Count>0</Count><Records />"},
    {"msg_getrecordstate_req", "<MSSID></MSSID><Count>0</Count><State />"},
    {"msg_getrecordstate_rsp", "<MSSID></MSSID><Count>0</Count><State />"},
    {"msg_getroletourgroups_req",
     "<RoleID>0</RoleID><Type>0</Type><StartRow>0</StartRow><PageSize>0</PageSize>"},
    {"msg_getroletourgroups_rsp", "<Total>0</Total><Count>0</Count><Type>0</Type><TGs />"},
    {"msg_getscreens_req", "<TwID>0</TwID><StartRow>0</StartRow><PageSize>0</PageSize>"},
    {"msg_getscreens_rsp",
     "<Lines>0</Lines><Columns>0</Columns><Total>0</Total><Count>0</Count><Scrs />"},
    {"msg_getscreenstat_req", "<ScrID>0</ScrID>"},
    {"msg_getscreenstat_rsp",
     "<DivID>0</DivID><IsLocked>0</IsLocked><IsFullScreen>0</"
     "IsFullScreen><FullScreenInfo><DivNo>0</DivNo><Type>0</Type><Name></Name><Result>0</"
     "Result><ChnlName></ChnlName><ChnlNo>0</ChnlNo><Level>0</Level></FullScreenInfo><Count>0</"
     "Count><States />"},
    {"msg_getsysmsgs_req",
     "<Start>0</Start><End>0</End><Ttype>0</Ttype><TID></TID><Level>0</Level><StartRow>0</"
     "StartRow><PageSize>0</PageSize>"},
    {"msg_getsysmsgs_rsp", "<Total>0</Total><Count>0</Count><Msgs />"},
    {"msg_gettourcfg_req", "<TourID>0</TourID><StartRow>0</StartRow><PageSize>0</PageSize>"},
    {"msg_gettourcfg_rsp", "<Total>0</Total><Count>0</Count><Steps />"},
    {"msg_gettours_rsp", "<Total>0</Total><Count>0</Count><Tours />"},
    {"msg_gettvwalls_rsp", "<Total>0</Total><Count>0</Count><Tws />"},
    {"msg_getuseroplog_req",
     "<UserName></UserName><StartUTC>0</StartUTC><EndUTC>0</EndUTC><StartRow>0</"
     "StartRow><PageSize>0</PageSize>"},
    {"msg_getuseroplog_rsp", "<Total>0</Total><Count>0</Count><Logs />"},
    {"msg_getusertourgroups_req",
     "<Name></Name><Type>0</Type><StartRow>0</StartRow><PageSize>0</PageSize>"},
    {"msg_getusertourgroups_rsp", "<Total>0</Total><Count>0</Count><Type>0</Type><TGs />"},
    {"msg_glsreportstatus", "<ID></ID><OLUsers>0</OLUsers><OLDevs>0</OLDevs>"},
    {"msg_lookupagwdevs_req",
     "<AGWID></AGWID><ExpStr></ExpStr><Proto>0</Proto><StartRow>0</StartRow><PageSize>0</"
     "PageSize>"},
    {"msg_lookupagwdevs_rsp", "<Total>0</Total><Count>0</Count><Devs />"},
    {"msg_lookupmsschnls_req",
     "<MSSID></MSSID><ExpStr></ExpStr><StartRow>0</StartRow><PageSize>0</PageSize>"},
    {"msg_modagw", "<AGWID></AGWID><Name></Name><KeepAlive>0</KeepAlive>"},
    {"msg_modagwdev",
     "<DevID></DevID><Proto>0</Proto><DevIP></DevIP><DevPort>0</DevPort><UserName></"
     "UserName><UserPasswd></UserPasswd>"},
    {"msg_modchildmc", "<ID></ID><Auth></Auth><Flags>0</Flags>"},
    {"msg_modgroup", "<GroupID>0</GroupID><GroupName></GroupName><TwID>0</TwID><TwName></TwName>"},
    {"msg_modgroupstep", "<StepID>0</StepID><Interval>0</Interval>"},
    {"msg_modgroupstepinfo", "<StepID>0</StepID><ScrID>0</ScrID><DivNo>0</DivNo><Level>0</Level>"},
    {"msg_modmap", "<MapID></MapID><MapName></MapName>"},
    {"msg_modscreen",
     "<ID>0</ID><ChannelID></ChannelID><X>0</X><Y>0</Y><Length>0</Length><Width>0</Width>"},
    {"msg_modtour", "<TourID>0</TourID><Name></Name>"},
    {"msg_modtvwall", "<ID>0</ID><Name></Name><Lines>0</Lines><Columns>0</Columns>"},
    {"msg_mssalarmrec",
     "<ChannelID></ChannelID><SType>0</SType><TimeLength>0</TimeLength><AlarmNo>0</"
     "AlarmNo><AlarmType>0</AlarmType><SubType>0</SubType>"},
    {"msg_msschnlchg", "<ChannelID></ChannelID><PolicyChanged>0</PolicyChanged>"},
    {"msg_mssgetallmds_rsp", "<Total>0</Total><Count>0</Count><MDSs />"},
    {"msg_mssgetchnldetail_req", "<MSSID></MSSID><ChannelID></ChannelID>"},
    {"msg_mssgetchnldetail_rsp",
     "<ChannelID></ChannelID><PolicyID>0</PolicyID><SType>0</SType><PrerecSec>0</PrerecSec>"},
    {"msg_mssgetchnls_rsp", "<Total>0</Total><Count>0</Count><Chnls />"},
    {"msg_mssrunningmodechg", "<RunningMode>0</RunningMode>"},
    {"msg_playtour", "<ScrID>0</ScrID><DivID>0</DivID><DivNo>0</DivNo><TourID>0</TourID>"},
    {"msg_setchnlpolicy",
     "<ChannelID></ChannelID><MSSID></MSSID><PolicyID>0</PolicyID><Level>0</Level><SetAllChnl>0</"
     "SetAllChnl>"},
    {"msg_settourcfg",
     "<TourID>0</TourID><Total>0</Total><StartRow>0</StartRow><Count>0</Count><Steps />"},
    {"msg_stoptvwdiv", "<TwID>0</TwID><ScrID>0</ScrID><DivNo>0</DivNo>"},
    {"msg_sysmessage",
     "<MsgNo>0</MsgNo><Type>0</Type><SubType>0</SubType><UTCTime>0</UTCTime><Target>0</"
     "Target><Level>0</Level><TID></TID><TName></TName><Data></Data>"},
    {"msg_testiscsicap_rsp", "<exist>0</exist>"},
    {"msg_tvwplaynotify",
     "<TwID>0</TwID><ScrID>0</ScrID><DivID>0</DivID><Count>0</Count><States "
     "/><KeepOther>0</KeepOther>"},
    {"msg_tvwstepplay",
     "<ScrID>0</ScrID><DivID>0</DivID><DivNo>0</DivNo><ChannelID></ChannelID><Level>0</Level>"},
    {"msg_childmcpathreport", "<Path><Count>0</Count><Steps /></Path>"},
    {"msg_getpolicy_rsp",
     "<PolicyID>0</PolicyID><Name></Name><Type>0</Type><Policy><Version>0</"
     "Version><Week><Days><Day><Day>0</Day><Segs><Seg><Enable>0</Enable><StartH>0</"
     "StartH><StartM>0</StartM><StartS>0</StartS><EndH>0</EndH><EndM>0</EndM><EndS>0</"
     "EndS><unused>0</unused></Seg><Seg><Enable>0</Enable><StartH>0</StartH><StartM>0</"
     "StartM><StartS>0</StartS><EndH>0</EndH><EndM>0</EndM><EndS>0</EndS><unused>0</unused></"
     "Seg><Seg><Enable>0</Enable><StartH>0</StartH><StartM>0</StartM><StartS>0</StartS><EndH>0</"
     "EndH><EndM>0</EndM><EndS>0</EndS><unused>0</unused></Seg><Seg><Enable>0</Enable><StartH>0</"
     "StartH><StartM>0</StartM><StartS>0</StartS><EndH>0</EndH><EndM>0</EndM><EndS>0</"
     "EndS><unused>0</unused></Seg></Segs></Day><Day><Day>0</Day><Segs><Seg><Enable>0</"
     "Enable><StartH>0</StartH><StartM>0</StartM><StartS>0</StartS><EndH>0</EndH><EndM>0</"
     "EndM><EndS>0</EndS><unused>0</unused></Seg><Seg><Enable>0</Enable><StartH>0</"
     "StartH><StartM>0</StartM><StartS>0</StartS><EndH>0</EndH><EndM>0</EndM><EndS>0</"
     "EndS><unused>0</unused></Seg><Seg><Enable>0</Enable><StartH>0</StartH><StartM>0</"
     "StartM><StartS>0</StartS><EndH>0</EndH><EndM>0</EndM><EndS>0</EndS><unused>0</unused></"
     "Seg><Seg><Enable>0</Enable><StartH>0</StartH><StartM>0</StartM><StartS>0</StartS><EndH>0</"
     "EndH><EndM>0</EndM><EndS>0</EndS><unused>0</unused></Seg></Segs></Day><Day><Day>0</"
     "Day><Segs><Seg><Enable>0</Enable><StartH>0</StartH><StartM>0</StartM><StartS>0</"
     "StartS><EndH>0</EndH><EndM>0</EndM><EndS>0</EndS><unused>0</unused></Seg><Seg><Enable>0</"
     "Enable><StartH>0</StartH><StartM>0</StartM><StartS>0</StartS><EndH>0</EndH><EndM>0</"
     "EndM><EndS>0</EndS><unused>0</unused></Seg><Seg><Enable>0</Enable><StartH>0</"
     "StartH><StartM>0</StartM><StartS>0</StartS><EndH>0</EndH><EndM>0</EndM><EndS>0</"
     "EndS><unused>0</unused></Seg><Seg><Enable>0</Enable><StartH>0</StartH><StartM>0</"
     "StartM><StartS>0</StartS><EndH>0</EndH><EndM>0</EndM><EndS>0</EndS><unused>0</unused></Seg></"
     "Segs></Day><Day><Day>0</Day><Segs><Seg><Enable>0</Enable><StartH>0</StartH><StartM>0</"
     "StartM><StartS>0</StartS><EndH>0</EndH><EndM>0</EndM><EndS>0</EndS><unused>0</unused></"
     "Seg><Seg><Enable>0</Enable><StartH>0</StartH><StartM>0</StartM><StartS>0</StartS><EndH>0</"
     "EndH><EndM>0</EndM><EndS>0</EndS><unused>0</unused></Seg><Seg><Enable>0</Enable><StartH>0</"
     "StartH><StartM>0</StartM><StartS>0</StartS><EndH>0</EndH><EndM>0</EndM><EndS>0</"
     "EndS><unused>0</unused></Seg><Seg><Enable>0</Enable><StartH>0</StartH><StartM>0</"
     "StartM><StartS>0</StartS><EndH>0</EndH><EndM>0</EndM><EndS>0</EndS><unused>0</unused></Seg></"
     "Segs></Day><Day><Day>0</Day><Segs><Seg><Enable>0</Enable><StartH>0</StartH><StartM>0</"
     "StartM><StartS>0</StartS><EndH>0</EndH><EndM>0</EndM><EndS>0</EndS><unused>0</unused></"
     "Seg><Seg><Enable>0</Enable><StartH>0</StartH><StartM>0</StartM><StartS>0</StartS><EndH>0</"
     "EndH><EndM>0</EndM><EndS>0</EndS><unused>0</unused></Seg><Seg><Enable>0</Enable><StartH>0</"
     "StartH><StartM>0</StartM><StartS>0</StartS><EndH>0</EndH><EndM>0</EndM><EndS>0</"
     "EndS><unused>0</unused></Seg><Seg><Enable>0</Enable><StartH>0</StartH><StartM>0</"
     "StartM><StartS>0</StartS><EndH>0</EndH><EndM>0</EndM><EndS>0</EndS><unused>0</unused></Seg></"
     "Segs></Day><Day><Day>0</Day><Segs><Seg><Enable>0</Enable><StartH>0</StartH><StartM>0</"
     "StartM><StartS>0</StartS><EndH>0</EndH><EndM>0</EndM><EndS>0</EndS><unused>0</unused></"
     "Seg><Seg><Enable>0</Enable><StartH>0</StartH><StartM>0</StartM><StartS>0</StartS><EndH>0</"
     "EndH><EndM>0</EndM><EndS>0</EndS><unused>0</unused></Seg><Seg><Enable>0</Enable><StartH>0</"
     "StartH><StartM>0</StartM><StartS>0</StartS><EndH>0</EndH><EndM>0</EndM><EndS>0</"
     "EndS><unused>0</unused></Seg><Seg><Enable>0</Enable><StartH>0</StartH><StartM>0</"
     "StartM><StartS>0</StartS><EndH>0</EndH><EndM>0</EndM><EndS>0</EndS><unused>0</unused></Seg></"
     "Segs></Day><Day><Day>0</Day><Segs><Seg><Enable>0</Enable><StartH>0</StartH><StartM>0</"
     "StartM><StartS>0</StartS><EndH>0</EndH><EndM>0</EndM><EndS>0</EndS><unused>0</unused></"
     "Seg><Seg><Enable>0</Enable><StartH>0</StartH><StartM>0</StartM><StartS>0</StartS><EndH>0</"
     "EndH><EndM>0</EndM><EndS>0</EndS><unused>0</unused></Seg><Seg><Enable>0</Enable><StartH>0</"
     "StartH><StartM>0</StartM><StartS>0</StartS><EndH>0</EndH><EndM>0</EndM><EndS>0</"
     "EndS><unused>0</unused></Seg><Seg><Enable>0</Enable><StartH>0</StartH><StartM>0</"
     "StartM><StartS>0</StartS><EndH>0</EndH><EndM>0</EndM><EndS>0</EndS><unused>0</unused></Seg></"
     "Segs></Day></Days></Week><Dates><Count>0</Count><Dates><Date><Year>0</Year><Mon>0</"
     "Mon><Date>0</Date><Segs><Seg><Enable>0</Enable><StartH>0</StartH><StartM>0</"
     "StartM><StartS>0</StartS><EndH>0</EndH><EndM>0</EndM><EndS>0</EndS><unused>0</unused></"
     "Seg><Seg><Enable>0</Enable><StartH>0</StartH><StartM>0</StartM><StartS>0</StartS><EndH>0</"
     "EndH><EndM>0</EndM><EndS>0</EndS><unused>0</unused></Seg><Seg><Enable>0</Enable><StartH>0</"
     "StartH><StartM>0</StartM><StartS>0</StartS><EndH>0</EndH><EndM>0</EndM><EndS>0</"
     "EndS><unused>0</unused></Seg><Seg><Enable>0</Enable><StartH>0</StartH><StartM>0</"
     "StartM><StartS>0</StartS><EndH>0</EndH><EndM>0</EndM><EndS>0</EndS><unused>0</unused></Seg></"
     "Segs></Date><Date><Year>0</Year><Mon>0</Mon><Date>0</Date><Segs><Seg><Enable>0</"
     "Enable><StartH>0</StartH><StartM>0</StartM><StartS>0</StartS><EndH>0</EndH><EndM>0</"
     "EndM><EndS>0</EndS><unused>0</unused></Seg><Seg><Enable>0</Enable><StartH>0</"
     "StartH><StartM>0</StartM><StartS>0</StartS><EndH>0</EndH><EndM>0</EndM><EndS>0</"
     "EndS><unused>0</unused></Seg><Seg><Enable>0</Enable><StartH>0</StartH><StartM>0</"
     "StartM><StartS>0</StartS><EndH>0</EndH><EndM>0</EndM><EndS>0</EndS><unused>0</unused></"
     "Seg><Seg><Enable>0</Enable><StartH>0</StartH><StartM>0</StartM><StartS>0</StartS><EndH>0</"
     "EndH><EndM>0</EndM><EndS>0</EndS><unused>0</unused></Seg></Segs></Date><Date><Year>0</"
     "Year><Mon>0</Mon><Date>0</Date><Segs><Seg><Enable>0</Enable><StartH>0</StartH><StartM>0</"
     "StartM><StartS>0</StartS><EndH>0</EndH><EndM>0</EndM><EndS>0</EndS><unused>0</unused></"
     "Seg><Seg><Enable>0</Enable><StartH>0</StartH><StartM>0</StartM><StartS>0</StartS><EndH>0</"
     "EndH><EndM>0</EndM><EndS>0</EndS><unused>0</unused></Seg><Seg><Enable>0</Enable><StartH>0</"
     "StartH><StartM>0</StartM><StartS>0</StartS><EndH>0</EndH><EndM>0</EndM><EndS>0</"
     "EndS><unused>0</unused></Seg><Seg><Enable>0</Enable><StartH>0</StartH><StartM>0</"
     "StartM><StartS>0</StartS><EndH>0</EndH><EndM>0</EndM><EndS>0</EndS><unused>0</unused></Seg></"
     "Segs></Date><Date><Year>0</Year><Mon>0</Mon><Date>0</Date><Segs><Seg><Enable>0</"
     "Enable><StartH>0</StartH><StartM>0</StartM><StartS>0</StartS><EndH>0</EndH><EndM>0</"
     "EndM><EndS>0</EndS><unused>0</unused></Seg><Seg><Enable>0</Enable><StartH>0</"
     "StartH><StartM>0</StartM><StartS>0</StartS><EndH>0</EndH><EndM>0</EndM><EndS>0</"
     "EndS><unused>0</unused></Seg><Seg><Enable>0</Enable><StartH>0</StartH><StartM>0</"
     "StartM><StartS>0</StartS><EndH>0</EndH><EndM>0</EndM><EndS>0</EndS><unused>0</unused></"
     "Seg><Seg><Enable>0</Enable><StartH>0</StartH><StartM>0</StartM><StartS>0</StartS><EndH>0</"
     "EndH><EndM>0</EndM><EndS>0</EndS><unused>0</unused></Seg></Segs></Date><Date><Year>0</"
     "Year><Mon>0</Mon><Date>0</Date><Segs><Seg><Enable>0</Enable><StartH>0</StartH><StartM>0</"
     "StartM><StartS>0</StartS><EndH>0</EndH><EndM>0</EndM><EndS>0</EndS><unused>0</unused></"
     "Seg><Seg><Enable>0</Enable><StartH>0</StartH><StartM>0</StartM><StartS>0</StartS><EndH>0</"
     "EndH><EndM>0</EndM><EndS>0</EndS><unused>0</unused></Seg><Seg><Enable>0</Enable><StartH>0</"
     "StartH><StartM>0</StartM><StartS>0</StartS><EndH>0</EndH><EndM>0</EndM><EndS>0</"
     "EndS><unused>0</unused></Seg><Seg><Enable>0</Enable><StartH>0</StartH><StartM>0</"
     "StartM><StartS>0</StartS><EndH>0</EndH><EndM>0</EndM><EndS>0</EndS><unused>0</unused></Seg></"
     "Segs></Date><Date><Year>0</Year><Mon>0</Mon><Date>0</Date><Segs><Seg><Enable>0</"
     "Enable><StartH>0</StartH><StartM>0</StartM><StartS>0</StartS><EndH>0</EndH><EndM>0</"
     "EndM><EndS>0</EndS><unused>0</unused></Seg><Seg><Enable>0</Enable><StartH>0</"
     "StartH><StartM>0</StartM><StartS>0</StartS><EndH>0</EndH><EndM>0</EndM><EndS>0</"
     "EndS><unused>0</unused></Seg><Seg><Enable>0</Enable><StartH>0</StartH><StartM>0</"
     "StartM><StartS>0</StartS><EndH>0</EndH><EndM>0</EndM><EndS>0</EndS><unused>0</unused></"
     "Seg><Seg><Enable>0</Enable><StartH>0</StartH><StartM>0</StartM><StartS>0</StartS><EndH>0</"
     "EndH><EndM>0</EndM><EndS>0</EndS><unused>0</unused></Seg></Segs></Date><Date><Year>0</"
     "Year><Mon>0</Mon><Date>0</Date><Segs><Seg><Enable>0</Enable><StartH>0</StartH><StartM>0</"
     "StartM><StartS>0</StartS><EndH>0</EndH><EndM>0</EndM><EndS>0</EndS><unused>0</unused></"
     "Seg><Seg><Enable>0</Enable><StartH>0</StartH><StartM>0</StartM><StartS>0</StartS><EndH>0</"
     "EndH><EndM>0</EndM><EndS>0</EndS><unused>0</unused></Seg><Seg><Enable>0</Enable><StartH>0</"
     "StartH><StartM>0</StartM><StartS>0</StartS><EndH>0</EndH><EndM>0</EndM><EndS>0</"
     "EndS><unused>0</unused></Seg><Seg><Enable>0</Enable><StartH>0</StartH><StartM>0</"
     "StartM><StartS>0</StartS><EndH>0</EndH><EndM>0</EndM><EndS>0</EndS><unused>0</unused></Seg></"
     "Segs></Date><Date><Year>0</Year><Mon>0</Mon><Date>0</Date><Segs><Seg><Enable>0</"
     "Enable><StartH>0</StartH><StartM>0</StartM><StartS>0</StartS><EndH>0</EndH><EndM>0</"
     "EndM><EndS>0</EndS><unused>0</unused></Seg><Seg><Enable>0</Enable><StartH>0</"
     "StartH><StartM>0</StartM><StartS>0</StartS><EndH>0</EndH><EndM>0</EndM><EndS>0</"
     "EndS><unused>0</unused></Seg><Seg><Enable>0</Enable><StartH>0</StartH><StartM>0</"
     "StartM><StartS>0</StartS><EndH>0</EndH><EndM>0</EndM><EndS>0</EndS><unused>0</unused></"
     "Seg><Seg><Enable>0</Enable><StartH>0</StartH><StartM>0</StartM><StartS>0</StartS><EndH>0</"
     "EndH><EndM>0</EndM><EndS>0</EndS><unused>0</unused></Seg></Segs></Date></Dates></Dates></"
     "Policy>"},
    {"msg_queryurlpath_req",
     "<ChannelID></ChannelID><CMSIP></CMSIP><Count>0</Count><Steps "
     "/><Orig><ChannelID></ChannelID><MSSID></MSSID><SType>0</SType><MType>0</MType><LType>0</"
     "LType><Start>0</Start><End>0</End><RType>0</RType><CMSIP></CMSIP><Property></Property></"
     "Orig>"},
    {"msg_queryurlpath_rsp",
     "<DevID></DevID><ChnlName></ChnlName><ChnlNo>0</ChnlNo><DecPlug></DecPlug><Count>0</"
     "Count><Steps "
     "/><Orig><ChannelID></ChannelID><MSSID></MSSID><SType>0</SType><MType>0</MType><LType>0</"
     "LType><Start>0</Start><End>0</End><RType>0</RType><CMSIP></CMSIP><Property></Property></"
     "Orig>"},
};

// Every body of a registered platform row (parameters and messages), once.
std::vector<const pt_body*> platform_bodies() {
    // The handlers must be registered before the lookups below, which would otherwise have no rows
    // to find. Both tests of this file call this function, so registration has to stand being run
    // more than once in a process.
    pt_register_handlers();
    // The vector keeps the order in which bodies are first met, by id, then by set, get and post,
    // then request before response. Failures therefore come up in the same order from run to run,
    // which iterating over the set of pointers would not promise.
    std::vector<const pt_body*> out;
    // Used just to recognise repeats. Bodies are compared by address, so two descriptions with the
    // same stem at different addresses would both be kept.
    std::set<const pt_body*> seen;
    // Takes everything by reference because it changes both containers declared above.
    auto take = [&](const pt_body* b) {
        // The order of the conditions matters: the null test guards the member access, and insert
        // runs last so that rejected bodies never enter the set. insert().second is true the first
        // time an address is seen. A body that is the request of one row and the response of
        // another is therefore added at the first row and skipped at the second.
        if (b != nullptr && !b->header_only && seen.insert(b).second) out.push_back(b);
    };
    // The range includes both ends, so 369 ids are tried with three operations each, 1107 lookups
    // in all. A platform message registered under an id outside 100 to 468 is not reached by the
    // tests below, so the bounds have to move with the registry.
    for (int32_t id = 100; id <= 468; ++id)
        for (int32_t gset : {PT_SET, PT_GET, PT_POST}) {
            // One id can have separate rows for set, get and post, with different bodies, so the
            // lookup needs both values.
            const pt_handler* h = pt_handler_find_by_id(id, gset);
            // Ids without a row for this operation are normal and are passed over without a
            // failure. A registry that came out nearly empty is caught by the size check in the
            // first test instead.
            if (h == nullptr) continue;
            // Either side of a row may be null or carry just a header. take filters both cases, so
            // no test is needed here.
            take(h->req);
            take(h->rsp);
        }
    return out;
}

// A message record in two parts, the body as raw bytes and the header as a separate struct. This
// lets one set of helpers handle every body type, since the size and the fields come from the
// pt_body description and no concrete struct is named. It is also why the split variants of build
// and parse are called, which take the two parts through separate pointers.
struct Built {
    // Holds body->size bytes, laid out as the body's field description says. The description
    // passed along with a Built must be the one it was made from, or offsets would not match the
    // buffer.
    std::vector<uint8_t> bytes;
    // Stays the second member, because zero_record initialises the struct by position.
    pt_header hdr;
};

// Makes the starting record for both tests: a body of zeros and a header with just enough set to
// be written and read back. The first test builds it as it is, and the round trip fills the body
// afterwards and leaves the header alone.
Built zero_record(const pt_body* body) {
    // The vector is made with parentheses, which gives body->size zero bytes; braces would ask for
    // a list of two values instead. The empty braces zero the header, including the bytes behind
    // its texts, and the memcmp in the round trip relies on this.
    Built b{std::vector<uint8_t>(body->size, 0), {}};
    // The name is made from the stem as it stands, so msg_addmss gives POST_msg_addmss. It need
    // not be a registered message name, because the body description is passed directly to build
    // and parse. snprintf keeps the name inside the array and terminates it.
    std::snprintf(b.hdr.name, sizeof b.hdr.name, "POST_%s", body->stem);
    // The round trip compares whole headers, so this has to be a value that parsing the built text
    // gives back. 0 would be a different header from -1 and is not a neutral default here.
    b.hdr.channel = -1;
    // Set for request bodies too. The tests are about the body, so one header form is enough for
    // both directions, and the flag has to come back as 1 after parsing.
    b.hdr.is_rsp = 1;
    return b;
}

// Goes the long way round: builds an XML tree from the record and then prints the tree. The first
// test cuts the content out of the result, and the round trip uses it both as the reference for
// the direct encoder and as the input for parsing. On failure the result is an empty or incomplete
// string, which then fails the caller's comparison as well.
std::string saved_tree(const pt_body* body, const Built& b) {
    // The root node is the XML declaration itself, with no parent, and the message is built
    // beneath it. Printing from this node therefore gives a complete document that can be loaded
    // again. The local Tree holds the root, so the node has to be used before the function
    // returns.
    Tree top(mxmlNewElement(nullptr, pt_xml_declaration));
    // This has to be EXPECT and not ASSERT, because a fatal assertion returns without a value and
    // does not compile in a function that returns a string. After a failure the code below still
    // runs and prints whatever the tree holds. The build call takes the tree node before the
    // header and body, while the parse call takes it last.
    EXPECT_EQ(pt_body_build_split(body, top.get(), &b.hdr, b.bytes.data()), 0);
    int32_t len = 0;
    // The printed text comes back as a separate heap block with its length in len. The caller owns
    // it and must release it with free, not delete.
    char* s = pt_xml_to_string(top.get(), &len);
    // A null result becomes an empty string, since making a std::string from a null pointer is
    // undefined. The length is used instead of a terminator, so the later comparison covers
    // exactly the bytes that were produced.
    std::string out(s != nullptr ? std::string(s, static_cast<size_t>(len)) : "");
    // Has to come after the copy into out. Freeing a null pointer does nothing, so the failure
    // path needs no branch.
    free(s);
    return out;
}

// Cuts out what stands between the Content tags, so that the expected texts need not repeat the
// declaration and the header elements around them. For <Content><Port>0</Port></Content> the tags
// start at 0 and 23, and the 14 characters from position 9 are returned.
std::string content_of(const std::string& text) {
    size_t open = text.find("<Content>");
    // Searched from the end, so the outermost closing tag is found even if an element inside the
    // body had the same name.
    size_t close = text.rfind("</Content>");
    // A missing tag gives a marker followed by the whole text. No expected string starts with that
    // marker, so the comparison fails and its message shows what was really built. A self-closed
    // Content element ends up here too, because neither tag is then found in this form.
    if (open == std::string::npos || close == std::string::npos) return "<no Content> " + text;
    // 9 is the length of the opening tag. It is added to the start and also taken off the length,
    // so the two uses must change together if the tag does.
    return text.substr(open + 9, close - open - 9);
}

// Runs each body through zero_record, saved_tree and content_of and compares the result with the
// table entry for its stem. As the whole string is compared, a missing, extra, renamed or
// reordered element fails, and so does a number written as a text, since a zero number gives 0 and
// an empty text gives nothing.
TEST(PlatformBodies, EveryBodyWritesItsElementsInOrder) {
    std::vector<const pt_body*> bodies = platform_bodies();
    // Without this lower bound an empty or nearly empty registry would let the loop pass with
    // little or nothing checked. Half the table is a rough floor and not an exact count, so it
    // needs no change when a few bodies come or go. It is not fatal, so the bodies that were found
    // are still compared.
    EXPECT_GE(bodies.size(), kZeroContent.size() / 2);
    for (const pt_body* body : bodies) {
        // 6 is the length of the prefix, so every stem that starts with param_ is passed over,
        // while the second test needs the full name to match. These bodies are left out of this
        // test alone; the round trip below still covers them.
        if (std::strncmp(body->stem, "param_", 6) == 0 ||
            std::strcmp(body->stem, "msg_mdskeepalive_rsp") == 0)
            continue;  // their own tests hold their texts
        // The key is the stem without the POST_ that zero_record puts in front of the header name.
        // Lookup goes from the registered body to the table, so a newly registered message body
        // needs an entry there before this test can pass.
        auto want = kZeroContent.find(body->stem);
        // Fatal on purpose of the next line, which reads through the iterator and must not do so
        // at the end of the map. The test therefore stops at the first body without an entry, and
        // the bodies after it are not compared in that run.
        ASSERT_NE(want, kZeroContent.end()) << "no expected elements for " << body->stem;
        // Not fatal, so one run lists each body whose text differs. For msg_addrole_rsp the zero
        // record gives <ID>0</ID>, and for msg_getroles_rsp the zero Count leaves <Roles /> empty.
        // Fixed arrays are a different case: msg_getpolicy_rsp writes its date items in full
        // although the Count beside them is 0.
        EXPECT_EQ(content_of(saved_tree(body, zero_record(body))), want->second) << body->stem;
    }
}

// Takes a filled record through both encoders and back through the parser. The tree text and the
// direct text must agree, and the parsed header and body must equal the originals byte for byte.
// Parameter bodies are included here, so a new one is covered as soon as it is registered, without
// an entry in the table above.
TEST(PlatformBodies, EveryBodyRoundTripsAFilledRecord) {
    for (const pt_body* body : platform_bodies()) {
        // Three passes per body, one for each count mode of the filler. The mode goes into the
        // filler's starting number and into the fill call, so the passes differ in both.
        for (int32_t mode = 0; mode < 3; ++mode) {
            // Adds the stem and the mode to the message of a failure in this pass, including one
            // raised inside saved_tree. The assertions below do not name the body themselves, so
            // without it a failure could not be placed.
            SCOPED_TRACE(std::string(body->stem) + " count mode " + std::to_string(mode));
            // A fresh record for each pass, so nothing from the previous mode is left behind.
            // Bytes that belong to no field, such as padding, start as zero, which matters because
            // the whole buffer is compared at the end.
            Built b = zero_record(body);
            // The number depends just on the body size and the mode, so a failing pass can be
            // repeated. A body of 100 bytes uses 3100, 3101 and 3102. The factor 31 is larger than
            // the number of modes, so bodies of different sizes do not share a number. Two bodies
            // of equal size do, but are filled by their own field lists.
            body_test::Filler(static_cast<uint32_t>(body->size * 31 + mode))
                .fill(body->fields, b.bytes.data(), mode);
            // Built once and used twice, first as the expected value for the direct encoder and
            // then as the parser's input. The parser is thus tested on the tree's text, and the
            // equality check extends the result to the direct text.
            std::string saved = saved_tree(body, b);
            pt_text_buffer direct;
            // The second encoder writes the same header and body straight into a buffer without a
            // tree. The assertion may be fatal here because a test body returns nothing. Stopping
            // also ends the passes for the remaining bodies.
            ASSERT_EQ(pt_body_build_text(body, direct, &b.hdr, b.bytes.data()), 0);
            // Covers the whole document and not just Content, so the declaration, header elements,
            // escaping and self-closed empty lists have to be the same in both encoders. A change
            // to how one of them writes must be made in the other as well.
            EXPECT_EQ(direct, saved);

            // Loads the printed text instead of reusing the tree it came from, so printing and
            // reading the text are part of the round trip. An escaping error in the text would
            // show up here or in the comparison below.
            Tree top = load_text(saved);
            // Stops before the parser is handed a null tree, which would turn a text that cannot
            // be loaded into a less clear failure.
            ASSERT_TRUE(top);
            // Declared without starting values on purpose of the check below: nothing is preset
            // that the parser should have delivered.
            pt_header back_hdr;
            // Filled with a non-zero pattern so that a byte the parser leaves alone stands out.
            // The original holds zeros in unused slots, in the rest of short texts and in padding,
            // so the parser has to clear or write the entire record. A zeroed buffer here would
            // hide a missing reset.
            std::vector<uint8_t> back(body->size, 0x33);
            // The arguments are in a different order from the build call: header and body first,
            // the tree node last. The same description is used for both directions, so a wrong
            // offset shared by them could pass here, which is where the literal texts of the first
            // test help.
            ASSERT_EQ(pt_body_parse_split(body, &back_hdr, back.data(), top.get()), 0);
            // Compares the full buffer, padding included. EXPECT_TRUE on the comparison reports
            // only that it was false and prints no bytes; the trace above tells which body and
            // mode to look at.
            EXPECT_TRUE(back == b.bytes);
            // A whole-struct comparison, so name, channel and is_rsp must come back as zero_record
            // set them, and the remaining header bytes must be zero. This includes the tail of the
            // name array behind the terminator. A field added to the header is therefore checked
            // without a change here, as long as parsing gives it back as zero.
            EXPECT_EQ(std::memcmp(&back_hdr, &b.hdr, sizeof b.hdr), 0);
        }
    }
}

}  // namespace
