/*
 * Overwrites secrets with zeros through explicit_bzero.
 */
#include "base/secret_wipe.h"

#include <cstring>

namespace base {

void wipe(void* bytes, size_t size) {
    if (bytes != nullptr && size != 0) explicit_bzero(bytes, size);
}

void wipe(std::string& text) {
    wipe(text.data(), text.capacity());
    // clear() alone would leave the characters in the buffer.
    text.clear();
}

}  // namespace base
