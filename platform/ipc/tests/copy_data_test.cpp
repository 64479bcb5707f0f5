/*
 * Sends blocks to receivers living in the same process and checks the answer, the size limit and
 * who may own a title. The handler's return value travels back through the result pointer of
 * send_copy_data. Titles carry the process number, so two runs side by side do not meet at one
 * socket.
 */
#include "ipc/copy_data.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <mutex>

#include "ipc/ipc_names.h"

namespace {

std::string unique(const char* what) { return std::string(what) + " " + std::to_string(getpid()); }

TEST(CopyData, HandsBlockOverAndReturnsAnswer) {
    std::string title = unique("Receiver / window");
    std::mutex m;
    std::vector<uint8_t> got;
    uintptr_t kind = 0;
    ipc::CopyDataReceiver r(title, [&](uintptr_t k, std::vector<uint8_t> b) -> intptr_t {
        std::lock_guard g(m);
        kind = k;
        got = std::move(b);
        return 4242;
    });
    ASSERT_TRUE(r.listening());
    EXPECT_TRUE(ipc::window_exists(title));

    const char text[] = "/video/CH1/20160305080907.mp4";
    intptr_t result = 0;
    ASSERT_TRUE(ipc::send_copy_data(title, 7, text, uint32_t(std::strlen(text)), &result));
    EXPECT_EQ(result, 4242);
    // The handler writes kind and got under this mutex, so they are read under it too.
    std::lock_guard g(m);
    EXPECT_EQ(kind, 7u);
    EXPECT_EQ(std::string(got.begin(), got.end()), text);
}

TEST(CopyData, NoReceiverOrOversizeFails) {
    intptr_t result = 99;
    EXPECT_FALSE(ipc::window_exists(unique("nobody")));
    EXPECT_FALSE(ipc::send_copy_data(unique("nobody"), 0, "x", 1, &result));
    // A failed send leaves the caller's result as it was.
    EXPECT_EQ(result, 99);

    std::string title = unique("big");
    ipc::CopyDataReceiver r(title, [](uintptr_t, std::vector<uint8_t>) -> intptr_t { return 1; });
    // One byte over the limit fails although a receiver is listening, while an empty block with a
    // null pointer below is delivered and answered.
    std::vector<uint8_t> big(ipc::kMaxCopyData + 1);
    EXPECT_FALSE(ipc::send_copy_data(title, 0, big.data(), uint32_t(big.size()), &result));
    EXPECT_TRUE(ipc::send_copy_data(title, 0, nullptr, 0, &result));
    EXPECT_EQ(result, 1);
}

TEST(CopyData, SecondReceiverOfLiveTitleIsRefusedButStaleSocketIsTakenOver) {
    std::string title = unique("owner");
    {
        // Both receivers end with this block, so the title is free before the socket file is bound
        // by hand.
        ipc::CopyDataReceiver a(title, nullptr);
        ASSERT_TRUE(a.listening());
        ipc::CopyDataReceiver b(title, nullptr);
        EXPECT_FALSE(b.listening());
    }
    // Leave a socket file behind as a crashed program would.
    std::string path = ipc::object_path(title, ".sock");
    int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un a{};
    a.sun_family = AF_UNIX;
    std::strcpy(a.sun_path, path.c_str());
    ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    // Closing a bound socket does not remove its file, which leaves a name nobody listens on.
    close(fd);
    ipc::CopyDataReceiver c(title, [](uintptr_t, std::vector<uint8_t>) -> intptr_t { return 5; });
    EXPECT_TRUE(c.listening());
    intptr_t result = 0;
    EXPECT_TRUE(ipc::send_copy_data(title, 0, "a", 1, &result));
    EXPECT_EQ(result, 5);
}

}  // namespace
