// The thread probe (scripts/tsan-labels --check), preloaded into a test process and the programs
// it starts: each thread started from code of the suite (a stack frame in an object outside the
// system's library folders: a test program, a program or a library of the build) appends one
// line "<process> <object>" to the file THREAD_PROBE_OUT names. Threads the system's libraries
// start of their own (the toolkit's, a sanitizer's) are not the suite's.
#define _GNU_SOURCE
#include <dlfcn.h>
#include <execinfo.h>
#include <fcntl.h>
#include <pthread.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

typedef int (*create_fn)(pthread_t*, const pthread_attr_t*, void* (*)(void*), void*);

static int system_object(const char* path) {
    static const char* const folders[] = {"/usr/", "/lib", "/etc/"};
    for (size_t i = 0; i < sizeof folders / sizeof *folders; ++i)
        if (strncmp(path, folders[i], strlen(folders[i])) == 0) return 1;
    return strstr(path, "thread-probe") != NULL;
}

static void note(const char* object) {
    const char* out = getenv("THREAD_PROBE_OUT");
    if (!out) return;
    char process[256] = "?";
    ssize_t n = readlink("/proc/self/exe", process, sizeof process - 1);
    if (n > 0) process[n] = 0;
    char line[1024];
    int len = snprintf(line, sizeof line, "%s %s\n", process, object);
    int fd = open(out, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) return;
    if (len > 0) (void)!write(fd, line, (size_t)len < sizeof line ? (size_t)len : sizeof line - 1);
    close(fd);
}

int pthread_create(pthread_t* thread, const pthread_attr_t* attr, void* (*start)(void*),
                   void* arg) {
    static create_fn real;
    if (!real) real = (create_fn)dlsym(RTLD_NEXT, "pthread_create");
    void* frames[48];
    const int n = backtrace(frames, 48);
    for (int i = 1; i < n; ++i) {
        Dl_info info;
        if (!dladdr(frames[i], &info) || !info.dli_fname) continue;
        // The main program may go by no name or by the one it was started with.
        char program[256];
        const char* object = info.dli_fname;
        if (object[0] != '/') {
            ssize_t len = readlink("/proc/self/exe", program, sizeof program - 1);
            if (len <= 0) continue;
            program[len] = 0;
            object = program;
        }
        if (!system_object(object)) {
            note(object);
            break;
        }
    }
    return real(thread, attr, start, arg);
}
