#include "platform/posix/pref_store.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <nlohmann/json.hpp>
#include <system_error>

#include "platform/posix/file_ops.h"

namespace platform {

namespace {

namespace fs = std::filesystem;
using posix::Fd;

constexpr const char* kFileName = "prefs.json";
// Bigger than any real document; a larger file is damage, and reading it would stall the game.
constexpr std::size_t kMaxFileBytes = 64u << 20;
// Longest key spelling in a file name, which a stamp and a number must still fit beside.
constexpr std::size_t kMaxKeyName = 160;
// How the writer looks for a save after one: first after kFirstLook, the pauses doubling up to
// kLastLook (what a save may wait), for kWatchFor in all.
constexpr std::chrono::milliseconds kFirstLook{1}, kLastLook{16};
constexpr std::chrono::seconds kWatchFor{10};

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

}  // namespace

bool ParsePrefsFile(const std::string& text, std::map<std::string, std::string>& values,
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

namespace {

Fd OpenFolder(const fs::path& folder) {
    return Fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
}

bool IsKeyNameChar(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
           c == '-';
}

// Whether `name` is a kept-aside copy of some key, as KeepAside names them.
bool IsKeyCopyName(const std::string& name) {
    const std::size_t dot = name.find('.');
    if (dot == 0 || dot == std::string::npos) return false;
    for (std::size_t i = 0; i < dot; ++i)
        if (!IsKeyNameChar(name[i]) && name[i] != '%' && name[i] != '~') return false;
    return engine::IsAsideCopyOf(name, name.substr(0, dot));
}

// Earlier versions kept an unreadable value inside the document, under
// "<key>.unreadable-YYYYMMDDTHHMMSSZ" with "-N" added when taken.
bool IsOldCopyKey(const std::string& key, std::string& base, std::string& stamp) {
    const std::size_t at = key.rfind(engine::kAsideInfix);
    if (at == std::string::npos || at == 0) return false;
    base = key.substr(0, at);
    if (!engine::IsAsideCopyOf(key, base)) return false;
    stamp = key.substr(at + engine::kAsideInfix.size(), 16);
    return stamp.size() == 16 && stamp[8] == 'T';
}

}  // namespace

PrefStore::PrefStore(std::filesystem::path folder, Now now)
    : folder_(std::move(folder)), now_(engine::OrSystemClock(std::move(now))) {
    if (folder_.empty()) return;
    file_ = folder_ / kFileName;
    std::error_code ec;
    const bool created = !fs::is_directory(folder_, ec);
    std::string problem;
    if (!posix::MakeFolders(folder_, problem)) {
        std::fprintf(stderr, "prefs: cannot create folder %s: %s; nothing will be saved\n",
                     folder_.c_str(), problem.c_str());
        writable_ = false;
        SetSaveProblem(std::strerror(errno));
        return;
    }
    if (created) {
        if (Fd parent = OpenFolder(folder_.has_parent_path() ? folder_.parent_path() : ".")) {
            std::string ignored;
            posix::SyncFolder(parent.get(), ignored);
        }
    }
    Load();
}

std::string PrefStore::FileNameOfKey(const std::string& key) {
    if (key.empty()) return "%";
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string name;
    for (char c : key) {
        if (IsKeyNameChar(c)) {
            name += c;
        } else {
            const auto b = static_cast<unsigned char>(c);
            name += '%';
            name += kHex[b >> 4];
            name += kHex[b & 15];
        }
    }
    if (name.size() <= kMaxKeyName) return name;
    std::uint64_t hash = 0xcbf29ce484222325ull;  // FNV-1a
    for (char c : key) hash = (hash ^ static_cast<unsigned char>(c)) * 0x100000001b3ull;
    std::string tail = "~";
    for (int shift = 60; shift >= 0; shift -= 4) tail += kHex[(hash >> shift) & 15];
    return name.substr(0, kMaxKeyName - tail.size()) + tail;
}

void PrefStore::MakeValues() const {
    for (auto& [key, make] : unmade_) values_[key] = (*make)();
    unmade_.clear();
}

bool PrefStore::HasKey(const std::string& key) const {
    return values_.count(key) != 0 || unmade_.count(key) != 0;
}

std::string PrefStore::GetString(const std::string& key, const std::string& fallback) const {
    MakeValues();
    const auto it = values_.find(key);
    return it == values_.end() ? fallback : it->second;
}

PrefStore::~PrefStore() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    if (writer_.joinable()) writer_.join();
}

void PrefStore::SetString(const std::string& key, const std::string& value) {
    unmade_.erase(key);
    values_[key] = value;
    Write();
}

void PrefStore::SetStringSoon(const std::string& key, MakeValue make) {
    values_.erase(key);
    unmade_[key] = std::make_shared<const MakeValue>(std::move(make));
    if (file_.empty() || !writable_) return;
    bool wake = false;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // The value and the file's text are made on the writer's thread.
        waiting_ = Snapshot{values_, unmade_};
        if (!writer_.joinable()) writer_ = std::thread([this] { WriterLoop(); });
        wake = !writerWatching_;
    }
    if (wake) wake_.notify_all();
}

void PrefStore::WriterLoop() {
    std::unique_lock<std::mutex> lock(mutex_);
    while (true) {
        if (!stopping_ && !waiting_) {
            // The next save tends to follow soon (a drop every few seconds), and waking a sleeping
            // thread costs the game's thread microseconds (tens on some virtual machines): for a
            // while the writer looks for work now and then, less often as time passes, and is
            // woken only once it sleeps for good.
            writerWatching_ = true;
            std::chrono::milliseconds pause = kFirstLook, watched{0};
            for (; !stopping_ && !waiting_ && watched < kWatchFor;
                 watched += pause, pause = std::min(pause * 2, kLastLook))
                wake_.wait_for(lock, pause);
            writerWatching_ = false;
        }
        wake_.wait(lock, [this] { return stopping_ || waiting_; });
        // What waits when the store ends is still written.
        if (!waiting_) return;
        Snapshot snapshot = std::move(*waiting_);
        waiting_.reset();
        writing_ = true;
        lock.unlock();
        for (auto& [key, make] : snapshot.unmade) snapshot.values[key] = (*make)();
        if (std::optional<std::string> text = Text(snapshot.values)) WriteText(*text);
        lock.lock();
        writing_ = false;
        wake_.notify_all();
    }
}

void PrefStore::Flush() {
    std::unique_lock<std::mutex> lock(mutex_);
    wake_.wait(lock, [this] { return !waiting_ && !writing_; });
}

void PrefStore::SettleWriter() {
    std::unique_lock<std::mutex> lock(mutex_);
    waiting_.reset();
    wake_.wait(lock, [this] { return !writing_; });
}

void PrefStore::DeleteKey(const std::string& key) {
    const bool had = values_.erase(key) + unmade_.erase(key) != 0;
    if (had) Write();
}

std::string PrefStore::KeepAside(const std::string& key, const std::string& value) {
    if (folder_.empty()) return {};
    std::string problem = "larger than 64 MiB";
    std::string made;
    if (value.size() <= kMaxFileBytes) {
        Fd dir = OpenFolder(folder_);
        if (!dir) {
            problem = posix::ErrnoText("open folder");
        } else {
            const std::string base = FileNameOfKey(key);
            posix::RemoveDeadWritersTemps(dir.get(), base);
            made = posix::WriteAside(dir.get(), base, value, now_(), problem);
        }
    }
    if (made.empty())
        std::fprintf(stderr, "prefs: could not keep a copy of a value in %s (%s)\n",
                     folder_.c_str(), problem.c_str());
    return made;
}

std::vector<std::string> PrefStore::KeptAside(const std::string& key) const {
    if (folder_.empty()) return {};
    Fd dir = OpenFolder(folder_);
    return dir ? engine::AsideCopiesOf(posix::ListFolder(dir.get()), FileNameOfKey(key))
               : std::vector<std::string>{};
}

std::optional<std::string> PrefStore::ReadKeptAside(const std::string& name) const {
    if (folder_.empty() || !IsKeyCopyName(name)) return std::nullopt;
    Fd dir = OpenFolder(folder_);
    std::string text, problem;
    if (!dir || posix::ReadFile(dir.get(), name, kMaxFileBytes, /*followLink=*/false, text,
                                problem) != posix::ReadOutcome::Read)
        return std::nullopt;
    return text;
}

void PrefStore::Load() {
    Fd dir = OpenFolder(folder_);
    if (!dir) {
        const std::string reason = std::strerror(errno);
        std::fprintf(stderr, "prefs: cannot open folder %s: %s; nothing will be saved\n",
                     folder_.c_str(), reason.c_str());
        writable_ = false;
        SetSaveProblem(reason);
        return;
    }
    posix::RemoveDeadWritersTemps(dir.get(), kFileName);

    std::string text;
    std::string problem;
    switch (
        posix::ReadFile(dir.get(), kFileName, kMaxFileBytes, /*followLink=*/true, text, problem)) {
        case posix::ReadOutcome::Missing:
            return;
        case posix::ReadOutcome::Read:
            if (ParsePrefsFile(text, values_, problem)) {
                MoveOldCopiesOut(dir.get());
                return;
            }
            break;
        case posix::ReadOutcome::Failed:
            break;
        case posix::ReadOutcome::Refused: {
            // Not damage: the player's game is there and may be read again once the system lets
            // it (a file left by a run under another user, a failing disk). Nothing touches it.
            writable_ = false;
            const std::size_t colon = problem.rfind(": ");
            const std::string reason =
                colon == std::string::npos ? problem : problem.substr(colon + 2);
            std::fprintf(stderr,
                         "prefs: cannot read %s: %s; it stays as it is and nothing will be "
                         "saved\n",
                         file_.c_str(), reason.c_str());
            SetSaveProblem(reason);
            return;
        }
    }
    KeepFileAside(dir.get(), problem);
}

void PrefStore::KeepFileAside(int dir, const std::string& problem) {
    std::string failure;
    const std::string made = posix::MoveAside(dir, kFileName, now_(), failure);
    if (made.empty()) {
        // Writing now would destroy the only copy of the unreadable file.
        writable_ = false;
        SetSaveProblem("the saved game could not be kept aside");
        std::fprintf(stderr,
                     "prefs: %s is unreadable (%s) and could not be kept aside (%s); starting "
                     "empty, nothing will be saved\n",
                     file_.c_str(), problem.c_str(), failure.c_str());
        return;
    }
    keptAside_ = folder_ / made;
    std::fprintf(stderr, "prefs: %s is unreadable (%s); kept it as %s and started empty\n",
                 file_.c_str(), problem.c_str(), keptAside_->c_str());
}

void PrefStore::MoveOldCopiesOut(int dir) {
    // The newest copies of each key, by key order, which is stamp order.
    std::map<std::string, std::vector<std::string>> byBase;
    for (const auto& [key, value] : values_) {
        std::string base, stamp;
        if (IsOldCopyKey(key, base, stamp)) byBase[base].push_back(key);
    }
    if (byBase.empty()) return;
    bool moved = false;
    for (auto& [base, keys] : byBase) {
        const std::size_t drop =
            keys.size() > engine::kKeptAsideCopies ? keys.size() - engine::kKeptAsideCopies : 0;
        for (std::size_t i = 0; i < keys.size(); ++i) {
            std::string ignoredBase, stamp, problem;
            IsOldCopyKey(keys[i], ignoredBase, stamp);
            if (i >= drop && posix::WriteAside(dir, FileNameOfKey(base), values_[keys[i]], now_(),
                                               problem, stamp)
                                 .empty()) {
                std::fprintf(stderr, "prefs: could not move a kept copy out of %s (%s)\n",
                             file_.c_str(), problem.c_str());
                continue;
            }
            values_.erase(keys[i]);
            moved = true;
        }
    }
    // Only now that the copies are on disk do they leave the document.
    if (moved) Write();
}

void PrefStore::SetSaveProblem(std::string problem) const {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (problem == saveProblem_) return;
        saveProblem_ = std::move(problem);
        anyProblem_.store(!saveProblem_.empty(), std::memory_order_release);
    }
    if (problemChanged_) problemChanged_();
}

std::string PrefStore::SaveProblem() const {
    // Read every frame: while saves land, the writer's lock is not taken for it.
    if (!anyProblem_.load(std::memory_order_acquire)) return {};
    std::lock_guard<std::mutex> lock(mutex_);
    return saveProblem_;
}

void PrefStore::Write() {
    if (file_.empty() || !writable_) return;
    SettleWriter();
    MakeValues();
    if (std::optional<std::string> text = Text(values_)) WriteText(*text);
}

std::optional<std::string> PrefStore::Text(const std::map<std::string, std::string>& values) const {
    // The next load would keep an oversized file aside and lose everything in it. The encoded
    // strings alone are a lower bound on the file size, and cheaper to check than a dump.
    nlohmann::json doc = nlohmann::json::object();
    std::size_t size = 0;
    for (const auto& [key, value] : values) {
        std::string encoded = Encode(value);
        size += encoded.size();
        if (size > kMaxFileBytes) break;
        doc[Encode(key)] = std::move(encoded);
    }
    std::string text = size > kMaxFileBytes ? std::string() : doc.dump(2);
    if (size > kMaxFileBytes || text.size() > kMaxFileBytes) {
        std::fprintf(stderr, "prefs: not saved: %s would be over the 64 MiB limit\n",
                     file_.c_str());
        SetSaveProblem("the saved game is too large");
        return std::nullopt;
    }
    return text;
}

void PrefStore::WriteText(const std::string& text) {
    Fd dir = OpenFolder(folder_);
    std::string problem;
    if (!dir) {
        problem = posix::ErrnoText("open folder");
    } else if (posix::ReplaceFile(dir.get(), kFileName, text, problem)) {
        if (!problem.empty())
            std::fprintf(stderr, "prefs: %s may not survive a power cut (%s)\n", file_.c_str(),
                         problem.c_str());
        SetSaveProblem({});
        return;
    }
    std::fprintf(stderr, "prefs: could not save %s: %s\n", file_.c_str(), problem.c_str());
    const std::size_t colon = problem.rfind(": ");
    SetSaveProblem(colon == std::string::npos ? problem : problem.substr(colon + 2));
}

}  // namespace platform
