// Tests: the process's memory that a library's objects can leave behind, read so that it stays
// level while nothing is left, whatever the machine's load:
// - heap_in_use(): the bytes of the blocks allocated and not freed. Neither the pages the
//   allocator keeps for later nor the arenas of threads that ended count (the resident size
//   moves with both). glibc's count (mallinfo2: every arena's blocks in use and the blocks
//   mapped on their own) in a plain build; the sanitizer allocator's own under a sanitizer,
//   which replaces glibc's.
// - stacks_kept(): thread stacks mapped beyond the threads that run. A thread that ended and
//   was never joined keeps its stack (8 MiB of address space and the pages it touched) until
//   the join; glibc keeps up to 40 MiB of stacks of joined threads for new threads, so a count
//   that stays within kStackCache of where it was keeps nothing more.
#pragma once

#include <malloc.h>
#include <pthread.h>

#include <cstddef>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define SUITE_HEAP_OF_THE_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define SUITE_HEAP_OF_THE_SANITIZER 1
#endif
#endif
#ifdef SUITE_HEAP_OF_THE_SANITIZER
// The sanitizer runtime's count (its header is not installed with every compiler).
extern "C" size_t __sanitizer_get_current_allocated_bytes();
#endif

namespace base::testing {

inline size_t heap_in_use() {
#ifdef SUITE_HEAP_OF_THE_SANITIZER
    return __sanitizer_get_current_allocated_bytes();
#else
    const struct mallinfo2 m = mallinfo2();
    return m.uordblks + m.hblkhd;
#endif
}

// The stacks glibc keeps of joined threads for the next ones (its default cache, 40 MiB, in
// stacks of the default size).
constexpr int kStackCache = 5;

// Mappings of the default thread stack's size (glibc puts the guard page below it), less the
// threads running now (the main thread's stack is the process's own, not counted).
inline int stacks_kept() {
    pthread_attr_t attr;
    size_t size = 0, guard = 0;
    if (pthread_getattr_default_np(&attr) != 0) return 0;
    pthread_attr_getstacksize(&attr, &size);
    pthread_attr_getguardsize(&attr, &guard);
    pthread_attr_destroy(&attr);
    std::ifstream maps("/proc/self/maps");
    std::string line;
    unsigned long last_end = 0;
    bool last_guard = false;
    int stacks = 0;
    while (std::getline(maps, line)) {
        unsigned long begin = 0, end = 0;
        char perms[8] = {};
        unsigned long offset = 0;
        char device[16] = {};
        unsigned long inode = 1;
        if (sscanf(line.c_str(), "%lx-%lx %7s %lx %15s %lu", &begin, &end, perms, &offset, device,
                   &inode) != 6)
            continue;
        const bool anonymous = inode == 0 && line.find('/') == std::string::npos &&
                               line.find('[') == std::string::npos;
        if (anonymous && std::string(perms) == "rw-p" && end - begin == size && last_guard &&
            last_end == begin)
            ++stacks;
        last_guard = anonymous && std::string(perms) == "---p" && end - begin == guard;
        last_end = end;
    }
    int threads = 0;
    std::error_code e;
    for (auto it = std::filesystem::directory_iterator("/proc/self/task", e);
         !e && it != std::filesystem::directory_iterator(); it.increment(e))
        ++threads;
    return stacks - (threads - 1);
}

}  // namespace base::testing
