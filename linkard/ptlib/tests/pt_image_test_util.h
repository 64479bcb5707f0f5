// Helpers of the image body tests.
#pragma once

#include <string>

#include "pt_settings_test_util.h"

namespace image_test {

// How often `what` occurs in `text`.
inline size_t count_of(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

}  // namespace image_test
