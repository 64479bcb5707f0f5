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
