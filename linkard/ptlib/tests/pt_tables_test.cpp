// The device parameter table is whole: every id 1 to 70 has its GET (gset 1)
// and SET (gset 0) handler, except 46, which has none.
#include <gtest/gtest.h>

#include "pt_registry.h"

TEST(DeviceParamTable, EveryIdButFortySixHasGetAndSet) {
    pt_register_handlers();
    for (int32_t id = 1; id <= 70; ++id) {
        bool expected = id != 46;
        EXPECT_EQ(pt_handler_find_by_id(id, 1) != nullptr, expected) << "GET " << id;
        EXPECT_EQ(pt_handler_find_by_id(id, 0) != nullptr, expected) << "SET " << id;
    }
}

// A bucket chain lists its entries in registration order, and the device
// parameters are registered before the device commands, and those before the
// platform messages: id 1080 shares bucket 56 with parameter 56 and comes
// after both of its kinds; platform message 312 comes last.
TEST(HandlerTables, FamiliesRegisterInProtocolOrder) {
    pt_register_handlers();
    const pt_handler* get56 = pt_handler_find_by_id(56, 1);
    const pt_handler* set56 = pt_handler_find_by_id(56, 0);
    const pt_handler* cmd1080 = pt_handler_find_by_id(1080, 2);
    ASSERT_NE(get56, nullptr);
    ASSERT_NE(set56, nullptr);
    ASSERT_NE(cmd1080, nullptr);
    EXPECT_EQ(get56->next_by_id, set56);
    EXPECT_EQ(set56->next_by_id, cmd1080);
    const pt_handler* msg312 = pt_handler_find_by_id(312, 2);
    ASSERT_NE(msg312, nullptr);
    EXPECT_EQ(cmd1080->next_by_id, msg312);
    EXPECT_EQ(msg312->next_by_id, nullptr);
}
