// The X server helpers of the toolkit layer, shared with the browser control's tests.
#pragma once

#include "ui/testing/x_app.h"
