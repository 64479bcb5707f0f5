// Texts that may hold a password or a session key: their memory is wiped
// whenever it is given back, also when the string grows and moves.
#pragma once

#include <cstdlib>
#include <new>
#include <string>

#include "base/secret_wipe.h"

namespace nimbra {

template <class T>
struct WipingAllocator {
    using value_type = T;
    WipingAllocator() = default;
    template <class U>
    WipingAllocator(const WipingAllocator<U>&) {}
    T* allocate(size_t n) {
        void* p = std::malloc(n * sizeof(T));
        if (p == nullptr) throw std::bad_alloc();
        return static_cast<T*>(p);
    }
    void deallocate(T* p, size_t n) {
        base::wipe(p, n * sizeof(T));
        std::free(p);
    }
    template <class U>
    bool operator==(const WipingAllocator<U>&) const {
        return true;
    }
};

using Secret = std::basic_string<char, std::char_traits<char>, WipingAllocator<char>>;

}  // namespace nimbra
