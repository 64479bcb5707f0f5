// Clearing memory that held a secret (a password, a key) before it is given back or
// reused, written once. The stores are never dropped by the compiler as dead.
#pragma once

#include <cstddef>
#include <string>

namespace base {

// Clears size bytes at bytes; null or 0 does nothing.
void wipe(void* bytes, size_t size);
// Clears the text's whole buffer, not only its length (a shorter text may have left an
// older one behind), and leaves it empty.
void wipe(std::string& text);

}  // namespace base
