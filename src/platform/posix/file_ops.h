#pragma once
// File code shared by the durable stores of the data folder: reads that never block, atomic and
// durable replaces, and copies kept aside as files. Entries are named relative to an open
// folder, so nothing here resolves a path twice.
#include <cstddef>
#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

namespace platform::posix {

std::string ErrnoText(const char* what);

// A file descriptor closed when it goes.
class Fd {
  public:
    Fd() = default;
    explicit Fd(int fd) : fd_(fd) {}
    ~Fd();
    Fd(Fd&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
    Fd& operator=(Fd&& other) noexcept;
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;

    int get() const { return fd_; }
    explicit operator bool() const { return fd_ >= 0; }
    // The result of close(); the descriptor is gone either way.
    int Close();

  private:
    int fd_ = -1;
};

// Failed: what is there is no file to read (not a regular file, too large, a symbolic link not
// to be followed). Refused: the system would not let it be read (permissions, an I/O error).
enum class ReadOutcome { Missing, Read, Failed, Refused };

// Reads `leaf` of folder `dir` whole when it is a regular file of at most maxBytes. Opened
// non-blocking, so a FIFO in its place cannot hang the reader; a final symbolic link is followed
// only when asked.
ReadOutcome ReadFile(int dir, const std::string& leaf, std::size_t maxBytes, bool followLink,
                     std::string& text, std::string& problem);

// Replaces `leaf` of `dir` with `data`: a temp file beside it, synced, renamed over it, the
// folder synced. A kill at any moment leaves the old or the new content. True once renamed;
// `problem` then says why the folder could not be synced, if it could not. The new file gets
// `mode` (less the umask): the game's own files are the player's alone.
bool ReplaceFile(int dir, const std::string& leaf, const std::string& data, std::string& problem,
                 unsigned mode = 0600);

// Removes the temp files of `leaf` left by writers that are no longer running.
void RemoveDeadWritersTemps(int dir, const std::string& leaf);

// Makes creations, renames and removals in `dir` durable. Some file systems cannot sync a folder
// (EINVAL); nothing more can be done there.
bool SyncFolder(int dir, std::string& problem);

std::vector<std::string> ListFolder(int dir);

// The mode of every folder the game makes for the player's files: theirs alone, as the XDG base
// directory rules ask.
inline constexpr unsigned kFolderMode = 0700;
// Makes `folder` and every missing folder above it with kFolderMode; those already there are left
// as they are. True when it is a folder in the end; else `problem` says why.
bool MakeFolders(const std::filesystem::path& folder, std::string& problem);

// Moves whatever is at `leaf` (a symbolic link itself, not its target) to a kept-aside name of
// `leaf` stamped `now`, by the rule of engine/kept_aside.h, never replacing an existing entry.
// Returns the new name, empty when it could not be moved.
std::string MoveAside(int dir, const std::string& leaf, std::time_t now, std::string& problem);
// Stores `data` durably as a new kept-aside copy of `base`, like MoveAside. `stamp` overrides the
// stamp of `now` (a copy that already has one).
std::string WriteAside(int dir, const std::string& base, const std::string& data, std::time_t now,
                       std::string& problem, const std::string& stamp = {});

}  // namespace platform::posix
