#include "platform/posix/split_data_files.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <system_error>
#include <vector>

#include "platform/posix/file_ops.h"
#include "platform/posix/systemd_reminders.h"

namespace platform {

namespace fs = std::filesystem;

namespace {
constexpr const char* kGame = "plenor-block-puzzle";
constexpr const char* kSettings = "settings.json";
constexpr const char* kEvents = "analytics";

// $HOME, else the home folder of the user database; empty when neither names one. Only an
// absolute path will do: a relative one would move with the folder the game starts from.
fs::path Home() {
    if (const char* home = std::getenv("HOME"); home && *home == '/') return home;
    long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buffer(size > 0 ? static_cast<std::size_t>(size) : 16384);
    passwd entry{};
    passwd* found = nullptr;
    if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found &&
        found->pw_dir && *found->pw_dir == '/')
        return found->pw_dir;
    return {};
}

// The game's folder under `variable`, else under `fallbackUnderHome` of the home folder; empty
// when that is needed and there is no home.
fs::path Base(const char* variable, const char* fallbackUnderHome, const fs::path& home) {
    // A relative path in an XDG variable is invalid and is to be ignored.
    if (const char* v = std::getenv(variable); v && *v == '/') return fs::path(v) / kGame;
    if (home.empty()) return {};
    return home / fallbackUnderHome / kGame;
}

// Moves `from` to `to` unless something is there already: a rename, or a copy where the two
// folders lie on different file systems.
bool MoveFile(const fs::path& from, const fs::path& to, std::string& problem) {
    std::error_code ec;
    if (from.lexically_normal() == to.lexically_normal()) return true;  // one folder for both
    if (fs::exists(to, ec)) {
        problem = "there is one at " + to.string() + " already";
        return false;
    }
    std::string ignored;  // the rename says why, if the folder is not there
    posix::MakeFolders(to.parent_path(), ignored);
    fs::rename(from, to, ec);
    if (!ec) return true;
    if (ec != std::errc::cross_device_link) {
        problem = ec.message();
        return false;
    }
    if (!fs::copy_file(from, to, ec) || ec) {
        problem = ec.message();
        fs::remove(to, ec);
        return false;
    }
    fs::remove(from, ec);
    return true;
}
}  // namespace

std::optional<SplitDataFiles::Folders> SplitDataFiles::FromEnvironment(std::string& error) {
    const fs::path home = Home();
    Folders f{Base("XDG_DATA_HOME", ".local/share", home), Base("XDG_CONFIG_HOME", ".config", home),
              Base("XDG_STATE_HOME", ".local/state", home)};
    if (!f.data.empty() && !f.config.empty() && !f.state.empty()) return f;
    error = "no home folder: HOME is not set and the user database has none for user " +
            std::to_string(::getuid()) +
            " (set HOME, or XDG_DATA_HOME, XDG_CONFIG_HOME and XDG_STATE_HOME, or give "
            "--data-dir DIR)";
    return std::nullopt;
}

// The parameter has been moved from by the time the stores are made, so they read folders_, which
// is declared before them and therefore initialized first.
SplitDataFiles::SplitDataFiles(Folders folders, PosixDataFiles::Now now)
    : folders_(std::move(folders)),
      data_(std::make_unique<PosixDataFiles>(folders_.data, now)),
      config_(std::make_unique<PosixDataFiles>(folders_.config, now)),
      state_(std::make_unique<PosixDataFiles>(folders_.state, now)) {
    MoveEarlierFiles();
}

void SplitDataFiles::MoveEarlierFiles() const {
    std::error_code ec;
    // The moves are collected first, so that the analytics folder is not changed while it is being
    // listed.
    std::vector<std::pair<fs::path, fs::path>> moves;
    if (fs::is_regular_file(folders_.data / kSettings, ec))
        moves.emplace_back(folders_.data / kSettings, folders_.config / kSettings);
    for (const auto& e : fs::directory_iterator(folders_.data / kEvents, ec))
        if (e.is_regular_file(ec))
            moves.emplace_back(e.path(), folders_.state / kEvents / e.path().filename());
    for (const auto& [from, to] : moves) {
        std::string problem;
        // One file that cannot be moved is reported and does not hold up the others.
        if (!MoveFile(from, to, problem))
            std::fprintf(stderr, "data: %s stays where it is: %s\n", from.c_str(), problem.c_str());
    }
    if (!moves.empty()) fs::remove(folders_.data / kEvents, ec);  // only when empty
}

SplitDataFiles::Place SplitDataFiles::PlaceOf(const std::string& name) {
    // Copies of the settings kept aside stay beside them, where KeepAside put them.
    if (name == kSettings || engine::IsAsideCopyOf(name, kSettings)) return Place::Config;
    const std::string events = std::string(kEvents) + "/";
    if (name.compare(0, events.size(), events) == 0) return Place::State;
    if (name == SystemdReminders::kToldFile) return Place::State;
    return Place::Data;
}

PosixDataFiles& SplitDataFiles::At(const std::string& name) const {
    switch (PlaceOf(name)) {
        case Place::Config:
            return *config_;
        case Place::State:
            return *state_;
        case Place::Data:
            break;
    }
    return *data_;
}

engine::DataFiles::ReadResult SplitDataFiles::Read(const std::string& name,
                                                   std::size_t maxBytes) const {
    return At(name).Read(name, maxBytes);
}

bool SplitDataFiles::Write(const std::string& name, const std::string& data) {
    return At(name).Write(name, data);
}

bool SplitDataFiles::Append(const std::string& name, const std::string& data) {
    return At(name).Append(name, data);
}

std::optional<std::uint64_t> SplitDataFiles::Size(const std::string& name) const {
    return At(name).Size(name);
}

bool SplitDataFiles::Rename(const std::string& from, const std::string& to) {
    PosixDataFiles& place = At(from);
    // At returns references to the three long-lived stores, so equal addresses mean the same
    // folder and a plain rename will do.
    if (&place == &At(to)) return place.Rename(from, to);
    // Across folders: the whole file, then the old one goes.
    auto r = place.Read(from, std::size_t{64} << 20);
    // The order protects the file: the old one is removed only after the whole content was read
    // and written. If only the removal fails, the result is false although the new file exists.
    return r.status == ReadStatus::Ok && At(to).Write(to, r.data) && place.Remove(from);
}

bool SplitDataFiles::Remove(const std::string& name) { return At(name).Remove(name); }

std::string SplitDataFiles::KeepAside(const std::string& name) { return At(name).KeepAside(name); }

}  // namespace platform
