#pragma once
// One game at a time on a data folder: an advisory lock (flock) on a lock file there, held for as
// long as the object lives. The system drops the lock when its process ends however it ends, so
// the file a killed game leaves behind never blocks the next one. The holder's pid is written in
// the file, for the message of the game that finds the folder taken.
#include <filesystem>
#include <memory>
#include <string>

namespace platform::posix {

class FolderLock {
public:
    static constexpr const char* kFileName = "game.lock";

    enum class Outcome {
        Held,   // this process has it
        InUse,  // another game holds it: `holder` is its pid (0 when it cannot be told)
        Failed  // no lock could be taken (a read-only folder, a file system without locks)
    };
    struct Result {
        std::unique_ptr<FolderLock> lock;  // set when Held
        Outcome outcome = Outcome::Failed;
        long holder = 0;
        std::string problem;  // why, when Failed
    };

    // Makes the folder (0700) and the lock file (0600) when they are missing, then tries the lock
    // without waiting.
    static Result Take(const std::filesystem::path& folder);

    ~FolderLock();
    FolderLock(const FolderLock&) = delete;
    FolderLock& operator=(const FolderLock&) = delete;

private:
    explicit FolderLock(int fd) : fd_(fd) {}
    int fd_;
};

}  // namespace platform::posix
