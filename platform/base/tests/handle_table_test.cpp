/*
 * Exercises a table that gives out 32-bit handles for shared objects and turns them back into
 * those objects. A handle holds the slot in its low bits, the kind above it and a generation on
 * top, so reusing a slot yields a new number and the old one is refused. The tests follow a handle
 * through add, or reserve and bind, then find, then remove or take, and check what is refused on
 * the way. The refusal test shares two globals with its callback: the table pointer is set before
 * the lookups and reset afterwards, because the table is a local.
 */
#include "base/handle_table.h"

#include <gtest/gtest.h>

#include <cctype>
#include <set>
#include <string>
#include <vector>

#include "base/testing/case_name.h"

namespace {

struct Thing {
    int value = 0;
};

using Table = base::HandleTable<Thing>;

struct LayoutCase {
    const char* name;
    base::HandleLayout layout;
    int kinds;  // kinds 0 .. kinds-1 are used
};

// The layouts the libraries use, and a tiny one whose generations run out fast.
const LayoutCase kLayouts[] = {
    {"device api", {16, 3, 32, 0xFFFF, 0}, 7},
    {"sdk, positive int", {14, 3, 31, 16384, 0}, 6},
    {"p2p, one kind, never 999", {6, 0, 31, 64, 999}, 1},
    {"tiny", {2, 1, 8, 4, 0}, 2},
};

void PrintTo(const LayoutCase& c, std::ostream* os) { *os << c.name; }

class HandleLayouts : public ::testing::TestWithParam<LayoutCase> {};

// Every handle of a slot over its whole life: non-zero, within the width, names
// its slot and kind, never the excluded value, never given twice; once the
// slot's generations are used up it is retired and the next slot serves.
TEST_P(HandleLayouts, HandlesNameSlotAndKindAndAreNeverGivenTwice) {
    const LayoutCase& c = GetParam();
    Table t(c.layout);
    const uint32_t slot_mask = (1u << c.layout.slot_bits) - 1;
    // The tiny layout has 31 generations, so its slot is used up here; the p2p layout has 25
    // generation bits, so the cap of 40000 keeps the loop short and the retirement check below is
    // passed over.
    const uint32_t cycles = std::min<uint32_t>(t.generation_max(), 40000);
    auto thing = std::make_shared<Thing>();
    std::set<uint32_t> seen;
    for (uint32_t i = 0; i < cycles; ++i) {
        int kind = int(i % uint32_t(c.kinds));
        uint32_t h = t.add(kind, thing);
        ASSERT_NE(h, 0u) << i;
        ASSERT_NE(h, c.layout.never) << i;
        // Widened to 64 bits because shifting a 32-bit value by a width of 32 is undefined.
        ASSERT_EQ(uint64_t(h) >> c.layout.width, 0u) << i;
        ASSERT_EQ(h & slot_mask, 0u) << "one slot serves while it is freed each time";
        ASSERT_EQ((h >> c.layout.slot_bits) & ((1u << c.layout.kind_bits) - 1), uint32_t(kind));
        ASSERT_TRUE(seen.insert(h).second) << i;
        ASSERT_EQ(t.find(h, kind), thing);
        ASSERT_EQ(t.remove(h, kind), thing);
        ASSERT_EQ(t.find(h, kind, true), nullptr);
    }
    if (cycles == t.generation_max()) {
        // Slot 0 is retired: the next object goes to slot 1.
        uint32_t h = t.add(0, thing);
        ASSERT_NE(h, 0u);
        EXPECT_EQ(h & slot_mask, 1u);
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, HandleLayouts, ::testing::ValuesIn(kLayouts), [](const auto& info) {
    return base::testing::case_name(info.param.name);
});

TEST(HandleTable, TheExcludedValueIsSkippedByItsSlot) {
    // Slot 39 of the p2p layout would give 999 at generation 15.
    base::HandleLayout l{6, 0, 31, 64, 999};
    Table t(l);
    auto thing = std::make_shared<Thing>();
    std::vector<uint32_t> held;
    // Holding slots 0 to 39 makes slot 39 the one freed slot once it is removed, and a freed slot
    // is taken before a fresh one.
    for (int i = 0; i < 40; ++i) held.push_back(t.add(0, thing));
    ASSERT_EQ(held[39], (1u << 6) | 39u);
    ASSERT_NE(t.remove(held[39], 0), nullptr);
    // Twenty rounds carry the slot from generation 2 past 15, where 15 * 64 + 39 is 999; the slot
    // skips that generation and goes on serving.
    for (uint32_t i = 0; i < 20; ++i) {
        uint32_t h = t.add(0, thing);
        ASSERT_EQ(h & 63u, 39u);
        ASSERT_NE(h, 999u);
        ASSERT_NE(t.remove(h, 0), nullptr);
    }
}

TEST(HandleTable, AllSlotsRetiredOrTakenRefusesNewHandles) {
    Table t({2, 1, 8, 4, 0});  // 4 slots of 31 generations
    auto thing = std::make_shared<Thing>();
    size_t handed = 0;
    // The break skips the increment, so handed counts only handles that were given and removed;
    // the bound of 1000 ends the loop if the table never refuses.
    for (int i = 0; i < 1000; ++i, ++handed) {
        uint32_t h = t.add(1, thing);
        if (h == 0) break;
        ASSERT_NE(t.remove(h, 1), nullptr);
    }
    EXPECT_EQ(handed, 4u * 31u);
    EXPECT_EQ(t.reserve(0), 0u);
    EXPECT_EQ(t.add(1, nullptr), 0u);
    EXPECT_EQ(t.add(2, thing), 0u) << "a kind beyond the kind bits";
}

TEST(HandleTable, FreedSlotsAreReusedOldestFirst) {
    Table t({4, 0, 16, 8, 0});
    auto thing = std::make_shared<Thing>();
    uint32_t h[4];
    for (auto& x : h) x = t.add(0, thing);
    for (int i : {2, 0, 3}) ASSERT_NE(t.remove(h[i], 0), nullptr);
    std::vector<uint32_t> slots;
    for (int i = 0; i < 4; ++i) slots.push_back(t.add(0, thing) & 15u);
    // Slot 4 comes last because a fresh slot is touched only when no freed one waits.
    EXPECT_EQ(slots, (std::vector<uint32_t>{2, 0, 3, 4}));
}

std::vector<std::string> g_reasons;
Table* g_reentered = nullptr;

// Calls back into the table: this would deadlock if the table reported under its lock.
void record_refusal(const char* why, uint32_t handle) {
    g_reasons.push_back(why);
    // The quiet flag matters: a refused lookup that reports would call this function again without
    // end.
    if (g_reentered) g_reentered->find(handle, 0, true);
}

TEST(HandleTable, RefusalsGiveTheirReasonOutsideTheLock) {
    Table t({16, 3, 32, 0xFFFF, 0}, record_refusal);
    g_reentered = &t;
    auto thing = std::make_shared<Thing>();
    uint32_t dev = t.add(1, thing);
    uint32_t gone = t.add(1, thing);
    ASSERT_NE(t.remove(gone, 1), nullptr);
    uint32_t opening = t.reserve(2);
    // The slot and generation of a live handle with the kind bits of another kind.
    const uint32_t forged = (dev & ~(7u << 16)) | (2u << 16);
    const struct {
        uint32_t handle;
        int kind;
        const char* why;
    } cases[] = {
        {0, 1, "zero handle"},
        {dev, 2, "handle of another kind"},
        {forged, 2, "handle of another kind"},
        {gone, 1, "stale handle"},
        {dev + 77, 1, "unknown handle"},
        {opening, 2, "handle still opening"},
    };
    // The reason is expected twice, once from find and once from remove; so a reservation cannot
    // be removed, only bound or given back with unreserve.
    for (const auto& c : cases) {
        g_reasons.clear();
        EXPECT_EQ(t.find(c.handle, c.kind), nullptr) << c.why;
        EXPECT_EQ(t.remove(c.handle, c.kind), nullptr) << c.why;
        EXPECT_EQ(g_reasons, (std::vector<std::string>{c.why, c.why}));
    }
    g_reasons.clear();
    EXPECT_EQ(t.find(gone, 1, true), nullptr);
    EXPECT_TRUE(g_reasons.empty()) << "quiet lookups report nothing";
    // Only dev counts: the refused removals left it in place, and a reservation is not live.
    EXPECT_EQ(t.live(), 1u);
    g_reentered = nullptr;
}

TEST(HandleTable, AReservedHandleNamesItsObjectOnlyOnceBound) {
    Table t;
    auto thing = std::make_shared<Thing>();
    uint32_t h = t.reserve(3);
    ASSERT_NE(h, 0u);
    EXPECT_EQ(t.find(h, 3, true), nullptr);
    // A refused bind leaves the reservation intact, so the right kind still succeeds next.
    EXPECT_FALSE(t.bind(h, 4, thing)) << "bound as another kind";
    EXPECT_TRUE(t.bind(h, 3, thing));
    EXPECT_FALSE(t.bind(h, 3, thing)) << "bound twice";
    EXPECT_EQ(t.find(h, 3), thing);
    t.unreserve(h, 3);  // no reservation any more: harmless
    EXPECT_EQ(t.find(h, 3), thing);

    uint32_t dropped = t.reserve(3);
    t.unreserve(dropped, 3);
    EXPECT_FALSE(t.bind(dropped, 3, thing)) << "an unreserved number stays unused";
    EXPECT_NE(t.reserve(3), dropped);
    EXPECT_EQ(t.live(), 1u);
}

TEST(HandleTable, TakeIfEntriesAndSlotHandles) {
    Table t;
    std::vector<uint32_t> h;
    for (int v = 0; v < 5; ++v) {
        auto thing = std::make_shared<Thing>();
        thing->value = v;
        h.push_back(t.add(v % 2, thing));
    }
    auto odd = t.take_if([](uint32_t, const Table::Ref& o) { return o->value % 2 == 1; });
    ASSERT_EQ(odd.size(), 2u);
    EXPECT_EQ(odd[0].first, h[1]);
    EXPECT_EQ(odd[1].first, h[3]);
    EXPECT_EQ(t.find(h[1], 1, true), nullptr);
    auto left = t.entries();
    ASSERT_EQ(left.size(), 3u);
    EXPECT_EQ(left[2].first, h[4]);
    EXPECT_EQ(left[2].second->value, 4);
    EXPECT_EQ(t.handle_at(1), 0u);
    EXPECT_EQ(t.handle_at(2), h[2]);
    EXPECT_EQ(t.take_all().size(), 3u);
    EXPECT_EQ(t.live(), 0u);
    EXPECT_EQ(t.find(h[0], 0, true), nullptr);
}

TEST(HandleTable, AWeakHolderNoticesItsObjectIsGone) {
    // The third argument sets how the table holds its object; with weak_ptr the table does not
    // keep it alive.
    base::HandleTable<Thing, int, std::weak_ptr<Thing>> t;
    auto thing = std::make_shared<Thing>();
    uint32_t h = t.add(0, thing);
    EXPECT_EQ(t.find(h, 0), thing);
    EXPECT_EQ(t.entries().size(), 1u);
    thing.reset();
    EXPECT_EQ(t.find(h, 0, true), nullptr);
    EXPECT_TRUE(t.entries().empty());
    // Null here means the object is gone, yet the entry is still cleared, as live() shows.
    EXPECT_EQ(t.remove(h, 0, true), nullptr);  // the owner's last clean-up
    EXPECT_EQ(t.live(), 0u);
}

TEST(HandleTable, ABadLayoutIsRefused) {
    const base::HandleLayout bad[] = {
        {16, 16, 32, 0xFFFF, 0},  // no generation bits
        {4, 0, 33, 16, 0},        // wider than a handle
        {4, 0, 16, 17, 0},        // more slots than slot bits
        {4, 0, 16, 0, 0},         // no slot
    };
    // Each row breaks a single rule, so the constructor must throw for that rule alone; 17 slots,
    // for instance, exceed the 16 that 4 bits can name.
    for (const auto& l : bad) EXPECT_THROW(Table t(l), std::invalid_argument);
}

}  // namespace
