#include "platform/posix/folder_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "platform/posix/file_ops.h"

namespace platform::posix {

namespace {

// The pid the holder wrote; 0 when there is none (yet).
long PidIn(int fd) {
    char text[32] = {};
    const ssize_t n = ::pread(fd, text, sizeof text - 1, 0);
    if (n <= 0) return 0;
    char* end = nullptr;
    const long pid = std::strtol(text, &end, 10);
    return end != text && pid > 0 ? pid : 0;
}

}  // namespace

FolderLock::Result FolderLock::Take(const std::filesystem::path& folder) {
    Result r;
    if (!MakeFolders(folder, r.problem)) return r;
    const std::filesystem::path file = folder / kFileName;
    // Close-on-exec: a program the game starts (a browser for a link) must not keep the lock.
    int fd = ::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    const bool writable = fd >= 0;
    if (fd < 0 && (errno == EACCES || errno == EROFS))
        fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) {
        r.problem = ErrnoText(("open " + file.string()).c_str());
        return r;
    }
    while (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        if (errno == EINTR) continue;
        if (errno != EWOULDBLOCK) {
            r.problem = ErrnoText(("lock " + file.string()).c_str());
            ::close(fd);
            return r;
        }
        // The holder writes its pid right after it takes the lock: a moment for that.
        r.holder = PidIn(fd);
        for (int i = 0; i < 20 && r.holder == 0; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            r.holder = PidIn(fd);
        }
        r.outcome = Outcome::InUse;
        ::close(fd);
        return r;
    }
    // Without the pid the lock holds all the same; only the other game's message lacks it.
    if (writable && ::ftruncate(fd, 0) == 0) {
        const std::string pid = std::to_string(::getpid()) + "\n";
        [[maybe_unused]] const ssize_t n = ::pwrite(fd, pid.data(), pid.size(), 0);
    }
    r.lock.reset(new FolderLock(fd));
    r.outcome = Outcome::Held;
    return r;
}

FolderLock::~FolderLock() { ::close(fd_); }

}  // namespace platform::posix
