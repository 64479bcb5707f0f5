// What a decoded record holds of its text (the given map), and what a record
// goes back with under its map: answers that lack elements (a firmware that
// stops early, an older one that knows fewer fields), texts of their field's
// full width and longer, both decoding paths.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "bodies/pt_encode_cfg.h"
#include "bodies/pt_image_groups.h"
#include "bodies/pt_platform_session.h"
#include "bodies/pt_settings_alarm.h"
#include "bodies/pt_settings_host.h"
#include "pt_registry.h"

namespace {

struct Msg {
    xml_msg* m;
    explicit Msg(xml_msg* msg) : m(msg) {}
    ~Msg() {
        if (m) pt_xml_msg_free(m);
    }
    Msg(const Msg&) = delete;
    Msg& operator=(const Msg&) = delete;
};

template <class T>
std::string TextOf(int32_t id, int32_t gset, int32_t is_rsp, const T& record) {
    Msg msg(pt_xml_msg_new(id, gset, is_rsp));
    pt_xml_msg_set_payload_copy(msg.m, &record, sizeof record);
    int32_t n = 0;
    char* text = pt_encode_alloc(msg.m, &n);
    std::string out = text ? std::string(text, size_t(n)) : "";
    pt_encode_free(text);
    return out;
}

std::string Encoded(const xml_msg* m) {
    int32_t n = 0;
    char* text = pt_encode_alloc(m, &n);
    std::string out = text ? std::string(text, size_t(n)) : "";
    pt_encode_free(text);
    return out;
}

// The text without what follows the first `</after>` inside Content, its open
// elements closed there: an answer that stops after that element.
std::string CutAfter(const std::string& text, const std::string& after) {
    const std::string close = "</" + after + ">";
    const size_t at = text.find(close);
    if (at == std::string::npos) return "";
    std::string head = text.substr(0, at + close.size());
    std::vector<std::string> open;
    for (size_t p = head.find("<Content>"); p != std::string::npos; p = head.find('<', p + 1)) {
        const size_t end = head.find('>', p);
        std::string tag = head.substr(p + 1, end - p - 1);
        if (tag.empty() || tag.back() == '/') continue;
        if (tag[0] == '/')
            open.pop_back();
        else
            open.push_back(tag);
    }
    for (auto it = open.rbegin(); it != open.rend(); ++it) head += "</" + *it + ">";
    return head + "</Message>\n";
}

std::vector<uint8_t> MapOf(const xml_msg* m) {
    if (!m->given) return std::vector<uint8_t>(m->payload_size, PT_GIVEN);
    return std::vector<uint8_t>(m->given, m->given + m->payload_size);
}

// How the bytes of [from, to) read in the map: the state all of them share, or 0xFF.
uint8_t Span(const std::vector<uint8_t>& map, size_t from, size_t to) {
    for (size_t i = from; i < to; ++i)
        if (map[i] != map[from]) return 0xFF;
    return map[from];
}

_NET_DEV_ENCODECFG Encoding() {
    _NET_DEV_ENCODECFG e{};
    int32_t* w = reinterpret_cast<int32_t*>(&e);
    for (size_t i = 0; i < sizeof e / 4; ++i) w[i] = int32_t(1 + i);
    return e;
}

_NET_DEV_MOTION_ALARM Motion() {
    _NET_DEV_MOTION_ALARM m{};
    m.Enable = 1;
    m.Sensitive = 3;
    m.AlarmInterval = 30;
    m.Area.MaxWidth = 704;
    m.Area.MaxHeight = 576;
    m.Area.Count = 1;
    m.Area.RectMask = 1;
    m.Area.Rects[0] = {10, 20, 300, 200};
    m.Week.Count = 8;
    for (int i = 0; i < 8; ++i) m.Week.Days[i] = {1, i, 0, {{1, 8, 0, 18, 0}}};
    return m;
}

// An answer that stops after one element: the bytes before `missing_from` came, every
// byte from there on did not; both decoding paths agree, and the record goes back with
// just what came.
struct CutRow {
    const char* name;
    std::string full;  // the whole answer
    const char* after;
    size_t missing_from, size;
};

TEST(GivenMaps, AnAnswerCutShortMarksWhatItLacksAndGoesBackWithoutIt) {
    pt_register_handlers();
    const CutRow rows[] = {
        {"encoding without its second stream", TextOf(13, PT_GET, 1, Encoding()), "FrameRate",
         offsetof(_NET_DEV_ENCODE_STREAM, IsFrameRatePreferred), sizeof(_NET_DEV_ENCODECFG)},
        {"encoding without its third stream", TextOf(13, PT_GET, 1, Encoding()), "AudioDenoise",
         offsetof(_NET_DEV_ENCODECFG, Second), sizeof(_NET_DEV_ENCODECFG)},
        {"motion without area and week", TextOf(17, PT_GET, 1, Motion()), "AlarmInterval",
         offsetof(_NET_DEV_MOTION_ALARM, Area), sizeof(_NET_DEV_MOTION_ALARM)},
        {"motion without its week", TextOf(17, PT_GET, 1, Motion()), "Rects",
         offsetof(_NET_DEV_MOTION_ALARM, Week), sizeof(_NET_DEV_MOTION_ALARM)},
    };
    for (const CutRow& r : rows) {
        SCOPED_TRACE(r.name);
        const std::string cut = CutAfter(r.full, r.after);
        ASSERT_FALSE(cut.empty());
        int32_t err = 0;
        Msg light(pt_decode(cut.c_str(), &err));
        Msg tree(pt_decode_tree(cut.c_str(), &err));
        ASSERT_TRUE(light.m && tree.m);
        ASSERT_EQ(light.m->payload_size, r.size);
        const std::vector<uint8_t> map = MapOf(light.m);
        EXPECT_EQ(map, MapOf(tree.m)) << "the two decoding paths";
        EXPECT_EQ(Span(map, 0, r.missing_from), PT_GIVEN);
        EXPECT_EQ(Span(map, r.missing_from, r.size), PT_NOT_GIVEN);
        // Sent back under its map: only what came, and it reads back as it was.
        const std::string back = Encoded(light.m);
        Msg again(pt_decode(back.c_str(), &err));
        ASSERT_TRUE(again.m);
        EXPECT_EQ(MapOf(again.m), map);
        EXPECT_EQ(memcmp(again.m->payload, light.m->payload, r.size), 0);
        EXPECT_LT(back.size(), r.full.size());
    }
}

// An element that came without a value, a list's items left to a count that
// comes after them, a slot of another name: what the record lacks is marked,
// list slots past the count are not.
TEST(GivenMaps, EmptyElementsAndListsShortOfTheirCount) {
    pt_register_handlers();
    using M = _NET_DEV_MOTION_ALARM;
    const std::string head =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>"
        "<Message Name=\"GET_NET_DEV_PARAM_MOTION_ALARM\" Type=\"RES\" Err=\"0\"><Content>";
    const std::string area =
        "<Area><MaxWidth>704</MaxWidth><MaxHeight>576</MaxHeight><Count>2</Count>"
        "<RectMask>3</RectMask><Rects><Item><Left>1</Left><Top>2</Top><Right>3</Right>"
        "<Bottom>4</Bottom></Item></Rects></Area>";
    const std::string text = head +
                             "<Enable></Enable><Sensitive>3</Sensitive><AlarmInterval>5"
                             "</AlarmInterval>" +
                             area + "<Week><Days><Item/></Days><Count>1</Count></Week>" +
                             "</Content></Message>\n";
    int32_t err = 0;
    Msg light(pt_decode(text.c_str(), &err));
    Msg tree(pt_decode_tree(text.c_str(), &err));
    ASSERT_TRUE(light.m && tree.m);
    const std::vector<uint8_t> map = MapOf(light.m);
    EXPECT_EQ(map, MapOf(tree.m));
    const size_t rects = offsetof(M, Area) + offsetof(_NET_DEV_AREA, Rects);
    const size_t days = offsetof(M, Week) + offsetof(_NET_DEV_SCHED_WEEK, Days);
    EXPECT_EQ(Span(map, offsetof(M, Enable), offsetof(M, Sensitive)), PT_NOT_GIVEN);
    EXPECT_EQ(Span(map, offsetof(M, Sensitive), rects + sizeof(_NET_DEV_RECT)), PT_GIVEN);
    // Two rectangles counted, one sent; the two past the count are no one's.
    EXPECT_EQ(Span(map, rects + sizeof(_NET_DEV_RECT), rects + 2 * sizeof(_NET_DEV_RECT)),
              PT_NOT_GIVEN);
    EXPECT_EQ(Span(map, rects + 2 * sizeof(_NET_DEV_RECT), offsetof(M, Week)), PT_GIVEN);
    // The count came after the days: none read, one counted.
    EXPECT_EQ(Span(map, days, days + sizeof(_NET_DEV_SCHED_DAY)), PT_NOT_GIVEN);
    EXPECT_EQ(Span(map, days + sizeof(_NET_DEV_SCHED_DAY), sizeof(M)), PT_GIVEN);
}

// Texts: one of its field's full width is the device's whole (no terminator) and goes
// back whole under its map; a longer one is cut to width - 1 and marked, and does not go
// back over what the device holds. A field the suite filled to its last byte goes cut
// in a request (no map says it is the device's), whole in a device's answer. The
// platform family keeps width - 1 and marks the cut.
TEST(GivenMaps, TextsOfTheFieldsFullWidthGoBackWhole) {
    pt_register_handlers();
    struct Row {
        const char* name;
        size_t length;
        size_t kept;
        uint8_t state;
    };
    const Row rows[] = {
        {"31 bytes", 31, 31, PT_GIVEN},
        {"32 bytes, the field's width", 32, 32, PT_GIVEN_WHOLE},
        {"40 bytes", 40, 31, PT_GIVEN_CUT},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        _NET_DEV_BASECFG base{};
        base.Language = 1;
        const std::string name(r.length, 'N');
        std::string text = TextOf(2, PT_GET, 1, base);
        const std::string empty = "<DevName></DevName>";
        const size_t at = text.find(empty.substr(0, 9));
        ASSERT_NE(at, std::string::npos) << text;
        text.replace(at, text.find("</DevName>") + 10 - at, "<DevName>" + name + "</DevName>");
        int32_t err = 0;
        Msg m(pt_decode(text.c_str(), &err));
        ASSERT_TRUE(m.m);
        const auto* got = static_cast<const _NET_DEV_BASECFG*>(m.m->payload);
        EXPECT_EQ(std::string(got->DevName, strnlen(got->DevName, sizeof got->DevName)),
                  name.substr(0, r.kept));
        const std::vector<uint8_t> map = MapOf(m.m);
        EXPECT_EQ(Span(map, 0, 32), r.state);
        // Written back as a SET of the page's record under its map.
        m.m->is_rsp = 0;
        m.m->gset = PT_SET;
        const std::string back = Encoded(m.m);
        if (r.state == PT_GIVEN_CUT)
            EXPECT_EQ(back.find("DevName"), std::string::npos) << back;
        else
            EXPECT_NE(back.find("<DevName>" + name + "</DevName>"), std::string::npos) << back;
    }
    _NET_DEV_BASECFG full{};
    memset(full.DevName, 'F', sizeof full.DevName);
    const std::string cut = "<DevName>" + std::string(31, 'F') + "</DevName>";
    const std::string whole = "<DevName>" + std::string(32, 'F') + "</DevName>";
    EXPECT_NE(TextOf(2, PT_SET, 0, full).find(cut), std::string::npos) << "the suite's request";
    EXPECT_NE(TextOf(2, PT_GET, 1, full).find(whole), std::string::npos) << "a device's answer";
    // The platform family: a log-in name of its field's full width is cut and marked.
    pt_msg_userlogin_req login{};
    memset(login.Name, 'P', sizeof login.Name);
    const std::string sent = TextOf(201, PT_POST, 0, login);
    EXPECT_NE(sent.find(std::string(31, 'P') + "<"), std::string::npos) << sent;
    std::string text = sent;
    const size_t at = text.find(std::string(31, 'P'));
    text.insert(at, "P");
    int32_t err = 0;
    Msg m(pt_decode(text.c_str(), &err));
    ASSERT_TRUE(m.m);
    EXPECT_EQ(strnlen(static_cast<const pt_msg_userlogin_req*>(m.m->payload)->Name, 32), 31u);
    EXPECT_EQ(Span(MapOf(m.m), 0, 32), PT_GIVEN_CUT);
}

}  // namespace
