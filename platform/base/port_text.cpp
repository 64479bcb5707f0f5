#include "base/port_text.h"

namespace base {

int port_number(std::string_view text) {
    if (text.empty()) return 0;
    long value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return 0;
        value = value * 10 + (c - '0');
        if (value > 65535) return 0;  // stops before any overflow, however long the text
    }
    return int(value);
}

}  // namespace base
