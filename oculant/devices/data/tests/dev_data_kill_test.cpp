// A writer killed with SIGKILL at random moments, 200 times: the file must
// still open, pass SQLite's integrity check, and hold every device with all
// its channels or not at all.
//
// Takes a few seconds: each round forks a writer, waits until it writes, and
// kills it a moment later; the rounds run one after another because two
// writers would only wait on each other's lock. The file lives in /dev/shm
// when there is one: a killed process loses nothing of the page cache, so the
// disk's flushes would only add time, not a case.
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <random>

#include "base/testing/peer_process.h"
#include "dev_data_agent.h"
#include "dev_data_test_util.h"

namespace {

constexpr int kKills = 200;

// Runs in the forked child until it is killed; never returns.
[[noreturn]] void write_forever(const std::string& folder, int ready_fd, unsigned seed) {
    CDevDataAgent agent;
    agent.SetDatabaseFolder(folder);
    if (!agent.InitSQLiteDatabase()) _exit(3);
    char one = 1;
    if (write(ready_fd, &one, 1) != 1) _exit(4);
    std::minstd_rand rng(seed);
    for (unsigned i = 0;; ++i) {
        DeviceData d;
        d.DevIP = "10.0.0." + std::to_string(i % 250 + 1);
        d.ServerName = "writer";
        d.AreaID = 1;
        d.ChannelNum = int(rng() % 16) + 1;
        d.LoginPsw = "pw" + std::to_string(i);
        if (!agent.AddDevice(d)) _exit(5);
        LocalLogData log;
        log.DeviceIP = d.DevIP;
        log.Time = "2026-01-01 00:00:00";
        log.Info = int(i);
        if (!agent.AddLocalAlarmLog(log)) _exit(6);
        d.ChannelNum = int(rng() % 16) + 1;
        if (!agent.ModifyDevice(d)) _exit(7);
        if (i % 2 && !agent.DeleteDevice(d.DevID)) _exit(8);
        // One byte per finished round of writes.
        if (write(ready_fd, &one, 1) != 1) _exit(9);
    }
}

// Every device holds exactly ChannelNum channels numbered from 1, and no
// channel is without its device.
void expect_whole_rows(CSQLite3DB& db) {
    EXPECT_EQ(db.QueryInt("select count(*) from DevMng d where ChannelNum <> (select count(*) "
                          "from ChannelMng c where c.DevID = d.DevID)"),
              0);
    EXPECT_EQ(db.QueryInt("select count(*) from DevMng d where ChannelNum <> (select max(ChNo) "
                          "from ChannelMng c where c.DevID = d.DevID)"),
              0);
    EXPECT_EQ(db.QueryInt("select count(*) from ChannelMng where DevID not in (select DevID from "
                          "DevMng)"),
              0);
}

TEST(DevDataKillTest, AWriterKilledTwoHundredTimesLeavesASoundFile) {
    DevDataFolder dir(access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp");
    {
        // The key that seals device passwords exists before the first kill.
        CDevDataAgent agent;
        agent.SetDatabaseFolder(dir.folder());
        ASSERT_TRUE(agent.InitSQLiteDatabase());
        DeviceData d;
        d.DevIP = "10.9.9.9";
        d.AreaID = 1;
        d.LoginPsw = "first";
        ASSERT_TRUE(agent.AddDevice(d));
    }
    std::minstd_rand rng(20261217);
    int hot_journals = 0;
    int committed = 0;  // rounds of writes known finished
    for (int round = 0; round < kKills; ++round) {
        int fds[2];
        ASSERT_EQ(pipe(fds), 0);
        unsigned seed = unsigned(rng());
        const pid_t parent = getpid();
        pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            base::testing::die_with_parent(parent);
            close(fds[0]);
            write_forever(dir.folder(), fds[1], seed);
        }
        close(fds[1]);
        // Ready, then (every other round) one finished round of writes, so
        // that work is committed between the kills however loaded the machine.
        int wanted = 1 + int(rng() % 2);
        int got = 0;
        pollfd p{fds[0], POLLIN, 0};
        char one = 0;
        while (got < wanted && poll(&p, 1, 10000) == 1 && read(fds[0], &one, 1) == 1) ++got;
        bool ready = got == wanted;
        committed += wanted - 1;
        if (ready) usleep(useconds_t(rng() % 3000));
        kill(pid, SIGKILL);
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        close(fds[0]);  // only now: the writer must die of the kill, not of a closed pipe
        ASSERT_TRUE(ready) << "writer of round " << round << " ended with status " << status;
        ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL)
            << "writer of round " << round << " stopped by itself: " << status;
        struct stat journal {};
        if (stat((dir.path() + "-journal").c_str(), &journal) == 0) {
            ++hot_journals;
            // The journal holds the same rows as the file: as private as the file.
            EXPECT_EQ(journal.st_mode & 07777, 0600u);
        }
    }
    // The kills must have landed inside transactions (about three in four do),
    // or the test proved nothing.
    EXPECT_GT(hot_journals, kKills / 10);

    CDevDataAgent agent;
    agent.SetDatabaseFolder(dir.folder());
    ASSERT_TRUE(agent.InitSQLiteDatabase()) << agent.LastError().message;
    CSQLite3DB db;
    db.Open(dir.path());
    CSQLite3Query q = db.Query("PRAGMA integrity_check");
    ASSERT_FALSE(q.AtEnd());
    EXPECT_EQ(q.GetText(0), "ok");
    q.Finalize();
    EXPECT_GE(db.QueryInt("select count(*) from LocalAlarmInfo"), committed);
    EXPECT_GT(committed, kKills / 4);
    expect_whole_rows(db);
    DeviceData first;
    ASSERT_TRUE(agent.GetDeviceDataFromID(1, first));
    EXPECT_EQ(first.LoginPsw, "first");
}

}  // namespace
