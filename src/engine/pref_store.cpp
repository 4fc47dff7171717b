#include "engine/pref_store.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <nlohmann/json.hpp>
#include <system_error>

namespace engine {

namespace {

namespace fs = std::filesystem;

constexpr const char* kFileName = "prefs.json";
constexpr const char* kTempPrefix = "prefs.json.tmp-";
// Bigger than any real document; a larger file is damage, and reading it would stall the game.
constexpr std::size_t kMaxFileBytes = 64u << 20;

// Byte escaping: JSON strings must be UTF-8, yet a value is any bytes and must round-trip
// exactly. Valid UTF-8 is stored as it is, so the file stays readable; every other byte b is
// stored as the code point U+10FF00 + b (the last 256 of plane 16, which no text uses), and a
// value that really contains one of those code points has its bytes escaped the same way.
constexpr std::uint32_t kEscapeBase = 0x10FF00;

// Length of the well-formed UTF-8 sequence at text[i] (overlongs, surrogates and code points past
// U+10FFFF are not), 0 if there is none; its code point goes to `cp`.
std::size_t Utf8SequenceAt(const std::string& text, std::size_t i, std::uint32_t& cp) {
    const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
    const unsigned char lead = byte(i);
    std::size_t length;
    std::uint32_t min;
    if (lead < 0x80) {
        cp = lead;
        return 1;
    } else if ((lead & 0xE0) == 0xC0) {
        length = 2, cp = lead & 0x1F, min = 0x80;
    } else if ((lead & 0xF0) == 0xE0) {
        length = 3, cp = lead & 0x0F, min = 0x800;
    } else if ((lead & 0xF8) == 0xF0) {
        length = 4, cp = lead & 0x07, min = 0x10000;
    } else {
        return 0;
    }
    if (text.size() - i < length) return 0;
    for (std::size_t k = 1; k < length; ++k) {
        if ((byte(i + k) & 0xC0) != 0x80) return 0;
        cp = (cp << 6) | (byte(i + k) & 0x3F);
    }
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
    return length;
}

std::string Encode(const std::string& raw) {
    std::string out;
    out.reserve(raw.size());
    for (std::size_t i = 0; i < raw.size();) {
        // ASCII in bulk: a saved document is mostly ASCII and can be large.
        std::size_t run = i;
        while (run < raw.size() && static_cast<unsigned char>(raw[run]) < 0x80) ++run;
        if (run > i) {
            out.append(raw, i, run - i);
            i = run;
            continue;
        }
        std::uint32_t cp = 0;
        const std::size_t length = Utf8SequenceAt(raw, i, cp);
        if (length > 0 && cp < kEscapeBase) {
            out.append(raw, i, length);
            i += length;
            continue;
        }
        const auto b = static_cast<unsigned char>(raw[i++]);
        out += static_cast<char>(0xF4);
        out += static_cast<char>(0x8F);
        out += static_cast<char>(0xBC | (b >> 6));
        out += static_cast<char>(0x80 | (b & 0x3F));
    }
    return out;
}

std::string Decode(const std::string& stored) {
    std::string out;
    out.reserve(stored.size());
    const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(stored[k]); };
    std::size_t copied = 0;
    for (std::size_t i = stored.find('\xF4'); i != std::string::npos; i = stored.find('\xF4', i)) {
        if (stored.size() - i >= 4 && byte(i + 1) == 0x8F && byte(i + 2) >= 0xBC &&
            (byte(i + 3) & 0xC0) == 0x80) {
            out.append(stored, copied, i - copied);
            out += static_cast<char>(((byte(i + 2) & 0x03) << 6) | (byte(i + 3) & 0x3F));
            i += 4;
            copied = i;
        } else {
            ++i;
        }
    }
    out.append(stored, copied, std::string::npos);
    return out;
}

std::string ErrnoText(const char* what) { return std::string(what) + ": " + std::strerror(errno); }

enum class ReadOutcome { Missing, Read, Failed };

ReadOutcome ReadWhole(const fs::path& file, std::string& text, std::string& problem) {
    // Non-blocking so that a FIFO in the file's place cannot hang the game at start.
    const int fd = ::open(file.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        if (errno == ENOENT) return ReadOutcome::Missing;
        problem = ErrnoText("open");
        return ReadOutcome::Failed;
    }
    ReadOutcome outcome = ReadOutcome::Read;
    struct stat info {};
    if (::fstat(fd, &info) != 0) {
        problem = ErrnoText("stat");
        outcome = ReadOutcome::Failed;
    } else if (!S_ISREG(info.st_mode)) {
        problem = "not a regular file";
        outcome = ReadOutcome::Failed;
    } else if (static_cast<std::uintmax_t>(info.st_size) > kMaxFileBytes) {
        problem = "larger than 64 MiB";
        outcome = ReadOutcome::Failed;
    } else {
        // Read one byte past the limit: the file may have grown since fstat.
        const std::size_t cap = kMaxFileBytes + 1;
        text.resize(std::min<std::size_t>(static_cast<std::size_t>(info.st_size) + 1, cap));
        std::size_t got = 0;
        while (true) {
            if (got == text.size()) {
                if (text.size() == cap) break;
                text.resize(std::min(cap, text.size() * 2));
            }
            const ssize_t n = ::read(fd, text.data() + got, text.size() - got);
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) {
                problem = ErrnoText("read");
                outcome = ReadOutcome::Failed;
                break;
            }
            if (n == 0) break;
            got += static_cast<std::size_t>(n);
        }
        text.resize(got);
        if (outcome == ReadOutcome::Read && got > kMaxFileBytes) {
            problem = "larger than 64 MiB";
            outcome = ReadOutcome::Failed;
        }
    }
    ::close(fd);
    return outcome;
}

// Fills `values` only when the whole document is good.
bool ParseDocument(const std::string& text, std::map<std::string, std::string>& values,
                   std::string& problem) {
    const nlohmann::json doc = nlohmann::json::parse(text, nullptr, /*allow_exceptions=*/false);
    if (doc.is_discarded()) {
        problem = text.empty() ? "empty file" : "not valid JSON";
        return false;
    }
    if (!doc.is_object()) {
        problem = "not a JSON object";
        return false;
    }
    std::map<std::string, std::string> parsed;
    for (const auto& [key, value] : doc.items()) {
        if (!value.is_string()) {
            problem = "a value is not a string";
            return false;
        }
        parsed[Decode(key)] = Decode(value.get_ref<const std::string&>());
    }
    values = std::move(parsed);
    return true;
}

// Makes renames and creations inside `folder` durable. Some file systems cannot sync a folder
// (EINVAL); nothing more can be done there.
bool SyncFolder(const fs::path& folder, std::string& problem) {
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY);
    if (fd < 0) {
        problem = ErrnoText("open folder");
        return false;
    }
    bool ok = true;
    if (::fsync(fd) != 0 && errno != EINVAL) {
        problem = ErrnoText("fsync folder");
        ok = false;
    }
    ::close(fd);
    return ok;
}

bool IsTempOfDeadWriter(const std::string& name) {
    if (name.rfind(kTempPrefix, 0) != 0) return false;
    const char* digits = name.c_str() + std::strlen(kTempPrefix);
    char* end = nullptr;
    errno = 0;
    const long pid = std::strtol(digits, &end, 10);
    if (end == digits || *end != '-' || errno != 0 || pid <= 0) return false;
    // A live writer may be about to rename its temp file; only a dead one's is stale.
    return ::kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH;
}

}  // namespace

PrefStore::PrefStore(std::filesystem::path folder) : folder_(std::move(folder)) {
    if (folder_.empty()) return;
    file_ = folder_ / kFileName;
    std::error_code ec;
    const bool created = fs::create_directories(folder_, ec);
    if (ec) {
        std::fprintf(stderr, "prefs: cannot create folder %s (%s); nothing will be saved\n",
                     folder_.c_str(), ec.message().c_str());
        writable_ = false;
        return;
    }
    if (created) {
        std::string ignored;
        SyncFolder(folder_.has_parent_path() ? folder_.parent_path() : fs::path("."), ignored);
    }
    Load();
}

bool PrefStore::HasKey(const std::string& key) const { return values_.count(key) != 0; }

std::string PrefStore::GetString(const std::string& key, const std::string& fallback) const {
    const auto it = values_.find(key);
    return it == values_.end() ? fallback : it->second;
}

void PrefStore::SetString(const std::string& key, const std::string& value) {
    values_[key] = value;
    Write();
}

void PrefStore::DeleteKey(const std::string& key) {
    if (values_.erase(key) != 0) Write();
}

void PrefStore::Load() {
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(folder_, ec)) {
        if (IsTempOfDeadWriter(entry.path().filename().string())) {
            std::error_code removeError;
            fs::remove(entry.path(), removeError);
        }
    }

    std::string text;
    std::string problem;
    switch (ReadWhole(file_, text, problem)) {
        case ReadOutcome::Missing:
            return;
        case ReadOutcome::Read:
            if (ParseDocument(text, values_, problem)) return;
            break;
        case ReadOutcome::Failed:
            break;
    }
    KeepAside(problem);
}

void PrefStore::KeepAside(const std::string& problem) {
    // UTC, like every other time stamp the game writes.
    const std::time_t now = std::time(nullptr);
    std::tm utc{};
    gmtime_r(&now, &utc);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &utc);
    const std::string base = std::string(kFileName) + ".unreadable-" + stamp;

    std::string failure = "no free name";
    bool useLink = true;
    for (int n = 1; n < 10000; ++n) {
        const fs::path target = folder_ / (n == 1 ? base : base + "-" + std::to_string(n));
        if (useLink) {
            // link() never replaces an existing file, so an earlier copy cannot be lost to a race.
            if (::link(file_.c_str(), target.c_str()) == 0) {
                ::unlink(file_.c_str());
                keptAside_ = target;
                break;
            }
            if (errno == EEXIST) continue;
            // No hard links here (some file systems, or a folder in the way): check, then rename.
            useLink = false;
        }
        std::error_code ec;
        if (fs::exists(fs::symlink_status(target, ec))) continue;
        if (::rename(file_.c_str(), target.c_str()) == 0) {
            keptAside_ = target;
            break;
        }
        failure = ErrnoText("rename");
        break;
    }

    if (!keptAside_) {
        // Writing now would destroy the only copy of the unreadable file.
        writable_ = false;
        std::fprintf(stderr,
                     "prefs: %s is unreadable (%s) and could not be kept aside (%s); starting "
                     "empty, nothing will be saved\n",
                     file_.c_str(), problem.c_str(), failure.c_str());
        return;
    }
    std::string ignored;
    SyncFolder(folder_, ignored);
    std::fprintf(stderr, "prefs: %s is unreadable (%s); kept it as %s and started empty\n",
                 file_.c_str(), problem.c_str(), keptAside_->c_str());
}

void PrefStore::Write() const {
    if (file_.empty() || !writable_) return;

    // The next load would keep an oversized file aside and lose everything in it. The encoded
    // strings alone are a lower bound on the file size, and cheaper to check than a dump.
    nlohmann::json doc = nlohmann::json::object();
    std::size_t size = 0;
    for (const auto& [key, value] : values_) {
        std::string encoded = Encode(value);
        size += encoded.size();
        if (size > kMaxFileBytes) break;
        doc[Encode(key)] = std::move(encoded);
    }
    const std::string text = size > kMaxFileBytes ? std::string() : doc.dump(2);
    if (size > kMaxFileBytes || text.size() > kMaxFileBytes) {
        std::fprintf(stderr, "prefs: not saved: %s would be over the 64 MiB limit\n",
                     file_.c_str());
        return;
    }

    // The pid in the name lets a later load tell a dead writer's leftovers from a live write.
    std::string temp = (folder_ / (kTempPrefix + std::to_string(::getpid()) + "-XXXXXX")).string();
    const int fd = ::mkstemp(temp.data());
    std::string problem;
    bool ok = fd >= 0;
    if (!ok) problem = ErrnoText("create temp file");
    for (std::size_t done = 0; ok && done < text.size();) {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            problem = ErrnoText("write");
            ok = false;
        } else {
            done += static_cast<std::size_t>(n);
        }
    }
    if (ok && ::fsync(fd) != 0) {
        problem = ErrnoText("fsync");
        ok = false;
    }
    if (fd >= 0 && ::close(fd) != 0 && ok) {
        problem = ErrnoText("close");
        ok = false;
    }
    if (ok && ::rename(temp.c_str(), file_.c_str()) != 0) {
        problem = ErrnoText("rename");
        ok = false;
    }
    if (!ok) {
        if (fd >= 0) ::unlink(temp.c_str());
        std::fprintf(stderr, "prefs: could not save %s (%s)\n", file_.c_str(), problem.c_str());
        return;
    }
    if (!SyncFolder(folder_, problem)) {
        std::fprintf(stderr, "prefs: %s may not survive a power cut (%s)\n", file_.c_str(),
                     problem.c_str());
    }
}

}  // namespace engine
