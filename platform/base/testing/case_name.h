// A test case's name from the text that describes it ("a tail whose head is gone" becomes
// "a_tail_whose_head_is_gone"): GoogleTest takes letters, digits and '_' only.
#pragma once

#include <cctype>
#include <string>

namespace base::testing {

inline std::string case_name(std::string text) {
    for (char& ch : text)
        if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
    return text;
}

}  // namespace base::testing
