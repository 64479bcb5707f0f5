// The library's factory exports.
#include <new>

#include "intercom.h"
#include "play_ctrl.h"

// A failed allocation gives the caller null instead of an exception crossing the C interface, so
// test the result before use.
VEXEL_API IQZCUPlayCtrl* CreateCUPlayCtrl() { return new (std::nothrow) CVexel; }

VEXEL_API void DestroyCUPlayCtrl(IQZCUPlayCtrl* ctrl) { delete ctrl; }

VEXEL_API IIntercomObj* CreateIntercomObj() { return new (std::nothrow) CIntercomObjImple; }

VEXEL_API void DestroyIntercomObj(IIntercomObj* obj) { delete obj; }
