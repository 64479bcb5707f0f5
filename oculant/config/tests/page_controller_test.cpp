// The page controller's cases as one table: a page loads a record from an
// in-memory device, the operator changes fields, the page saves; each case
// names what the device does and what must come of it.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <optional>

#include "../testing/fake_link.h"
#include "page_controller.h"

namespace config {
namespace {

using testing::FakeLink;
using testing::FormView;
using testing::ManualRunner;

struct Rec {
    char Name[8];
    char Pass[8];
    uint16_t Port;
    uint8_t Mode;
    uint8_t Hidden;  // not on the page
    int32_t Level;   // not on the page
};

enum : int { kName = 10, kPass = 11, kPort = 12, kMode = 13 };
const FieldChoice kModes[] = {{0, "one", 1}, {0, "two", 2}, {0, "three", 3}};
const FieldSpec kFields[] = {
    CFG_TEXT(Rec, Name, kName, 0),
    CFG_SECRET(Rec, Pass, kPass, 0),
    CFG_NUMBER(Rec, Port, kPort, 0, 1, 65535),
    CFG_CHOICE(Rec, Mode, kMode, 0, kModes),
};
const PageSpec kSpec{42, sizeof(Rec), kFields};
constexpr NET_CU_HANDLE kLogin = 0x1234;

Rec DeviceRecord() {
    Rec r{};
    strcpy(r.Name, "cam");
    strcpy(r.Pass, "devpw");
    r.Port = 21;
    r.Mode = 2;
    r.Hidden = 0xAB;
    r.Level = -5;
    return r;
}

struct World {
    FakeLink link;
    ManualRunner runner;
    FormView view{kFields};
    bool online = true;
    std::unique_ptr<PageController> page;
    std::vector<Answer> told;  // what the container's popup was given
    Refusal refusal;

    World() {
        link.Put(42, DeviceRecord());
        page = std::make_unique<PageController>(kSpec, link, runner, [this] {
            return Target{7, online ? kLogin : 0, 0};
        });
        page->SetView(&view);
        page->on_saved = [this](const Answer& a) { told.push_back(a); };
    }
    void Load() {
        page->Load(0);
        runner.Drain();
    }
    void Save() {
        refusal = page->Save();
        runner.Drain();
    }
};

struct Case {
    const char* what;
    std::function<void(World&)> act;
    std::function<void(World&)> check;
};

Rec Sent(const World& w) { return w.link.Last<Rec>(); }

const Case kCases[] = {
    {"load ok: the record is shown, the secret is not", [](World& w) { w.Load(); },
     [](World& w) {
         EXPECT_EQ(w.page->status().state, PageState::kLoaded);
         EXPECT_TRUE(w.page->CanSave());
         EXPECT_EQ(w.view.form[kName].text, "cam");
         EXPECT_EQ(w.view.form[kPort].number, 21);
         EXPECT_EQ(w.view.form[kPass].text, "");
     }},
    {"load failed: not loaded, with why, and Save sends nothing",
     [](World& w) {
         w.link.forced[42] = {Outcome::kNoAnswer, 0};
         w.Load();
         w.view.Type(kName, "zeros");
         w.Save();
     },
     [](World& w) {
         EXPECT_EQ(w.page->status().state, PageState::kNotLoaded);
         EXPECT_EQ(w.page->status().answer.outcome, Outcome::kNoAnswer);
         EXPECT_FALSE(w.page->CanSave());
         EXPECT_EQ(w.view.shown, 0);
         EXPECT_FALSE(w.refusal);  // not even tried: no record to start from
         EXPECT_TRUE(w.link.sets.empty());
         EXPECT_TRUE(w.told.empty());
     }},
    {"save ok: only the changed field changes, the rest goes back as loaded",
     [](World& w) {
         w.Load();
         w.view.Type(kName, "door");
         w.Save();
     },
     [](World& w) {
         EXPECT_EQ(w.page->status().state, PageState::kSaved);
         ASSERT_EQ(w.told.size(), 1u);
         EXPECT_TRUE(w.told[0].ok());
         const Rec s = Sent(w);
         EXPECT_STREQ(s.Name, "door");
         EXPECT_STREQ(s.Pass, "devpw");
         EXPECT_EQ(s.Port, 21);
         EXPECT_EQ(s.Mode, 2);
         EXPECT_EQ(s.Hidden, 0xAB);
         EXPECT_EQ(s.Level, -5);
         EXPECT_STREQ(w.page->loaded().as<Rec>().Name, "door");  // the next save starts here
     }},
    {"save refused by the device: its Err is told, the edits stay",
     [](World& w) {
         w.Load();
         w.view.Type(kName, "door");
         w.link.forced[42] = {Outcome::kRefused, -7};
         w.Save();
     },
     [](World& w) {
         EXPECT_EQ(w.page->status().state, PageState::kFailed);
         ASSERT_EQ(w.told.size(), 1u);
         EXPECT_EQ(w.told[0].outcome, Outcome::kRefused);
         EXPECT_EQ(w.told[0].error, -7);
         EXPECT_EQ(w.view.form[kName].text, "door");
         EXPECT_TRUE(w.view.form[kName].edited);
         EXPECT_STREQ(w.page->loaded().as<Rec>().Name, "cam");
         EXPECT_TRUE(w.page->CanSave());  // the operator may try again
     }},
    {"save with the secret unchanged: the device's own bytes go back",
     [](World& w) {
         w.Load();
         w.view.Pick(kPort, 2121);
         w.Save();
     },
     [](World& w) {
         EXPECT_STREQ(Sent(w).Pass, "devpw");
         EXPECT_EQ(Sent(w).Port, 2121);
     }},
    {"save with the secret changed: sent as typed, then wiped from the page",
     [](World& w) {
         w.Load();
         w.view.Type(kPass, "newpw");
         w.Save();
     },
     [](World& w) {
         EXPECT_STREQ(Sent(w).Pass, "newpw");
         EXPECT_EQ(w.view.form[kPass].text, "");
         EXPECT_FALSE(w.view.form[kPass].edited);
     }},
    {"device offline: nothing is asked, the page says why",
     [](World& w) {
         w.online = false;
         w.Load();
     },
     [](World& w) {
         EXPECT_EQ(w.link.queries, 0);
         EXPECT_EQ(w.page->status().state, PageState::kNotLoaded);
         EXPECT_EQ(w.page->status().answer.outcome, Outcome::kNotConnected);
     }},
    {"device gone offline before the save: nothing sent, the failure told",
     [](World& w) {
         w.Load();
         w.view.Type(kName, "door");
         w.online = false;
         w.Save();
     },
     [](World& w) {
         EXPECT_TRUE(w.link.sets.empty());
         EXPECT_EQ(w.page->status().state, PageState::kFailed);
         ASSERT_EQ(w.told.size(), 1u);
         EXPECT_EQ(w.told[0].outcome, Outcome::kNotConnected);
     }},
    {"page closed during its load: the answer reaches nothing",
     [](World& w) {
         w.page->Load(0);
         w.runner.Work();
         w.page.reset();
         w.runner.Deliver();
     },
     [](World& w) {
         EXPECT_EQ(w.link.queries, 1);
         EXPECT_EQ(w.view.shown, 0);
     }},
    {"page closed during its save: sent, but nothing is told",
     [](World& w) {
         w.Load();
         w.view.Type(kName, "door");
         w.page->Save();
         w.runner.Work();
         w.page.reset();
         w.runner.Deliver();
     },
     [](World& w) {
         EXPECT_EQ(w.link.sets.size(), 1u);
         EXPECT_TRUE(w.told.empty());
     }},
    {"a list left without a selection is refused, never sent as a sentinel",
     [](World& w) {
         w.Load();
         w.view.Pick(kMode, 0, false);
         w.Save();
     },
     [](World& w) {
         EXPECT_EQ(w.refusal.text, kTextNoChoice);
         EXPECT_EQ(w.refusal.control, kMode);
         EXPECT_TRUE(w.link.sets.empty());
         EXPECT_EQ(w.page->status().state, PageState::kLoaded);
     }},
    {"a number out of its range is refused, never cut to its width",
     [](World& w) {
         w.Load();
         w.view.Pick(kPort, 70000);
         w.Save();
     },
     [](World& w) {
         EXPECT_EQ(w.refusal.text, kTextOutOfRange);
         EXPECT_EQ(w.refusal.high, 65535);
         EXPECT_TRUE(w.link.sets.empty());
     }},
    {"a device value the page cannot show goes back untouched",
     [](World& w) {
         Rec odd = DeviceRecord();
         odd.Mode = 9;  // no entry of the list
         w.link.Put(42, odd);
         w.Load();
         w.view.Type(kName, "door");
         w.Save();
     },
     [](World& w) {
         EXPECT_FALSE(w.view.form[kMode].has_choice);
         EXPECT_EQ(Sent(w).Mode, 9);
     }},
};

TEST(PageController, Cases) {
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.what);
        World w;
        c.act(w);
        c.check(w);
    }
}

// While a request runs the page neither loads again nor saves.
TEST(PageController, OneRequestAtATime) {
    World w;
    w.page->Load(0);
    w.page->Load(0);
    EXPECT_EQ(w.runner.jobs.size(), 1u);
    w.runner.Drain();
    w.view.Type(kName, "door");
    EXPECT_FALSE(w.page->Save());
    EXPECT_EQ(w.page->status().state, PageState::kSaving);
    w.page->Save();
    w.page->Load(0);
    EXPECT_EQ(w.runner.jobs.size(), 1u);
    w.runner.Drain();
    EXPECT_EQ(w.link.sets.size(), 1u);
}

// Writes on change: while one write is under way, any number of changes
// make one more write, built from the view when the first is answered (the
// last value wins); with nothing changed meanwhile no second write goes.
TEST(PageController, ChangesWhileAWriteRunsMergeIntoOneNextWrite) {
    World w;
    w.Load();
    w.view.Pick(kPort, 100);
    EXPECT_FALSE(w.page->SaveOnChange());
    for (int port = 101; port <= 200; ++port) {
        w.view.Pick(kPort, port);
        EXPECT_FALSE(w.page->SaveOnChange());
    }
    EXPECT_TRUE(w.page->ChangePending());
    EXPECT_EQ(w.runner.jobs.size(), 1u);
    w.runner.Work();
    ASSERT_EQ(w.link.sets.size(), 1u);
    EXPECT_EQ(w.link.Last<Rec>().Port, 100);
    w.runner.Deliver();  // the first answer sends the merged write
    EXPECT_FALSE(w.page->ChangePending());
    w.runner.Drain();
    ASSERT_EQ(w.link.sets.size(), 2u);
    const Rec last = w.link.Last<Rec>();
    EXPECT_EQ(last.Port, 200);
    EXPECT_EQ(last.Hidden, 0xAB);  // from the record as loaded
    EXPECT_EQ(last.Level, -5);
    EXPECT_EQ(w.told.size(), 2u);
    EXPECT_EQ(w.page->status().state, PageState::kSaved);

    // One change alone: one write.
    w.view.Pick(kPort, 300);
    w.page->SaveOnChange();
    w.runner.Drain();
    EXPECT_EQ(w.link.sets.size(), 3u);

    // A failed write still sends the change that waited for it.
    w.link.forced[42] = {Outcome::kRefused, -2};
    w.view.Pick(kPort, 301);
    w.page->SaveOnChange();
    w.view.Pick(kPort, 302);
    w.page->SaveOnChange();
    w.runner.Drain();
    ASSERT_EQ(w.link.sets.size(), 5u);
    EXPECT_EQ(w.page->status().state, PageState::kFailed);
}

// A page closed by the save's popup is not called again for the change
// that waited.
TEST(PageController, PageClosedByTheSaveResultSendsNoMergedWrite) {
    World w;
    w.Load();
    w.page->on_saved = [&w](const Answer&) { w.page.reset(); };
    w.view.Pick(kPort, 100);
    w.page->SaveOnChange();
    w.view.Pick(kPort, 101);
    w.page->SaveOnChange();
    w.runner.Drain();
    EXPECT_EQ(w.page, nullptr);
    EXPECT_EQ(w.link.sets.size(), 1u);
}

// A refresh that fails after a good load disables Save again.
TEST(PageController, FailedRefreshForgetsTheLoadedRecord) {
    World w;
    w.Load();
    ASSERT_TRUE(w.page->CanSave());
    w.link.forced[42] = {Outcome::kRefused, -3};
    w.Load();
    EXPECT_FALSE(w.page->CanSave());
    EXPECT_TRUE(w.page->loaded().empty());
    EXPECT_EQ(w.page->status().answer.error, -3);
}

// The request layout of the device access API: indexed parameters go to
// channel 0 with their id again and the item as index; the linkage's item is
// its alarm type and number, and its write goes to channel 0.
TEST(DeviceLink, RequestsOfIndexedParameters) {
    struct Case {
        uint32_t id, arg;
        uint32_t channel, sub_id, index, set_channel;
    } cases[] = {
        {20, 3, 0, 20, 3, 3}, {21, 1, 0, 21, 1, 1}, {23, 0x00020003, 0, 23, 0x00020003, 0},
        {34, 2, 0, 34, 2, 2}, {25, 3, 3, 0, 0, 3},
    };
    uint8_t buffer[8];
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        const _NET_CU_PARAM_QUERY q = MakeQuery({c.id, c.arg}, buffer, sizeof buffer);
        EXPECT_EQ(q.Channel, c.channel);
        EXPECT_EQ(q.ParamId, c.id);
        EXPECT_EQ(q.IndexId, c.sub_id);
        EXPECT_EQ(q.Index, c.index);
        EXPECT_EQ(q.BufferSize, sizeof buffer);
        EXPECT_EQ(q.Five, 5u);
        EXPECT_EQ(SetChannel({c.id, c.arg}), c.set_channel);
    }
}

}  // namespace
}  // namespace config
