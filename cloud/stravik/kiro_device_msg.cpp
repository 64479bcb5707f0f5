/*
 * Encodes the requests that configure a device (network, Wi-Fi, time, recording plan, channels,
 * display texts) and its heartbeat, and decodes device answers from raw bytes. A public encoder
 * validates its arguments into a zeroed record on the stack and hands it to the local encode
 * template, whose specialisation for that record type supplies the field table and calls
 * strav::body_encode. A rejected argument returns false before that step, so the output buffer is
 * not touched. Optional parts are sent only when their has flag was set after their checks. No
 * state is kept between calls.
 */
#include "kiro_device_msg.h"

#include <cstdio>
#include <cstring>

#include "stravik_log.h"

namespace strav {

// Works for a record of whatever type fields describes; the void pointer means the caller must
// keep the two matched.
bool body_encode(const char* method, const pb_msgdesc_t* fields, const void* record,
                 rpc_body_buf* out) {
    char failure[96];
    // The doubled percent sign leaves a %s in the result for kiro_body_encode to fill: "SetWifi"
    // gives "Encode SetWifi RpcRequest failed: %s\n". Because the result is used as a format,
    // method must not contain a percent sign. The fixed part takes 30 characters, so names up to
    // 65 fit the 96 bytes with their terminator; a longer one would cut the end of the format.
    snprintf(failure, sizeof failure, "Encode %s RpcRequest failed: %%s\n", method);
    return kiro_body_encode(out, fields, record, failure);
}

bool body_decode(const char* method, const pb_msgdesc_t* fields, void* record, const void* data,
                 size_t len) {
    // The length is checked before it is narrowed to int32_t and used for the copy. An empty
    // answer is valid even with a null data pointer. These refusals return false without a log
    // line.
    if (!record || (!data && len) || len > RPC_BODY_MAX) return false;
    rpc_body_buf in;
    in.len = int32_t(len);
    // Skipped for an empty body, because memcpy must not be given a null pointer even for zero
    // bytes.
    if (len) memcpy(in.data, data, len);
    char failure[96];
    snprintf(failure, sizeof failure, "Decode %s RpcResponse failed: %%s\n", method);
    return kiro_body_decode(&in, fields, record, failure);
}

}  // namespace strav

namespace {

// One row of an encoder's copy table. The field points into the encoder's own record and cap is
// the full array size, so a table must not outlive its record.
struct TextField {
    char* field;
    size_t cap;
    const char* text;
    const char* overflow;  // the log line when the text is too long
};

// Copies the texts in order; the first that does not fit is logged and fails.
template <size_t N>
bool copy_texts(const TextField (&texts)[N]) {
    // Fields copied before a failure stay filled, so a caller must drop the record when this
    // returns false. The row order decides which overflow is reported if several texts are too
    // long.
    for (const TextField& t : texts) {
        if (!kiro_copy_text(t.field, t.cap, t.text)) {
            stravik_log("%s", t.overflow);
            return false;
        }
    }
    return true;
}

// Declared without a general body on purpose of dispatch: the record's type selects one of the
// specialisations below, and a type without one does not build.
template <typename Record>
bool encode(const char* method, const Record& record, rpc_body_buf* out);

// Builds the record type and its field table from the same name, so they cannot be mismatched. The
// method string is still passed by hand at each call and serves only the failure text.
#define STRAVIK_ENCODE(Method)                                                              \
    template <>                                                                             \
    bool encode(const char* method, const Method##_RpcRequest& record, rpc_body_buf* out) { \
        return strav::body_encode(method, Method##_RpcRequest_fields, &record, out);        \
    }
// A new request that goes through encode needs its own line in this list.
STRAVIK_ENCODE(SetNetinfo)
STRAVIK_ENCODE(SetWifi)
STRAVIK_ENCODE(SetWifiAp)
STRAVIK_ENCODE(SetTime)
STRAVIK_ENCODE(RecPlanSet)
STRAVIK_ENCODE(RunMethod)
STRAVIK_ENCODE(SetChan)
STRAVIK_ENCODE(SetOsd)
STRAVIK_ENCODE(DevEucHb)
#undef STRAVIK_ENCODE

}  // namespace

bool SetNetinfo_RpcRequest_encode(uint32_t chan_no, uint32_t cfg2, const char* ipaddr,
                                  const char* netmask, const char* gateway, uint32_t cfg9,
                                  const char* dns_name1, const char* dns_name2, uint32_t cfg15,
                                  rpc_body_buf* out) {
    SetNetinfo_RpcRequest r = SetNetinfo_RpcRequest_init_zero;
    // Only the texts are checked; the channel and the cfg numbers are stored as given once all
    // five texts have fitted.
    const TextField texts[] = {
        {r.ipaddr, sizeof r.ipaddr, ipaddr, "ipaddr_size overflow!\n"},
        {r.netmask, sizeof r.netmask, netmask, "netmask_size overflow!\n"},
        {r.gateway, sizeof r.gateway, gateway, "gateway_size overflow!\n"},
        {r.dns_name1, sizeof r.dns_name1, dns_name1, "dns_name1_size overflow!\n"},
        {r.dns_name2, sizeof r.dns_name2, dns_name2, "dns_name2_size overflow!\n"},
    };
    if (!copy_texts(texts)) return false;
    r.chan_no = chan_no;
    r.cfg2 = cfg2;
    r.cfg9 = cfg9;
    r.cfg15 = cfg15;
    return encode("SetNetinfo", r, out);
}

bool SetWifi_RpcRequest_encode(uint32_t chan_no, const char* essid, const char* auth_key,
                               uint32_t cfg6, rpc_body_buf* out) {
    SetWifi_RpcRequest r = SetWifi_RpcRequest_init_zero;
    const TextField texts[] = {
        {r.essid, sizeof r.essid, essid, "essid_size overflow!\n"},
        {r.auth_key, sizeof r.auth_key, auth_key, "auth_key_size overflow!\n"},
    };
    if (!copy_texts(texts)) return false;
    r.chan_no = chan_no;
    r.cfg6 = cfg6;
    return encode("SetWifi", r, out);
}

bool SetWifiAp_RpcRequest_encode(uint32_t chan_no, uint32_t cfg2, const char* ipaddr,
                                 const char* netmask, const char* gateway, const char* dns_name1,
                                 const char* dns_name2, const char* essid, const char* auth_key,
                                 uint32_t cfg19, rpc_body_buf* out) {
    SetWifiAp_RpcRequest r = SetWifiAp_RpcRequest_init_zero;
    // The first five rows match those of SetNetinfo, followed by the two Wi-Fi texts, so an
    // address that is too long is reported before a bad essid or key.
    const TextField texts[] = {
        {r.ipaddr, sizeof r.ipaddr, ipaddr, "ipaddr_size overflow!\n"},
        {r.netmask, sizeof r.netmask, netmask, "netmask_size overflow!\n"},
        {r.gateway, sizeof r.gateway, gateway, "gateway_size overflow!\n"},
        {r.dns_name1, sizeof r.dns_name1, dns_name1, "dns_name1_size overflow!\n"},
        {r.dns_name2, sizeof r.dns_name2, dns_name2, "dns_name2_size overflow!\n"},
        {r.essid, sizeof r.essid, essid, "essid_size overflow!\n"},
        {r.auth_key, sizeof r.auth_key, auth_key, "auth_key_size overflow!\n"},
    };
    if (!copy_texts(texts)) return false;
    r.chan_no = chan_no;
    r.cfg2 = cfg2;
    r.cfg19 = cfg19;
    return encode("SetWifiAp", r, out);
}

bool SetTime_RpcRequest_encode(uint32_t chan_no, int64_t time_value, const char* time_zone,
                               const char* ntp_server1, const char* ntp_server2,
                               rpc_body_buf* out) {
    SetTime_RpcRequest r = SetTime_RpcRequest_init_zero;
    if (!kiro_copy_text(r.time_zone, sizeof r.time_zone, time_zone)) {
        stravik_log("time_zone_size overflow!\n");
        return false;
    }
    // Null means that the server is not given: its has flag stays false and nanopb leaves the
    // field out. The time zone above has no such choice and is always copied. The flag is set only
    // after the copy has fitted, and the second server is handled independently of the first.
    if (ntp_server1) {
        if (!kiro_copy_text(r.ntpServer1, sizeof r.ntpServer1, ntp_server1)) {
            stravik_log("ntpServer1 overflow!\n");
            return false;
        }
        r.has_ntpServer1 = true;
    }
    if (ntp_server2) {
        if (!kiro_copy_text(r.ntpServer2, sizeof r.ntpServer2, ntp_server2)) {
            stravik_log("ntpServer2 overflow!\n");
            return false;
        }
        r.has_ntpServer2 = true;
    }
    r.chan_no = chan_no;
    r.time_value = time_value;
    return encode("SetTime", r, out);
}

bool RecPlanSet_RpcRequest_encode(uint32_t chan_no, uint32_t cfg2, const uint32_t* week,
                                  size_t week_count, const char* start_time, const char* end_time,
                                  uint32_t cfg9, rpc_body_buf* out) {
    RecPlanSet_RpcRequest r = RecPlanSet_RpcRequest_init_zero;
    // Bounds the copy into r.week below. A null list is accepted only with a count of 0. The
    // entries themselves are not range-checked, nor are the two times compared with each other.
    if (week_count > 7 || (week_count && !week)) {
        stravik_log("week_count[%zd] > 7\n", week_count);
        return false;
    }
    const TextField texts[] = {
        {r.start_time, sizeof r.start_time, start_time, "start_time_size overflow!\n"},
        {r.end_time, sizeof r.end_time, end_time, "end_time_size overflow!\n"},
    };
    if (!copy_texts(texts)) return false;
    r.chan_no = chan_no;
    r.cfg2 = cfg2;
    r.week_count = pb_size_t(week_count);
    if (week_count) memcpy(r.week, week, week_count * sizeof *week);
    r.cfg9 = cfg9;
    return encode("RecPlanSet", r, out);
}

bool RunMethod_RpcRequest_encode(uint32_t chan_no, const char* const* methods, size_t count,
                                 rpc_body_buf* out) {
    RunMethod_RpcRequest r = RunMethod_RpcRequest_init_zero;
    // Taken from the generated array, so the limit follows the message definition.
    constexpr size_t kMax = sizeof r.methods / sizeof r.methods[0];
    if (count > kMax || (count && !methods)) {
        stravik_log("methodsCount overflow!\n");
        return false;
    }
    // Each name is copied into its own fixed slot, and one bad entry refuses the whole request;
    // the logged index starts at 0. The count is stored only after the loop, so a partly filled
    // list is never encoded.
    for (size_t i = 0; i < count; ++i) {
        if (!kiro_copy_text(r.methods[i], sizeof r.methods[i], methods[i])) {
            stravik_log("methods[%zu] overflow or missing!\n", i);
            return false;
        }
    }
    r.chan_no = chan_no;
    r.methods_count = pb_size_t(count);
    return encode("RunMethod", r, out);
}

bool SetChan_RpcRequest_encode(uint32_t chan_no, const uint32_t* chans, size_t count,
                               rpc_body_buf* out) {
    SetChan_RpcRequest r = SetChan_RpcRequest_init_zero;
    constexpr size_t kMax = sizeof r.chans / sizeof r.chans[0];
    if (count && !chans) return false;
    // Unlike RunMethod, too many entries do not fail the call: the count is cut to the array's
    // capacity and the rest is dropped. With 40 channels the log shows 40, the leading entries are
    // sent and the result can still be true, so a caller learns of the cut only from the log. The
    // clamp must precede the memcpy.
    if (count > kMax) {
        stravik_log("chansCount[%zd] > 33, only first 33 chans can encoding\n", count);
        count = kMax;
    }
    r.chan_no = chan_no;
    r.chans_count = pb_size_t(count);
    if (count) memcpy(r.chans, chans, count * sizeof *chans);
    return encode("SetChan", r, out);
}

namespace {

// The name is used only for the log line; 0 and 1 pass, 2 and above are refused.
bool flag_ok(uint32_t v, const char* name) {
    if (v <= 1) return true;
    stravik_log("unknown %s[%u], should be 0 or 1\n", name, v);
    return false;
}

// One custom text group (tags 21-23 or 31-33) of the display record.
bool osd_custom(int n, uint32_t show, const char* text, uint32_t x, uint32_t y, bool* has_text,
                char* field, size_t cap, bool* has_x, uint32_t* fx, bool* has_y, uint32_t* fy) {
    if (show > 1) {
        stravik_log("unknown custom%d_show[%u], should be 0 or 1\n", n, show);
        return false;
    }
    // A hidden text is accepted without looking at its content or position, so x = 500 passes when
    // show is 0. The has flags stay false and the group is not sent.
    if (show == 0) return true;
    if (x > 100 || y > 100) {
        stravik_log("show_custom%d_x[%u] or show_custom%d_y[%u] overflow, should be 0~100\n", n, x,
                    n, y);
        return false;
    }
    // The caller's field of 48 bytes need not be terminated.
    char terminated[49];
    // Reads at most 48 bytes, so a full field without a terminator gives len 48 and the zero lands
    // in terminated[48], the last byte. The copy after this applies the record's own capacity, so
    // fitting the source field does not guarantee acceptance.
    size_t len = strnlen(text, 48);
    memcpy(terminated, text, len);
    terminated[len] = 0;
    if (!kiro_copy_text(field, cap, terminated)) {
        stravik_log("show_custom%d_str_size[%zd] overflow! [44]\n", n, len);
        return false;
    }
    *has_text = *has_x = *has_y = true;
    *fx = x;
    *fy = y;
    return true;
}

}  // namespace

bool SetOsd_RpcRequest_encode(uint32_t chan_no, const osd_settings* osd, rpc_body_buf* out) {
    if (!osd) return false;
    SetOsd_RpcRequest r = SetOsd_RpcRequest_init_zero;
    OsdInfo& o = r.osd;
    r.chan_no = chan_no;
    // The four show values are stored before they are checked. That has no effect on the output,
    // since a bad one returns before the record is encoded.
    o.chan_name_show = osd->chan_name_show;
    o.datetime_show = osd->datetime_show;
    o.custom1_show = osd->custom1_show;
    o.custom2_show = osd->custom2_show;

    if (osd->chan_name_show > 1) {
        stravik_log("unknown chan_name_show[%u], should be 0 or 1\n", osd->chan_name_show);
        return false;
    }
    // Position is checked and sent only for a visible name. Both limits are inclusive: 0 and 100
    // pass, 101 is refused.
    if (osd->chan_name_show == 1) {
        if (osd->show_name_x > 100 || osd->show_name_y > 100) {
            stravik_log("show_name_x[%u] or show_name_y[%u] overflow, should be 0~100\n",
                        osd->show_name_x, osd->show_name_y);
            return false;
        }
        o.has_show_name_x = o.has_show_name_y = true;
        o.show_name_x = osd->show_name_x;
        o.show_name_y = osd->show_name_y;
    }

    if (osd->datetime_show > 1) {
        stravik_log("unknown datetime_show[%u], should be 0 or 1\n", osd->datetime_show);
        return false;
    }
    if (osd->datetime_show == 1) {
        if (osd->show_datetime_x > 100 || osd->show_datetime_y > 100) {
            stravik_log("show_datetime_x[%u] or show_datetime_y[%u] overflow, should be 0~100\n",
                        osd->show_datetime_x, osd->show_datetime_y);
            return false;
        }
        if (osd->show_format > 5) {
            stravik_log("unknown show_format[%u], should be 0~5\n", osd->show_format);
            return false;
        }
        // The chain stops at the first bad flag, so only that one is logged. These values are
        // checked only when the date and time are shown.
        if (!flag_ok(osd->hour_format, "hour_format") || !flag_ok(osd->show_week, "show_week") ||
            !flag_ok(osd->datetime_attr, "datetime_attr"))
            return false;
        // Set only after the whole group has passed; nanopb would leave out a value below whose
        // flag was missing, even though it had been assigned.
        o.has_show_datetime_x = o.has_show_datetime_y = o.has_show_format = true;
        o.has_hour_format = o.has_show_week = o.has_datetime_attr = true;
        o.show_datetime_x = osd->show_datetime_x;
        o.show_datetime_y = osd->show_datetime_y;
        o.show_format = osd->show_format;
        o.hour_format = osd->hour_format;
        o.show_week = osd->show_week;
        o.datetime_attr = osd->datetime_attr;
    }

    // Both groups share one routine, which writes through pointers into the record, so each call
    // must pass members of a single group. If the first fails, the second is not examined.
    if (!osd_custom(1, osd->custom1_show, osd->show_custom1_str, osd->show_custom1_x,
                    osd->show_custom1_y, &o.has_show_custom1_str, o.show_custom1_str,
                    sizeof o.show_custom1_str, &o.has_show_custom1_x, &o.show_custom1_x,
                    &o.has_show_custom1_y, &o.show_custom1_y) ||
        !osd_custom(2, osd->custom2_show, osd->show_custom2_str, osd->show_custom2_x,
                    osd->show_custom2_y, &o.has_show_custom2_str, o.show_custom2_str,
                    sizeof o.show_custom2_str, &o.has_show_custom2_x, &o.show_custom2_x,
                    &o.has_show_custom2_y, &o.show_custom2_y))
        return false;
    return encode("SetOsd", r, out);
}

bool DevEucHb_RpcRequest_encode(int64_t tick, uint32_t conn_type, rpc_body_buf* out) {
    DevEucHb_RpcRequest r = DevEucHb_RpcRequest_init_zero;
    r.tick = tick;
    // Marks the optional field as present, so that a connection type of 0 is sent as well instead
    // of being left out.
    r.has_conn_type = true;
    r.conn_type = conn_type;
    return encode("DevEucHb", r, out);
}
