// The PTZ panel's logic without a screen: every panel action and the command
// record it sends (a table), the speed steps, what a device family does not
// serve, the stops of moves and pattern recordings, labels only after an
// accepted command, the video settings' read-modify-write and the cruise
// route's record.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <tuple>

#include "../../config/testing/manual_runner.h"
#include "fake_ptz_link.h"
#include "language.h"
#include "ptz_panel_model.h"

namespace ptz {
namespace {

using testing::FakePtzLink;

using testing::Words;

class PtzModel : public ::testing::Test {
protected:
    void SetUp() override {
        InitXmlString(std::string(OCULANT_DATA_DIR) + "/Language/ENU.xml");
        link.protocols = {{1, 0}, {2, 1}, {3, 2}, {4, 3}};
        link.selected = {1, 11};
    }
    std::vector<Words> Sent() const {
        std::vector<Words> out;
        for (const auto& s : link.sent) {
            out.push_back({s.cmd.Action, s.cmd.Flag, s.cmd.Speed, s.cmd.Valid, s.cmd.No});
            for (char c : s.cmd.Name) EXPECT_EQ(c, 0) << "the name stays empty";
        }
        return out;
    }
    // The model's reads, then their answers (the channel is shown then).
    void Show(int32_t dev, int32_t channel) {
        model.SetDevChannel(dev, channel);
        runner.Drain();
    }
    FakePtzLink link;
    config::testing::ManualRunner runner;
    CPtzPanelModel model{link, runner};
};

TEST(PtzSpeed, EightStepsReachTheWholeRangeOnce) {
    const uint32_t want[] = {13, 25, 38, 50, 63, 75, 88, 100};
    for (int s = 1; s <= 8; ++s) EXPECT_EQ(SpeedOfStep(s), want[s - 1]) << s;
    EXPECT_EQ(SpeedOfStep(0), 13u);
    EXPECT_EQ(SpeedOfStep(9), 100u);
}

// Every panel action on an own-protocol device and the records it sends.
TEST_F(PtzModel, EveryActionSendsItsRecord) {
    const uint32_t s = 50;  // the pad starts at step 4
    struct Case {
        const char* what;
        std::function<void(CPtzPanelModel&)> act;
        std::vector<Words> want;
    };
    std::vector<Case> cases = {
        {"centre twice",
         [](auto& m) { m.ToggleAutoScan(), m.ToggleAutoScan(); },
         {{1, 1, s, 0, 0}, {1, 0, s, 0, 0}}},
        {"press away from the buttons",
         [](auto& m) { m.PadPress(0), m.PadEnd(); },
         {{0, 1, s, 0, 0}, {0, 0, s, 0, 0}}},
        {"preset call row 5", [](auto& m) { m.PresetCall(4); }, {{11, 0, s, 1, 5}}},
        {"preset add row 5", [](auto& m) { m.PresetAdd(4); }, {{10, 0, 0, 1, 5}}},
        {"preset delete row 5", [](auto& m) { m.PresetDelete(4); }, {{12, 0, 0, 1, 5}}},
        {"dome menu", [](auto& m) { m.DomeMenu(); }, {{11, 0, 0, 1, 95}}},
        {"preset commands without a row", [](auto& m) { m.PresetCall(-1), m.PresetAdd(-1); }, {}},
        {"cruise go row 3", [](auto& m) { m.CruiseGo(2); }, {{23, 0, 0, 1, 3}}},
        {"cruise stop row 3", [](auto& m) { m.CruiseStop(2); }, {{24, 0, 0, 1, 3}}},
        {"auto scan on, off",
         [](auto& m) { m.PatternAutoScan(), m.PatternAutoScan(); },
         {{1, 1, s, 0, 0}, {0, 0, s, 0, 0}}},
        {"random scan on, off",
         [](auto& m) { m.RandomScan(), m.RandomScan(); },
         {{28, 1, s, 0, 0}, {0, 0, s, 0, 0}}},
        {"left limit", [](auto& m) { m.LeftLimit(); }, {{26, 0, 0, 0, 0}}},
        {"right limit", [](auto& m) { m.RightLimit(); }, {{27, 0, 0, 0, 0}}},
        {"record pattern 2, stop, run",
         [](auto& m) { m.PatternRecord(1), m.PatternRun(1), m.PatternRecord(1), m.PatternRun(1); },
         {{30, 0, 0, 1, 2}, {31, 0, 0, 1, 2}, {29, 0, 0, 1, 2}}},
    };
    // The pad's fourteen buttons: a move while held, a stop at the end.
    for (uint32_t a : {2u, 3u, 4u, 5u, 6u, 7u, 8u, 9u, 13u, 14u, 15u, 16u, 17u, 18u})
        cases.push_back({"pad button",
                         [a](auto& m) { m.PadPress(a), m.PadEnd(); },
                         {{a, 1, s, 0, 0}, {0, 0, s, 0, 0}}});
    for (const Case& c : cases) {
        link.sent.clear();
        link.flags.clear();
        CPtzPanelModel m(link, runner);
        c.act(m);
        EXPECT_EQ(Sent(), c.want) << c.what;
    }
}

TEST_F(PtzModel, NothingIsSentWithoutASelectedChannel) {
    link.selected = {};
    model.PadPress(PTZ_CMD_UP);
    model.PadEnd();
    model.PresetCall(0);
    model.DomeMenu();
    model.CruiseGo(0);
    model.PatternRecord(0);
    model.PatternAutoScan();
    EXPECT_TRUE(link.sent.empty());
    EXPECT_FALSE(model.recording());
}

TEST_F(PtzModel, TheSpeedStepIsTheCommandsSpeed) {
    for (int step = 1; step <= 8; ++step) {
        model.SetSpeedStep(step);
        model.PadPress(PTZ_CMD_LEFT);
        model.PadEnd();
        model.PresetCall(0);
    }
    const auto sent = Sent();
    ASSERT_EQ(sent.size(), 24u);
    for (int step = 1; step <= 8; ++step) {
        for (int k = 0; k < 3; ++k)
            EXPECT_EQ(sent[size_t((step - 1) * 3 + k)].speed, SpeedOfStep(step));
    }
}

// A move stops on the pane it started on, once, even when the selection
// moved meanwhile; a second press first stops the first move.
TEST_F(PtzModel, AMoveStopsWhereItStarted) {
    model.PadPress(PTZ_CMD_UP);
    link.selected = {1, 12};
    model.PadEnd();
    model.PadEnd();
    ASSERT_EQ(link.sent.size(), 2u);
    EXPECT_EQ(link.sent[1].to, (PaneRef{1, 11}));
    EXPECT_EQ(link.sent[1].cmd.Action, 0u);

    link.sent.clear();
    model.PadPress(PTZ_CMD_UP);
    model.PadPress(PTZ_CMD_LEFT);
    EXPECT_EQ(Sent(), (std::vector<Words>{{4, 1, 50, 0, 0}, {0, 0, 50, 0, 0}, {2, 1, 50, 0, 0}}));
    EXPECT_TRUE(model.moving());
}

// ONVIF takes pan, tilt and zoom only, and a stop only as the end of the move
// it names; everything else is not sent (its controls are disabled).
TEST_F(PtzModel, AFamilyGetsOnlyWhatItServes) {
    link.selected = {2, 21};
    EXPECT_TRUE(model.CanSend(PTZ_CMD_UP));
    EXPECT_TRUE(model.CanSend(PTZ_CMD_ZOOM_IN));
    for (uint32_t a : {0u, 1u, 10u, 11u, 12u, 15u, 17u, 23u, 26u, 28u, 29u, 30u})
        EXPECT_FALSE(model.CanSend(a)) << a;
    model.PadPress(PTZ_CMD_ZOOM_OUT);
    model.PadEnd();
    model.PadPress(PTZ_CMD_FOCUS_PLUS);
    model.PadEnd();
    model.PresetAdd(3);
    model.DomeMenu();
    model.CruiseGo(0);
    model.PatternRecord(0);
    model.PatternAutoScan();
    model.ToggleAutoScan();
    EXPECT_EQ(Sent(), (std::vector<Words>{{14, 1, 50, 0, 0}, {14, 0, 50, 0, 0}}));
    EXPECT_EQ(link.flags[21].first, 0) << "a refused scan leaves the flag";

    // Vyr: presets and limits, no cruises or patterns; P2P: commands 0 to 18.
    link.selected = {3, 31};
    EXPECT_TRUE(model.CanSend(PTZ_CMD_SET_PRESET));
    EXPECT_TRUE(model.CanSend(PTZ_CMD_LEFT_LIMIT));
    EXPECT_FALSE(model.CanSend(PTZ_CMD_START_CRUISE));
    EXPECT_FALSE(model.CanSend(PTZ_CMD_RUN_PATTERN));
    link.selected = {4, 41};
    EXPECT_TRUE(model.CanSend(PTZ_CMD_IRIS_PLUS));
    EXPECT_FALSE(model.CanSend(PTZ_CMD_RANDOM_SCAN));
}

TEST_F(PtzModel, PatternRecordingEndsOnItsOwnPaneAndPattern) {
    Show(1, 11);
    model.PatternRecord(2);
    link.selected = {1, 12};
    model.PatternRun(0);  // nothing while recording
    model.PatternRecord(0);
    ASSERT_EQ(link.sent.size(), 2u);
    EXPECT_EQ(link.sent[1].to, (PaneRef{1, 11}));
    EXPECT_EQ(Sent()[1], (Words{31, 0, 0, 1, 3}));
    EXPECT_EQ(model.pattern_label(2), "Pattern 3");
    EXPECT_EQ(model.pattern_label(0), "");
}

TEST_F(PtzModel, APresetIsLabelledOnlyWhenTheCommandWentOut) {
    Show(1, 11);
    link.send_fails = true;
    model.PresetAdd(4);
    EXPECT_EQ(model.preset_label(4), "");
    link.send_fails = false;
    model.PresetAdd(4);
    EXPECT_EQ(model.preset_label(4), "Point 5");
    link.send_fails = true;
    model.PresetDelete(4);
    EXPECT_EQ(model.preset_label(4), "Point 5");
    link.send_fails = false;
    model.PresetDelete(4);
    EXPECT_EQ(model.preset_label(4), "");
}

TEST_F(PtzModel, ListsComeFromTheDeviceAndReloadOnAChange) {
    auto presets = std::make_unique<_NET_DEV_PRESETSET_QUERY>();
    *presets = {};
    presets->PresetCount = 4;
    presets->Presets[0] = {1, 7, "x"};
    presets->Presets[1] = {1, 0, ""};
    presets->Presets[2] = {1, 256, ""};
    presets->Presets[3] = {0, 9, ""};
    link.Put(11, kParamPresetList, *presets);
    _NET_DEV_PATTERNSET_QUERY patterns{};
    patterns.PatternCount = 99;  // more than the record holds
    patterns.Patterns[3] = {1, 4, ""};
    link.Put(11, kParamPatternList, patterns);
    _NET_DEV_CRUISEWAYSET_QUERY cruises{};
    cruises.CruiseCount = 2;
    strcpy(cruises.Cruises[1].Name, "Gate");
    link.Put(11, kParamCruiseList, cruises);

    Show(1, 11);
    EXPECT_EQ(model.preset_label(6), "Presets 7");
    EXPECT_EQ(model.preset_label(8), "");
    EXPECT_EQ(model.pattern_label(3), "Pattern 4");
    ASSERT_EQ(model.cruise_names().size(), 8u);
    EXPECT_EQ(model.cruise_names()[1], "Gate");
    const int queries = link.queries;
    Show(1, 11);
    EXPECT_EQ(link.queries, queries + 1) << "the same channel reloads only the cruises";
    Show(0, 11);
    Show(1, 0);
    EXPECT_EQ(model.shown(), (PaneRef{1, 11}));

    // No patterns or cruises in the capability record: nothing asked, empty lists.
    link.counts[1] = {0, 0};
    Show(1, 12);
    EXPECT_EQ(model.pattern_label(3), "");
    EXPECT_TRUE(model.cruise_names().empty());
}

// The video settings read a channel and write that same channel, keeping the
// fields they do not show; a failed read shows nothing and writes nothing.
TEST_F(PtzModel, VideoSettingsReadAndWriteOneChannel) {
    _NET_DEV_VIDEO_INPUT_EFFECT e{3, 10, 20, 30, 40, 77};
    link.Put(12, kParamVideoEffect, e);
    Show(1, 12);
    ASSERT_TRUE(model.effect_loaded());
    EXPECT_EQ(model.effect().Bright, 20);
    std::string why;
    std::vector<CPtzPanelModel::Loaded> notices;
    model.on_loaded = [&](CPtzPanelModel::Loaded what) { notices.push_back(what); };
    ASSERT_TRUE(model.ApplyVideo(200, 100, 150, 50, &why));  // the selected pane is 11
    EXPECT_TRUE(link.writes.empty()) << "nothing written on the window's thread";
    EXPECT_TRUE(model.video_writing());
    // Two more changes while the write is under way: one more write, of the last values.
    ASSERT_TRUE(model.ApplyVideo(201, 100, 150, 50, &why));
    ASSERT_TRUE(model.ApplyVideo(202, 100, 150, 50, &why));
    runner.Work();
    ASSERT_EQ(link.writes.size(), 1u);
    runner.Deliver();
    runner.Drain();
    ASSERT_EQ(link.writes.size(), 2u);
    EXPECT_EQ(link.Last<_NET_DEV_VIDEO_INPUT_EFFECT>().Bright, 202);
    EXPECT_EQ(notices,
              std::vector<CPtzPanelModel::Loaded>(2, CPtzPanelModel::Loaded::kVideoWritten));
    EXPECT_EQ(model.video_write_error(), "");
    EXPECT_EQ(model.effect().Bright, 202) << "the record the device holds now";
    link.writes.pop_back();
    EXPECT_EQ(link.writes[0].to, (PaneRef{1, 12}));
    const auto w = link.Last<_NET_DEV_VIDEO_INPUT_EFFECT>();
    EXPECT_EQ(w.EffectMode, 3);
    EXPECT_EQ(w.Sharpness, 77);
    EXPECT_EQ(w.Bright, 200);
    EXPECT_EQ(w.Contrast, 100);
    EXPECT_EQ(w.Saturation, 150);
    EXPECT_EQ(w.Hue, 50);

    // A write the device refuses: the reason comes with its answer.
    link.failing[kParamVideoEffect] = "refused";
    ASSERT_TRUE(model.ApplyVideo(7, 100, 150, 50, &why));
    runner.Drain();
    EXPECT_EQ(model.video_write_error(), "refused");
    EXPECT_EQ(model.effect().Bright, 202);
    link.writes.pop_back();

    link.failing[kParamVideoEffect] = "no answer";
    Show(1, 13);
    EXPECT_FALSE(model.effect_loaded());
    EXPECT_EQ(model.effect_error(), "no answer");
    EXPECT_FALSE(model.ApplyVideo(1, 2, 3, 4, &why));
    EXPECT_EQ(link.writes.size(), 1u) << "nothing written after a failed read";
    EXPECT_NE(why.find("no answer"), std::string::npos);
}

// A quick change of selection: the reads of both channels run, their answers
// come back in any order, and only the newest channel's are shown (one
// notice each); a write waits for its channel's record.
TEST_F(PtzModel, OnlyTheNewestChannelsAnswersAreShown) {
    for (auto [channel, preset, bright, name] :
         {std::tuple{11, 7, 20, "Gate"}, std::tuple{12, 3, 90, "Yard"}}) {
        auto presets = std::make_unique<_NET_DEV_PRESETSET_QUERY>();
        *presets = {};
        presets->PresetCount = 1;
        presets->Presets[0] = {1, preset, ""};
        link.Put(channel, kParamPresetList, *presets);
        _NET_DEV_PATTERNSET_QUERY patterns{};
        patterns.PatternCount = 1;
        patterns.Patterns[0] = {1, channel - 10, ""};
        link.Put(channel, kParamPatternList, patterns);
        _NET_DEV_CRUISEWAYSET_QUERY cruises{};
        cruises.CruiseCount = 1;
        strcpy(cruises.Cruises[0].Name, name);
        link.Put(channel, kParamCruiseList, cruises);
        _NET_DEV_VIDEO_INPUT_EFFECT effect{};
        effect.Bright = decltype(effect.Bright)(bright);
        link.Put(channel, kParamVideoEffect, effect);
    }
    std::vector<CPtzPanelModel::Loaded> notices;
    model.on_loaded = [&](CPtzPanelModel::Loaded what) { notices.push_back(what); };
    model.SetDevChannel(1, 11);
    model.SetDevChannel(1, 12);
    EXPECT_EQ(model.reading(), 8);
    EXPECT_TRUE(model.effect_reading());
    EXPECT_EQ(link.queries, 0) << "nothing read on the window's thread";
    std::string why;
    EXPECT_FALSE(model.ApplyVideo(1, 2, 3, 4, &why));
    EXPECT_TRUE(link.writes.empty()) << "no write before the channel's record came";

    runner.Work();
    // The answers of both channels, the newest first.
    std::reverse(runner.completions.begin(), runner.completions.end());
    runner.Deliver();
    EXPECT_EQ(model.reading(), 0);
    EXPECT_EQ(model.preset_label(2), "Presets 3");
    EXPECT_EQ(model.preset_label(6), "");
    EXPECT_EQ(model.pattern_label(1), "Pattern 2");
    EXPECT_EQ(model.pattern_label(0), "");
    ASSERT_TRUE(model.effect_loaded());
    EXPECT_EQ(model.effect().Bright, 90);
    ASSERT_FALSE(model.cruise_names().empty());
    EXPECT_EQ(model.cruise_names()[0], "Yard");
    EXPECT_EQ(notices.size(), 4u);
}

// A label set while its list is read stays when the answer (which may not
// know it yet) comes; answers for a model that is gone reach nothing.
TEST_F(PtzModel, ALabelSetDuringItsListsReadSurvivesTheAnswer) {
    auto presets = std::make_unique<_NET_DEV_PRESETSET_QUERY>();
    *presets = {};
    presets->PresetCount = 1;
    presets->Presets[0] = {1, 7, ""};
    link.Put(11, kParamPresetList, *presets);
    model.SetDevChannel(1, 11);
    model.PresetAdd(4);
    EXPECT_EQ(model.preset_label(4), "Point 5");
    runner.Drain();
    EXPECT_EQ(model.preset_label(4), "Point 5");
    EXPECT_EQ(model.preset_label(6), "Presets 7");
    model.RefreshPresets();
    runner.Drain();
    EXPECT_EQ(model.preset_label(4), "") << "a later read shows the device's list alone";

    auto gone = std::make_unique<CPtzPanelModel>(link, runner);
    gone->SetDevChannel(1, 12);
    gone.reset();
    runner.Drain();
}

TEST_F(PtzModel, CruiseRouteRoundTripAndRefusals) {
    auto presets = std::make_unique<_NET_DEV_PRESETSET_QUERY>();
    *presets = {};
    presets->PresetCount = 2;
    presets->Presets[0] = {1, 3, ""};
    presets->Presets[1] = {1, 5, ""};
    link.Put(11, kParamPresetList, *presets);
    _NET_DEV_CRUISEWAY way{};
    way.Cruise = {1, 2, "Yard"};
    way.Steps[0] = {{1, 5, ""}, 100, 7};
    way.Steps[1] = {{0, 300, ""}, 50, 9};  // neither valid nor a preset number
    link.Put(11, kParamCruiseRoute, way, 2);

    CCruiseRoute route(link, runner, {1, 11}, 0);
    EXPECT_EQ(route.cruise(), 1);
    std::vector<std::pair<bool, std::string>> ends;
    auto end = [&](bool ok, const std::string& why) { ends.emplace_back(ok, why); };
    route.ReadPresets(end);
    route.Select(2, end);
    EXPECT_TRUE(route.busy());
    EXPECT_EQ(link.queries, 0) << "nothing read on the window's thread";
    runner.Drain();
    EXPECT_FALSE(route.busy());
    ASSERT_EQ(ends.size(), 2u);
    EXPECT_TRUE(ends[0].first && ends[1].first);
    EXPECT_EQ(route.presets(), (std::vector<int>{3, 5}));
    EXPECT_EQ(route.name, "Yard");
    EXPECT_TRUE(route.rows()[0].used);
    EXPECT_EQ(route.rows()[0].preset, 5);
    EXPECT_EQ(route.rows()[0].speed, 10);
    EXPECT_FALSE(route.rows()[1].used);
    route.rows()[2] = {false, 3, 4, 4};  // a preset chosen, then unchecked
    std::string why;
    ASSERT_TRUE(route.Save(&why, end));
    EXPECT_TRUE(link.writes.empty()) << "nothing written on the window's thread";
    runner.Drain();
    ASSERT_EQ(ends.size(), 3u);
    EXPECT_TRUE(ends[2].first);
    auto saved = link.Last<_NET_DEV_CRUISEWAY>();
    EXPECT_EQ(link.writes.back().index, 2u);
    EXPECT_EQ(saved.Cruise.No, 2);
    EXPECT_EQ(saved.StepCount, 16u);
    EXPECT_EQ(saved.Steps[0].Speed, 100);
    EXPECT_EQ(saved.Steps[0].Dwell, 7);
    EXPECT_EQ(saved.Steps[2].Preset.No, 0) << "an unchecked row is an empty step";

    // Refused before anything is sent: the name's 23 bytes (the boundary itself).
    route.name = std::string(24, 'n');
    EXPECT_FALSE(route.Save(&why, end));
    EXPECT_FALSE(why.empty());
    route.name = std::string(23, 'n');
    ASSERT_TRUE(route.Save(&why, end));
    runner.Drain();
    EXPECT_STREQ(link.Last<_NET_DEV_CRUISEWAY>().Cruise.Name, std::string(23, 'n').c_str());
    route.name = "ok";
    link.failing[kParamCruiseRoute] = "refused";
    ASSERT_TRUE(route.Save(&why, end));
    runner.Drain();
    EXPECT_EQ(ends.back(), (std::pair<bool, std::string>{false, "refused"}));

    CCruiseRoute empty(link, runner, {1, 11}, 4);
    empty.Load(4, end);
    runner.Drain();
    EXPECT_FALSE(ends.back().first);
    EXPECT_EQ(empty.name, "Cruise 4");

    // A route gone before its answer came is not reached.
    auto gone = std::make_unique<CCruiseRoute>(link, runner, PaneRef{1, 11}, 1);
    const size_t before = ends.size();
    gone->Load(1, end);
    gone.reset();
    runner.Drain();
    EXPECT_EQ(ends.size(), before);
}

}  // namespace
}  // namespace ptz
