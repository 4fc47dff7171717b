/*
 * Gives players their stored data as one JSON document, or deletes it after asking. Both commands
 * start with Look, which finds the folders, locks the data folder and lists the files; the lock is
 * then held while the files are read or removed. Status 0 means done and 2 that the work could not
 * be carried out; deletion also returns 1 when the player declines or something could not be
 * removed.
 */
#include "app/player_data.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <ctime>
#include <fstream>
#include <iostream>
#include <iterator>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "engine/text.h"
#include "platform/posix/file_ops.h"
#include "platform/posix/folder_lock.h"
#include "platform/posix/systemd_reminders.h"
#include "platform/web/stored_text.h"

namespace app {

namespace fs = std::filesystem;

namespace {

// A file larger than this is no file of the game's: it is named, not read.
constexpr std::uintmax_t kMaxFileBytes = 256ull << 20;

// The role is more than a label: "data" marks the folder with the lock file, and the export uses
// it as a key. The holds text is shown before a deletion.
struct Folder {
    const char* role;  // "data", "config", "state"
    const char* holds;
    fs::path path;
};

// Makes sense only beside the folder list given to Walk, as it refers to its folder by index. The
// size is 0 for anything but a regular file.
struct Entry {
    std::size_t folder;  // in the folders' list
    fs::path relative;
    bool regular;
    std::uintmax_t bytes;
};

// Each folder once: with --data-dir the three are one.
std::vector<Folder> Places(const PlayerFolders& f, bool oneFolder) {
    // Listing the same path three times would export and count each file three times.
    if (oneFolder) return {{"data", "everything", f.data}};
    return {{"data", "the saved game and the game's switches, reminders, the install id", f.data},
            {"config", "settings.json", f.config},
            {"state", "the analytics event logs and their upload state", f.state}};
}

// Does not follow links, so a folder that is itself a symbolic link counts as absent and is
// neither listed nor emptied. An error counts as absent too.
bool IsFolder(const fs::path& p) {
    std::error_code ec;
    return fs::is_directory(fs::symlink_status(p, ec));
}

// What lies in the folders, the lock file aside: it is no data of the player's.
std::vector<Entry> Walk(const std::vector<Folder>& folders, std::string& problem) {
    std::vector<Entry> out;
    for (std::size_t at = 0; at < folders.size(); ++at) {
        const Folder& f = folders[at];
        if (!IsFolder(f.path)) continue;
        std::error_code ec;
        // With no options set, links to directories are not entered, which keeps the walk inside
        // the folder, and a directory that may not be read is an error rather than skipped.
        fs::recursive_directory_iterator it(f.path, fs::directory_options::none, ec), end;
        for (; !ec && it != end; it.increment(ec)) {
            const fs::path rel = fs::relative(it->path(), f.path);
            // Matches only at the top of the data folder; a file of that name deeper down or in
            // another folder is listed.
            if (std::string(f.role) == "data" && rel == platform::posix::FolderLock::kFileName)
                continue;
            std::error_code e2;
            const fs::file_status s = it->symlink_status(e2);
            // Directories are not entries themselves, but the iterator still descends into them.
            if (fs::is_directory(s)) continue;
            const bool regular = fs::is_regular_file(s);
            out.push_back({at, rel, regular, regular ? it->file_size(e2) : 0});
        }
        if (ec) {
            problem = "cannot list " + f.path.string() + ": " + ec.message();
            // A partial list is dropped, since an export made from it would look complete.
            return {};
        }
    }
    return out;
}

std::string UtcNow() {
    const std::time_t t = std::time(nullptr);
    // Filled by the reentrant gmtime_r, which gives UTC, as the literal Z in the format promises.
    // The result is 20 characters and fits the buffer.
    std::tm utc{};
    ::gmtime_r(&t, &utc);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &utc);
    return text;
}

bool ReadWhole(const fs::path& file, std::string& data, std::string& problem) {
    std::ifstream in(file, std::ios::binary);
    if (!in) {
        problem = std::strerror(errno);
        return false;
    }
    // Stream buffer iterators copy each byte, white space included, where formatted reading would
    // skip blanks.
    data.assign(std::istreambuf_iterator<char>(in), {});
    if (in.bad()) {
        problem = "read error";
        return false;
    }
    return true;
}

// Written beside the target and renamed over it: a failure leaves what was there.
bool WriteFile(const fs::path& file, const std::string& data, std::string& problem) {
    std::error_code ec;
    const fs::file_status s = fs::symlink_status(file, ec);
    // Renaming over a link would replace the link and not its target, so anything that exists and
    // is not a regular file is refused. A missing file is fine.
    if (fs::exists(s) && !fs::is_regular_file(s)) {
        problem = "it is not a regular file";
        return false;
    }
    // A bare name has no parent path, so the current folder stands in. The temporary file shares
    // the target's folder because a rename works only within one file system: "out.json" in
    // process 42 is first written as "./.out.json.part-42".
    const fs::path dir = file.has_parent_path() ? file.parent_path() : fs::path(".");
    const fs::path part = dir / ("." + file.filename().string() + ".part-" +
                                 std::to_string(::getpid()));
    // Mode 0600 keeps the player's data readable by its owner alone. O_TRUNC empties a leftover of
    // the same name, and O_NOFOLLOW refuses a link there.
    const int fd = ::open(part.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) {
        problem = std::strerror(errno);
        return false;
    }
    bool ok = true;
    for (std::size_t done = 0; ok && done < data.size();) {
        // A write may take fewer bytes than offered, so the loop advances by what was taken. An
        // interrupted call wrote nothing and is repeated.
        const ssize_t n = ::write(fd, data.data() + done, data.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            problem = std::strerror(errno);
            ok = false;
            break;
        }
        done += static_cast<std::size_t>(n);
    }
    // Flushed to disk before the rename; otherwise a crash could leave the new name on a file
    // without its contents. The error text is taken at once, as close and unlink may change errno.
    if (ok && ::fsync(fd) != 0) {
        problem = std::strerror(errno);
        ok = false;
    }
    ::close(fd);
    if (ok && ::rename(part.c_str(), file.c_str()) != 0) {
        problem = std::strerror(errno);
        ok = false;
    }
    if (!ok) ::unlink(part.c_str());
    return ok;
}

// The data folder's lock when the folder is there; a folder that is not there is not made.
bool LockIfThere(const fs::path& data, std::shared_ptr<const void>& lock, std::ostream& err) {
    // True with a null lock means there was nothing to lock, so callers must test the result and
    // not the pointer.
    if (!IsFolder(data)) return true;
    std::string error;
    bool inUse = false;
    lock = LockDataFolder(data, error, inUse);
    if (lock) return true;
    err << "error: " << error << "\n";
    return false;
}

// The player's folders under the lock, with what they hold; null, the error said, when that
// cannot be had.
struct Found {
    PlayerFolders player;
    // The data folder stays locked for as long as this is held, so a Found must outlive the work
    // on its files.
    std::shared_ptr<const void> lock;
    std::vector<Folder> folders;
    std::vector<Entry> entries;
};
std::optional<Found> Look(const Options& options, std::ostream& err) {
    std::string error;
    auto player = app::FoldersOf(options, error);
    if (!player) {
        err << "error: " << error << "\n";
        return std::nullopt;
    }
    Found found{*player, nullptr, Places(*player, !options.xdgFolders), {}};
    // Locked before the walk, so that the list is made under the lock.
    if (!LockIfThere(found.player.data, found.lock, err)) return std::nullopt;
    found.entries = Walk(found.folders, error);
    // An empty list is a valid result, so a failed walk is known by its message.
    if (!error.empty()) {
        err << "error: " << error << "\n";
        return std::nullopt;
    }
    return found;
}

// Keeps small sizes exact and rounds larger ones to the nearest unit: 10239 stays "10239 bytes",
// while 11776, which is 11.5 KB, becomes "12 KB".
std::string Bytes(std::uintmax_t n) {
    if (n < 10 * 1024) return std::to_string(n) + " bytes";
    if (n < 10 * 1024 * 1024) return std::to_string((n + 512) / 1024) + " KB";
    return std::to_string((n + (1 << 19)) >> 20) + " MB";
}

}  // namespace

// The document is built in memory and written last, so a file that cannot be read ends the export
// before any output is made.
int ExportPlayerData(const Options& options, std::ostream& out, std::ostream& err) {
    std::optional<Found> found = Look(options, err);
    if (!found) return 2;
    const PlayerFolders* player = &found->player;
    const std::vector<Folder>& folders = found->folders;
    nlohmann::ordered_json doc;
    doc["game"] = kVersion;
    doc["exported"] = UtcNow();
    doc["folders"] = nlohmann::ordered_json::object();
    for (const Folder& f : folders) doc["folders"][f.role] = f.path.string();
    doc["files"] = nlohmann::ordered_json::array();
    std::uintmax_t total = 0;
    std::size_t count = 0;
    for (const Entry& e : found->entries) {
        const Folder& f = folders[e.folder];
        const fs::path file = f.path / e.relative;
        nlohmann::ordered_json item{{"folder", f.role}, {"name", e.relative.string()}};
        // Skipped files still appear in the document, with the reason, but not in the count or the
        // total.
        if (!e.regular) {
            // A link or a device in the folder is named, not followed.
            item["skipped"] = "not a regular file";
        } else if (e.bytes > kMaxFileBytes) {
            item["skipped"] = "larger than " + Bytes(kMaxFileBytes);
        } else {
            std::string data, problem;
            if (!ReadWhole(file, data, problem)) {
                err << "error: cannot read " << file.string() << ": " << problem << "\n";
                return 2;
            }
            // The size of what was read, not the one noted during the walk. JSON strings must be
            // valid UTF-8, hence the second form below for other bytes.
            item["bytes"] = data.size();
            // The files are text; any that is not keeps its bytes exactly.
            if (platform::IsValidUtf8(data))
                item["text"] = data;
            else
                item["base64"] = platform::Base64(data);
            total += data.size();
            ++count;
        }
        doc["files"].push_back(std::move(item));
    }
    const std::string text = doc.dump(2) + "\n";
    const std::string where = options.exportData.string();
    // With "-" the document itself goes to out, so the summary moves to err and the output stays
    // parseable JSON.
    std::ostream& said = where == "-" ? err : out;
    if (where == "-") {
        out << text;
        out.flush();
    } else if (std::string problem; !WriteFile(options.exportData, text, problem)) {
        err << "error: cannot write " << where << ": " << problem << "\n";
        return 2;
    }
    said << "Exported " << count << " files (" << Bytes(total) << ") of "
         << (options.xdgFolders ? player->data.string() + ", " + player->config.string() +
                                      " and " + player->state.string()
                                : player->data.string())
         << (where == "-" ? std::string() : " to " + where) << "\n";
    return 0;
}

// Shows what would go, asks, then removes the contents, the lock file, the folders and the timers,
// in that order. A failure on the way does not stop the rest.
int DeletePlayerData(const Options& options, std::istream& in, std::ostream& out,
                     std::ostream& err) {
    std::optional<Found> found = Look(options, err);
    if (!found) return 2;
    const std::vector<Folder>& folders = found->folders;
    out << "This removes everything Plenor Block Puzzle keeps about you:\n";
    for (std::size_t at = 0; at < folders.size(); ++at) {
        const Folder& f = folders[at];
        std::size_t files = 0;
        std::uintmax_t bytes = 0;
        // A link or device counts as a file of 0 bytes.
        for (const Entry& e : found->entries)
            if (e.folder == at) ++files, bytes += e.bytes;
        out << "  " << f.path.string() << ": ";
        if (!IsFolder(f.path))
            out << "not there\n";
        else
            out << files << (files == 1 ? " file, " : " files, ") << Bytes(bytes) << " (" << f.holds
                << ")\n";
    }
    out << "  the reminder timers it left with your systemd user session "
           "(plenor-reminder-*.timer)\n";
    if (!options.yes) {
        out << "Remove all of it? [y/N] ";
        out.flush();
        std::string answer;
        // At the end of input the answer stays empty, which means no. Trimming and lowering let "
        // Y " and "YES" pass; anything else, such as "yep", removes nothing.
        std::getline(in, answer);
        answer = engine::AsciiLower(engine::TrimSpace(answer));
        if (answer != "y" && answer != "yes") {
            out << "Nothing was removed.\n";
            return 1;
        }
    }
    bool all = true;
    for (const Folder& f : folders) {
        if (!IsFolder(f.path)) continue;
        std::error_code ec;
        for (const auto& child : fs::directory_iterator(f.path, ec)) {
            if (std::string(f.role) == "data" &&
                child.path().filename() == platform::posix::FolderLock::kFileName)
                continue;  // last: held until the rest is gone
            std::error_code e2;
            // A link is removed itself, not what it points to.
            fs::remove_all(child.path(), e2);
            if (e2) {
                err << "error: cannot remove " << child.path().string() << ": " << e2.message()
                    << "\n";
                all = false;
            }
        }
        if (ec) {
            err << "error: cannot list " << f.path.string() << ": " << ec.message() << "\n";
            all = false;
        }
    }
    // The lock file goes while the lock is still held, and before the folders, since fs::remove
    // takes a directory only when it is empty.
    std::error_code ec;
    fs::remove(found->player.data / platform::posix::FolderLock::kFileName, ec);
    found->lock.reset();
    // The game's own XDG folders go too; a folder named with --data-dir is the player's.
    if (options.xdgFolders)
        for (const Folder& f : folders) fs::remove(f.path, ec);  // only when empty
    std::string why;
    // Done even when some files stayed. Its outcome changes the closing message but not the exit
    // status, which speaks of the files alone.
    const bool stopped = platform::SystemdReminders::StopAllTimers(why);
    out << (all ? "Removed all of it" : "Some of it stayed (see above)") << "; "
        << (stopped ? "the reminder timers are stopped"
                    : "no reminder timers were stopped (" + why + ")")
        << ".\n";
    return all ? 0 : 1;
}

}  // namespace app
