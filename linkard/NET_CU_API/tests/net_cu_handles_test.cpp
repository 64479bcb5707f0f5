// The handle table: handles are ids that go stale, never addresses, and a
// handle of one kind names nothing as another.
#include "net_cu_handles.h"

#include <gtest/gtest.h>

#include <set>

namespace {

using netcu::HandleTable;
using netcu::Kind;

// Close() does nothing, so these tests see only the table's own bookkeeping.
struct Thing : netcu::Object {
    void Close() override {}
    int value = 0;
};

TEST(HandleTable, HandlesAreNonZeroIdsNotAddresses) {
    HandleTable t;
    auto a = std::make_shared<Thing>();
    uint32_t h = t.add(Kind::Device, a);
    ASSERT_NE(h, 0u);
    // Handles are 32 bits wide, so the comparison is with the low half of the address: a truncated
    // pointer would match there.
    EXPECT_NE(uintptr_t(h), uintptr_t(a.get()) & 0xFFFFFFFFu);
    EXPECT_EQ(t.find(h, Kind::Device), a);
    EXPECT_EQ(t.live(), 1u);
}

TEST(HandleTable, ZeroStaleAndForeignHandlesAreRefused) {
    HandleTable t;
    uint32_t dev = t.add(Kind::Device, std::make_shared<Thing>());
    uint32_t st = t.add(Kind::Stream, std::make_shared<Thing>());
    struct {
        const char* what;
        uint32_t handle;
        Kind kind;
    } cases[] = {
        {"zero", 0, Kind::Device},
        {"stream as device", st, Kind::Device},
        {"device as stream", dev, Kind::Stream},
        {"device as playback", dev, Kind::Playback},
        {"unknown slot", dev + 77, Kind::Device},
        {"another generation", dev ^ (1u << 20), Kind::Device},
    };
    // Both calls must refuse each row, and remove must do so without dropping the live entry that
    // the handle resembles. The last row differs from dev in a single bit.
    for (auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(t.find(c.handle, c.kind), nullptr);
        EXPECT_EQ(t.remove(c.handle, c.kind), nullptr);
    }
    EXPECT_EQ(t.live(), 2u);  // nothing refused was removed
}

TEST(HandleTable, RemovedHandleStaysStaleWhenItsSlotIsReused) {
    HandleTable t;
    uint32_t old = t.add(Kind::Stream, std::make_shared<Thing>());
    ASSERT_NE(t.remove(old, Kind::Stream), nullptr);
    EXPECT_EQ(t.remove(old, Kind::Stream), nullptr);  // twice: harmless
    // Starting with old in the set makes its return count as a repeat too.
    std::set<uint32_t> seen{old};
    // Reuse the one freed slot many times: every new handle differs from the old.
    for (int i = 0; i < 20000; ++i) {
        uint32_t h = t.add(Kind::Stream, std::make_shared<Thing>());
        ASSERT_NE(h, old);
        // Looked up while the new object is in the table, so a lookup that went by slot alone
        // would return that object.
        ASSERT_EQ(t.find(old, Kind::Stream, true), nullptr);
        // Past 8000 rounds the new handles may repeat one another, but old must still not come
        // back.
        if (i < 8000) {
            EXPECT_TRUE(seen.insert(h).second) << i;  // no repeat within a cycle
        }
        ASSERT_NE(t.remove(h, Kind::Stream), nullptr);
    }
}

TEST(HandleTable, ObjectOutlivesRemovalWhileInUse) {
    HandleTable t;
    auto thing = std::make_shared<Thing>();
    std::weak_ptr<Thing> watch = thing;
    // The move leaves the table as sole owner, so in_use below becomes the second reference.
    uint32_t h = t.add(Kind::Talk, std::move(thing));
    auto in_use = t.find_as<Thing>(h, Kind::Talk);
    // The pointer remove returns is a temporary that dies with this statement, leaving in_use as
    // the last owner.
    ASSERT_NE(t.remove(h, Kind::Talk), nullptr);
    EXPECT_FALSE(watch.expired());
    in_use->value = 5;  // still valid
    in_use.reset();
    EXPECT_TRUE(watch.expired());
}

TEST(HandleTable, FullTableRefusesNewHandles) {
    HandleTable t;
    auto thing = std::make_shared<Thing>();
    // One object can fill the whole table, as adding it again yields another handle.
    for (uint32_t i = 0; i < HandleTable::kSlots; ++i) ASSERT_NE(t.add(Kind::Upgrade, thing), 0u);
    EXPECT_EQ(t.add(Kind::Upgrade, thing), 0u);
}

}  // namespace
