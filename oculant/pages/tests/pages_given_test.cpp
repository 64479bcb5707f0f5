// What every page shows of a device's answer it cannot take as it stands, over an in-memory
// device: a value that no entry of a fixed list carries, a text that fills its field, an
// answer that lacks its last elements. Every registered page is walked, with the field tables
// it declares (its own and its parts': a stream's tab, a network card, the NVR part).
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <functional>
#include <QRadioButton>
#include <QTableWidget>
#include <QTreeWidget>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "../../config/testing/fake_link.h"
#include "alarm_pages.h"
#include "alarm_record_pages.h"
#include "draw_pages.h"
#include "encode_pages.h"
#include "general_page.h"
#include "image_pages.h"
#include "network_pages.h"
#include "page_binder.h"
#include "pages_owner.h"
#include "pages_test_util.h"
#include "param_page.h"
#include "pt_settings_alarm.h"
#include "pt_settings_host.h"
#include "pt_settings_link.h"
#include "pt_settings_net.h"
#include "pt_registry.h"
#include "pt_settings_video.h"
#include "ptz_cfg_page.h"
#include "joint_alarm_dlg.h"
#include "rule_pages.h"
#include "system_pages.h"
#include "time_pages.h"

namespace pages {
namespace {

using config::FieldKind;
using config::FieldWidth;
using pagetest::Owner;

// An owner whose device has every part the pages show: two streams, outputs, disks, a card.
struct FullOwner : Owner {
    FullOwner() {
        auto& caps = device_.Capability;
        caps.DevType = 1;
        caps.EncChnCount = 1;
        caps.StreamCount = 2;
        caps.VoutCount = 2;
        caps.DiskCount = 2;
        caps.EthCount = 1;
    }
};

config::PageRegistry AllPages() {
    config::PageRegistry r;
    AddSystemPages(r);
    AddNetworkPages(r);
    AddAlarmRecordPages(r);
    AddPtzPages(r);
    AddImagePages(r);
    AddDrawPages(r);
    return r;
}

// The declared pages a registry entry makes (a frame holds two or three).
std::vector<config::CParamPage*> PagesOf(ui::Window* shown) {
    if (auto* frame = dynamic_cast<CSystemTimeFrameDlg*>(shown))
        return {&frame->ntp(), &frame->time()};
    if (auto* frame = dynamic_cast<CVideoEffectFrameDlg*>(shown)) {
        std::vector<config::CParamPage*> out{&frame->effect(), &frame->camera()};
        if (frame->stabilisation()) out.push_back(frame->stabilisation());
        return out;
    }
    if (auto* page = dynamic_cast<config::CParamPage*>(shown)) return {page};
    return {};
}

size_t WidthBytes(FieldWidth w) { return w == FieldWidth::kU8 ? 1 : w == FieldWidth::kU16 ? 2 : 4; }

void Put(std::vector<uint8_t>& record, size_t at, FieldWidth w, int64_t value) {
    const uint32_t v = uint32_t(value);
    memcpy(record.data() + at, &v, WidthBytes(w));  // little-endian: the low bytes
}

int64_t Get(const std::vector<uint8_t>& record, size_t at, FieldWidth w) {
    uint32_t v = 0;
    memcpy(&v, record.data() + at, WidthBytes(w));
    return w == FieldWidth::kI32 ? int64_t(int32_t(v)) : int64_t(v);
}

// The entries a list offers: its table's values, or those the page put in it.
std::vector<int64_t> Offered(const config::FieldSpec& f, const QWidget* w) {
    std::vector<int64_t> out;
    for (const config::FieldChoice& c : f.choices) out.push_back(c.value);
    if (!out.empty()) return out;
    if (auto* list = qobject_cast<const QComboBox*>(w))
        for (int i = 0; i < list->count(); ++i)
            if (!list->itemData(i, Qt::UserRole + 1).toBool())
                out.push_back(list->itemData(i).toLongLong());
    for (const QRadioButton* b : w->findChildren<QRadioButton*>())
        out.push_back(b->property("cfg_value").toLongLong());
    return out;
}

// What the control shows chosen: its text, and whether it is the entry for a value not listed.
std::string ShownChoice(const QWidget* w) {
    if (auto* list = qobject_cast<const QComboBox*>(w)) return list->currentText().toStdString();
    for (const QRadioButton* b : w->findChildren<QRadioButton*>())
        if (b->isChecked()) return b->text().toStdString();
    return "";
}

// What a list shows and whether it is the entry of a value not listed; no list: "(no list)".
std::pair<std::string, bool> Seen(const QWidget* w) {
    if (!w) return {"(no list)", false};
    return {ShownChoice(w), config::UnlistedChosen(w)};
}

struct Opened {
    std::unique_ptr<ui::Window> window;
    std::vector<config::CParamPage*> pages;
};

Opened Open(const config::PageFactory& make, Owner& o) {
    Opened out;
    out.window = make(o, &o.window_);
    if (auto* p = dynamic_cast<config::OpenablePage*>(out.window.get())) p->Open();
    o.runner_.Drain();
    out.pages = PagesOf(out.window.get());
    return out;
}

// The record key the page reads and writes.
std::pair<uint32_t, uint32_t> KeyOf(config::CParamPage* p) {
    return {p->spec().param_id, p->controller().arg()};
}

// Every fixed list of every page (a list or a row of choices of a field table, with its own
// entries or the page's): a value past its entries, and 255, show as an entry named by the
// number and marked as not in the list; a save that does not touch it writes it back as it
// came. One row a list.
TEST(FixedLists, AValueNoEntryCarriesIsShownByItsNumberAndKept) {
    pagetest::Boxes yes(ui::IDYES);
    const config::PageRegistry registry = AllPages();
    int rows = 0;
    for (const auto& [id, make] : registry) {
        FullOwner o;
        Opened opened = Open(make, o);
        for (config::CParamPage* p : opened.pages) {
            const size_t size = p->spec().record_size;
            for (const config::CParamPage::Section& s : p->Sections()) {
                for (const config::FieldSpec& f : s.fields) {
                    if (f.kind != FieldKind::kChoice && f.kind != FieldKind::kRadio) continue;
                    if (f.width == FieldWidth::kChars) continue;
                    // Streams and cards are made again on each load: the window as it is now.
                    const QWidget* control = nullptr;
                    for (const config::CParamPage::Section& now : p->Sections())
                        if (now.fields.data() == s.fields.data() && now.base == s.base)
                            control = now.window->item(f.control);
                    if (!control) continue;
                    const std::string where = "page " + std::to_string(int(id)) + ", parameter " +
                                              std::to_string(p->spec().param_id) + ", " +
                                              config::FieldLabel(f);
                    const std::vector<int64_t> offered = Offered(f, control);
                    int64_t past = 1;
                    for (int64_t v : offered) past = std::max(past, v + 1);
                    std::vector<int64_t> values{past};
                    if (std::find(offered.begin(), offered.end(), 255) == offered.end() &&
                        past != 255)
                        values.push_back(255);
                    ++rows;
                    // One value, in a function of its own: a failed assertion ends that value.
                    auto row = [&](int64_t value) {
                        SCOPED_TRACE(where + " = " + std::to_string(value));
                        if (f.width == FieldWidth::kU8 && value > 255) return;
                        const size_t at = s.base + f.offset;
                        ASSERT_LE(at + WidthBytes(f.width), size);
                        std::vector<uint8_t> record(size, 0);
                        if (p->spec().param_id == 4)  // the network page shows its cards
                            record[offsetof(_NET_DEV_ETHCFG, NICCount)] = 1;
                        if (p->spec().param_id == 31)  // a number only for an action taking one
                            record[8] = 1;             // Action, after Enable, 3 bytes and ParkTime
                        if (p->spec().param_id == 3) {  // the clock page writes a known clock
                            const _NET_DEV_TIME_EX clock{8, 2024, 5, 3, 10, 20, 30, 6, 0};
                            memcpy(record.data(), &clock, sizeof clock);
                        }
                        Put(record, at, f.width, value);
                        o.link_.records[KeyOf(p)] = record;
                        p->Refresh();
                        o.runner_.Drain();
                        // Cards and streams are made again on each load.
                        const QWidget* shown = nullptr;
                        for (const config::CParamPage::Section& again : p->Sections())
                            if (again.fields.data() == s.fields.data() && again.base == s.base)
                                shown = again.window->item(f.control);
                        ASSERT_NE(shown, nullptr);
                        EXPECT_EQ(ShownChoice(shown), config::UnlistedText(value));
                        EXPECT_TRUE(config::UnlistedChosen(shown));
                        const size_t sets = o.link_.sets.size();
                        p->Save();
                        o.runner_.Drain();
                        ASSERT_FALSE(p->refusal()) << p->refusal().text;
                        ASSERT_EQ(o.link_.sets.size(), sets + 1);
                        EXPECT_EQ(Get(o.link_.sets.back().bytes, at, f.width), value);
                    };
                    for (int64_t value : values) row(value);
                }
            }
        }
    }
    EXPECT_GT(rows, 100);  // 110 lists: every page, stream, card and part
}

// The fixed lists a page fills outside its field tables (the OSD font, the linkage's PTZ
// actions, a rule's level, type, crossing direction and perimeter mode, a timed task's action
// and number): a value past their entries, and 255, show as an entry named by the number, and
// a save after a change of something else writes the value back as it came. One row a list.
TEST(FixedLists, ListsFilledByThePagesThemselvesShowAValueNoEntryCarriesAndKeepIt) {
    using Rule = _NET_DEV_PEAOSC_RULE;
    using Rules = _NET_DEV_PEAOSC_CFG;
    // The timed tasks' record (its header clashes with the device API's): the count, then
    // eight tasks of a segment (8 bytes), the action and the number (16 bits each).
    constexpr size_t kTaskCount = 8, kAction = 12 + 8, kNumber = 12 + 10;
    auto u16 = [](const std::vector<uint8_t>& r, size_t at) {
        uint16_t v = 0;
        memcpy(&v, r.data() + at, 2);
        return int64_t(v);
    };
    auto put_task = [](std::vector<uint8_t>& r, int64_t action, int64_t number) {
        const uint32_t count = 8;
        const uint16_t a = uint16_t(action), n = uint16_t(number);
        memcpy(r.data() + kTaskCount, &count, 4);
        memcpy(r.data() + kAction, &a, 2);
        memcpy(r.data() + kNumber, &n, 2);
    };
    // Where the value sits in the record, and what is shown, changed and saved.
    struct Row {
        const char* list;
        config::PageId page;  // the page, or the page that opens the dialog
        std::vector<int64_t> values;
        std::function<void(std::vector<uint8_t>&, int64_t)> put;
        std::function<int64_t(const std::vector<uint8_t>&)> get;
        // Over the record shown: what the list shows and whether that is the entry of a value
        // not listed; then a change of something else.
        std::function<std::pair<std::string, bool>(config::CParamPage&)> show;
    };
    auto rule_record = [](std::vector<uint8_t>& r, auto set) {
        Rules c{};
        c.MaxWidth = 704, c.MaxHeight = 576, c.RuleCount = 1;
        Rule& rule = c.Rules[0];
        rule.Enable = 1, rule.Level = 1, rule.RuleType = 2;
        memcpy(rule.Name, "rule", 4);
        rule.Param.Polygon.Count = 4;
        set(rule);
        r.assign(reinterpret_cast<uint8_t*>(&c), reinterpret_cast<uint8_t*>(&c) + sizeof c);
    };
    auto rule_of = [](const std::vector<uint8_t>& r) {
        Rules c{};
        memcpy(&c, r.data(), std::min(sizeof c, r.size()));
        return c.Rules[0];
    };
    // The rule dialog as a double click on the first rule opens it: its list (`find`), the
    // enable box ticked off as the unrelated change, OK. The page's list of rules names the
    // value in its `column` (-1: none) as the dialog does.
    auto in_rule = [](std::function<QWidget*(CAddPEAOSCRuleDlg&)> find, int column = -1) {
        return [find, column](config::CParamPage& p) {
            auto& page = dynamic_cast<CIVSPEAOSCCfgDlg&>(p);
            const QTreeWidgetItem* listed =
                page.item_as<QTreeWidget>(CIVSPEAOSCCfgDlg::IDC_RULES)->topLevelItem(0);
            const std::string in_list =
                listed && column >= 0 ? listed->text(column).toStdString() : "";
            std::pair<std::string, bool> seen{"(no dialog)", false};
            page.run_dialog = [&](ui::Dialog& d) {
                auto& dlg = dynamic_cast<CAddPEAOSCRuleDlg&>(d);
                seen = Seen(find(dlg));
                dlg.item_as<QCheckBox>(CAddPEAOSCRuleDlg::IDC_ENABLE)->setChecked(false);
                dlg.on_ok();
                return ui::IDOK;
            };
            page.OnRuleDblClk(0);
            page.run_dialog = nullptr;
            if (column >= 0) {
                EXPECT_EQ(in_list, seen.first) << "the list of rules";
            }
            return seen;
        };
    };
    auto sub_radios = [](int first_button) {
        return [first_button](CAddPEAOSCRuleDlg& d) -> QWidget* {
            QWidget* b = d.sub() ? d.sub()->item(first_button) : nullptr;
            return b ? b->parentWidget() : nullptr;
        };
    };
    const Row rows[] = {
        {"OSD font",
         config::PageId::kOsd,
         {3, 255},
         [](std::vector<uint8_t>& r, int64_t v) {
             const int32_t attr = int32_t(2 * v + 1);  // the font above the inverse bit
             memcpy(r.data() + offsetof(_NET_DEV_VENC_OSD, DisplayAttr), &attr, 4);
         },
         [](const std::vector<uint8_t>& r) {
             int32_t attr = 0;
             memcpy(&attr, r.data() + offsetof(_NET_DEV_VENC_OSD, DisplayAttr), 4);
             return int64_t(attr >> 1);
         },
         [](config::CParamPage& p) {
             const auto seen = Seen(p.item(CVencOSDCfgDlg::IDC_FONT));
             p.item_as<QCheckBox>(CVencOSDCfgDlg::IDC_INVERT)->click();  // the same field
             return seen;
         }},
        {"timed task action",
         config::PageId::kPtzTimedTask,
         {6, 255},
         [&](std::vector<uint8_t>& r, int64_t v) { put_task(r, v, 7); },
         [&](const std::vector<uint8_t>& r) {
             EXPECT_EQ(u16(r, kNumber), 7);
             return u16(r, kAction);
         },
         [](config::CParamPage& p) {
             const auto seen = Seen(p.item(CPTZTimedTaskDlg::kRowIds[0].action));
             pagetest::Check(p, CPTZTimedTaskDlg::IDC_ENABLE, true);
             return seen;
         }},
        {"timed task number",
         config::PageId::kPtzTimedTask,
         {1, 255},                                                        // no presets read
         [&](std::vector<uint8_t>& r, int64_t v) { put_task(r, 1, v); },  // a preset
         [&](const std::vector<uint8_t>& r) {
             EXPECT_EQ(u16(r, kAction), 1);
             return u16(r, kNumber);
         },
         [](config::CParamPage& p) {
             const auto seen = Seen(p.item(CPTZTimedTaskDlg::kRowIds[0].number));
             pagetest::Check(p, CPTZTimedTaskDlg::IDC_ENABLE, true);
             return seen;
         }},
        {"rule level",
         config::PageId::kPeaOsc,
         {4, 255},
         [&](std::vector<uint8_t>& r, int64_t v) {
             rule_record(r, [v](Rule& rule) { rule.Level = uint8_t(v); });
         },
         [&](const std::vector<uint8_t>& r) { return int64_t(rule_of(r).Level); },
         in_rule([](CAddPEAOSCRuleDlg& d) { return d.item(CAddPEAOSCRuleDlg::IDC_LEVEL); }, 1)},
        {"rule type",
         config::PageId::kPeaOsc,
         {9, 255},
         [&](std::vector<uint8_t>& r, int64_t v) {
             rule_record(r, [v](Rule& rule) { rule.RuleType = int32_t(v); });
         },
         [&](const std::vector<uint8_t>& r) { return int64_t(rule_of(r).RuleType); },
         in_rule([](CAddPEAOSCRuleDlg& d) { return d.item(CAddPEAOSCRuleDlg::IDC_TYPE); }, 2)},
        {"crossing direction",
         config::PageId::kPeaOsc,
         {3, 255},
         [&](std::vector<uint8_t>& r, int64_t v) {
             rule_record(r, [v](Rule& rule) {
                 rule.RuleType = 0;
                 rule.Param.Line = {{10, 10}, {200, 200}, int32_t(v)};
             });
         },
         [&](const std::vector<uint8_t>& r) { return int64_t(rule_of(r).Param.Line.Word); },
         in_rule(sub_radios(CPEAOSCTripWireRuleDlg::IDC_BOTH))},
        {"perimeter mode",
         config::PageId::kPeaOsc,
         {3, 255},
         [&](std::vector<uint8_t>& r, int64_t v) {
             rule_record(r, [v](Rule& rule) {
                 rule.Param.Polygon.Points[1] = {100, 0};
                 rule.Param.Polygon.Points[2] = {100, 100};
                 rule.Param.Polygon.Points[3] = {0, 100};
                 rule.Param.Polygon.Word = int32_t(v);
             });
         },
         [&](const std::vector<uint8_t>& r) { return int64_t(rule_of(r).Param.Polygon.Word); },
         in_rule(sub_radios(CPEAOSCPerimeterRuleCfgDlg::IDC_MODE))},
    };
    const config::PageRegistry registry = AllPages();
    // One value, in a function of its own: a failed assertion ends that value.
    auto one = [&](const Row& r, int64_t value) {
        {
            SCOPED_TRACE(std::string(r.list) + " = " + std::to_string(value));
            FullOwner o;
            Opened opened = Open(registry.at(r.page), o);
            ASSERT_EQ(opened.pages.size(), 1u);
            config::CParamPage* p = opened.pages[0];
            std::vector<uint8_t> record(p->spec().record_size, 0);
            r.put(record, value);
            o.link_.records[KeyOf(p)] = record;
            p->Refresh();
            o.runner_.Drain();
            const auto [shown, unlisted] = r.show(*p);
            EXPECT_EQ(shown, config::UnlistedText(value));
            EXPECT_TRUE(unlisted);
            const size_t sets = o.link_.sets.size();
            p->Save();
            o.runner_.Drain();
            ASSERT_FALSE(p->refusal()) << p->refusal().text;
            ASSERT_EQ(o.link_.sets.size(), sets + 1);
            EXPECT_EQ(r.get(o.link_.sets.back().bytes), value);
            EXPECT_NE(o.link_.sets.back().bytes, record) << "the unrelated change went too";
        }
    };
    for (const Row& r : rows)
        for (int64_t value : r.values) one(r, value);
}

// The linkage dialog's PTZ actions (a dialog over a record of its own, opened by the alarm
// pages): an action past the list, and 255, show by number and go back with the number when
// another part (the sound warning) changes.
TEST(FixedLists, TheLinkagesPtzActionShowsAValueNoEntryCarriesAndKeepsIt) {
    for (int64_t value : {6, 255}) {
        SCOPED_TRACE("linkage action = " + std::to_string(value));
        FullOwner o;
        auto page = std::make_unique<ui::Window>(&o.window_);
        auto dlg = std::make_unique<CJointAlarmDlg>(o, 3, 0, page.get());
        _NET_DEV_ALARM_JOINT j{};
        j.AlarmType = 3;
        j.Process.Ptzs[0] = {uint8_t(value), 9, {}};
        const auto* bytes = reinterpret_cast<const uint8_t*>(&j);
        o.link_.records[{23, dlg->controller().arg()}].assign(bytes, bytes + sizeof j);
        o.runner_.Drain();
        ASSERT_EQ(dlg->controller().status().state, config::PageState::kLoaded);
        auto* action = qobject_cast<QComboBox*>(dlg->ptz()->cellWidget(0, 1));
        ASSERT_NE(action, nullptr);
        EXPECT_EQ(ShownChoice(action), config::UnlistedText(value));
        EXPECT_TRUE(config::UnlistedChosen(action));
        dlg->item_as<QCheckBox>(CJointAlarmDlg::IDC_SOUND)->click();
        dlg->SetValue(0, "9");  // the PTZ table edited: every row collected
        const size_t sets = o.link_.sets.size();
        dlg->Save();
        o.runner_.Drain();
        ASSERT_EQ(o.link_.sets.size(), sets + 1);
        _NET_DEV_ALARM_JOINT sent{};
        memcpy(&sent, o.link_.sets.back().bytes.data(), sizeof sent);
        EXPECT_EQ(sent.Process.Ptzs[0].Action, value);
        EXPECT_EQ(sent.Process.Ptzs[0].No, 9);
    }
}

// ---- answers that lack their last elements, texts that fill their field ----------------

// The given map the message core makes of a device's answer holding `record` that stops
// after the first `</after>` (its open elements closed there), as a firmware that sends
// fewer elements does; `after` empty: the whole answer.
config::GivenMap MapOfAnswer(uint32_t param_id, const std::vector<uint8_t>& record,
                             const std::string& after) {
    pt_register_handlers();
    xml_msg* m = pt_xml_msg_new(int32_t(param_id), PT_GET, 1);
    pt_xml_msg_set_payload_copy(m, record.data(), uint32_t(record.size()));
    int32_t n = 0;
    char* text = pt_encode_alloc(m, &n);
    pt_xml_msg_free(m);
    std::string answer = text ? std::string(text, size_t(n)) : "";
    pt_encode_free(text);
    if (!after.empty()) {
        const std::string close = "</" + after + ">";
        const size_t at = answer.find(close);
        EXPECT_NE(at, std::string::npos) << answer;
        std::string head = answer.substr(0, at + close.size());
        std::vector<std::string> open;
        for (size_t q = head.find("<Content>"); q != std::string::npos; q = head.find('<', q + 1)) {
            const std::string tag = head.substr(q + 1, head.find('>', q) - q - 1);
            if (tag.empty() || tag.back() == '/') continue;
            if (tag[0] == '/')
                open.pop_back();
            else
                open.push_back(tag);
        }
        for (auto it = open.rbegin(); it != open.rend(); ++it) head += "</" + *it + ">";
        answer = head + "</Message>\n";
    }
    int32_t err = 0;
    xml_msg* back = pt_decode(answer.c_str(), &err);
    EXPECT_NE(back, nullptr) << answer;
    config::GivenMap map(record.size(), config::kGiven);
    if (back && back->given)
        memcpy(map.data(), back->given, std::min<size_t>(map.size(), back->payload_size));
    if (back) pt_xml_msg_free(back);
    return map;
}

template <class T>
std::vector<uint8_t> BytesOf(const T& r) {
    const auto* b = reinterpret_cast<const uint8_t*>(&r);
    return std::vector<uint8_t>(b, b + sizeof r);
}

_NET_DEV_ENCODECFG Encoding() {
    _NET_DEV_ENCODECFG e{};
    for (_NET_DEV_ENCODE_STREAM* s : {&e.Main, &e.Second}) {
        s->VideoEncodeType = 1;
        s->ImageResolution = 1;
        s->FrameRate = 25;
        s->IframeInterval = 50;
        s->BitRateType = 1;
        s->BitRate = 2048;
    }
    e.Second.BitRate = 512;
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
    m.Week.Count = 7;
    for (int i = 0; i < 7; ++i) m.Week.Days[i] = {1, i, 0, {{1, 8, 0, 18, 0}}};
    return m;
}

// An answer that stops early: the page names what the device did not send, shows those
// fields as not given and disabled, and a save of another field sends nothing of them.
TEST(ShortAnswers, ThePageTellsWhatCameNotAndNeverSendsIt) {
    pagetest::Boxes yes(ui::IDYES);
    struct Row {
        const char* name;
        config::PageId page;
        std::vector<uint8_t> record;
        const char* after;
        size_t missing_from;
        // A control of a field that did not come, and the change of one that did.
        std::function<QWidget*(ui::Window&)> missing;
        std::function<void(ui::Window&)> change;
    };
    const Row rows[] = {
        {"encoding without its second stream", config::PageId::kEncoding, BytesOf(Encoding()),
         "Main", offsetof(_NET_DEV_ENCODECFG, Second),
         [](ui::Window& w) {
             return dynamic_cast<CEncodeConfigDlg&>(w).stream(1)->item(
                 CEncodeParamDlg::IDC_BIT_RATE);
         },
         [](ui::Window& w) {
             pagetest::Type(*dynamic_cast<CEncodeConfigDlg&>(w).stream(0),
                            CEncodeParamDlg::IDC_BIT_RATE, "4096");
         }},
        {"motion without area and week", config::PageId::kMotion, BytesOf(Motion()),
         "AlarmInterval", offsetof(_NET_DEV_MOTION_ALARM, Area),
         [](ui::Window& w) { return w.item(CAreaAlarmPage::IDC_AREA); },
         [](ui::Window& w) { pagetest::Type(w, CAreaAlarmPage::IDC_INTERVAL, "45"); }},
    };
    const config::PageRegistry registry = AllPages();
    const std::string told = GetXmlString(3160).substr(0, GetXmlString(3160).find("%1"));
    auto check = [&](const Row& r) {
        SCOPED_TRACE(r.name);
        FullOwner o;
        Opened opened = Open(registry.at(r.page), o);
        ASSERT_EQ(opened.pages.size(), 1u);
        config::CParamPage* p = opened.pages[0];
        ASSERT_EQ(p->spec().record_size, r.record.size());
        o.link_.records[KeyOf(p)] = r.record;
        const config::GivenMap map = MapOfAnswer(p->spec().param_id, r.record, r.after);
        ASSERT_EQ(map[r.missing_from], config::kNotGiven) << "the answer was not cut there";
        o.link_.given[KeyOf(p)] = map;
        p->Refresh();
        o.runner_.Drain();
        ASSERT_EQ(p->controller().status().state, config::PageState::kLoaded);
        EXPECT_NE(p->item_text(config::CParamPage::IDC_STATUS).find(told), std::string::npos)
            << p->item_text(config::CParamPage::IDC_STATUS);
        QWidget* missing = r.missing(*opened.window);
        ASSERT_NE(missing, nullptr);
        EXPECT_FALSE(missing->isEnabled());
        r.change(*opened.window);
        const size_t sets = o.link_.sets.size();
        p->Save();
        o.runner_.Drain();
        ASSERT_FALSE(p->refusal()) << p->refusal().text;
        ASSERT_EQ(o.link_.sets.size(), sets + 1);
        const config::testing::FakeLink::Sent& sent = o.link_.sets.back();
        ASSERT_EQ(sent.given.size(), r.record.size()) << "sent without its map";
        for (size_t i = r.missing_from; i < r.record.size(); ++i)
            ASSERT_FALSE(config::IsGiven(sent.given[i])) << "byte " << i << " goes out";
        EXPECT_EQ(Get(o.link_.records[KeyOf(p)], r.missing_from, FieldWidth::kU32),
                  Get(r.record, r.missing_from, FieldWidth::kU32))
            << "what the device holds there stays";
    };
    for (const Row& r : rows) check(r);
}

// Texts that fill their field to the last byte (no terminator) come to the page whole and
// go back whole on a save of another field: the bytes sent equal the bytes received.
TEST(FullTexts, ATextOfItsFieldsWidthGoesBackAsItCame) {
    pagetest::Boxes yes(ui::IDYES);
    struct Row {
        const char* name;
        config::PageId page;
        std::vector<uint8_t> record;
        size_t at, size;
        std::function<void(ui::Window&)> change;
    };
    _NET_DEV_BASECFG base{};
    base.Language = 1;
    memset(base.DevName, 'N', sizeof base.DevName);
    const Row rows[] = {
        {"device name, 32 bytes", config::PageId::kGeneral, BytesOf(base),
         offsetof(_NET_DEV_BASECFG, DevName), sizeof base.DevName,
         [](ui::Window& w) { pagetest::Choose(w, CSysCommonDlg::IDC_RECYCLE, 1); }},
    };
    const config::PageRegistry registry = AllPages();
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        FullOwner o;
        Opened opened = Open(registry.at(r.page), o);
        config::CParamPage* p = opened.pages.at(0);
        o.link_.records[KeyOf(p)] = r.record;
        o.link_.given[KeyOf(p)] = MapOfAnswer(p->spec().param_id, r.record, "");
        p->Refresh();
        o.runner_.Drain();
        r.change(*opened.window);
        p->Save();
        o.runner_.Drain();
        ASSERT_FALSE(p->refusal()) << p->refusal().text;
        ASSERT_FALSE(o.link_.sets.empty());
        const config::testing::FakeLink::Sent& sent = o.link_.sets.back();
        EXPECT_EQ(
            std::vector<uint8_t>(sent.bytes.begin() + r.at, sent.bytes.begin() + r.at + r.size),
            std::vector<uint8_t>(r.record.begin() + r.at, r.record.begin() + r.at + r.size));
        ASSERT_EQ(sent.given.size(), r.record.size());
        EXPECT_EQ(sent.given[r.at], config::kGivenWhole);
    }
}

}  // namespace
}  // namespace pages
