/*
 * Gives the data folder's stores their reads, atomic replaces and kept-aside copies, all on names
 * relative to an open folder descriptor. New content goes first to a synced temp file next to its
 * target; ReplaceFile then renames that over the old entry, while WriteAside hands it to
 * FolderSpace, which moves it to a free name as MoveAside does with an existing entry. A rename
 * lasts through a power cut only once the folder itself is synced, so SyncFolder follows these
 * moves. Failures come back as a return value plus a text in `problem`, mostly built from errno,
 * which has to be read before another call changes it.
 */
#include "platform/posix/file_ops.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "engine/kept_aside.h"

namespace platform::posix {

namespace {

constexpr const char* kTempInfix = ".tmp-";

// Only ENOENT counts as absent: an entry that cannot be looked at is taken to be there, so that a
// rename does not land on it. errno is cleared first because Put reads it after a true result to
// tell a name that is too long from one that is taken.
bool Exists(int dir, const std::string& leaf) {
    struct stat info {};
    errno = 0;
    return ::fstatat(dir, leaf.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 || errno != ENOENT;
}

// Where MoveAside and WriteAside keep copies: the entries of `dir`, the copy put by moving
// `from` to its name. link() never replaces an existing entry, so no earlier copy can be lost to
// a race; without hard links (some file systems, folders) it checks, then renames. A folder kept
// aside is removed only when empty: nothing here deletes a tree.
struct FolderSpace {
    FolderSpace(int dir, const std::string& from, std::string& problem)
        : dir(dir), from(from), problem(problem) {
        // The reason that stands when no attempt failed with one of its own. It is still there
        // after a successful move, so callers go by the returned name, not by this text.
        problem = "no free name";
    }

    // Lends KeepAsideCopy three operations on this folder and leaves the choice of names to it.
    // The lambdas hold `this`, which is fine because `space` ends with this call.
    std::string Keep(const std::string& base, const std::string& stamp) {
        engine::AsideSpace space;
        space.names = [this] { return ListFolder(this->dir); };
        space.put = [this](const std::string& target) { return Put(target); };
        space.remove = [this](const std::string& name) { return Remove(name); };
        const std::string made = engine::KeepAsideCopy(space, base, stamp);
        std::string ignored;
        // One sync covers all the removals made. Its failure goes to `ignored`, so it cannot
        // overwrite the reason Put left.
        if (removed) SyncFolder(dir, ignored);
        return made;
    }

    engine::AsideSpace::Put Put(const std::string& target) {
        using engine::AsideSpace;
        // A move made of two steps: the new name is added, then the old one dropped. A kill in
        // between leaves the entry under both names, never under none. With flags 0 a symbolic
        // link is linked itself, not its target.
        if (useLink) {
            if (::linkat(dir, from.c_str(), dir, target.c_str(), 0) == 0) {
                ::unlinkat(dir, from.c_str(), 0);
                SyncFolder(dir, problem);
                return AsideSpace::Put::Made;
            }
            if (errno == EEXIST) return AsideSpace::Put::Taken;
            if (errno == ENAMETOOLONG) return TooLong();
            // Any other error is read as no hard links here, for a folder for instance, and the
            // remaining attempts of this object go straight to the rename.
            useLink = false;
        }
        if (Exists(dir, target)) return errno == ENAMETOOLONG ? TooLong() : AsideSpace::Put::Taken;
        if (::renameat(dir, from.c_str(), dir, target.c_str()) == 0) {
            SyncFolder(dir, problem);
            return AsideSpace::Put::Made;
        }
        problem = ErrnoText("rename");
        return AsideSpace::Put::Failed;
    }

    engine::AsideSpace::Put TooLong() {
        problem = "name too long";
        return engine::AsideSpace::Put::Failed;
    }

    // unlink refuses a folder with EISDIR on Linux and EPERM by POSIX, so either one leads to a
    // second try as a folder removal. That fails on a folder with entries, and the result is then
    // false.
    bool Remove(const std::string& name) {
        const bool gone = ::unlinkat(dir, name.c_str(), 0) == 0 ||
                          ((errno == EISDIR || errno == EPERM) &&
                           ::unlinkat(dir, name.c_str(), AT_REMOVEDIR) == 0);
        removed = removed || gone;
        return gone;
    }

    int dir;
    // `from` and `problem` are references to the caller's strings, so an object must not outlive
    // the call that made it; MoveAside and WriteAside use it as a temporary.
    const std::string& from;
    std::string& problem;
    bool useLink = true;
    bool removed = false;
};

// Six characters out of 62 (26 + 26 + 10). The counter makes two calls within one clock tick
// differ, also across threads. The suffix only makes a clash unlikely; O_EXCL in CreateTemp is
// what rules out sharing a file.
std::string TempSuffix() {
    static std::atomic<std::uint64_t> counter{0};
    std::uint64_t x =
        static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count()) ^
        (++counter * 0x9E3779B97F4A7C15ull);
    static constexpr char kChars[] =
        "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    std::string s;
    for (int i = 0; i < 6; ++i) {
        x ^= x >> 29;
        x *= 0xBF58476D1CE4E5B9ull;
        s += kChars[x % 62];
    }
    return s;
}

// A new empty temp file of `leaf` in `dir`. The pid in the name lets a later writer tell a dead
// writer's leftovers from a live write.
Fd CreateTemp(int dir, const std::string& leaf, std::string& name, std::string& problem,
              unsigned mode) {
    // For leaf "save" and pid 1234 a name looks like "save.tmp-1234-aB3xY9".
    // RemoveDeadWritersTemps parses this form, so the two must change together.
    const std::string prefix = leaf + kTempInfix + std::to_string(::getpid()) + "-";
    for (int attempt = 0; attempt < 100; ++attempt) {
        name = prefix + TempSuffix();
        const int fd =
            ::openat(dir, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW,
                     static_cast<mode_t>(mode));
        if (fd >= 0) return Fd(fd);
        // Only a name already in use is worth another suffix; a full disk or a missing permission
        // would fail the same way each time.
        if (errno != EEXIST) break;
    }
    problem = ErrnoText("create temp file");
    return Fd();
}

// write may take only part of the data, so the loop goes on from `done`; a signal before the first
// byte just repeats the call. Empty data succeeds without a write.
bool WriteAll(int fd, const std::string& data, std::string& problem) {
    for (std::size_t done = 0; done < data.size();) {
        const ssize_t n = ::write(fd, data.data() + done, data.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            problem = ErrnoText("write");
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
    return true;
}

// A synced temp file of `leaf` holding `data`; its name goes to `name`.
bool WriteTemp(int dir, const std::string& leaf, const std::string& data, std::string& name,
               std::string& problem, unsigned mode) {
    Fd fd = CreateTemp(dir, leaf, name, problem, mode);
    if (!fd) return false;
    bool ok = WriteAll(fd.get(), data, problem);
    // The content must be on disk before the callers give the file its final name, or a power cut
    // could leave that name on an empty or partial file.
    if (ok && ::fsync(fd.get()) != 0) {
        problem = ErrnoText("fsync");
        ok = false;
    }
    // Close runs whatever happened before, but its error is reported only when there is no earlier
    // one to keep.
    if (fd.Close() != 0 && ok) {
        problem = ErrnoText("close");
        ok = false;
    }
    if (!ok) ::unlinkat(dir, name.c_str(), 0);
    return ok;
}

}  // namespace

// Reads errno at the moment of the call, so it belongs directly after the failing call, before any
// clean-up.
std::string ErrnoText(const char* what) { return std::string(what) + ": " + std::strerror(errno); }

Fd::~Fd() {
    if (fd_ >= 0) ::close(fd_);
}

int Fd::Close() {
    const int result = fd_ >= 0 ? ::close(fd_) : 0;
    // Forgetting the number keeps the destructor from closing it again, when another thread may
    // already have been given the same number for a new file.
    fd_ = -1;
    return result;
}

Fd& Fd::operator=(Fd&& other) noexcept {
    if (this != &other) {
        if (fd_ >= 0) ::close(fd_);
        fd_ = other.fd_;
        other.fd_ = -1;
    }
    return *this;
}

ReadOutcome ReadFile(int dir, const std::string& leaf, std::size_t maxBytes, bool followLink,
                     std::string& text, std::string& problem) {
    text.clear();
    const int flags = O_RDONLY | O_NONBLOCK | O_CLOEXEC | (followLink ? 0 : O_NOFOLLOW);
    Fd fd(::openat(dir, leaf.c_str(), flags));
    if (!fd) {
        if (errno == ENOENT) return ReadOutcome::Missing;
        if (!followLink && errno == ELOOP) {
            problem = "a symbolic link";
            return ReadOutcome::Failed;
        }
        // A loop of links or a FIFO's lack of a writer is what lies there; anything else is the
        // system saying no.
        const bool damaged = errno == ELOOP || errno == ENXIO;
        problem = ErrnoText("open");
        return damaged ? ReadOutcome::Failed : ReadOutcome::Refused;
    }
    // Asked of the open descriptor rather than the name, so the file checked is the file read even
    // if the entry is replaced meanwhile.
    struct stat info {};
    if (::fstat(fd.get(), &info) != 0) {
        problem = ErrnoText("stat");
        return ReadOutcome::Refused;
    }
    const std::string tooLarge = "larger than " + std::to_string(maxBytes) + " bytes";
    if (!S_ISREG(info.st_mode)) {
        problem = "not a regular file";
        return ReadOutcome::Failed;
    }
    if (static_cast<std::uintmax_t>(info.st_size) > maxBytes) {
        problem = tooLarge;
        return ReadOutcome::Failed;
    }
    // One byte past the limit: the file may have grown since fstat.
    const std::size_t cap = maxBytes + 1;
    // The spare byte lets an unchanged file end without growing the buffer: with 100 bytes the
    // buffer is 101, the first read gives 100 and the second, asking for 1, returns 0.
    text.resize(std::min<std::size_t>(static_cast<std::size_t>(info.st_size) + 1, cap));
    std::size_t got = 0;
    while (true) {
        if (got == text.size()) {
            // A full buffer at the cap means maxBytes + 1 bytes were read, which the check after
            // the loop turns into Failed.
            if (text.size() == cap) break;
            text.resize(std::min(cap, text.size() * 2));
        }
        const ssize_t n = ::read(fd.get(), text.data() + got, text.size() - got);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            // A folder opened for reading fails here with EISDIR: that is what lies there.
            const bool damaged = errno == EISDIR;
            problem = ErrnoText("read");
            text.clear();
            return damaged ? ReadOutcome::Failed : ReadOutcome::Refused;
        }
        if (n == 0) break;
        got += static_cast<std::size_t>(n);
    }
    text.resize(got);
    if (got > maxBytes) {
        problem = tooLarge;
        text.clear();
        return ReadOutcome::Failed;
    }
    return ReadOutcome::Read;
}

bool ReplaceFile(int dir, const std::string& leaf, const std::string& data, std::string& problem,
                 unsigned mode) {
    std::string temp;
    if (!WriteTemp(dir, leaf, data, temp, problem, mode)) return false;
    if (::renameat(dir, temp.c_str(), dir, leaf.c_str()) != 0) {
        problem = ErrnoText("rename");
        ::unlinkat(dir, temp.c_str(), 0);
        return false;
    }
    // From here on the replace has happened; a text in `problem` now only means that the folder
    // sync failed.
    problem.clear();
    SyncFolder(dir, problem);
    return true;
}

void RemoveDeadWritersTemps(int dir, const std::string& leaf) {
    const std::string prefix = leaf + kTempInfix;
    // The names are all collected before the first removal, so deleting does not disturb the
    // listing.
    for (const std::string& name : ListFolder(dir)) {
        if (name.compare(0, prefix.size(), prefix) != 0) continue;
        const char* digits = name.c_str() + prefix.size();
        char* end = nullptr;
        errno = 0;
        const long pid = std::strtol(digits, &end, 10);
        // Skips names without digits, without the dash after them or with a number out of range.
        // Zero and negative values must not reach kill, which would take them as process groups.
        if (end == digits || *end != '-' || errno != 0 || pid <= 0) continue;
        // A live writer may be about to rename its temp file; only a dead one's is stale.
        if (::kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH)
            ::unlinkat(dir, name.c_str(), 0);
    }
}

bool SyncFolder(int dir, std::string& problem) {
    // fsync needs a descriptor of its own: `dir` may be opened for searching only.
    Fd fd(::openat(dir, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!fd) {
        problem = ErrnoText("open folder");
        return false;
    }
    if (::fsync(fd.get()) != 0 && errno != EINVAL) {
        problem = ErrnoText("fsync folder");
        return false;
    }
    return true;
}

// Opening "." again gives the listing a read position of its own, leaving that of `dir` alone. A
// folder that cannot be opened yields the same empty list as one with no entries.
std::vector<std::string> ListFolder(int dir) {
    std::vector<std::string> names;
    const int copy = ::openat(dir, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (copy < 0) return names;
    // On success the stream owns `copy` and closedir closes it; only on failure is it closed by
    // hand.
    DIR* d = ::fdopendir(copy);
    if (!d) {
        ::close(copy);
        return names;
    }
    while (const dirent* e = ::readdir(d)) {
        const std::string name = e->d_name;
        if (name != "." && name != "..") names.push_back(name);
    }
    ::closedir(d);
    return names;
}

bool MakeFolders(const std::filesystem::path& folder, std::string& problem) {
    if (folder.empty()) {
        problem = "no folder named";
        return false;
    }
    // Downwards from the first that is missing, so the umask of the process does not decide.
    std::filesystem::path at;
    // "/home/me/data" is tried as "/", "/home", "/home/me" and then the whole path; those that
    // exist answer EEXIST and pass if they are folders. stat follows links, so a link to a folder
    // passes too.
    for (const auto& part : folder) {
        at /= part;
        if (::mkdir(at.c_str(), kFolderMode) == 0) {
            ::chmod(at.c_str(), kFolderMode);  // the umask may have taken bits away
            continue;
        }
        const int saved = errno;
        struct stat info {};
        if (saved == EEXIST && ::stat(at.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) continue;
        problem = saved == EEXIST ? at.string() + " is not a folder"
                                  : "create " + at.string() + ": " + std::strerror(saved);
        // errno is set again because stat and the string building may have changed it, and
        // ErrnoText or a caller may read it after the failure.
        errno = saved == EEXIST ? ENOTDIR : saved;
        return false;
    }
    return true;
}

std::string MoveAside(int dir, const std::string& leaf, std::time_t now, std::string& problem) {
    return FolderSpace(dir, leaf, problem).Keep(leaf, engine::AsideStamp(now));
}

std::string WriteAside(int dir, const std::string& base, const std::string& data, std::time_t now,
                       std::string& problem, const std::string& stamp) {
    std::string temp;
    // The temp file is named after `base`, so what a killed writer leaves here is found by
    // RemoveDeadWritersTemps for that same name.
    if (!WriteTemp(dir, base, data, temp, problem, 0600)) return {};
    const std::string made =
        FolderSpace(dir, temp, problem).Keep(base, stamp.empty() ? engine::AsideStamp(now) : stamp);
    // Without a free name the temp file is of no use to anyone, and this process being alive would
    // keep it from being cleared as stale.
    if (made.empty()) ::unlinkat(dir, temp.c_str(), 0);
    return made;
}

}  // namespace platform::posix
