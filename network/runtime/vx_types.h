// Result codes shared by the runtime's network units. Socket failures come
// back as the negated errno value instead.
#pragma once

#define VX_E_EXIST (-17)
#define VX_E_NOBUFS (-105)  // a message found every send slot busy and was dropped
#define VX_E_PACKET (-269)
#define VX_E_NO_HANDLER (-305)
#define VX_E_DETACHED (-306)
#define VX_E_NET_KILLED (-308)
#define VX_E_TOO_BIG (-309)
#define VX_E_NO_WATCH (-311)
#define VX_E_NOT_IN_NET (-312)
#define VX_E_NO_DECODER (-313)
