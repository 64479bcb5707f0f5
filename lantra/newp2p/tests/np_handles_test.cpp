// The handle table: ids that name one object of one kind, refused once it is gone, and never
// by another kind, whatever the kind bits of the id say.
#include "np_handles.h"

#include <gtest/gtest.h>

namespace {

using np::HandleKind;

struct Thing : np::HandleObject {};

TEST(NpHandles, AnIdNamesOneObjectOfOneKind) {
    np::HandleTable table;
    auto play = std::make_shared<Thing>();
    auto client = std::make_shared<Thing>();
    uint32_t p = table.add(HandleKind::Play, play);
    uint32_t c = table.add(HandleKind::Interface, client);
    ASSERT_NE(p, 0u);
    ASSERT_NE(c, 0u);
    EXPECT_EQ(table.find(p, HandleKind::Play), play);
    EXPECT_EQ(table.find(c, HandleKind::Interface), client);
    EXPECT_EQ(table.find(0, HandleKind::Play, true), nullptr);
    EXPECT_EQ(table.find(p, HandleKind::Interface, true), nullptr);
    // The same slot and generation with the kind bits of another kind: still refused.
    uint32_t forged = (p & ~(7u << 16)) | (uint32_t(HandleKind::Interface) << 16);
    EXPECT_EQ(table.find(forged, HandleKind::Interface, true), nullptr);
    EXPECT_EQ(table.remove(forged, HandleKind::Interface, true), nullptr);

    EXPECT_EQ(table.remove(p, HandleKind::Play), play);
    EXPECT_EQ(table.find(p, HandleKind::Play, true), nullptr);
    // The slot's next object gets a new generation: the old id stays refused.
    uint32_t again = table.add(HandleKind::Play, std::make_shared<Thing>());
    EXPECT_NE(again, p);
    EXPECT_EQ(again & 0xFFFF, p & 0xFFFF);
    EXPECT_EQ(table.find(p, HandleKind::Play, true), nullptr);
    EXPECT_EQ(table.live(), 2u);
}

}  // namespace
