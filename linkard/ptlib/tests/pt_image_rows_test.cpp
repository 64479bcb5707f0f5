// The handler rows of the user, NVR channel, camera image, analysis, lift and
// small device setting bodies: each direction that carries a body goes
// through pt_encode and pt_decode whole.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "pt_image_analysis.h"
#include "pt_image_camera.h"
#include "pt_image_device.h"
#include "pt_image_lift.h"
#include "pt_image_nvr.h"
#include "pt_image_users.h"
#include "pt_registry.h"
#include "pt_test_util.h"

namespace {

// Byte i becomes seed + 13 * i, cut to eight bits; seed 0x5A gives 90, 103, 116 and so on. As 13
// is odd, no value repeats within 256 bytes, so a shifted or swapped field shows up in the
// comparison.
void scribble(uint8_t* p, size_t n, uint8_t seed) {
    for (size_t i = 0; i < n; ++i) p[i] = static_cast<uint8_t>(seed + i * 13);
}

// Clears the field before copying, so the bytes behind the text are zero even after a scribble.
// That matters because records are compared byte for byte, and bytes behind the terminator do not
// travel. At most size - 1 characters are copied, so size must be at least 1.
void text(char* field, size_t size, const std::string& v) {
    std::memset(field, 0, size);
    std::memcpy(field, v.data(), std::min(v.size(), size - 1));
}

// Gives each user distinct values, with negative numbers in LocalRight. The password contains
// characters that XML must escape. The index must stay small enough for the shift; the callers
// here go up to 15.
void fill_user(_NET_DEV_USER_INFO& u, int i) {
    text(u.UserName, sizeof u.UserName, "user" + std::to_string(i) + std::string(30, 'n'));
    text(u.PassWord, sizeof u.PassWord, "pw&<" + std::to_string(i));
    u.LocalRight = -1 - i;
    u.RemoteRight = 1 << i;
    u.Reserve = i;
}

// A record whose every carried byte is set and whose other bytes are zero,
// so that it comes back byte for byte.
using Filler = void (*)(uint8_t*, size_t);

// Suits only bodies that carry each byte whatever its value. A body with a count, a text or
// alternative forms needs a filler of its own.
void fill_scribble(uint8_t* p, size_t n) { scribble(p, n, 0x5A); }

// The filler casts the raw buffer to its struct, so the row in kRows must pair it with the
// matching body and size. The quotes in the password test escaping.
void fill_user_del(uint8_t* p, size_t) {
    auto* d = reinterpret_cast<_NET_DEV_USER_DEL*>(p);
    text(d->UserName, sizeof d->UserName, std::string(40, 'x'));
    text(d->PassWord, sizeof d->PassWord, "\"quoted\"");
}

void fill_user_add(uint8_t* p, size_t) { fill_user(*reinterpret_cast<_NET_DEV_USER_INFO*>(p), 3); }

// All 16 slots are filled and counted. A slot beyond the count would not be written and would come
// back as zeros.
void fill_user_query(uint8_t* p, size_t) {
    auto* s = reinterpret_cast<_NET_DEV_USERSET*>(p);
    s->UserCount = 16;
    for (int i = 0; i < 16; ++i) fill_user(s->Users[i], i);
}

// The rights cover the signed range from a negative value to the largest 32-bit one.
void fill_modify(uint8_t* p, size_t) {
    auto* m = reinterpret_cast<_NET_DEV_MODIFY_USER_CFG*>(p);
    text(m->OldUserName, sizeof m->OldUserName, "old");
    text(m->OldPassWord, sizeof m->OldPassWord, "oldpw");
    text(m->NewUserName, sizeof m->NewUserName, "new");
    text(m->NewPassWord, sizeof m->NewPassWord, "newpw");
    m->LocalRight = -1;
    m->RemoteRight = 0x7FFFFFFF;
    m->Reserve = -8;
}

// RemoteType 1 must agree with the form filled below, because the builder writes only the form
// that the type selects. The first URL is longer than its field and ends up filling it up to the
// terminator.
void fill_nvr(uint8_t* p, size_t) {
    auto* c = reinterpret_cast<_NET_DEV_NVR_CHANNEL*>(p);
    c->No = 7;
    c->Type = 2;
    c->Enable = 1;
    text(c->Name, sizeof c->Name, "yard");
    c->ChannNo = 1;
    c->TransProtol = 3;
    c->RemoteType = 1;
    text(c->Remote.RemoteRtsp.RtspUrl0, 256, "rtsp://10.0.0.1/" + std::string(250, 'a'));
    text(c->Remote.RemoteRtsp.RtspUrl1, 256, "rtsp://10.0.0.1/sub");
}

// The scribble has to come first, since it also overwrites the counts. They are then set to the
// full array sizes, so that each scribbled slot is written and can come back.
void fill_avd(uint8_t* p, size_t n) {
    scribble(p, n, 9);
    auto* a = reinterpret_cast<_NET_DEV_AVD_CFG*>(p);
    a->Week.Count = 8;
    for (auto& d : a->Week.Days) d.Count = 4;
}

// Works as fill_avd does for the week, then repairs each rule, because how much of the parameter
// area travels depends on the rule type.
void fill_peaosc(uint8_t* p, size_t n) {
    scribble(p, n, 21);
    auto* c = reinterpret_cast<_NET_DEV_PEAOSC_CFG*>(p);
    c->Week.Count = 8;
    for (auto& d : c->Week.Days) d.Count = 4;
    c->RuleCount = 8;
    for (int i = 0; i < 8; ++i) {
        _NET_DEV_PEAOSC_RULE& r = c->Rules[i];
        text(r.Name, sizeof r.Name, "rule" + std::to_string(i));
        // Line rules carry 12 of the 40 parameter bytes; polygon rules all 40.
        r.RuleType = i == 0 ? 0 : i + 1;
        if (r.RuleType == 0 || r.RuleType == 8) {
            // A line rule fills just the front of the area. The scribble left behind it would not
            // be carried and would fail the comparison, so the whole area is cleared before Line
            // is set.
            std::memset(&r.Param, 0, sizeof r.Param);
            r.Param.Line = {{1, 2}, {3, 4}, -5};
        } else {
            // All eight points are counted, so each travels. Word is zeroed for types 4 and 5,
            // which keeps the comparison from depending on it there; the other polygon types keep
            // their scribbled value.
            r.Param.Polygon.Count = 8;
            if (r.RuleType == 4 || r.RuleType == 5) r.Param.Polygon.Word = 0;
        }
        // Alternates between 0 and 1, so both filter types occur among the rules.
        r.Limit.FilterType = static_cast<uint8_t>(i % 2);
    }
}

// The single rule and its four points must be counted in full, for the same reason as the week's
// days.
void fill_cpc(uint8_t* p, size_t n) {
    scribble(p, n, 33);
    auto* c = reinterpret_cast<_NET_DEV_CPC_CFG*>(p);
    c->Week.Count = 8;
    for (auto& d : c->Week.Days) d.Count = 4;
    c->RuleCount = 1;
    c->Rules[0].PointCount = 4;
}

// Names run from -2F to 253F, so all 256 slots differ and a name in the wrong slot is noticed. The
// record must arrive zeroed, since this sets only named fields.
void fill_floors(_NET_DEV_LIFT_FLOOR_CFG& l) {
    l.FloorCount = 256;
    l.CurFloor = 4;
    l.DisplayPosX = 704;
    l.DisplayPosY = 576;
    l.DisplayColor = 0xFF8000;
    for (int i = 0; i < 256; ++i) text(l.Floor[i].FloorName, 16, std::to_string(i - 2) + "F");
}

void fill_lift(uint8_t* p, size_t) { fill_floors(*reinterpret_cast<_NET_DEV_LIFT_FLOOR_CFG*>(p)); }

void fill_db_lift(uint8_t* p, size_t) {
    auto* d = reinterpret_cast<_NET_DEV_DB_LIFT_FLOOR_CFG*>(p);
    fill_floors(d->Lift);
    scribble(d->FloorHeight, sizeof d->FloorHeight, 1);
    // This address has 15 characters, the longest that a 16-byte field can hold with its
    // terminator.
    text(d->ServerIp, 16, "192.168.100.200");
    d->ServerPort = 9000;
    d->CorFloor = -2;
    d->BaseHeigh = 350;
    d->Offset = -1;
}

void fill_ass_lift(uint8_t* p, size_t) {
    auto* a = reinterpret_cast<_NET_DEV_ASS_LIFT_FLOOR_CFG*>(p);
    fill_floors(a->Lift);
    scribble(a->FloorHeight, sizeof a->FloorHeight, 2);
    text(a->ServerIp, 16, "10.0.0.1");
    a->ServerPort = 1;
    a->CorFloor = 2;
    a->BaseHeigh = 3;
    text(a->CenterIp1, 16, "10.0.0.2");
    text(a->CenterIp2, 16, "10.0.0.3");
    a->CenterPort1 = 4;
    a->CenterPort2 = 5;
    a->Setdoortype = 6;
    // The 40 characters are cut to 31, so the field is full up to its terminator.
    text(a->ElavatorID, 32, std::string(40, 'L'));
    a->ReportTime = 7;
}

// Both levels of counts are set after the scribble: three polygons with four points each, the
// whole of both arrays.
void fill_lift_area(uint8_t* p, size_t n) {
    scribble(p, n, 44);
    auto* a = reinterpret_cast<_NET_DEV_ASS_LIFT_AREA_CFG*>(p);
    a->Count = 3;
    for (auto& poly : a->Polygon) poly.Count = 4;
}

// Only Count needs repair after the scribble; with 4, all rectangles travel.
void fill_roi(uint8_t* p, size_t n) {
    scribble(p, n, 3);
    reinterpret_cast<_NET_DEV_ROI*>(p)->Area.Count = 4;
}

// One row describes both directions of a parameter: GET and SET share the id, the body and the
// size. The name lacks its GET_ or SET_ prefix, and size is the body's length in bytes, which the
// fillers rely on when they cast the buffer.
struct Row {
    const char* name;
    int32_t id;
    const pt_body* body;
    uint32_t size;
    Filler fill;
};

// The sizes are written out as numbers on purpose of the check below: a struct whose layout
// changes no longer agrees with its row, and the test names that row.
const Row kRows[] = {
    {"NET_DEV_PARAM_USER_QUERY", 6, &pt_body_net_dev_param_user_query, 964, fill_user_query},
    {"NET_DEV_PARAM_MODIFY_USER_CFG", 7, &pt_body_net_dev_param_modify_user_cfg, 108, fill_modify},
    {"NET_DEV_PARAM_USER_ADD", 8, &pt_body_net_dev_param_user_add, 60, fill_user_add},
    {"NET_DEV_PARAM_USER_DEL", 9, &pt_body_net_dev_param_user_del, 48, fill_user_del},
    {"NET_DEV_PARAM_NVR_CHANNEL", 11, &pt_body_net_dev_param_nvr_channel, 568, fill_nvr},
    {"NET_DEV_PARAM_CAMERA_CFG", 12, &pt_body_net_dev_param_camera_cfg, 100, fill_scribble},
    {"NET_DEV_PARAM_VENC_ROI", 16, &pt_body_net_dev_param_venc_roi, 56, fill_roi},
    {"NET_DEV_PARAM_DAYNIGHT", 35, &pt_body_net_dev_param_daynight, 40, fill_scribble},
    {"NET_DEV_PARAM_AVD_CFG", 51, &pt_body_net_dev_param_avd_cfg, 520, fill_avd},
    {"NET_DEV_PARAM_PEAOSC_CFG", 52, &pt_body_net_dev_param_peaosc_cfg, 1216, fill_peaosc},
    {"NET_DEV_PARAM_CPC_CFG", 53, &pt_body_net_dev_param_cpc_cfg, 400, fill_cpc},
    {"NET_DEV_PARAM_VO_CFG", 54, &pt_body_net_dev_param_vo_cfg, 8, fill_scribble},
    {"NET_DEV_PARAM_IS_CFG", 55, &pt_body_net_dev_param_is_cfg, 216, fill_scribble},
    {"NET_DEV_PARAM_CAM_CFG", 56, &pt_body_net_dev_param_cam_cfg, 40, fill_scribble},
    {"NET_DEV_PARAM_SPORT_CFG", 57, &pt_body_net_dev_param_sport_cfg, 12, fill_scribble},
    {"NET_DEV_PARAM_LIFT_FLOOR_CFG", 59, &pt_body_net_dev_param_lift_floor_cfg, 4112, fill_lift},
    {"NET_DEV_PARAM_TWIN_ONE_CFG", 60, &pt_body_net_dev_param_twin_one_cfg, 8, fill_scribble},
    {"NET_DEV_PARAM_AUTO_REBOOT_CFG", 64, &pt_body_net_dev_param_auto_reboot_cfg, 8, fill_scribble},
    {"NET_DEV_PARAM_ASS_LIFT_FLOOR_CFG", 66, &pt_body_net_dev_param_ass_lift_floor_cfg, 5244,
     fill_ass_lift},
    {"NET_DEV_PARAM_ASS_LIFT_AREA_CFG", 67, &pt_body_net_dev_param_ass_lift_area_cfg, 76,
     fill_lift_area},
    {"NET_DEV_PARAM_DB_LIFT_FLOOR_CFG", 68, &pt_body_net_dev_param_db_lift_floor_cfg, 5168,
     fill_db_lift},
    {"NET_DEV_PARAM_FACE_DETECT_CFG", 70, &pt_body_net_dev_param_face_detect_cfg, 28,
     fill_scribble},
};

// Names are cut to 31 characters, the most a 32-byte field holds with its terminator. For
// LIFT_FLOOR_CFG the full name has 32 characters, so it ends in CF. The minimum keeps shorter
// names from being padded with zero characters.
std::string full_name(int32_t gset, const char* name) {
    std::string full = std::string(gset == PT_GET ? "GET_" : "SET_") + name;
    full.resize(std::min<size_t>(full.size(), 31));
    return full;
}

TEST(ImageRows, RegisteredWithTheirCodecsAndSizes) {
    // Registration has to precede the lookups. Each test does it for itself, so that either can
    // run alone.
    pt_register_handlers();
    for (const Row& r : kRows) {
        ASSERT_EQ(r.body->size, r.size) << r.name;
        for (int32_t gset : {PT_GET, PT_SET}) {
            std::string full = full_name(gset, r.name);
            const pt_handler* h = pt_handler_find_by_id(r.id, gset);
            ASSERT_NE(h, nullptr) << full;
            EXPECT_STREQ(h->name, full.c_str());
            // Both lookups must return the same handler object, which also shows that the cut
            // names are still distinct from one another.
            EXPECT_EQ(pt_handler_find_by_name(full.c_str()), h) << full;
            // The body travels in the GET answer and in the SET request. The opposite direction of
            // each carries only the device header.
            EXPECT_EQ(gset == PT_GET ? h->rsp : h->req, r.body) << full;
            EXPECT_EQ(gset == PT_GET ? h->req : h->rsp, &pt_body_device_header) << full;
        }
    }
}

TEST(ImageRows, FilledRecordsSurviveEncodeAndDecode) {
    pt_register_handlers();
    for (const Row& r : kRows) {
        // Starting from zeros lets a filler leave out padding and uncarried bytes, which the
        // decoder returns as zeros too.
        std::vector<uint8_t> record(r.size, 0);
        r.fill(record.data(), record.size());
        for (int32_t gset : {PT_GET, PT_SET}) {
            const std::string full = full_name(gset, r.name);
            // The GET answer and the SET request carry the record.
            xml_msg* out = pt_xml_msg_new(r.id, gset, gset == PT_GET ? 1 : 0);
            ASSERT_NE(out, nullptr);
            out->channel = 2;
            ASSERT_EQ(pt_xml_msg_set_payload_copy(out, record.data(), r.size), 0);
            int32_t length = 0;
            char* text = pt_encode_alloc(out, &length);
            // The message is released before the result is checked, so a failed assertion does not
            // leave it behind. The text is copied by its length and then handed back to its own
            // free function.
            pt_xml_msg_free(out);
            ASSERT_NE(text, nullptr) << full;
            std::string encoded(text, static_cast<size_t>(length));
            pt_encode_free(text);
            EXPECT_NE(encoded.find("Name=\"" + full + "\""), std::string::npos) << encoded;

            // The encoder writes the text directly; it must equal what
            // Mini-XML saves for the tree the body builds.
            std::vector<uint8_t> whole(sizeof(pt_header) + r.size, 0);
            // Lays out the header with the body directly behind it, since the builder receives
            // only the header pointer and has to find the body from there.
            auto* hdr = reinterpret_cast<pt_header*>(whole.data());
            // The copy includes the terminator; full_name() keeps this to 32 bytes at most.
            std::memcpy(hdr->name, full.c_str(), full.size() + 1);
            hdr->is_rsp = gset == PT_GET ? 1 : 0;
            hdr->channel = 2;
            std::memcpy(whole.data() + sizeof(pt_header), record.data(), r.size);
            auto tree_build = [&r](mxml_node_t* parent, const pt_header* h) {
                return pt_body_build(r.body, parent, h);
            };
            EXPECT_EQ(build_text(tree_build, hdr), encoded) << full;

            // The unusual start value makes it visible in the failure message whether the decoder
            // set an error at all.
            int32_t err = -99;
            xml_msg* in = pt_decode(encoded.c_str(), &err);
            ASSERT_NE(in, nullptr) << full << ": " << err;
            // The id and the direction are not passed to the decoder, so it must recover them from
            // the text.
            EXPECT_EQ(in->param_id, r.id) << full;
            EXPECT_EQ(in->gset, gset) << full;
            EXPECT_EQ(in->channel, 2) << full;
            // The size has to be asserted first, because memcmp below reads r.size bytes from the
            // payload.
            ASSERT_EQ(in->payload_size, r.size) << full;
            EXPECT_EQ(std::memcmp(in->payload, record.data(), r.size), 0) << full;
            pt_xml_msg_free(in);
        }
    }
}

}  // namespace
