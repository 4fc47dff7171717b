// The order in which a durable write reaches the disk: the temp file's bytes, their sync, the
// rename over the old file, then the folder's sync. Nothing of it shows in the files afterwards,
// so the calls themselves are recorded: this binary defines write, fsync, fdatasync and the
// renames, which take the place of the C library's for our code linked into it.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdio.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <mutex>
#include <string>
#include <vector>

#include "platform/posix/posix_data_files.h"
#include "platform/posix/pref_store.h"

namespace {

// fsync and fdatasync are both recorded as Sync.
enum class Kind { Write, Sync, Rename };

struct Call {
    Kind kind;
    std::string path;  // of the descriptor; for a rename, its source
    // Ties the calls together: a rename changes a file's path but not its inode, so writes, syncs
    // and the rename of one temp file can be matched by it.
    ino_t ino = 0;     // of the file written, synced or renamed
    bool folder = false;
    std::size_t bytes = 0;  // written, or the file's size when synced
    std::string to;         // a rename's target
};

// Off outside the measured write: the rest of the suite goes straight through.
std::atomic<bool> recording{false};
// Guards `calls`, since the preference store can also write from a thread of its own.
std::mutex callsMutex;
std::vector<Call> calls;

// Asks /proc for the path behind a descriptor. AT_FDCWD is not a real descriptor and has no entry
// there, so it becomes the current folder. A failed lookup gives an empty path, which Record then
// leaves out.
std::string PathOfFd(int fd) {
    if (fd == AT_FDCWD) return std::filesystem::current_path().string();
    char buf[4096];
    const std::string link = "/proc/self/fd/" + std::to_string(fd);
    const ssize_t n = ::readlink(link.c_str(), buf, sizeof buf - 1);
    // readlink adds no terminating zero, so the string is built from the length it returned.
    return n < 0 ? std::string() : std::string(buf, static_cast<std::size_t>(n));
}

void NoteFd(Kind kind, int fd, std::size_t bytes) {
    if (!recording.load()) return;
    struct stat info {};
    if (::fstat(fd, &info) != 0) return;
    Call c{kind, PathOfFd(fd), info.st_ino, S_ISDIR(info.st_mode), bytes, {}};
    // A sync carries no byte count of its own, so the file's size at that moment stands in and
    // shows how much was there to be synced.
    if (kind == Kind::Sync) c.bytes = static_cast<std::size_t>(info.st_size);
    std::lock_guard<std::mutex> lock(callsMutex);
    calls.push_back(std::move(c));
}

// An absolute name ignores the folder descriptor, as the rename calls themselves do.
std::string Join(int dir, const char* name) {
    return name[0] == '/' ? std::string(name) : PathOfFd(dir) + "/" + name;
}

void NoteRename(int fromDir, const char* from, int toDir, const char* to) {
    if (!recording.load()) return;
    struct stat info {};
    // Runs before the rename, because afterwards the source name is gone and its inode could not
    // be looked up. Links are not followed, since a rename moves the link and not what it points
    // to.
    if (::fstatat(fromDir, from, &info, AT_SYMLINK_NOFOLLOW) != 0) return;
    Call c{Kind::Rename,   Join(fromDir, from), info.st_ino, S_ISDIR(info.st_mode), 0,
           Join(toDir, to)};
    std::lock_guard<std::mutex> lock(callsMutex);
    calls.push_back(std::move(c));
}

// Goes to the kernel directly: calling the library's rename functions by name would land in the
// definitions below and recurse. Platforms without the older call use renameat2, which does the
// same when the flags are 0.
int RealRenameAt(int fromDir, const char* from, int toDir, const char* to, unsigned flags) {
#ifdef SYS_renameat
    if (flags == 0) return static_cast<int>(::syscall(SYS_renameat, fromDir, from, toDir, to));
#endif
    return static_cast<int>(::syscall(SYS_renameat2, fromDir, from, toDir, to, flags));
}

}  // namespace

extern "C" {

ssize_t write(int fd, const void* buf, size_t count) {
    const ssize_t n = ::syscall(SYS_write, fd, buf, count);
    // Notes what the kernel accepted, not what was asked: if 1000 of 3000 bytes are taken, 1000
    // are recorded, and the caller's next write adds its own.
    if (n > 0) NoteFd(Kind::Write, fd, static_cast<std::size_t>(n));
    return n;
}

int fsync(int fd) {
    const int r = static_cast<int>(::syscall(SYS_fsync, fd));
    // The 0 is a placeholder that NoteFd replaces with the file's size. A failed sync is not
    // recorded, as it promises nothing about the disk.
    if (r == 0) NoteFd(Kind::Sync, fd, 0);
    return r;
}

int fdatasync(int fd) {
    const int r = static_cast<int>(::syscall(SYS_fdatasync, fd));
    if (r == 0) NoteFd(Kind::Sync, fd, 0);
    return r;
}

// __THROW repeats the C library header's declaration, which a second declaration in C++ has to
// match.
int rename(const char* from, const char* to) __THROW {
    NoteRename(AT_FDCWD, from, AT_FDCWD, to);
    return RealRenameAt(AT_FDCWD, from, AT_FDCWD, to, 0);
}

int renameat(int fromDir, const char* from, int toDir, const char* to) __THROW {
    NoteRename(fromDir, from, toDir, to);
    return RealRenameAt(fromDir, from, toDir, to, 0);
}

int renameat2(int fromDir, const char* from, int toDir, const char* to, unsigned flags) __THROW {
    NoteRename(fromDir, from, toDir, to);
    return RealRenameAt(fromDir, from, toDir, to, flags);
}

}  // extern "C"

namespace {

namespace fs = std::filesystem;

std::string ReadBytes(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

class DurableOrder : public testing::Test {
  protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "durable_order-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        // /proc reports paths with links resolved, so a temp folder reached through a link would
        // otherwise match none of the recorded paths.
        root_ = fs::canonical(pattern);
    }
    void TearDown() override {
        // Stops recording even when an exception left Record before it could do so itself.
        recording = false;
        std::error_code ec;
        fs::remove_all(root_, ec);
    }

    // The calls `write` makes on files in `folder`, in the order they were made.
    std::vector<Call> Record(const fs::path& folder, const std::function<void()>& write) {
        {
            // Held for the clearing alone: the calls made by `write` lock the same mutex when they
            // are noted, so keeping it would deadlock.
            std::lock_guard<std::mutex> lock(callsMutex);
            calls.clear();
        }
        recording = true;
        write();
        recording = false;
        // Compared with a slash added, so that folder "1" does not take in the calls of folder
        // "10". The folder's own path is kept as well, because its sync has to be seen.
        const std::string prefix = folder.string();
        std::vector<Call> mine;
        std::lock_guard<std::mutex> lock(callsMutex);
        for (const Call& c : calls)
            if (c.path == prefix || c.path.rfind(prefix + "/", 0) == 0) mine.push_back(c);
        return mine;
    }

    fs::path root_;
};

std::string Describe(const std::vector<Call>& calls) {
    std::string out;
    for (const Call& c : calls) {
        out += c.kind == Kind::Write ? "write " : c.kind == Kind::Sync ? "sync " : "rename ";
        out += fs::path(c.path).filename().string();
        if (c.kind == Kind::Rename) out += " -> " + fs::path(c.to).filename().string();
        out += "\n";
    }
    return out;
}

// The last rename onto `target` has its source's bytes all written and synced before it, and
// the folder synced after it.
void ExpectDurableReplace(const std::vector<Call>& calls, const fs::path& target,
                          const std::string& content) {
    SCOPED_TRACE("calls on the folder:\n" + Describe(calls));
    // The size of the list stands for "not found", here and for `sync` below.
    std::size_t rename = calls.size();
    for (std::size_t i = 0; i < calls.size(); ++i)
        if (calls[i].kind == Kind::Rename && calls[i].to == target.string()) rename = i;
    ASSERT_LT(rename, calls.size()) << "nothing was renamed onto " << target.filename();
    const ino_t temp = calls[rename].ino;
    EXPECT_NE(calls[rename].path, target.string()) << "written in place, not through a temp file";

    // Walks the calls before the rename and keeps those on the temp file's inode. `sync` ends at
    // the last sync, but a write after any sync is counted, so write, sync, write, sync fails as
    // well.
    std::size_t sync = calls.size(), written = 0, writesAfterSync = 0;
    for (std::size_t i = 0; i < rename; ++i) {
        if (calls[i].ino != temp || calls[i].folder) continue;
        if (calls[i].kind == Kind::Write) {
            written += calls[i].bytes;
            if (sync != calls.size()) ++writesAfterSync;
        } else if (calls[i].kind == Kind::Sync) {
            sync = i;
            EXPECT_EQ(calls[i].bytes, content.size()) << "synced before all its bytes were there";
        }
    }
    EXPECT_EQ(written, content.size()) << "the temp file's bytes were not written through write";
    ASSERT_LT(sync, calls.size()) << "the temp file was renamed without an fsync before";
    EXPECT_EQ(writesAfterSync, 0u) << "the temp file was written after its fsync";

    bool folderSynced = false;
    // Starts after the rename: an earlier sync of the folder could not have covered the new name.
    for (std::size_t i = rename + 1; i < calls.size(); ++i)
        folderSynced = folderSynced || (calls[i].kind == Kind::Sync && calls[i].folder &&
                                        calls[i].path == target.parent_path().string());
    EXPECT_TRUE(folderSynced) << "the folder was not synced after the rename";
}

}  // namespace

TEST_F(DurableOrder, EachDurableWriteSyncsTheTempFileRenamesThenSyncsTheFolder) {
    // Runs the recorded write it is given.
    using Recorder = std::function<void(const std::function<void()>&)>;
    struct Case {
        const char* what;
        // Writes once unrecorded, so the recorded write replaces a file; gives that file.
        std::function<fs::path(const fs::path& folder, const Recorder& record)> run;
    };
    // Long enough that the old content "old" cannot be mistaken for it by size.
    const std::string value(3000, 'x');
    const Case cases[] = {
        {"the preference store's write",
         [&](const fs::path& folder, const Recorder& record) {
             platform::PrefStore store(folder);
             store.SetString("k", "old");
             record([&] { store.SetString("k", value); });
             return store.FilePath();
         }},
        {"the preference store's write made on its own thread",
         [&](const fs::path& folder, const Recorder& record) {
             platform::PrefStore store(folder);
             store.SetString("k", "old");
             // The flush belongs inside the recording: it waits for the store's thread, whose
             // write could otherwise come after recording has stopped.
             record([&] {
                 store.SetStringSoon("k", [&] { return value; });
                 store.Flush();
             });
             return store.FilePath();
         }},
        {"a data file's write",
         [&](const fs::path& folder, const Recorder& record) {
             platform::PosixDataFiles files(folder);
             EXPECT_TRUE(files.Write("state.json", "old"));
             record([&] { EXPECT_TRUE(files.Write("state.json", value)); });
             return folder / "state.json";
         }},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A folder for each case keeps one case's files and calls out of the next.
        const fs::path folder = root_ / std::to_string(n++);
        fs::create_directories(folder);
        std::vector<Call> recorded;
        // `run` calls the recorder before it returns, so `recorded` is filled by the time the file
        // is read back.
        const fs::path file = c.run(
            folder, [&](const std::function<void()>& write) { recorded = Record(folder, write); });
        const std::string content = ReadBytes(file);
        // At least, not exactly: the preference store's file holds more than the bare value, while
        // the data file is the value itself.
        EXPECT_GE(content.size(), value.size());
        ExpectDurableReplace(recorded, file, content);
    }
}
