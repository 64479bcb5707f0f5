// Test helper: the family table's answers (NET_CU_FAMILY_SERVES) held against what the
// exports do on a logged-in device of the family. Every PTZ action the table serves goes
// out (1), every other is refused (0); with `params`, every parameter id the table does
// not serve is refused as not served, and none it serves is.
#pragma once

#include <gtest/gtest.h>

#include <vector>

#include "NET_CU_API.h"

inline void ExpectTheFamilyTableAsTheExportsServe(NET_CU_HANDLE device, uint32_t protocol,
                                                  int channel, bool params) {
    for (uint32_t action = 0; action < 64; ++action) {
        _NET_DEV_PTZ_CTRL c{};
        c.Action = action;
        c.Flag = 1;
        c.Speed = 50;
        EXPECT_EQ(NET_CU_PTZ_CONTROL(device, channel, &c),
                  NET_CU_FAMILY_SERVES(protocol, NET_CU_SERVES_PTZ, action))
            << "PTZ action " << action;
    }
    if (!params) return;
    std::vector<uint8_t> buffer(64 * 1024);
    for (uint32_t id = 0; id < 128; ++id) {
        _NET_CU_PARAM_QUERY q{};
        q.Channel = uint32_t(channel);
        q.ParamId = id;
        q.Buffer = buffer.data();
        q.BufferSize = uint32_t(buffer.size());
        NET_CU_QUERY_PARAM(device, &q);
        EXPECT_EQ(NET_CU_GET_LAST_ERROR() == NET_CU_ERR_NOT_SERVED,
                  NET_CU_FAMILY_SERVES(protocol, NET_CU_SERVES_PARAM, id) == 0)
            << "parameter " << id;
    }
}
