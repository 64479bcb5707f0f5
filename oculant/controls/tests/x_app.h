// The X server test rig lives with the UI layer, shared with the browser control.
#pragma once

#include "ui/testing/x_app.h"
