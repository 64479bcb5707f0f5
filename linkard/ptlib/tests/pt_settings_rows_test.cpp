// The handler rows of the settings bodies: names, kinds, codecs and sizes as
// registered, and a whole decode/encode through the registry.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "pt_dev_param_index.h"
#include "pt_registry.h"
#include "pt_settings_alarm.h"
#include "pt_settings_host.h"
#include "pt_settings_link.h"
#include "pt_settings_net.h"
#include "pt_settings_ptz.h"
#include "pt_settings_schedule.h"
#include "pt_settings_venc_rc.h"
#include "pt_settings_video.h"
#include "pt_test_util.h"

namespace {

// Checks a table of expected parameter rows against the handlers that pt_register_handlers puts in
// the registry. Each row drives a GET and a SET lookup, by id and by name, and the handler's
// bodies and the record size are compared with the values listed here. A second pass over the same
// rows checks which bodies are flagged secret, and a last test takes one SET request through
// pt_decode and pt_encode_alloc. Registration has to come before a lookup or a decode; the secret
// test does without it because it reads the bodies directly.
struct Row {
    const char* name;
    int32_t id;
    const pt_body* body;
    uint32_t size;
    // What the GET request carries: the header, or the item selector.
    const pt_body* get_request = &pt_body_device_header;
};

// The selector body named after the alarm-in request is also expected for alarm output, alarm
// joint and cruise way. Bodies are compared by address, so a separate selector with the same
// layout would fail the test.
const pt_body* const kIndex = &pt_body_net_dev_param_alarmin_alarm_req;

// Names stand without GET_ or SET_ because the test adds both. Sizes are literals, not sizeof, so
// a changed record layout fails here instead of changing the expectation with it. Two rows may
// share a body: the PIR alarm uses the lost-alarm one, hence 364 in both.
const Row kRows[] = {
    {"NET_DEV_PARAM_BASECFG", 2, &pt_body_net_dev_param_basecfg, 52},
    {"NET_DEV_PARAM_NET", 4, &pt_body_net_dev_param_net, 692},
    {"NET_DEV_PARAM_SERVICECFG", 5, &pt_body_net_dev_param_servicecfg, 8},
    {"NET_DEV_PARAM_WIFICFG", 37, &pt_body_net_dev_param_wificfg, 680},
    {"NET_DEV_PARAM_FTPUPLOAD_CFG", 42, &pt_body_net_dev_param_ftpupload_cfg, 834},
    {"NET_DEV_PARAM_SMTP_CFG", 43, &pt_body_net_dev_param_smtp_cfg, 1332},
    {"NET_DEV_PARAM_UPNP_CFG", 44, &pt_body_net_dev_param_upnp_cfg, 88},
    {"NET_DEV_PARAM_DDNS_CFG", 45, &pt_body_net_dev_param_ddns_cfg, 88},
    {"NET_DEV_PARAM_ALARMHOST_CFG", 47, &pt_body_net_dev_param_alarmhost_cfg, 268},
    {"NET_DEV_PARAM_CMS_CFG", 48, &pt_body_net_dev_param_cms_cfg, 588},
    {"NET_DEV_PARAM_POWER_CFG", 58, &pt_body_net_dev_param_power_cfg, 32},
    {"NET_DEV_PARAM_ONVIF_CFG", 61, &pt_body_net_dev_param_onvif_cfg, 32},
    {"NET_DEV_PARAM_ACTIVE_REPORT_CFG", 62, &pt_body_net_dev_param_active_report_cfg, 256},
    {"NET_DEV_PARAM_VENC_RC_PARAM_CFG", 63, &pt_body_net_dev_param_venc_rc_param_cfg, 576},
    {"NET_DEV_PARAM_HTTP_CFG", 69, &pt_body_net_dev_param_http_cfg, 312},
    {"NET_DEV_PARAM_TIME", 3, &pt_body_net_dev_param_time, 16},
    {"NET_DEV_PARAM_WIFI_APSET", 36, &pt_body_net_dev_param_wifi_apset, 2692},
    {"NET_DEV_PARAM_PPPOECFG", 38, &pt_body_net_dev_param_pppoecfg, 128},
    {"NET_DEV_PARAM_PPPCFG", 39, &pt_body_net_dev_param_pppcfg, 280},
    {"NET_DEV_PARAM_DIALPARAM", 40, &pt_body_net_dev_param_dialparam, 352},
    {"NET_DEV_PARAM_NTPCFG", 41, &pt_body_net_dev_param_ntpcfg, 276},
    {"NET_DEV_PARAM_GB28181_CFG", 49, &pt_body_net_dev_param_gb28181_cfg, 692},
    {"NET_DEV_PARAM_SIP_B_CFG", 65, &pt_body_net_dev_param_sip_b_cfg, 724},
    {"NET_DEV_PARAM_VENC_OSD", 15, &pt_body_net_dev_param_venc_osd, 484},
    {"NET_DEV_PARAM_VENC_OVERLAY", 14, &pt_body_net_dev_param_venc_overlay, 52},
    {"NET_DEV_PARAM_RECORD", 25, &pt_body_net_dev_param_record, 380},
    {"NET_DEV_PARAM_SNAPPIC", 26, &pt_body_net_dev_param_snappic, 372},
    {"NET_DEV_PARAM_MOTION_ALARM", 17, &pt_body_net_dev_param_motion_alarm, 412},
    {"NET_DEV_PARAM_LOST_ALARM", 18, &pt_body_net_dev_param_lost_alarm, 364},
    {"NET_DEV_PARAM_HIDE_ALARM", 19, &pt_body_net_dev_param_hide_alarm, 412},
    {"NET_DEV_PARAM_ALARMIN_ALARM", 20, &pt_body_net_dev_param_alarmin_alarm, 400, kIndex},
    {"NET_DEV_PARAM_ALARMOUTCFG", 21, &pt_body_net_dev_param_alarmoutcfg, 396, kIndex},
    {"NET_DEV_PARAM_PIR_ALARM", 22, &pt_body_net_dev_param_lost_alarm, 364},
    {"NET_DEV_PARAM_ALARM_JOINT", 23, &pt_body_net_dev_param_alarm_joint, 240, kIndex},
    {"NET_DEV_PARAM_EXCEPTION", 24, &pt_body_net_dev_param_exception, 1180},
    {"NET_DEV_PARAM_PRESETSET_QUERY", 28, &pt_body_net_dev_param_presetset_query, 8196},
    {"NET_DEV_PARAM_CRUISEWAYSET_QUERY", 29, &pt_body_net_dev_param_cruisewayset_query, 260},
    {"NET_DEV_PARAM_CRUISEWAY", 30, &pt_body_net_dev_param_cruiseway, 612, kIndex},
    {"NET_DEV_PARAM_PTZ_PARKACTION_CFG", 31, &pt_body_net_dev_param_ptz_parkaction_cfg, 12},
    {"NET_DEV_PARAM_PTZ_TIME_TASK", 32, &pt_body_net_dev_param_ptz_time_task, 108},
    {"NET_DEV_PARAM_PATTERNSET_QUERY", 50, &pt_body_net_dev_param_patternset_query, 132},
    {"NET_DEV_PARAM_PHY_DISK", 27, &pt_body_net_dev_param_phy_disk, 452},
};

// The record travels one way per kind: it is the response body of a GET and the request body of a
// SET.
TEST(SettingsRows, GetAnswersAndSetRequestsCarryTheRecord) {
    pt_register_handlers();
    for (const Row& r : kRows) {
        // A wrong size ends the whole test at that row, whereas the EXPECT checks below let the
        // loop go on to the next one.
        ASSERT_EQ(r.body->size, r.size) << r.name;
        for (int32_t gset : {PT_GET, PT_SET}) {
            std::string full = std::string(gset == PT_GET ? "GET_" : "SET_") + r.name;
            // Registered names are cut to 31 characters. GET_NET_DEV_PARAM_ACTIVE_REPORT_CFG has
            // 35 and becomes GET_NET_DEV_PARAM_ACTIVE_REPORT; GET_NET_DEV_PARAM_NET has 21 and
            // stays whole, since min keeps resize from lengthening it.
            full.resize(std::min<size_t>(full.size(), 31));
            const pt_handler* h = pt_handler_find_by_id(r.id, gset);
            ASSERT_NE(h, nullptr) << full;
            EXPECT_STREQ(h->name, full.c_str());
            // Getting the same handler back shows that the cut name is still unique. Two long
            // names with the same first 31 characters could not both pass.
            EXPECT_EQ(pt_handler_find_by_name(full.c_str()), h) << full;
            EXPECT_EQ(gset == PT_GET ? h->rsp : h->req, r.body) << full;
            // A SET is answered with the plain device header even where the GET needs an item
            // selector, so get_request counts for PT_GET alone.
            EXPECT_EQ(gset == PT_GET ? h->req : h->rsp,
                      gset == PT_GET ? r.get_request : &pt_body_device_header)
                << full;
        }
    }
}

TEST(SettingsRows, BodiesWithPasswordsOrKeysAreWiped) {
    const pt_body* const secret[] = {
        &pt_body_net_dev_param_wificfg,   &pt_body_net_dev_param_ftpupload_cfg,
        &pt_body_net_dev_param_smtp_cfg,  &pt_body_net_dev_param_ddns_cfg,
        &pt_body_net_dev_param_http_cfg,  &pt_body_net_dev_param_gb28181_cfg,
        &pt_body_net_dev_param_sip_b_cfg, &pt_body_net_dev_param_pppoecfg,
        &pt_body_net_dev_param_pppcfg,    &pt_body_net_dev_param_dialparam,
    };
    for (const Row& r : kRows) {
        // The check works both ways: a listed body without the flag fails, and so does a flagged
        // body that is not listed. A new row with a password or key therefore needs an entry in
        // the list above.
        bool expected = std::find(std::begin(secret), std::end(secret), r.body) != std::end(secret);
        EXPECT_EQ(r.body->secret != 0, expected) << r.name;
    }
}

TEST(SettingsRows, UncutNameDecodesAndEncodesCut) {
    pt_register_handlers();
    // This name has 35 characters, four more than the registered one, yet it has to lead to the
    // handler of id 62.
    std::string text = message_doc("Name=\"SET_NET_DEV_PARAM_ACTIVE_REPORT_CFG\" Type=\"REQ\"",
                                   "<DistHostIp>h.example</DistHostIp><DistPort>9000</DistPort>");
    int32_t err = -99;
    xml_msg* m = pt_decode(text.c_str(), &err);
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->param_id, 62);
    EXPECT_EQ(m->gset, PT_SET);
    // Stops the test before the cast below if the payload is not the size of the record it is read
    // as.
    ASSERT_EQ(m->payload_size, sizeof(_NET_DEV_ACTIVE_REPORT_CFG));
    auto* body = static_cast<_NET_DEV_ACTIVE_REPORT_CFG*>(m->payload);
    EXPECT_STREQ(body->DistHostIp, "h.example");
    EXPECT_EQ(body->DistPort, 9000);

    int32_t length = 0;
    char* out = pt_encode_alloc(m, &length);
    ASSERT_NE(out, nullptr);
    // Copied before the buffer is released, because the checks below still need the text. The
    // buffer and the message each have their own release function.
    std::string encoded(out, static_cast<size_t>(length));
    pt_encode_free(out);
    pt_xml_msg_free(m);
    // The closing quote is part of the search: the uncut name starts with the same characters but
    // goes on with _CFG, so it would not match.
    EXPECT_NE(encoded.find("Name=\"SET_NET_DEV_PARAM_ACTIVE_REPORT\""), std::string::npos)
        << encoded;
    // The text held no Res: the decoded record goes back without it.
    EXPECT_NE(encoded.find("<DistHostIp>h.example</DistHostIp><DistPort>9000</DistPort></Content>"),
              std::string::npos)
        << encoded;
}

}  // namespace
