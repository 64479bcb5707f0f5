// The port a text names, once for every parser of addresses and URLs.
//
// The rule: a port is written as decimal digits only (RFC 3986's `port = *DIGIT`: no sign, no
// blank, no other character) and names 1 to 65535. Anything else names no port: 0 and 65536
// (which a 16-bit field would read as 0), a negative number (which it would read as a port
// near 65535), digits past the range, an empty text. A caller refuses what names no port; it
// never wraps, clamps or reads the leading digits of it.
#pragma once

#include <string_view>

namespace base {

// 1 to 65535, or 0 when `text` names no port.
int port_number(std::string_view text);

}  // namespace base
