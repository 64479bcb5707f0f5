// What the process writes on its standard error stream while an object lives,
// for tests that check a library says nothing on the console. Every thread's
// writes to descriptor 2 are caught, the toolkit's and the test's own included:
// look for the lines in question, not for silence, where other threads run.
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace base::testing {

class StderrCapture {
public:
    StderrCapture() {
        char name[] = "/tmp/stderr-capture-XXXXXX";
        file_ = mkstemp(name);
        if (file_ < 0) return;
        unlink(name);
        std::fflush(stderr);
        saved_ = dup(2);
        if (saved_ >= 0) dup2(file_, 2);
    }
    ~StderrCapture() { Stop(); }
    StderrCapture(const StderrCapture&) = delete;
    StderrCapture& operator=(const StderrCapture&) = delete;

    // False when the stream could not be caught.
    bool ok() const { return file_ >= 0 && saved_ >= 0; }

    // Gives the stream back and returns what was written meanwhile.
    std::string Stop() {
        if (saved_ >= 0) {
            std::fflush(stderr);
            dup2(saved_, 2);
            close(saved_);
            saved_ = -1;
        }
        if (file_ >= 0) {
            text_.clear();
            char buf[4096];
            ssize_t n;
            lseek(file_, 0, SEEK_SET);
            while ((n = read(file_, buf, sizeof buf)) > 0) text_.append(buf, size_t(n));
            close(file_);
            file_ = -1;
        }
        return text_;
    }

private:
    int file_ = -1;
    int saved_ = -1;
    std::string text_;
};

}  // namespace base::testing
