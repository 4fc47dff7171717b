/*
 * Each operation goes through OpenParent, which turns a name into an open folder descriptor plus a
 * last part, and then acts on that part relative to the descriptor. Read hands its problem text
 * back in the result and Size keeps quiet, while the operations that change files print their
 * failures on stderr through Report. Write replaces a file through posix::ReplaceFile, whereas
 * Append adds to the existing file in place. The object holds just the folder path and a clock,
 * which KeepAside uses; no descriptor outlives a call.
 */
#include "platform/posix/posix_data_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <system_error>

#include "platform/posix/file_ops.h"

namespace platform {

namespace {

using posix::Fd;

// Failed stays apart from Missing so that a name that can't be examined is never taken for a free
// one: Write and Rename both stop on it.
enum class Kind { Missing, Regular, Other, Failed };

Kind KindOf(int dir, const std::string& leaf) {
    struct stat info {};
    // Without following links, a symbolic link is judged as itself and comes out as Other, even if
    // it points to a regular file.
    if (::fstatat(dir, leaf.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0)
        return errno == ENOENT ? Kind::Missing : Kind::Failed;
    return S_ISREG(info.st_mode) ? Kind::Regular : Kind::Other;
}

const char* KindProblem(Kind kind) {
    return kind == Kind::Missing ? "no such file"
           : kind == Kind::Other ? "not a regular file"
                                 : "cannot look at it";
}

// A write may take fewer bytes than it was offered, so the loop resumes at the first unwritten
// byte: if 4 of 10 bytes are taken, the next call offers the 6 from offset 4. Empty data succeeds
// without a write. After a failure, earlier parts may already be in the file.
bool WriteAll(int fd, const std::string& data, std::string& problem) {
    for (std::size_t done = 0; done < data.size();) {
        const ssize_t n = ::write(fd, data.data() + done, data.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            problem = posix::ErrnoText("write");
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
    return true;
}

}  // namespace

PosixDataFiles::PosixDataFiles(std::filesystem::path folder, Now now)
    : folder_(std::move(folder)), now_(engine::OrSystemClock(std::move(now))) {}

// On failure the returned Fd is empty, `problem` says why and errno holds the cause, which Read
// uses to choose its status. `leaf` is set on success alone, and whether anything exists under it
// is left to the caller. With `create` false no folder is made, so a missing one ends in ENOENT.
Fd PosixDataFiles::OpenParent(const std::string& name, bool create, std::string& leaf,
                              std::string& problem) const {
    if (!engine::IsSafeDataName(name)) {
        problem = "not a data file name";
        errno = EINVAL;
        return Fd();
    }
    Fd dir(::open(folder_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!dir && errno == ENOENT && create) {
        std::string why;
        if (!posix::MakeFolders(folder_, why)) {
            // What failed is the creation, not the open after it.
            const int saved = errno;
            problem = "create the data folder: " + why;
            errno = saved;
            return Fd();
        }
        dir = Fd(::open(folder_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    }
    if (!dir) {
        // Building the message can overwrite errno, so it is saved first and put back for the
        // caller.
        const int saved = errno;
        problem = posix::ErrnoText("open the data folder");
        errno = saved;
        return Fd();
    }
    std::size_t start = 0;
    // For "a/b/c.txt" the passes open "a" and then "b" inside it, leaving `start` at 4 and "c.txt"
    // as the leaf. A name without a slash skips the loop, and the data folder itself is returned.
    for (std::size_t slash; (slash = name.find('/', start)) != std::string::npos;
         start = slash + 1) {
        const std::string part = name.substr(start, slash - start);
        const int flags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
        Fd next(::openat(dir.get(), part.c_str(), flags));
        if (!next && errno == ENOENT && create) {
            // EEXIST means someone else made the entry since the failed open. The second open
            // still decides, with the same flags, whether it is a real folder.
            if (::mkdirat(dir.get(), part.c_str(), posix::kFolderMode) != 0 && errno != EEXIST) {
                // What failed is the creation, not the open after it.
                const int saved = errno;
                problem = "create folder " + part + ": " + std::strerror(saved);
                errno = saved;
                return Fd();
            }
            std::string ignored;
            posix::SyncFolder(dir.get(), ignored);
            next = Fd(::openat(dir.get(), part.c_str(), flags));
        }
        if (!next) {
            const int saved = errno;
            problem = saved == ELOOP || saved == ENOTDIR
                          ? part + " is not a folder"
                          : "open folder " + part + ": " + std::strerror(saved);
            errno = saved;
            return Fd();
        }
        dir = std::move(next);
    }
    leaf = name.substr(start);
    return dir;
}

void PosixDataFiles::Report(const char* what, const std::string& name,
                            const std::string& problem) const {
    std::fprintf(stderr, "data: could not %s %s: %s\n", what, (folder_ / name).c_str(),
                 problem.c_str());
}

engine::DataFiles::ReadResult PosixDataFiles::Read(const std::string& name,
                                                   std::size_t maxBytes) const {
    ReadResult r;
    std::string leaf;
    Fd dir = OpenParent(name, false, leaf, r.problem);
    if (!dir) {
        // A part of the name that is no folder is what lies there; the rest is the system's no.
        const bool notThere =
            errno == ENOTDIR || errno == ELOOP || errno == EINVAL || errno == ENAMETOOLONG;
        r.status = errno == ENOENT ? ReadStatus::Missing
                   : notThere      ? ReadStatus::Failed
                                   : ReadStatus::Refused;
        // A missing file is an ordinary answer, so it carries no problem text.
        if (r.status == ReadStatus::Missing) r.problem.clear();
        return r;
    }
    switch (posix::ReadFile(dir.get(), leaf, maxBytes, /*followLink=*/false, r.data, r.problem)) {
        case posix::ReadOutcome::Missing:
            r.status = ReadStatus::Missing;
            break;
        case posix::ReadOutcome::Read:
            r.status = ReadStatus::Ok;
            break;
        case posix::ReadOutcome::Failed:
            r.status = ReadStatus::Failed;
            break;
        case posix::ReadOutcome::Refused:
            r.status = ReadStatus::Refused;
            break;
    }
    return r;
}

bool PosixDataFiles::Write(const std::string& name, const std::string& data) {
    std::string leaf, problem;
    Fd dir = OpenParent(name, true, leaf, problem);
    if (dir) {
        const Kind kind = KindOf(dir.get(), leaf);
        // Missing and Regular both go on: the first creates the file, the second replaces it.
        if (kind == Kind::Other || kind == Kind::Failed) {
            problem = KindProblem(kind);
        } else {
            posix::RemoveDeadWritersTemps(dir.get(), leaf);
            if (posix::ReplaceFile(dir.get(), leaf, data, problem)) {
                // Success with a problem text means the new content is in place but may not be
                // durable; that is reported, yet the write counts as done.
                if (!problem.empty()) Report("make durable", name, problem);
                return true;
            }
        }
    }
    Report("write", name, problem);
    return false;
}

bool PosixDataFiles::Append(const std::string& name, const std::string& data) {
    std::string leaf, problem;
    Fd dir = OpenParent(name, true, leaf, problem);
    if (!dir) {
        Report("append to", name, problem);
        return false;
    }
    // Non-blocking: a FIFO in the file's place fails at once instead of waiting for a reader.
    const int flags = O_WRONLY | O_APPEND | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC;
    bool created = false;
    Fd fd(::openat(dir.get(), leaf.c_str(), flags));
    if (!fd && errno == ENOENT) {
        // O_EXCL makes `created` true only if this call made the file. If another writer got there
        // first, the open is repeated without creating.
        fd = Fd(::openat(dir.get(), leaf.c_str(), flags | O_CREAT | O_EXCL, 0600));
        created = static_cast<bool>(fd);
        if (!fd && errno == EEXIST) fd = Fd(::openat(dir.get(), leaf.c_str(), flags));
    }
    struct stat info {};
    bool ok = false;
    if (!fd) {
        problem = errno == ELOOP ? "a symbolic link" : posix::ErrnoText("open");
    } else if (::fstat(fd.get(), &info) != 0) {
        problem = posix::ErrnoText("stat");
    } else if (!S_ISREG(info.st_mode)) {
        problem = "not a regular file";
    } else if (WriteAll(fd.get(), data, problem)) {
        // A false result after this point doesn't mean the file is unchanged, because the bytes
        // were already written.
        ok = ::fsync(fd.get()) == 0;
        if (!ok) problem = posix::ErrnoText("fsync");
    }
    // A new file's folder entry needs its own sync; an existing file's entry was there before.
    if (ok && created && !posix::SyncFolder(dir.get(), problem))
        Report("make durable", name, problem);
    if (!ok) Report("append to", name, problem);
    return ok;
}

// Gives no value for a missing file, anything but a regular file, or a failed lookup, without
// telling them apart.
std::optional<std::uint64_t> PosixDataFiles::Size(const std::string& name) const {
    std::string leaf, problem;
    Fd dir = OpenParent(name, false, leaf, problem);
    struct stat info {};
    if (!dir || ::fstatat(dir.get(), leaf.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0 ||
        !S_ISREG(info.st_mode))
        return std::nullopt;
    return static_cast<std::uint64_t>(info.st_size);
}

bool PosixDataFiles::Rename(const std::string& from, const std::string& to) {
    std::string fromLeaf, toLeaf, problem;
    Fd fromDir = OpenParent(from, false, fromLeaf, problem);
    // The target's folders are created only once the source's folder has opened.
    Fd toDir = fromDir ? OpenParent(to, true, toLeaf, problem) : Fd();
    if (fromDir && toDir) {
        const Kind source = KindOf(fromDir.get(), fromLeaf);
        const Kind target = KindOf(toDir.get(), toLeaf);
        if (source != Kind::Regular) {
            problem = KindProblem(source);
        } else if (target != Kind::Missing && target != Kind::Regular) {
            problem = std::string("target: ") + KindProblem(target);
        } else if (::renameat(fromDir.get(), fromLeaf.c_str(), toDir.get(), toLeaf.c_str()) != 0) {
            problem = posix::ErrnoText("rename");
        } else {
            std::string ignored;
            // The folder that gained the name is synced before the one that lost it.
            posix::SyncFolder(toDir.get(), ignored);
            posix::SyncFolder(fromDir.get(), ignored);
            return true;
        }
    }
    Report("rename", from + " to " + to, problem);
    return false;
}

bool PosixDataFiles::Remove(const std::string& name) {
    std::string leaf, problem;
    Fd dir = OpenParent(name, false, leaf, problem);
    // Having nothing to remove returns false without a report; only a failed unlink is printed.
    if (!dir || KindOf(dir.get(), leaf) != Kind::Regular) return false;
    if (::unlinkat(dir.get(), leaf.c_str(), 0) != 0) {
        Report("remove", name, posix::ErrnoText("unlink"));
        return false;
    }
    std::string ignored;
    posix::SyncFolder(dir.get(), ignored);
    return true;
}

std::string PosixDataFiles::KeepAside(const std::string& name) {
    std::string leaf, problem;
    Fd dir = OpenParent(name, false, leaf, problem);
    // Unlike Remove, this also accepts entries that aren't regular files.
    if (!dir || KindOf(dir.get(), leaf) == Kind::Missing) return {};
    const std::string made = posix::MoveAside(dir.get(), leaf, now_(), problem);
    if (made.empty()) {
        Report("keep aside", name, problem);
        return {};
    }
    // The folder part is put back before the new name: for "saves/a.json" the first 12 - 6 = 6
    // characters, "saves/", are kept.
    return name.substr(0, name.size() - leaf.size()) + made;
}

}  // namespace platform
