// Device commands: one exchange (encode, queue, wait for the response with
// the same transaction id, check its code, decode its body) driven by every
// command export, and the commands that do more around it (pictures, the
// function list, the record plan check, the display record, extend data and
// data frames).
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "kiro_cipher.h"
#include "kiro_device_msg.h"
#include "link.h"
#include "link_audio.h"
#include "link_frame.h"
#include "kiro_rpc.h"
#include "stravik_log.h"

using namespace strav;

namespace {

// Zero and the negative values are results made here. Where the device answers with a nonzero
// code, the commands return that code itself, so a result of 5 is the device's own 5.
enum { kOk = 0, kFailed = -1, kBadArg = -2, kTimeout = -3 };

// CKiroExtendMethod sends a raw frame with no id from next_trans_id, so its answer is awaited
// under this fixed id instead.
constexpr uint32_t kExtendAnswerId = 0x10001;

using Encoder = bool (*)(const void* args, rpc_body_buf* out);

// What sets one command apart from another. The exports fill it by position, so the member order
// matters, and the two defaults let a command with neither a response body nor a queue to flush
// name only its log word and its method.
struct Exchange {
    const char* name;                        // "KiroStartVideo": the log lines' first word
    const char* method;                      // "StartVideo"
    const pb_msgdesc_t* response = nullptr;  // none: the command has no body to decode
    message_queue Link::*flush = nullptr;    // the receive queue emptied first
};

// Sends one request and waits for its answer: the results of the command table.
// `body` is the encoded request; `out`, when the command has a response, the
// record decoded into (cleared by the caller).
int exchange(Link& link, const Exchange& x, const rpc_body_buf& body, void* out,
             std::vector<uint8_t>* raw_response = nullptr) {
    // The same id goes into the request header and into the wait below; that is what ties the
    // answer to this request.
    uint32_t id = next_trans_id();
    // The flush has to come before the write. Done afterwards, it could throw away the first
    // frames the device sends because of this very command.
    if (x.flush) link_restart_stream(link, &(link.*x.flush));
    rpc_msg_buf msg;
    if (!kiro_rpc_RpcHeader_encode(&msg, x.method, 1, &body, id, uint32_t(link.encrypt_flag))) {
        stravik_log("%s kiro_rpc_RpcHeader_encode failed\n", x.name);
        return kFailed;
    }
    if (!stravikwritecmd(link, msg.data, size_t(msg.len))) {
        stravik_log("%s write %s failed\n", x.name, x.method);
        return kFailed;
    }
    std::vector<uint8_t> frame;
    // Any failure of the read is reported as kTimeout, so a caller can tell "no answer" from
    // kFailed, which covers encoding, writing and decoding.
    if (!stravikreadrpcmd(link, &frame, id)) {
        stravik_log("%s recv response timeout\n", x.name);
        return kTimeout;
    }
    kiro_rpc_RpcHeader header;
    if (!kiro_rpc_decode_bytes(frame.data(), int(frame.size()), &header)) {
        stravik_log("%s kiro_rpc_RpcHeader_decode failed\n", x.name);
        return kFailed;
    }
    // A header without a code counts as success. On a nonzero code the body is not opened, so an
    // out record cleared by the caller stays all zero.
    if (header.has_code && header.code != 0) {
        stravik_log("%s code :%u\n", x.name, header.code);
        return int(header.code);
    }
    // The move hands over the buffer itself and leaves frame empty. That is fine at this point
    // because the header has been decoded and nothing below reads frame.
    if (raw_response) *raw_response = std::move(frame);
    // Commands without a response record stop here, so their body is neither opened nor checked.
    if (!x.response) return kOk;
    rpc_body_buf clear;
    // The body has to be opened before it can be decoded; clear then holds the bytes that
    // body_decode reads.
    if (!kiro_rpc_open_body(&header, &clear)) {
        stravik_log("%s KiroDecrypt key is not matched\n", x.name);
        return kFailed;
    }
    if (!body_decode(x.method, x.response, out, clear.data, size_t(clear.len))) {
        stravik_log("%s %s_RpcResponse_decode failed\n", x.name, x.method);
        return kFailed;
    }
    return kOk;
}

// The common frame of a command export: the link looked up, the required
// arguments checked, the out record cleared, the request encoded.
template <typename Out, typename Fill>
int command(stravik* handle, const Exchange& x, bool args_ok, Out* out, Fill fill) {
    // The lookup comes first because everything after it needs the link. With a bad handle or bad
    // arguments the out record is left exactly as the caller passed it, not cleared.
    LinkRef link = link_find(handle);
    if (!link || !args_ok) {
        stravik_log("%s Invalid param..\n", x.name);
        return kBadArg;
    }
    // Clearing before the encode means that every later failure leaves zeros rather than old
    // values. Out has to be a plain record for which all-zero bytes are valid, and a complete type
    // because of sizeof; commands without a record therefore pass a null int pointer.
    if (out) memset(static_cast<void*>(out), 0, sizeof *out);
    rpc_body_buf body;
    // The lambda runs only after the argument check, so it may use the pointers that args_ok
    // covered.
    if (!fill(&body)) {
        stravik_log("%s %s_RpcRequest_encode failed\n", x.name, x.method);
        return kFailed;
    }
    return exchange(*link, x, body, out);
}

// Commands whose request is a plain record of numbers.
template <typename Req, typename Out = void>
int plain(stravik* handle, const Exchange& x, const pb_msgdesc_t* req_fields, const Req& req,
          Out* out = nullptr, bool out_required = false) {
    // With out_required set, a null out fails the argument check and gives kBadArg before anything
    // is sent. Without it a null out is normal and command skips the clearing.
    return command(handle, x, !out_required || out, out, [&](rpc_body_buf* body) {
        return body_encode(x.method, req_fields, &req, body);
    });
}

int chan_only(stravik* handle, const char* name, const char* method, uint32_t chan_no,
              message_queue Link::*flush = nullptr) {
    ChanOnly_RpcRequest req = {chan_no};
    Exchange x{name, method, nullptr, flush};
    // Out is named as int because the default void would not compile in command, which takes
    // sizeof *out. No int is ever written, since out stays null.
    return plain<ChanOnly_RpcRequest, int>(handle, x, ChanOnly_RpcRequest_fields, req);
}

// The shared path of the read commands: a request holding just the channel number, and a response
// record the caller must supply. The response descriptor has to describe Out, as the decoder
// writes through an untyped pointer and the compiler cannot check the match.
template <typename Out>
int get(stravik* handle, const char* name, const char* method, const pb_msgdesc_t* response,
        uint32_t chan_no, Out* out) {
    ChanOnly_RpcRequest req = {chan_no};
    Exchange x{name, method, response};
    return plain(handle, x, ChanOnly_RpcRequest_fields, req, out, true);
}

}  // namespace

extern "C" {

int CKiroStartVideo(stravik* link, uint32_t chan_no, uint32_t cfg2, uint32_t cfg4, uint32_t cfg6,
                    StartVideo_RpcResponse* out) {
    StartVideo_RpcRequest req = {chan_no, cfg2, cfg4, cfg6};
    // Emptying video_q first keeps frames left from an earlier stream from being read as the start
    // of this one.
    Exchange x{"KiroStartVideo", "StartVideo", StartVideo_RpcResponse_fields, &Link::video_q};
    return plain(link, x, StartVideo_RpcRequest_fields, req, out, true);
}

int CKiroStopVideo(stravik* link, uint32_t chan_no) {
    return chan_only(link, "KiroStopVideo", "StopVideo", chan_no);
}

int CKiroPtzCtrl(stravik* link, uint32_t chan_no, uint32_t cfg2, uint32_t cfg6, uint32_t cfg7) {
    PtzCtrl_RpcRequest req = {chan_no, cfg2, cfg6, cfg7};
    // The log lines of this command begin with KiroGetPtzCtrl, not with the name of the export.
    Exchange x{"KiroGetPtzCtrl", "PtzCtrl"};
    return plain<PtzCtrl_RpcRequest, int>(link, x, PtzCtrl_RpcRequest_fields, req);
}

int CKiroSetChan(stravik* link, uint32_t chan_no, uint32_t chans_count, const uint32_t* chans) {
    Exchange x{"KiroSetChan", "SetChan"};
    // The typed null pointer is needed for the template to deduce Out; a bare nullptr would not
    // compile. A null chans is refused even when chans_count is 0.
    return command(link, x, chans != nullptr, static_cast<int*>(nullptr), [&](rpc_body_buf* body) {
        return SetChan_RpcRequest_encode(chan_no, chans, chans_count, body);
    });
}

int CKiroSetVideo(stravik* link, uint32_t chan_no, uint32_t cfg3, SetVideo_RpcResponse* out) {
    SetVideo_RpcRequest req = {chan_no, cfg3};
    Exchange x{"KiroSetVideo", "SetVideo", SetVideo_RpcResponse_fields};
    return plain(link, x, SetVideo_RpcRequest_fields, req, out, true);
}

int CKiroStartAudio(stravik* link, uint32_t chan_no) {
    // Audio left from an earlier stream is dropped before the device is asked to start a new one.
    return chan_only(link, "KiroStartAudio", "StartAudio", chan_no, &Link::audio_q);
}

int CKiroStopAudio(stravik* link, uint32_t chan_no) {
    return chan_only(link, "KiroStopAudio", "StopAudio", chan_no);
}

int CKiroStartTalkback(stravik* link, uint32_t chan_no, StartTalkback_RpcResponse* out) {
    // This check runs before the link is looked up, so while the sender is active the result is
    // kFailed even for a bad handle, and the device is not contacted.
    if (talk_sender_active()) {
        stravik_log("KiroStartTalkback capture running, talk refused\n");
        return kFailed;
    }
    return get(link, "KiroStartTalkback", "StartTalkback", StartTalkback_RpcResponse_fields,
               chan_no, out);
}

int CKiroStopTalkback(stravik* link, uint32_t chan_no) {
    // The local sender is stopped before the device is told, and it stops even when the handle
    // turns out to be unknown or the command then fails.
    talk_sender_stop();
    return chan_only(link, "KiroStopTalkback", "StopTalkback", chan_no);
}

int CKiroGetWifiAp(stravik* link, uint32_t chan_no, GetWifiAp_RpcResponse* out) {
    return get(link, "KiroGetWifiAp", "GetWifiAp", GetWifiAp_RpcResponse_fields, chan_no, out);
}

int CKiroGetWifi(stravik* link, uint32_t chan_no, GetWifi_RpcResponse* out) {
    return get(link, "KiroGetWifi", "GetWifi", GetWifi_RpcResponse_fields, chan_no, out);
}

int CKiroSetWifi(stravik* link, uint32_t chan_no, const char* essid, const char* auth_key,
                 uint32_t cfg6) {
    Exchange x{"KiroSetWifi", "SetWifi"};
    // Only null pointers are refused here; an empty string passes the check and goes on to the
    // encoder.
    return command(link, x, essid && auth_key, static_cast<int*>(nullptr), [&](rpc_body_buf* body) {
        return SetWifi_RpcRequest_encode(chan_no, essid, auth_key, cfg6, body);
    });
}

int CKiroSetWifiAp(stravik* link, uint32_t chan_no, uint32_t cfg2, const char* ipaddr,
                   const char* netmask, const char* gateway, const char* dns_name1,
                   const char* dns_name2, const char* essid, const char* auth_key, uint32_t cfg19) {
    Exchange x{"KiroSetWifiAp", "SetWifiAp"};
    // All seven strings have to be present, since the encoder receives each of them; one null
    // pointer refuses the whole command with kBadArg.
    bool args = ipaddr && netmask && gateway && dns_name1 && dns_name2 && essid && auth_key;
    return command(link, x, args, static_cast<int*>(nullptr), [&](rpc_body_buf* body) {
        return SetWifiAp_RpcRequest_encode(chan_no, cfg2, ipaddr, netmask, gateway, dns_name1,
                                           dns_name2, essid, auth_key, cfg19, body);
    });
}

int CKiroGetAlarm(stravik* link, uint32_t chan_no, GetAlarm_RpcResponse* out) {
    return get(link, "KiroGetAlarm", "GetAlarm", GetAlarm_RpcResponse_fields, chan_no, out);
}

int CKiroSetAlarm(stravik* link, uint32_t chan_no, uint32_t cfg2, uint32_t cfg3, uint32_t cfg5,
                  uint32_t cfg7, uint32_t cfg9, uint32_t cfg11) {
    SetAlarm_RpcRequest req = {chan_no, cfg2, cfg3, cfg5, cfg7, cfg9, cfg11};
    Exchange x{"KiroSetAlarm", "SetAlarm"};
    return plain<SetAlarm_RpcRequest, int>(link, x, SetAlarm_RpcRequest_fields, req);
}

int CKiroGetColor(stravik* link, uint32_t chan_no, GetColor_RpcResponse* out) {
    return get(link, "KiroGetColor", "GetColor", GetColor_RpcResponse_fields, chan_no, out);
}

int CKiroGetFlip(stravik* link, uint32_t chan_no, GetFlip_RpcResponse* out) {
    return get(link, "KiroGetFlip", "GetFlip", GetFlip_RpcResponse_fields, chan_no, out);
}

int CKiroSetFlip(stravik* link, uint32_t chan_no, uint32_t cfg2) {
    SetFlip_RpcRequest req = {chan_no, cfg2};
    Exchange x{"KiroSetFlip", "SetFlip"};
    return plain<SetFlip_RpcRequest, int>(link, x, SetFlip_RpcRequest_fields, req);
}

int CKiroGetNetinfo(stravik* link, uint32_t chan_no, GetNetinfo_RpcResponse* out) {
    return get(link, "KiroGetNetinfo", "GetNetinfo", GetNetinfo_RpcResponse_fields, chan_no, out);
}

int CKiroSetNetinfo(stravik* link, uint32_t chan_no, GetNetinfo_RpcResponse n) {
    Exchange x{"KiroSetNetinfo", "SetNetinfo"};
    // The settings arrive by value in the record type that CKiroGetNetinfo fills, so a caller can
    // read them, change some fields and pass the record back. There is no pointer argument to
    // check, hence the plain true.
    return command(link, x, true, static_cast<int*>(nullptr), [&](rpc_body_buf* body) {
        return SetNetinfo_RpcRequest_encode(chan_no, n.info1, n.ipaddr, n.netmask, n.gateway,
                                            n.info9, n.dns_name1, n.dns_name2, n.info15, body);
    });
}

int CKiroGetPowerfreq(stravik* link, uint32_t chan_no, GetPowerfreq_RpcResponse* out) {
    return get(link, "KiroGetPowerfreq", "GetPowerfreq", GetPowerfreq_RpcResponse_fields, chan_no,
               out);
}

int CKiroSetPowerfreq(stravik* link, uint32_t chan_no, uint32_t cfg2) {
    SetPowerfreq_RpcRequest req = {chan_no, cfg2};
    Exchange x{"KiroSetPowerfreq", "SetPowerfreq"};
    return plain<SetPowerfreq_RpcRequest, int>(link, x, SetPowerfreq_RpcRequest_fields, req);
}

int CKiroGetTime(stravik* link, uint32_t chan_no, GetTime_RpcResponse* out) {
    return get(link, "KiroGetTime", "GetTime", GetTime_RpcResponse_fields, chan_no, out);
}

int CKiroSetTime(stravik* link, uint32_t chan_no, int64_t time_value, const char* time_zone,
                 const char* ntp_server1, const char* ntp_server2) {
    Exchange x{"KiroSetTime", "SetTime"};
    // Only time_zone is required. The two server names are handed to the encoder as they come.
    return command(link, x, time_zone != nullptr, static_cast<int*>(nullptr),
                   [&](rpc_body_buf* body) {
                       return SetTime_RpcRequest_encode(chan_no, time_value, time_zone, ntp_server1,
                                                        ntp_server2, body);
                   });
}

int CKiroDevDef(stravik* link, uint32_t chan_no) {
    return chan_only(link, "KiroDevDef", "DevDef", chan_no);
}

int CKiroDevReboot(stravik* link, uint32_t chan_no) {
    return chan_only(link, "KiroDevReboot", "DevReboot", chan_no);
}

int CKiroRunMethod(stravik* link, uint32_t chan_no, uint32_t methods_count,
                   const char* const* methods) {
    Exchange x{"KiroRunMethod", "RunMethod"};
    // The names array must not be null, even for a count of 0; its entries are not looked at here.
    return command(link, x, methods != nullptr, static_cast<int*>(nullptr),
                   [&](rpc_body_buf* body) {
                       return RunMethod_RpcRequest_encode(chan_no, methods, methods_count, body);
                   });
}

int CKiroSdcFormat(stravik* link, uint32_t chan_no) {
    return chan_only(link, "KiroSdcFormat", "SdcFormat", chan_no);
}

int CKiroGetBaseinfo(stravik* link, uint32_t chan_no, GetBaseinfo_RpcResponse* out) {
    return get(link, "KiroGetBaseinfo", "GetBaseinfo", GetBaseinfo_RpcResponse_fields, chan_no,
               out);
}

int CKiroRecList(stravik* link, uint32_t chan_no, uint32_t cfg7, uint32_t cfg8, int64_t cfg10,
                 RecList_RpcResponse* out) {
    RecList_RpcRequest req = {chan_no, cfg7, cfg8, cfg10};
    Exchange x{"KiroRecList", "RecList", RecList_RpcResponse_fields};
    return plain(link, x, RecList_RpcRequest_fields, req, out, true);
}

int CKiroRecPlay(stravik* link, uint32_t chan_no, int64_t cfg5) {
    RecPlay_RpcRequest req = {chan_no, cfg5};
    // Playback empties the same queue as CKiroStartVideo, so live frames still waiting there do
    // not run ahead of the recording. The answer has no body to decode, only its code counts.
    Exchange x{"KiroRecPlay", "RecPlay", nullptr, &Link::video_q};
    return plain<RecPlay_RpcRequest, int>(link, x, RecPlay_RpcRequest_fields, req);
}

int CKiroRecStop(stravik* link, uint32_t chan_no) {
    return chan_only(link, "KiroRecStop", "RecStop", chan_no);
}

int CKiroRecAction(stravik* link, uint32_t chan_no, uint32_t cfg3) {
    RecAction_RpcRequest req = {chan_no, cfg3};
    Exchange x{"KiroRecAction", "RecAction"};
    return plain<RecAction_RpcRequest, int>(link, x, RecAction_RpcRequest_fields, req);
}

int CKiroRecSetrate(stravik* link, uint32_t chan_no, uint32_t cfg3) {
    RecSetrate_RpcRequest req = {chan_no, cfg3};
    Exchange x{"KiroRecSetrate", "RecSetrate"};
    return plain<RecSetrate_RpcRequest, int>(link, x, RecSetrate_RpcRequest_fields, req);
}

int CKiroRecPlanGet(stravik* link, uint32_t chan_no, RecPlanGet_RpcResponse* out) {
    return get(link, "KiroRecPlanGet", "RecPlanGet", RecPlanGet_RpcResponse_fields, chan_no, out);
}

}  // extern "C"

// ---- Commands with steps of their own ----

namespace strav {

// "HH:MM:SS" with hours 0-23 and minutes and seconds 0-59.
bool rec_plan_time_ok(const char* text, const char* which) {
    unsigned h, m, s;
    // Catches anything after the seconds. "12:30:00x" fills tail and makes sscanf return 4, while
    // "12:30" gives 2; only exactly 3 conversions are accepted.
    char tail;
    // Signs are refused outright: "%u" would take "-1" as a huge number.
    if (strchr(text, '-') || strchr(text, '+') ||
        sscanf(text, "%u:%u:%u%c", &h, &m, &s, &tail) != 3) {
        stravik_log("kirocmdcheckstrisinvalid %s should be like 'HH:MM:SS'\n", which);
        return false;
    }
    // The values are unsigned, so upper limits are enough. "24:00:00" is refused, which makes
    // "23:59:59" the latest time a plan can hold.
    if (h > 23 || m > 59 || s > 59) {
        stravik_log("kirocmdcheckstrisinvalid %s overflow\n", which);
        return false;
    }
    return true;
}

// Checks both ends of a plan and their order. The length test comes first because the parse alone
// would take "1:2:3"; it also keeps each number to eight digits at most, so "%u" cannot overflow.
bool rec_plan_times_ok(const char* start, const char* end) {
    if (strlen(start) != 8 || strlen(end) != 8) {
        stravik_log("kirocmdcheckstrisinvalid len not 8\n");
        return false;
    }
    if (!rec_plan_time_ok(start, "start_time") || !rec_plan_time_ok(end, "end_time")) return false;
    // These can be read back without testing sscanf again: rec_plan_time_ok has just converted the
    // same strings in full, so all six get a value.
    unsigned h1, m1, s1, h2, m2, s2;
    sscanf(start, "%u:%u:%u", &h1, &m1, &s1);
    sscanf(end, "%u:%u:%u", &h2, &m2, &s2);
    // Hours, minutes and seconds each fit in eight bits, so packing them gives numbers that
    // compare in time order: 08:30:00 becomes 0x081E00 and 17:05:09 becomes 0x110509. Equal times
    // pass, but a span over midnight such as 22:00:00 to 06:00:00 is refused.
    if ((h1 << 16 | m1 << 8 | s1) > (h2 << 16 | m2 << 8 | s2)) {
        stravik_log("kirocmdcheckstrisinvalid start_time > end_time\n");
        return false;
    }
    return true;
}

// Turns a method number reported by the device into its name, or null when there is none. The
// number is the index into the table, so the order is fixed: a new name goes at the end or into
// the gap, never in between.
const char* funlist_name(uint32_t number) {
    static const char* const kNames[] = {
        "STRAVIKCMD_DEVDEF",        "STRAVIKCMD_DEVREBOOT",
        "STRAVIKCMD_GETSCREEN",     "STRAVIKCMD_GETALARM",
        "STRAVIKCMD_GETBASEINFO",   "STRAVIKCMD_GETCOLOR",
        "STRAVIKCMD_GETFLIP",       "STRAVIKCMD_GETFUNLIST",
        "STRAVIKCMD_GETNETINFO",    "STRAVIKCMD_GETPOWERFREQ",
        "STRAVIKCMD_GETTIME",       "STRAVIKCMD_GETWIFIAP",
        "STRAVIKCMD_GETWIFI",       "STRAVIKCMD_PTZCTRL",
        "STRAVIKCMD_SDCFORMAT",     "STRAVIKCMD_SETALARM",
        "STRAVIKCMD_SETCHAN",       "STRAVIKCMD_SETCOLOR",
        "STRAVIKCMD_SETFLIP",       "STRAVIKCMD_SETNETINFO",
        "STRAVIKCMD_SETPOWERFREQ",  "STRAVIKCMD_SETTIME",
        "STRAVIKCMD_SETVIDEO",      "STRAVIKCMD_SETWIFIAP",
        "STRAVIKCMD_SETWIFI",       "STRAVIKCMD_STARTAUDIO",
        "STRAVIKCMD_STARTTALKBACK", "STRAVIKCMD_STARTVIDEO",
        "STRAVIKCMD_STOPAUDIO",     "STRAVIKCMD_STOPTALKBACK",
        "STRAVIKCMD_STOPVIDEO",     "STRAVIKCMD_RECLIST",
        "STRAVIKCMD_RECPLAY",       "STRAVIKCMD_RECSTOP",
        "STRAVIKCMD_RECACTION",     "STRAVIKCMD_RECSETRATE",
        "STRAVIKCMD_RECPLANGET",    "STRAVIKCMD_RECPLANSET",
        "STRAVIKCMD_EXTENDMETHOD",  "STRAVIKCMD_SETOSD",
        "STRAVIKCMD_GETOSD",        "STRAVIKCMD_SETCHANNAME",
        "STRAVIKCMD_GETCHANNAME",   nullptr,
        "STRAVIKCMD_RUNMETHOD",
    };
    // The bound is tested before the table is read. Number 43 is the gap and gives null, just as
    // 45 and above do; 44 is the last name.
    if (number < sizeof kNames / sizeof kNames[0] && kNames[number]) return kNames[number];
    return nullptr;
}

namespace {

// A picture assembled from its parts. The total size comes from the 32-bit
// header value when the camera sets it (pictures of 64 KiB and more), else
// from the 16-bit total_seq.
struct Picture {
    // Sized once to the full total by the first part, then filled in place by the parts that
    // follow.
    std::vector<uint8_t> bytes;
    uint32_t format = 0;
};

// Gathers the parts that arrive after screen_exchange succeeded. The first part fixes total size
// and format, and each part is copied at the running offset until the total is reached. Parts are
// taken in the order they are read; there is no reordering here.
int collect_picture(Link& link, Picture* pic, const char* who) {
    // One budget for the whole picture, charged only when no part is waiting and not refilled when
    // one arrives. At 50 ms a turn it allows 60 sleeps, and the next empty read fails.
    int64_t budget_us = 3000000;
    size_t offset = 0;
    size_t total = 0;
    bool first = true;
    // The total is unknown until a part has been read, so first forces the loop to run while
    // offset and total are both still 0.
    while (first || offset < total) {
        stravik_frame part{};
        if (!stravikreadpicture(link, &part)) {
            // A link that is no longer in service ends the wait at once instead of using up the
            // rest of the budget.
            if (budget_us <= 0 || !link.in_service) {
                stravik_log("%s KiroReadPicture timeout\n", who);
                return kFailed;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            budget_us -= 50000;
            continue;
        }
        if (first) {
            total = part.hdr8 ? part.hdr8 : part.total_seq;
            // The size comes from the device and decides an allocation, so it is bounded first.
            // Zero is refused too, which means a successful result always has at least one byte.
            if (total == 0 || total > kMaxBufSize) {
                stravik_log("%s picture size %zu refused\n", who, total);
                // The part's data belongs to this function once it has been read, so every way out
                // of the loop body after that has to free it.
                free(part.data);
                return kFailed;
            }
            // A failed allocation becomes an ordinary error result here, so this exception does
            // not travel out through the C exports.
            try {
                pic->bytes.assign(total, 0);
            } catch (const std::bad_alloc&) {
                stravik_log("%s calloc failed mem size %ld\n", who, long(total));
                free(part.data);
                return kFailed;
            }
            pic->format = part.hdr5;
            first = false;
        }
        // The declared size is cut to the bytes really held and then to the room left. With total
        // 1000, offset 900, seq 200 and data_len 150, n goes from 200 to 150 to 100, so neither
        // buffer is overrun.
        size_t n = part.seq;
        if (n > part.data_len) n = part.data_len;
        if (n > total - offset) n = total - offset;
        memcpy(pic->bytes.data() + offset, part.data, n);
        // The offset moves by the declared size, not by n. A part declaring 1024 with 1000 bytes
        // present leaves 24 zero bytes, and the next part still lands at its own place. The offset
        // may pass the total; the loop then ends before total - offset is computed again.
        offset += part.seq ? part.seq : part.data_len;
        free(part.data);
        // A part with no size at all would not move the offset, and a run of them would keep the
        // loop going without touching the time budget. Its data was already freed above.
        if (part.seq == 0 && part.data_len == 0) {
            stravik_log("%s empty picture part refused\n", who);
            return kFailed;
        }
    }
    stravik_log("%s KiroReadPicture finish\n", who);
    return kOk;
}

// The answer to this command only says whether the device accepted it. The picture itself comes
// through picture_q, so callers run collect_picture next, and only after a zero result.
int screen_exchange(Link& link, uint32_t chan_no, const char* who) {
    ChanOnly_RpcRequest req = {chan_no};
    rpc_body_buf body;
    if (!body_encode("GetScreen", ChanOnly_RpcRequest_fields, &req, &body)) return kFailed;
    // Parts still queued belong to an earlier picture (one whose command gave up on it): they
    // never begin this one.
    Exchange x{who, "GetScreen", nullptr, &Link::picture_q};
    return exchange(link, x, body, nullptr);
}

}  // namespace

}  // namespace strav

extern "C" {

int CKiroGetScreen(stravik* handle, uint32_t chan_no, uint8_t* picture, uint32_t* picture_size) {
    LinkRef link = link_find(handle);
    if (!link || !picture_size) {
        stravik_log("KiroGetScreen Invalid param\n");
        return -2;
    }
    // The size argument works both ways: the buffer's capacity on entry, the picture's size on
    // return. The capacity has to be saved before the argument is zeroed for the failure paths.
    uint32_t capacity = *picture_size;
    *picture_size = 0;
    int rc = screen_exchange(*link, chan_no, "KiroGetScreen");
    if (rc != 0) return rc;
    Picture pic;
    rc = collect_picture(*link, &pic, "KiroGetScreen");
    if (rc != 0) return rc;
    *picture_size = uint32_t(pic.bytes.size());
    // A null buffer gives just the size. With a capacity of 50000 and a picture of 80000 nothing
    // is copied, the result is -1 and the size argument reads 80000. Either way this picture is
    // used up: the next call requests a new one, whose size may differ.
    if (picture) {
        if (pic.bytes.size() > capacity) return -1;
        memcpy(picture, pic.bytes.data(), pic.bytes.size());
    }
    return 0;
}

// Same picture as CKiroGetScreen, but returned in memory allocated here, so no capacity has to be
// guessed. The record and its data are two separate heap blocks that pass to the caller; null
// stands for any failure.
screen_data* CKiroGetScreen_v2(stravik* handle, uint32_t chan_no) {
    LinkRef link = link_find(handle);
    if (!link) {
        stravik_log("KiroGetScreen_v2 Invalid param\n");
        return nullptr;
    }
    if (screen_exchange(*link, chan_no, "KiroGetScreen_v2") != 0) return nullptr;
    Picture pic;
    if (collect_picture(*link, &pic, "KiroGetScreen_v2") != 0) return nullptr;
    screen_data* s = static_cast<screen_data*>(calloc(1, sizeof(screen_data)));
    uint8_t* bytes = static_cast<uint8_t*>(malloc(pic.bytes.size()));
    // Both allocations are tested together; free accepts null, so whichever one succeeded is
    // released. The size is never 0 here, so a null bytes does mean that malloc failed.
    if (!s || !bytes) {
        stravik_log("KiroGetScreen_v2 calloc data failed mem size:%ld\n", long(pic.bytes.size()));
        free(s);
        free(bytes);
        return nullptr;
    }
    memcpy(bytes, pic.bytes.data(), pic.bytes.size());
    s->data = bytes;
    s->size = uint32_t(pic.bytes.size());
    s->pic_format = pic.format;
    return s;
}

int CKiroGetFunlist(stravik* handle, uint32_t chan_no, funlist* out) {
    LinkRef link = link_find(handle);
    if (!link || !out) {
        stravik_log("KiroGetFunlist Invalid param..\n");
        return -2;
    }
    // Set before anything can fail, so an early error leaves an empty list and not stray pointers
    // in the caller's record.
    out->count = 0;
    out->names = nullptr;
    ChanOnly_RpcRequest req = {chan_no};
    rpc_body_buf body;
    if (!body_encode("GetFunlist", ChanOnly_RpcRequest_fields, &req, &body)) return -1;
    // The wire record holds numbers while the caller wants names, so it is decoded into a local
    // first. As command() is not used here, this function has to clear the record itself.
    GetFunlist_RpcResponse list = GetFunlist_RpcResponse_init_zero;
    Exchange x{"KiroGetFunlist", "GetFunlist", GetFunlist_RpcResponse_fields};
    int rc = exchange(*link, x, body, &list);
    if (rc != 0) return rc;
    out->count = list.methods_count;
    if (list.methods_count == 0) {
        stravik_log("KiroGetFunlist methods is null\n");
        return 0;
    }
    // calloc leaves the slots not yet filled as null, so after a failed strdup a walk over the
    // array meets null pointers, not garbage.
    out->names = static_cast<char**>(calloc(list.methods_count, sizeof(char*)));
    if (!out->names) {
        stravik_log("KiroGetFunlist calloc methods failed mem size %ld\n",
                    long(list.methods_count * sizeof(char*)));
        return -1;
    }
    for (pb_size_t i = 0; i < list.methods_count; ++i) {
        // A number without a name keeps its slot under a placeholder, so the entries stay in step
        // with the device's list and its count.
        const char* name = funlist_name(list.methods[i]);
        if (!name) {
            stravik_log("KiroGetFunlist data->methods[%d] Unkown methods\n", int(i));
            name = "STRAVIKCMD_UNKOWN";
        }
        // Every entry is a heap copy, the placeholder included, so all of them can be freed in the
        // same way.
        out->names[i] = strdup(name);
        if (!out->names[i]) {
            stravik_log("KiroGetFunlist strdup methods[%d] failed\n", int(i));
            return -1;
        }
    }
    return 0;
}

int CKiroRecPlanSet(stravik* handle, uint32_t chan_no, uint32_t cfg2, uint32_t week_count,
                    const uint32_t* week, const char* start_time, const char* end_time,
                    uint32_t cfg9) {
    // The null checks have to stand before rec_plan_times_ok, which calls strlen on both strings.
    // At most seven week entries are accepted, and none is allowed too. Any miss ends as kBadArg
    // in command, with nothing sent.
    bool args = week && start_time && end_time && week_count <= 7 &&
                rec_plan_times_ok(start_time, end_time);
    Exchange x{"KiroRecPlanSet", "RecPlanSet"};
    return command(handle, x, args, static_cast<int*>(nullptr), [&](rpc_body_buf* body) {
        return RecPlanSet_RpcRequest_encode(chan_no, cfg2, week, week_count, start_time, end_time,
                                            cfg9, body);
    });
}

int CKiroSetOsd(stravik* handle, uint32_t chan_no, osd_settings osd) {
    Exchange x{"KiroSetOsd", "SetOsd"};
    // osd is this function's own copy; the lambda takes its address, which stays valid because
    // command runs the lambda before it returns.
    return command(handle, x, true, static_cast<int*>(nullptr), [&](rpc_body_buf* body) {
        return SetOsd_RpcRequest_encode(chan_no, &osd, body);
    });
}

int CKiroGetOsd(stravik* handle, uint32_t chan_no, osd_settings* out) {
    LinkRef link = link_find(handle);
    if (!link || !out) {
        stravik_log("KiroGetOsd Invalid param..\n");
        return -2;
    }
    ChanOnly_RpcRequest req = {chan_no};
    rpc_body_buf body;
    if (!body_encode("GetOsd", ChanOnly_RpcRequest_fields, &req, &body)) return -1;
    // Decoded into a local record and then copied field by field, because the caller's type
    // differs from the wire type and fields that were not sent must be told apart from zeros.
    GetOsd_RpcResponse r = GetOsd_RpcResponse_init_zero;
    Exchange x{"KiroGetOsd", "GetOsd", GetOsd_RpcResponse_fields};
    int rc = exchange(*link, x, body, &r);
    if (rc != 0) return rc;
    const OsdInfo& o = r.osd;
    // The show flags always; every other field only when the camera sent it.
    out->chan_name_show = o.chan_name_show;
    out->datetime_show = o.datetime_show;
    out->custom1_show = o.custom1_show;
    out->custom2_show = o.custom2_show;
    // One row for each optional number: whether it was sent, its value, and where it goes. A new
    // optional number needs just another row.
    struct Optional {
        bool has;
        uint32_t value;
        uint32_t* to;
    };
    const Optional fields[] = {
        {o.has_show_name_x, o.show_name_x, &out->show_name_x},
        {o.has_show_name_y, o.show_name_y, &out->show_name_y},
        {o.has_show_datetime_x, o.show_datetime_x, &out->show_datetime_x},
        {o.has_show_datetime_y, o.show_datetime_y, &out->show_datetime_y},
        {o.has_show_format, o.show_format, &out->show_format},
        {o.has_hour_format, o.hour_format, &out->hour_format},
        {o.has_show_week, o.show_week, &out->show_week},
        {o.has_datetime_attr, o.datetime_attr, &out->datetime_attr},
        {o.has_show_custom1_x, o.show_custom1_x, &out->show_custom1_x},
        {o.has_show_custom1_y, o.show_custom1_y, &out->show_custom1_y},
        {o.has_show_custom2_x, o.show_custom2_x, &out->show_custom2_x},
        {o.has_show_custom2_y, o.show_custom2_y, &out->show_custom2_y},
    };
    // A field the camera left out keeps whatever the caller had in it. The record is not cleared
    // here, so a caller that wants defaults has to set them before the call.
    for (const Optional& f : fields)
        if (f.has) *f.to = f.value;
    if (o.has_show_custom1_str) kiro_copy_text(out->show_custom1_str, 45, o.show_custom1_str);
    if (o.has_show_custom2_str) kiro_copy_text(out->show_custom2_str, 45, o.show_custom2_str);
    return 0;
}

int CKiroExtendMethod(stravik* handle, int ext_kind, const void* data, uint32_t data_len) {
    LinkRef link = link_find(handle);
    if (!link || !data) {
        stravik_log("KiroExtendMethod Invalid param..\n");
        return -2;
    }
    // Header and data together must fit in kRecvBufSize. Subtracting from the limit, rather than
    // adding to data_len, keeps a huge length from wrapping round and passing. A length of 0 is
    // accepted as long as data is not null.
    if (data_len > kRecvBufSize - kMediaHeaderSize) {
        stravik_log("KiroExtendMethod data_len %u too long\n", data_len);
        return -2;
    }
    std::vector<uint8_t> frame(size_t(data_len) + kMediaHeaderSize);
    MediaHeader h;
    h.hdr4 = 4;
    h.hdr5 = 4;
    // Only the low eight bits of the kind are sent: 0x102 goes out as 2.
    h.hdr6 = uint8_t(ext_kind);
    h.keyframe = 4;
    // The payload is copied as it is just below, and this field carries its length.
    h.encrypt_len = data_len;
    // The length written into the header is that of the whole frame, header included.
    write_media_header(frame.data(), kFrameExtend, uint32_t(frame.size()), h);
    memcpy(frame.data() + kMediaHeaderSize, data, data_len);
    if (!stravikwriteextenddata(*link, frame.data(), frame.size())) {
        stravik_log("KiroExtendMethod stravikwriteextenddata failed\n");
        return -1;
    }
    std::vector<uint8_t> answer;
    if (!stravikreadrpcmd(*link, &answer, kExtendAnswerId)) {
        stravik_log("KiroExtendMethod  recv response timeout\n");
        return -3;
    }
    kiro_rpc_RpcHeader header;
    if (!kiro_rpc_decode_bytes(answer.data(), int(answer.size()), &header)) {
        stravik_log("KiroExtendMethod kiro_rpc_RpcHeader_decode failed\n");
        return -1;
    }
    // Same rule as in exchange: no code means success, and a nonzero code is returned as it is. No
    // body is read from the answer.
    if (header.has_code && header.code) {
        stravik_log("KiroExtendMethod code :%u\n", header.code);
        return int(header.code);
    }
    return 0;
}

int CKiroWriteData(stravik* handle, const void* data, uint32_t data_len, int data_kind, int hdr5,
                   int hdr6, int hdr7, uint32_t stamp, int hdr12, int hdr14) {
    LinkRef link = link_find(handle);
    // The extra 16 bytes are kept free for the cipher block that the encrypted form puts in front.
    // Every early exit of this function returns 0, so here 0 means nothing was sent, unlike the
    // commands, where it means success.
    if (!link || !data || data_kind != 1 || data_len == 0 ||
        data_len > kRecvBufSize - kMediaHeaderSize - 16) {
        stravik_log("KiroWriteData Invalid param\n");
        return 0;
    }
    // The 40 spare bytes have to cover kMediaHeaderSize plus the growth from encryption, which is
    // at most 15 bytes. Check this number when either of them changes.
    uint8_t* frame = static_cast<uint8_t*>(calloc(1, size_t(data_len) + 40));
    if (!frame) {
        stravik_log("KiroWriteData calloc erro.\n");
        return 0;
    }
    MediaHeader h;
    h.hdr4 = 1;
    // The int arguments are cut to the width of their header fields, 8 bits here and 16 bits for
    // the two below: hdr12 of 0x12345 is stored as 0x2345.
    h.hdr5 = uint8_t(hdr5);
    h.hdr6 = uint8_t(hdr6);
    h.keyframe = uint8_t(hdr7);
    h.hdr8 = stamp;
    h.total_seq = uint16_t(hdr12);
    h.seq = uint16_t(hdr14);
    const uint8_t* in = static_cast<const uint8_t*>(data);
    uint32_t total;
    if (link->encrypt_flag == 0) {
        memcpy(frame + kMediaHeaderSize, in, data_len);
        total = data_len + kMediaHeaderSize;
        stravik_log("KiroWriteData dataLen:%u msg_len:%u\n", data_len, total);
    } else if (link->encrypt_flag == 1) {
        // Only the start of the data is encrypted. Taking at most 15 bytes leaves room for padding
        // inside one 16-byte block. For data_len 100, n is 15, 85 bytes follow in the clear and
        // the frame is the header plus 101; for data_len 5 it is the header plus 16.
        uint32_t n = data_len < 15 ? data_len : 15;
        uint8_t block[32] = {};
        memcpy(block, in, n);
        int padded = int(n);
        KiroPad(block, &padded);
        // The key is tested before it is used. Any cipher length other than 16 is refused, because
        // the header and the position of the clear bytes both assume exactly one block.
        if (!link->media_key ||
            KiroEncrypt(padded, link->media_key.get(), block, frame + kMediaHeaderSize) != 16) {
            stravik_log("KiroWriteData media key missing or cipher failed\n");
            free(frame);
            return 0;
        }
        // The rest follows the block directly. When data_len is 15 or less nothing is left and
        // this copies zero bytes.
        memcpy(frame + kMediaHeaderSize + 16, in + n, data_len - n);
        h.encrypt_flag = 1;
        h.encrypt_len = 16;
        total = kMediaHeaderSize + 16 + data_len - n;
        stravik_log(
            "KiroWriteData dataLen:%u needencrypt_len:%u padinglen:%u encryptdatalen :%u "
            "msg_len:%u\n",
            data_len, n, 16u, 16u, total);
    } else {
        stravik_log("KiroWriteData encryptFlag now no support\n");
        free(frame);
        return 0;
    }
    // The header is written last because the flag, the encrypted length and the total depend on
    // the branch taken above.
    write_media_header(frame, kFrameAudio, total, h);
    stravik_log("KiroWriteData msg_len:%u\n", total);
    return stravikwritedata(*link, frame, total);
}

}  // extern "C"
