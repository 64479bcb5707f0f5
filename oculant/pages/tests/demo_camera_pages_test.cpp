// The demo camera of scripts/run (the program devsim_server, started with the script's own
// arguments) as the configuration pages show it: every entry of both containers, with the
// pages the program registers.
//
// - Every field a page declares with a table of allowed values (a list, a row of choices, a
//   number's range) and every list the page fills itself (from the capabilities: codecs,
//   resolutions, frame rates, cards, streams, types) holds the camera's answer. The rows
//   come from the pages' own field tables, walked on the pages as they stand once loaded.
// - Every control a page shows (lists, choices, number boxes, the boxes that show what the
//   camera reports, lists of rows, clocks) holds a value once the page has loaded from the
//   camera; so do the dialogs that show more of what it read (the alarms' linkages, the
//   analysis settings and the rules). A free text may be empty: the camera may answer "".
// - A disk with free space on it reads as ready.
#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QAbstractSpinBox>
#include <QComboBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QStackedWidget>
#include <QTreeWidget>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "advanced_ivs_dlg.h"
#include "bodies/pt_image_analysis.h"
#include "bodies/pt_settings_net.h"
#include "chooser_page.h"
#include "demo_camera.h"
#include "disk_page.h"
#include "draw_pages.h"
#include "encode_pages.h"
#include "ethernet_page.h"
#include "general_page.h"
#include "image_pages.h"
#include "joint_alarm_dlg.h"
#include "maintenance_page.h"
#include "pages_fixture.h"
#include "pages_test_util.h"
#include "param_container.h"
#include "param_page.h"
#include "pt_settings_host.h"
#include "pt_settings_video.h"
#include "rule_pages.h"
#include "time_pages.h"
#include "tree_ctrl_bt.h"

namespace pages {
namespace {

using config::FieldKind;

// One declared field table on the window that shows it, over the record the page loaded.
struct Section {
    std::string where;
    const ui::Window* window;
    config::FieldTable fields;
    const config::RecordBytes* record;
    uint32_t base = 0;
};

// A field with a table of allowed values, and whether the camera's answer is in it.
struct Row {
    std::string where, field, table;
    int64_t value = 0;
    bool inside = false;
};

std::string Values(const std::vector<int64_t>& values) {
    std::ostringstream s;
    s << "{";
    for (size_t i = 0; i < values.size(); ++i) s << (i ? ", " : "") << values[i];
    s << "}";
    return s.str();
}

// The rows of one table: choices by their values, page-filled lists by their items, numbers
// by their range.
void JudgeSection(const Section& s, std::vector<Row>& rows) {
    config::Form form;
    config::ReadFields(s.fields, s.record->data(), s.record->size(), form, s.base);
    for (const config::FieldSpec& f : s.fields) {
        Row row{s.where, config::FieldLabel(f), "", form[f.control].number, false};
        if ((f.kind == FieldKind::kChoice || f.kind == FieldKind::kRadio) && !f.choices.empty()) {
            std::vector<int64_t> allowed;
            for (const config::FieldChoice& c : f.choices) allowed.push_back(c.value);
            row.table = Values(allowed);
            row.inside = form[f.control].has_choice;
        } else if (f.kind == FieldKind::kChoice) {
            auto* list = s.window->item_as<QComboBox>(f.control);
            // A list the page leaves empty and unusable offers nothing to this device (the
            // HDMI list of a camera that is no encoder).
            if (list && list->count() == 0 && !list->isEnabled()) continue;
            std::vector<int64_t> items;
            for (int i = 0; list && i < list->count(); ++i)
                items.push_back(list->itemData(i).toLongLong());
            row.table = "the page's list " + Values(items);
            row.inside = std::find(items.begin(), items.end(), row.value) != items.end();
        } else if (f.kind == FieldKind::kNumber || f.kind == FieldKind::kSlider) {
            row.table = "[" + std::to_string(f.min) + ", " + std::to_string(f.max) + "]";
            row.inside = row.value >= f.min && row.value <= f.max;
        } else {
            continue;  // texts, checks, labels and secrets have no table of values
        }
        rows.push_back(std::move(row));
    }
}

// The declared pages of a container's entry, with the parts that declare tables of their own
// (a stream's tab, a network card, the NVR part).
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

void AddSections(const std::string& where, config::CParamPage* p, std::vector<Section>& out) {
    const config::RecordBytes* record = &p->controller().loaded();
    out.push_back({where, p, p->spec().fields, record});
    if (auto* e = dynamic_cast<CEncodeConfigDlg*>(p))
        for (int s = 0; s < e->streams(); ++s)
            out.push_back({where + ", stream " + std::to_string(s + 1), e->stream(s),
                           CEncodeParamDlg::Fields(), record,
                           uint32_t(s * sizeof(_NET_DEV_ENCODE_STREAM))});
    if (auto* n = dynamic_cast<CNetCommonDlg*>(p))
        for (int c = 0; c < n->cards(); ++c)
            out.push_back(
                {where + ", card " + std::to_string(c + 1), n->card(c),
                 CNetworkCardInfoDlg::Fields(), record,
                 uint32_t(offsetof(_NET_DEV_ETHCFG, NICs) + size_t(c) * sizeof(_NET_DEV_NICCFG))});
    if (auto* g = dynamic_cast<CSysCommonDlg*>(p); g && g->nvr())
        out.push_back({where + ", NVR", g->nvr(), CSysCommonNVRDlg::Fields(), record});
}

// ---- blanks ---------------------------------------------------------------------------

// Hidden from the operator: the widget or one of its parents up to the page is hidden
// (a row the page leaves out), except the pages of a tab or stack that is not in front.
bool Hidden(const QWidget* w, const QWidget* root) {
    for (const QWidget* at = w; at && at != root; at = at->parentWidget())
        if (at->isHidden() && !qobject_cast<const QStackedWidget*>(at->parentWidget())) return true;
    return false;
}

// The text the operator reads beside a control: its form row's label, or the label before it
// in its grid row.
std::string LabelOf(const QWidget* w) {
    auto holds = [w](QLayoutItem* item) {
        return item && (item->widget() == w || (item->layout() && item->layout()->indexOf(w) >= 0));
    };
    auto text = [](QLayoutItem* item) {
        auto* label = item ? qobject_cast<QLabel*>(item->widget()) : nullptr;
        return label ? label->text().toStdString() : std::string();
    };
    for (const QWidget* at = w->parentWidget(); at; at = at->parentWidget()) {
        for (QFormLayout* form : at->findChildren<QFormLayout*>())
            for (int r = 0; r < form->rowCount(); ++r)
                if (holds(form->itemAt(r, QFormLayout::FieldRole)))
                    return text(form->itemAt(r, QFormLayout::LabelRole));
        for (QGridLayout* grid : at->findChildren<QGridLayout*>())
            for (int i = 0; i < grid->count(); ++i) {
                if (!holds(grid->itemAt(i))) continue;
                int row, column, rows, columns;
                grid->getItemPosition(i, &row, &column, &rows, &columns);
                if (column > 0) return text(grid->itemAtPosition(row, column - 1));
            }
    }
    return "";
}

std::string NameOf(const QWidget* w) {
    std::string name = w->metaObject()->className();
    if (const std::string label = LabelOf(w); !label.empty()) name += " \"" + label + "\"";
    return name;
}

// What a control shows that is no value ("" when it shows one).
std::string BlankOf(const QWidget* w) {
    if (auto* list = qobject_cast<const QComboBox*>(w)) {
        if (list->isEditable()) return list->currentText().isEmpty() ? "an empty box" : "";
        if (list->count() == 0) return "a list without entries";
        return list->currentIndex() < 0 ? "a list with no entry chosen" : "";
    }
    if (auto* spin = qobject_cast<const QAbstractSpinBox*>(w))
        return !spin->specialValueText().isEmpty() && spin->text() == spin->specialValueText()
                   ? "\"" + spin->text().toStdString() + "\" for no value"
                   : "";
    if (auto* edit = qobject_cast<const QLineEdit*>(w)) {
        // Boxes inside lists and clocks show their owner's value; secrets are never shown.
        if (qobject_cast<const QComboBox*>(w->parentWidget()) ||
            qobject_cast<const QAbstractSpinBox*>(w->parentWidget()) ||
            edit->echoMode() != QLineEdit::Normal)
            return "";
        // A free text (a name, an address) may be empty in the device's answer too; number
        // boxes and the boxes that show what the device reports always hold something.
        if (!edit->isReadOnly() && !edit->validator()) return "";
        return edit->text().isEmpty() ? "an empty box" : "";
    }
    if (qobject_cast<const QHeaderView*>(w)) return "";  // its view's titles
    if (auto* view = qobject_cast<const QAbstractItemView*>(w)) {
        // A cell may stay empty (the state of a network not joined); the list may not.
        return !view->model() || view->model()->rowCount() == 0 ? "a list without rows" : "";
    }
    // A row of radio buttons of which none is chosen.
    const QList<QRadioButton*> radios =
        w->findChildren<QRadioButton*>(QString(), Qt::FindDirectChildrenOnly);
    if (radios.empty()) return "";
    for (const QRadioButton* b : radios)
        if (b->isChecked()) return "";
    return "a row of choices with none chosen";
}

// Every shown, usable control of the window that shows no value, but those that hold the
// operator's own input (`exempt`).
std::vector<std::string> Blanks(const QWidget* root,
                                const std::vector<const QWidget*>& exempt = {}) {
    std::vector<std::string> out;
    for (const QWidget* w : root->findChildren<QWidget*>()) {
        if (Hidden(w, root) || !w->isEnabled()) continue;
        if (std::find(exempt.begin(), exempt.end(), w) != exempt.end()) continue;
        if (const std::string blank = BlankOf(w); !blank.empty())
            out.push_back(NameOf(w) + ": " + blank);
    }
    return out;
}

class DemoCameraPages : public pagetest::DevicePages {
protected:
    void SetUp() override {
        pagetest::App();
        pagetest::Texts(1);
        ManagerTest::SetUp();
        // The camera's own clock: the program that adds it does not set it.
        DeviceMgrSettings settings;
        settings.UpdateDeviceTime = 0;
        mgr->SetSettings(settings);
        camera_ = std::make_unique<devsimtest::DemoCamera>(devsimtest::RunScriptArguments());
        const uint16_t port = camera_->Port();
        ASSERT_GT(port, 0) << camera_->Output();
        // The camera as the program adds it (one channel, the script's account).
        DeviceData row = mgrtest::device_data(0, port);
        row.ServerName = "Demo camera";
        row.ChannelNum = 1;
        ASSERT_NO_FATAL_FAILURE(AddAndLogIn(row)) << camera_->Output();
        StartLink();
        AddDrawPages(registry);  // as the program registers its pages
    }
    void Close() override {
        linkage_.reset();
        channel_container_.reset();
        device_container_.reset();
    }
    void TearDown() override {
        DevicePages::TearDown();
        camera_.reset();  // it must end cleanly
    }

    // Until every request queued so far, and what their answers queued, has been answered.
    void Settle() {
        for (int round = 0; round < 2; ++round) {
            auto done = std::make_shared<bool>(false);  // a late answer finds it still there
            runner->Run([] {}, [done] { *done = true; });
            ui::pump_until([done] { return *done; }, 20000);
            ASSERT_TRUE(*done);
        }
    }

    // Every entry of a container, each page shown, loaded and handed to `visit` with its
    // name; every shown entry must be one of the declared pages, loaded from the camera.
    template <class Visit>
    void EveryEntry(config::CParamContainer& dlg, const std::string& name, Visit visit) {
        QTreeWidget* tree = dlg.tree();
        int entries = 0;
        for (int g = 0; g < tree->topLevelItemCount(); ++g) {
            QTreeWidgetItem* group = tree->topLevelItem(g);
            for (int e = 0; e < group->childCount(); ++e, ++entries) {
                QTreeWidgetItem* entry = group->child(e);
                dlg.ShowPage(entry);
                const std::string where = name + " / " + entry->text(0).toStdString();
                const std::vector<config::CParamPage*> pages = PagesOf(dlg.CurrentPage());
                EXPECT_FALSE(pages.empty()) << where << ": no declared page";
                for (config::CParamPage* p : pages) EXPECT_TRUE(pagetest::Idle(p)) << where;
                Settle();
                for (config::CParamPage* p : pages)
                    EXPECT_EQ(p->controller().status().state, config::PageState::kLoaded)
                        << where << " (parameter " << p->spec().param_id << ") not loaded";
                visit(where, dlg, pages);
            }
        }
        EXPECT_GT(entries, 0) << name;
    }

    // Both containers of the camera, each entry visited.
    template <class Visit>
    void EveryPage(Visit visit) {
        ASSERT_EQ(device->Capability.EncChnCount, 1);
        device_container_ = std::make_unique<config::CRemoteDeviceParamDlg>(*env, *device);
        EveryEntry(*device_container_, "device", visit);
        const _CHANNEL_INFO__* channel = mgr->FindChannelOfDevice(id, 0);
        ASSERT_NE(channel, nullptr);
        channel_container_ = std::make_unique<config::CDlgRemoteParam1>(*env, *device, *channel);
        EveryEntry(*channel_container_, "channel", visit);
    }

    std::unique_ptr<devsimtest::DemoCamera> camera_;
    std::unique_ptr<config::CRemoteDeviceParamDlg> device_container_;
    std::unique_ptr<config::CDlgRemoteParam1> channel_container_;
    std::unique_ptr<CJointAlarmDlg> linkage_;
};

// A disk that holds a file system with free space on it reads as ready (state 0), and has no
// more free space than room.
void JudgeDisks(const std::string& where, const config::RecordBytes& record,
                std::vector<Row>& rows) {
    const auto& disks = record.as<_NET_DEV_PHY_DISK>();
    const uint32_t count = std::min<uint32_t>(disks.DiskCount, 16);
    for (uint32_t i = 0; i < count; ++i) {
        const _NET_DEV_DISK_INFO& d = disks.PhyDisks[i];
        const std::string disk = where + ", disk " + std::to_string(d.DiskNo);
        rows.push_back({disk, "State", "{0} for a disk with free space", d.State,
                        d.FreeSize <= 0 || (d.State & 3) == 0});
        rows.push_back({disk, "Free space", "[0, " + std::to_string(d.TotalSize) + "]", d.FreeSize,
                        d.FreeSize >= 0 && d.FreeSize <= d.TotalSize});
    }
}

// The rule page's analysis settings, in the dialog its button opens.
std::unique_ptr<CAdvancedIVSParamDlg> AdvancedOf(CIVSPEAOSCCfgDlg& page) {
    return std::make_unique<CAdvancedIVSParamDlg>(
        page.controller().loaded().as<_NET_DEV_PEAOSC_CFG>().AnalyticsSet, &page);
}

TEST_F(DemoCameraPages, EveryTableOfValuesHoldsTheCamerasAnswer) {
    std::vector<Row> rows;
    EveryPage([&](const std::string& where, config::CParamContainer&,
                  const std::vector<config::CParamPage*>& pages) {
        std::vector<Section> sections;
        std::unique_ptr<CAdvancedIVSParamDlg> advanced;
        for (config::CParamPage* p : pages) {
            AddSections(where, p, sections);
            if (dynamic_cast<CPhyDiskDlg*>(p)) JudgeDisks(where, p->controller().loaded(), rows);
            if (auto* rules = dynamic_cast<CIVSPEAOSCCfgDlg*>(p)) {
                advanced = AdvancedOf(*rules);
                sections.push_back({where + ", advanced", advanced.get(),
                                    CAdvancedIVSParamDlg::Fields(), &p->controller().loaded(),
                                    uint32_t(offsetof(_NET_DEV_PEAOSC_CFG, AnalyticsSet))});
            }
        }
        for (const Section& s : sections) JudgeSection(s, rows);
    });
    EXPECT_GT(rows.size(), 100u);
    for (const Row& r : rows)
        EXPECT_TRUE(r.inside) << r.where << ": " << r.field << " = " << r.value << ", not in "
                              << r.table;
}

TEST_F(DemoCameraPages, EveryShownFieldHoldsAValue) {
    EveryPage([&](const std::string& where, config::CParamContainer& dlg,
                  const std::vector<config::CParamPage*>& pages) {
        std::vector<const QWidget*> exempt;
        if (auto* m = dynamic_cast<CSysMainteUpdateDlg*>(dlg.CurrentPage()))
            exempt.push_back(m->item(CSysMainteUpdateDlg::IDC_PATH));  // the file to upgrade with
        for (const std::string& blank : Blanks(dlg.CurrentPage()->widget(), exempt))
            ADD_FAILURE() << where << ": " << blank;
        // The dialogs of the rule page: the analysis settings and each rule.
        if (auto* rules = pages.empty() ? nullptr : dynamic_cast<CIVSPEAOSCCfgDlg*>(pages[0])) {
            for (const std::string& blank : Blanks(AdvancedOf(*rules)->widget()))
                ADD_FAILURE() << where << ", advanced: " << blank;
            const auto& cfg = rules->controller().loaded().as<_NET_DEV_PEAOSC_CFG>();
            for (uint32_t i = 0; i < rules->rule_count(); ++i) {
                CAddPEAOSCRuleDlg rule(dlg, rules->controller().arg(), &rules->rule(int(i)),
                                       cfg.MaxWidth, cfg.MaxHeight, rules);
                for (const std::string& blank : Blanks(rule.widget()))
                    ADD_FAILURE() << where << ", rule " << i + 1 << ": " << blank;
            }
        }
        // The alarm's linkage, as its button opens it.
        for (config::CParamPage* p : pages) {
            auto* chooser = dynamic_cast<CChooserPage*>(p);
            if (!chooser || chooser->chooser_spec().linkage_type < 0) continue;
            linkage_ = std::make_unique<CJointAlarmDlg>(dlg, chooser->chooser_spec().linkage_type,
                                                        0, &dlg);
            ui::pump_until([this] { return !linkage_->controller().Busy(); }, 20000);
            EXPECT_EQ(linkage_->controller().status().state, config::PageState::kLoaded) << where;
            for (const std::string& blank : Blanks(linkage_->widget()))
                ADD_FAILURE() << where << ", linkage: " << blank;
            linkage_.reset();
        }
    });
}

}  // namespace
}  // namespace pages
