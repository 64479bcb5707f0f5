#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>

#include "Device/DeviceObj.h"
#include "UpgradeObj.h"
#include "net_cu_log.h"
#include "vcx_data.h"
#include "net_cu_threads.h"

// The session's failures reach the caller as they are: one code per cause.
static_assert(int(VCX_UPG_E_FILE) == int(NET_CU_UPGRADE_FILE_UNREADABLE));
static_assert(int(VCX_UPG_E_REFUSED) == int(NET_CU_UPGRADE_REFUSED));
static_assert(int(VCX_UPG_E_DEVICE) == int(NET_CU_UPGRADE_DEVICE_FAILED));

namespace {

std::shared_ptr<CQivUpgradeObj> find(void** user) {
    auto h = NET_CU_HANDLE(reinterpret_cast<uintptr_t>(*user));
    return netcu::handles().find_as<CQivUpgradeObj>(h, netcu::Kind::Upgrade, true);
}

}  // namespace

CQivUpgradeObj::CQivUpgradeObj(std::shared_ptr<CDeviceObj> device) : device_(std::move(device)) {}

CQivUpgradeObj::~CQivUpgradeObj() { Stop(); }

bool CQivUpgradeObj::Start(const _NET_CU_UPGRADE_INFO& info) {
    std::string path(info.FilePath, strnlen(info.FilePath, sizeof info.FilePath));
    user_ = info.User;
    cb_ = info.Callback;
    fd_ = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd_ < 0) {
        NETCU_LOG(kError, "open upgrade file failed");
        return false;
    }
    std::string url = device_->GetStreamUrl(0, 0, 0, nullptr, 0, 0);
    vcx_upg_io io{reinterpret_cast<void*>(uintptr_t(handle_)), GetFileSize, ReadFileBlock};
    vcx_upg_cb cb{reinterpret_cast<void*>(uintptr_t(handle_)), OnUpgradeProgress};
    if (url.empty()) {
        // No address to send to: reported, never left silent.
        OnUpgradeProgress(&cb.user, NET_CU_UPGRADE_NO_CONNECTION);
        return true;
    }
    vcx_upg_handle* h = vcx_net_upg_open(url.c_str(), &io, &cb);
    std::lock_guard<std::mutex> g(lock_);
    session_ = h;
    return true;
}

void CQivUpgradeObj::Stop() {
    {
        std::lock_guard<std::mutex> g(report_lock_);
        stopped_ = true;
    }
    vcx_upg_handle* h;
    {
        std::lock_guard<std::mutex> g(lock_);
        h = session_;
        session_ = nullptr;
    }
    // The close waits for a delivery of the session under way, and the firmware file goes
    // after it; beside a callback both run on a thread of their own.
    const int fd = fd_.exchange(-1);
    netcu::threads().finish([h, fd] {
        if (h) vcx_net_upg_close(h);
        if (fd >= 0) close(fd);
    });
}

int64_t CQivUpgradeObj::GetFileSize(void** user) {
    auto self = find(user);
    struct stat st;
    const int fd = self ? self->fd_.load() : -1;
    if (fd < 0 || fstat(fd, &st) != 0) return -1;
    return int64_t(st.st_size);
}

int CQivUpgradeObj::ReadFileBlock(void** user, uint64_t offset, uint8_t* buf, uint32_t* size) {
    auto self = find(user);
    const int fd = self ? self->fd_.load() : -1;
    if (fd < 0) return -1;
    ssize_t n;
    do {
        n = pread(fd, buf, *size, off_t(offset));
    } while (n < 0 && errno == EINTR);
    NETCU_LOG(kInfo, "offset: %llu, size: %u realsize: %zd", (unsigned long long)offset, *size, n);
    if (n < 0) return -1;
    *size = uint32_t(n);
    return 0;
}

int CQivUpgradeObj::OnUpgradeProgress(void** user, int32_t value) {
    auto self = find(user);
    if (!self) return 0;
    if (value < 0) {
        NETCU_LOG(kWarning, "upgrade failed: %d", value);
    } else {
        // Progress comes as often as the device reports it.
        static base::LogLimit progress_log;
        NETCU_LOG_LIMITED(&progress_log, kInfo, "progress= %d", value);
    }
    self->Tell(value);
    return 0;
}

void CQivUpgradeObj::Tell(int32_t value) {
    std::unique_lock<std::mutex> g(report_lock_);
    // The device's status on the data loop can come after the feed failed on the timer loop.
    if (failed_) return;
    failed_ = value < 0;
    told_.tell(
        g, std::array<int32_t, 1>{value},
        [this](int32_t v) {
            return [cb = cb_, user = user_, v] { netcu::call_out(cb, v < 0 ? 1 : 0, v, user); };
        },
        [this] { return stopped_; });
}
