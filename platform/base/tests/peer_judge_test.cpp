// How a test judges the end of a program it started: asked to end (SIGTERM), the program must
// exit with 0 and print no sanitizer report. Each row is a small shell program that ends one
// way; the judgement names what went wrong, and the wait for its output never holds the test
// beyond its bound.
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "base/testing/case_name.h"
#include "base/testing/peer_process.h"
#include "base/termination_wait.h"

namespace {

using base::testing::ErrorTap;

struct EndCase {
    const char* name;
    const char* script;  // run by /bin/sh; it prints "up" on its error output once it waits
    const char* why;     // the judgement's text begins so ("" for a clean end)
};

const EndCase kEnds[] = {
    {"a clean end on the signal", "trap 'exit 0' TERM; echo up >&2; while :; do sleep 0.05; done",
     ""},
    {"an exit code of its own", "trap 'exit 3' TERM; echo up >&2; while :; do sleep 0.05; done",
     "it exited with 3"},
    {"ended by the signal itself", "echo up >&2; while :; do sleep 0.05; done",
     "it was ended by signal 15"},
    {"a thread report, then a clean end",
     "trap 'exit 0' TERM; echo up >&2; echo 'WARNING: ThreadSanitizer: data race (pid=1)' >&2; "
     "while :; do sleep 0.05; done",
     "a sanitizer reported: WARNING: ThreadSanitizer: data race (pid=1)"},
    {"a leak report at the end",
     "trap 'echo \"ERROR: LeakSanitizer: detected memory leaks\" >&2; exit 23' TERM; echo up >&2; "
     "while :; do sleep 0.05; done",
     "it exited with 23; a sanitizer reported: ERROR: LeakSanitizer: detected memory leaks"},
    {"undefined behaviour's line amid a long output",
     "trap 'exit 0' TERM; echo up >&2; i=0; while [ $i -lt 40 ]; do "
     "printf '%0200d\\n' $i >&2; i=$((i+1)); done; "
     "printf 'x.cpp:3:9: runtime error: signed integer overflow\\n' >&2; "
     "while :; do sleep 0.05; done",
     "a sanitizer reported: x.cpp:3:9: runtime error: signed integer overflow"},
    {"a program that does not end when asked",
     "trap '' TERM; echo up >&2; while :; do sleep 0.05; done", "it did not end in time"},
};

class PeerEnds : public ::testing::TestWithParam<EndCase> {};

TEST_P(PeerEnds, AreJudgedByTheirCodeAndTheirReports) {
    const EndCase& c = GetParam();
    ErrorTap errors;
    const pid_t pid = base::testing::start_peer({"/bin/sh", "-c", c.script}, {.err = errors.fd()});
    errors.started();
    ASSERT_GT(pid, 0);
    ASSERT_TRUE(errors.wait_for("up\n", std::chrono::seconds(20))) << c.name;
    EXPECT_EQ(base::testing::stop_and_judge(pid, errors, std::chrono::seconds(2)), c.why) << c.name;
}

INSTANTIATE_TEST_SUITE_P(Ends, PeerEnds, ::testing::ValuesIn(kEnds), [](const auto& info) {
    return base::testing::case_name(info.param.name);
});

// The judgement of a peer whose output another process kept open (a child it left running)
// comes within the tap's bound (10 s, which this test waits on purpose), after the peer's own
// end: its status is read first.
TEST(PeerEnd, AnOutputKeptOpenByAGrandchildDoesNotHoldTheJudgement) {
    ErrorTap errors;
    const pid_t pid = base::testing::start_peer(
        {"/bin/sh", "-c",
         "sleep 12 >/dev/null & trap 'exit 0' TERM; echo up >&2; while :; do sleep 0.05; done"},
        {.err = errors.fd()});
    errors.started();
    ASSERT_GT(pid, 0);
    ASSERT_TRUE(errors.wait_for("up\n", std::chrono::seconds(20)));
    const auto t0 = std::chrono::steady_clock::now();
    EXPECT_EQ(base::testing::stop_and_judge(pid, errors), "");
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(20));
}

// A program without a loop of its own takes SIGTERM with a wait, never missing one that comes
// before it waits: the signal sent first stays pending and the wait returns it.
TEST(TerminationWait, ASignalBeforeTheWaitIsTaken) {
    const pid_t parent = getpid();
    const pid_t pid = fork();
    if (pid == 0) {
        base::testing::die_with_parent(parent);
        base::TerminationWait termination;
        kill(getpid(), SIGTERM);  // before the wait
        _exit(termination.wait() == SIGTERM ? 0 : 1);
    }
    ASSERT_GT(pid, 0);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

}  // namespace
