/*
 * Keeps reminders and their channels in one JSON file and brings each reminder out once its UTC
 * fire time has come. Load parses that file through Read, and every later change is written back
 * whole by Save from Write's text. Schedule gives the id, saves, then offers the reminder to the
 * system's scheduler; DeliverDue, run by the frame loop, removes what is due, saves, and passes to
 * the sink what the system did not take. When loading sets saveBlocked_, Save does nothing from
 * then on and the schedule lives in memory alone.
 */
#include "sdk/scheduled_notifications.h"

#include <algorithm>
#include <cstdint>
#include <iostream>
#include <iterator>
#include <limits>
#include <nlohmann/json.hpp>
#include <set>

#include "engine/clock.h"
#include "engine/storage.h"

namespace sdk {

namespace {

using nlohmann::json;

// Written into every file and compared for equality in Read, so raising it turns existing files
// into unreadable ones unless Read also learns the old number.
constexpr int kFileVersion = 1;

// The values a stored name can turn back into. A new enumerator needs an entry here, or the next
// load refuses a file that holds it, and a case in ImportanceName, or it is written as "default".
constexpr NotificationImportance kImportances[] = {
    NotificationImportance::None, NotificationImportance::Min, NotificationImportance::Low,
    NotificationImportance::Default, NotificationImportance::High};

// Matches the exact names Write puts into the file, case included; `out` stays untouched when none
// fits.
bool ImportanceFromName(const std::string& name, NotificationImportance& out) {
    for (NotificationImportance i : kImportances)
        if (name == ImportanceName(i)) {
            out = i;
            return true;
        }
    return false;
}

// The limit counts bytes, not characters: 4096 bytes still fit, while 2000 characters of three
// UTF-8 bytes each make 6000 and do not.
bool FitsText(const std::string& s) {
    return s.size() <= ScheduledNotificationCenter::kMaxTextBytes;
}

// A string member within the size limit.
bool TextField(const json& o, const char* key, std::string& out, std::string& problem) {
    auto it = o.find(key);
    if (it == o.end() || !it->is_string()) {
        problem = std::string("\"") + key + "\" is not a text";
        return false;
    }
    // Filled before the size check, so after a false result `out` may hold the oversized text;
    // Read drops its locals in that case.
    out = it->get<std::string>();
    if (!FitsText(out)) {
        problem = std::string("\"") + key + "\" is longer than " +
                  std::to_string(ScheduledNotificationCenter::kMaxTextBytes) + " bytes";
        return false;
    }
    return true;
}

// Takes JSON integers only: 5 passes, 5.0 and "5" do not. The parser keeps non-negative numbers as
// unsigned, hence the separate upper check: 9223372036854775808 would otherwise turn negative in
// the conversion to int64.
bool IntField(const json& o, const char* key, std::int64_t& out, std::string& problem) {
    auto it = o.find(key);
    if (it == o.end() || !it->is_number_integer() ||
        (it->is_number_unsigned() &&
         it->get<std::uint64_t>() >
             static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))) {
        problem = std::string("\"") + key + "\" is not a whole number";
        return false;
    }
    out = it->get<std::int64_t>();
    return true;
}

}  // namespace

const char* ImportanceName(NotificationImportance importance) {
    switch (importance) {
        case NotificationImportance::None:
            return "none";
        case NotificationImportance::Min:
            return "min";
        case NotificationImportance::Low:
            return "low";
        case NotificationImportance::Default:
            return "default";
        case NotificationImportance::High:
            return "high";
    }
    // Reached only by a value outside the enumerators. The switch has no default label, so a
    // compiler that warns of unhandled enumerators can point at a new one.
    return "default";
}

// Uses nothing but its arguments; the keys and the nesting must stay those that Read looks up.
std::string ScheduledNotificationCenter::Write(std::int64_t nextId,
                                               const std::vector<NotificationChannel>& channels,
                                               const std::vector<Notification>& pending) {
    // Started as an array so that an empty list is written as [] and not as null, which Read
    // refuses.
    json c = json::array();
    for (auto& ch : channels)
        c.push_back({{"id", ch.id},
                     {"name", ch.name},
                     {"importance", ImportanceName(ch.importance)},
                     {"description", ch.description}});
    json p = json::array();
    for (auto& n : pending)
        p.push_back({{"id", n.id},
                     {"title", n.title},
                     {"text", n.text},
                     {"channel", n.channel},
                     {"fireAtUtcMillis", n.fireAtUtcMillis}});
    json doc = {{"version", kFileVersion}, {"nextId", nextId}, {"channels", c}, {"pending", p}};
    // With the default handler dump throws on text that is not valid UTF-8; here the bad bytes
    // become replacement characters and the schedule is still saved.
    return doc.dump(2, ' ', false, json::error_handler_t::replace) + "\n";
}

// Collects everything in locals and stops at the first fault, which `problem` then describes; one
// bad entry refuses the whole text.
bool ScheduledNotificationCenter::Read(const std::string& text, std::int64_t& nextId,
                                       std::vector<NotificationChannel>& channels,
                                       std::vector<Notification>& pending, std::string& problem) {
    const json doc = json::parse(text, nullptr, /*allow_exceptions=*/false);
    if (doc.is_discarded() || !doc.is_object()) {
        problem = "not a JSON object";
        return false;
    }
    std::int64_t version = 0, next = 0;
    if (!IntField(doc, "version", version, problem)) return false;
    if (version != kFileVersion) {
        problem = "version " + std::to_string(version) + " is not " + std::to_string(kFileVersion);
        return false;
    }
    if (!IntField(doc, "nextId", next, problem)) return false;
    auto c = doc.find("channels");
    auto p = doc.find("pending");
    // The count is checked before any entry is looked at; the limits are the ones RegisterChannel
    // and Schedule keep, so a loaded schedule never starts above them.
    if (c == doc.end() || !c->is_array() || c->size() > kMaxChannels) {
        problem = "\"channels\" is not a list of at most " + std::to_string(kMaxChannels);
        return false;
    }
    if (p == doc.end() || !p->is_array() || p->size() > kMaxPending) {
        problem = "\"pending\" is not a list of at most " + std::to_string(kMaxPending);
        return false;
    }
    std::vector<NotificationChannel> readChannels;
    std::set<std::string> channelIds;
    for (const json& item : *c) {
        if (!item.is_object()) {
            problem = "a channel is not an object";
            return false;
        }
        NotificationChannel ch;
        std::string importance;
        if (!TextField(item, "id", ch.id, problem) || !TextField(item, "name", ch.name, problem) ||
            !TextField(item, "importance", importance, problem) ||
            !TextField(item, "description", ch.description, problem))
            return false;
        if (!ImportanceFromName(importance, ch.importance)) {
            problem = "importance \"" + importance + "\" is none of none, min, low, default, high";
            return false;
        }
        // Channels are looked up by id and the first match wins, so a second one with the same id
        // could never be reached.
        if (ch.id.empty() || !channelIds.insert(ch.id).second) {
            problem = "a channel id is empty or appears twice";
            return false;
        }
        readChannels.push_back(std::move(ch));
    }
    std::vector<Notification> readPending;
    std::set<std::int64_t> ids;
    std::int64_t maxId = 0;
    for (const json& item : *p) {
        if (!item.is_object()) {
            problem = "a notification is not an object";
            return false;
        }
        Notification n;
        if (!IntField(item, "id", n.id, problem) || !TextField(item, "title", n.title, problem) ||
            !TextField(item, "text", n.text, problem) ||
            !TextField(item, "channel", n.channel, problem) ||
            !IntField(item, "fireAtUtcMillis", n.fireAtUtcMillis, problem))
            return false;
        // Zero is Schedule's answer for a reminder it could not keep, so no kept one may carry it.
        if (n.id <= 0 || !ids.insert(n.id).second) {
            problem = "a notification id is not positive or appears twice";
            return false;
        }
        // The highest id decides what is given next: with nextId 3 and reminders 4 and 7 in the
        // file the next id is 8; with no reminders and nextId -5 it is 1.
        maxId = std::max(maxId, n.id);
        readPending.push_back(std::move(n));
    }
    // Must come before maxId + 1 is computed, which would overflow a signed integer here.
    if (maxId == std::numeric_limits<std::int64_t>::max()) {
        problem = "a notification id leaves no room for another";
        return false;
    }
    // Ids are never given twice, even when a hand-edited file says otherwise.
    nextId = std::max({next, maxId + 1, std::int64_t{1}});
    // No check follows, so the id counter and both lists change together or not at all.
    channels = std::move(readChannels);
    pending = std::move(readPending);
    return true;
}

// takeBack_ is set from the member system_, which is declared before it and so already holds the
// pointer; the parameter has been moved from by then.
ScheduledNotificationCenter::ScheduledNotificationCenter(engine::DataFiles& files,
                                                         const engine::Clock& clock,
                                                         std::shared_ptr<NotificationSink> sink,
                                                         std::ostream* problems,
                                                         std::shared_ptr<SystemReminders> system,
                                                         TakeBack takeBack)
    : files_(files),
      clock_(clock),
      sink_(std::move(sink)),
      problems_(problems),
      system_(std::move(system)),
      takeBack_(system_ != nullptr) {
    // With TakeBack::Later the flag stays set, and Schedule makes the call before its first
    // hand-over if nobody did earlier.
    if (takeBack == TakeBack::Now) TakeBackFromSystem();
    Load();
}

void ScheduledNotificationCenter::TakeBackFromSystem() {
    // As a phone does at an app's start: what the last departure left pending goes.
    if (!takeBack_) return;
    // Makes this a one-time step: a second CancelAll would reach the reminders this run has handed
    // over since.
    takeBack_ = false;
    system_->CancelAll();
}

ScheduledNotificationCenter::~ScheduledNotificationCenter() = default;

// Flushed at once, so the message is out even if the process ends abruptly soon after.
void ScheduledNotificationCenter::Report(const std::string& message) const {
    std::ostream& out = problems_ ? *problems_ : std::cerr;
    out << message << "\n";
    out.flush();
}

// Ends in one of four ways: no file, an empty schedule without a message; a readable one, its
// content; a refused one, left in place with saving blocked; anything else, moved aside and
// reported.
void ScheduledNotificationCenter::Load() {
    const engine::DataFiles::ReadResult r = files_.Read(kFileName, kMaxFileBytes);
    if (r.status == engine::DataFiles::ReadStatus::Missing) return;
    std::string problem = r.problem;
    // Read runs only when the bytes arrived, and then replaces the storage's message with its own
    // reason.
    if (r.status == engine::DataFiles::ReadStatus::Ok &&
        Read(r.data, nextId_, channels_, pending_, problem))
        return;
    if (r.status == engine::DataFiles::ReadStatus::Refused) {
        // Not damage: the file may read another time; nothing moves or replaces it.
        saveBlocked_ = true;
        Report(std::string("notification schedule ") + kFileName + " cannot be read (" + problem +
               "); it stays as it is, the reminders are kept until the game ends");
        return;
    }
    // An empty name means the file could not be set aside. It is then still the only copy, and the
    // next Save would overwrite it.
    keptAside_ = files_.KeepAside(kFileName);
    saveBlocked_ = keptAside_.empty();
    if (saveBlocked_)
        Report(std::string("notification schedule ") + kFileName + " is unreadable (" + problem +
               ") and could not be kept aside; starting empty, nothing will be saved");
    else
        Report(std::string("notification schedule ") + kFileName + " is unreadable (" + problem +
               "); kept as " + keptAside_ + ", starting empty");
}

void ScheduledNotificationCenter::Save() {
    if (saveBlocked_) return;
    // A failed write undoes nothing in memory, and since each save writes the whole schedule, the
    // next one that succeeds makes up for it.
    if (!files_.Write(kFileName, Write(nextId_, channels_, pending_)))
        Report(std::string("notification schedule ") + kFileName +
               " could not be written; the change holds until the game ends");
}

// A channel with a known id replaces the old one in place, even when the list is full; only a new
// id counts against kMaxChannels. What does not fit is dropped without a message.
void ScheduledNotificationCenter::RegisterChannel(const NotificationChannel& channel) {
    if (channel.id.empty() || !FitsText(channel.id) || !FitsText(channel.name) ||
        !FitsText(channel.description))
        return;
    auto it = std::find_if(channels_.begin(), channels_.end(),
                           [&](const NotificationChannel& c) { return c.id == channel.id; });
    if (it != channels_.end()) {
        // Registering the same channels again, as at each start, costs no write.
        if (*it == channel) return;
        *it = channel;
    } else {
        if (channels_.size() >= kMaxChannels) return;
        channels_.push_back(channel);
    }
    Save();
}

// Any id the caller set is overwritten. Refusals come before the counter moves, so a refused
// reminder uses up no id.
std::int64_t ScheduledNotificationCenter::Schedule(Notification n) {
    if (!FitsText(n.title) || !FitsText(n.text) || !FitsText(n.channel) ||
        pending_.size() >= kMaxPending || nextId_ == std::numeric_limits<std::int64_t>::max())
        return 0;
    n.id = nextId_++;
    pending_.push_back(std::move(n));
    Save();
    // Refers into pending_, so nothing may add or remove entries while it is in use; the id is
    // copied out before the sink is called.
    const Notification& kept = pending_.back();
    // Has to precede HandOver: it cancels everything the system holds and would take the new
    // reminder with it.
    TakeBackFromSystem();
    // When the system declines, the id stays out of handedOver_ and DeliverDue gives the reminder
    // to the sink instead.
    if (system_ && system_->HandOver(kept)) handedOver_.insert(kept.id);
    const std::int64_t id = kept.id;
    if (sink_) {
        sink_->Kept(pending_);
        sink_->Scheduled();
    }
    return id;
}

// Leaves nextId_ alone, so ids of cancelled reminders do not come back. The sink is told even when
// nothing was pending.
void ScheduledNotificationCenter::CancelAll() {
    if (!pending_.empty()) {
        pending_.clear();
        Save();
    }
    // What earlier runs left is taken back once, before anything is handed over.
    if (system_ && !handedOver_.empty()) system_->CancelAll();
    handedOver_.clear();
    if (sink_) {
        sink_->Kept(pending_);
        sink_->WithdrawAll();
    }
}

// The list is in scheduling order, not by time, so all of it is scanned. At game time 12.0 a first
// reminder 5000 ms ahead gives 17.0, an overdue one gives 12.0.
double ScheduledNotificationCenter::DueAt(double gameTime) {
    if (pending_.empty()) return std::numeric_limits<double>::infinity();
    std::int64_t first = pending_.front().fireAtUtcMillis;
    for (const Notification& n : pending_) first = std::min(first, n.fireAtUtcMillis);
    const std::int64_t now = clock_.UtcMillis();
    return gameTime + (first > now ? static_cast<double>(first - now) / 1000.0 : 0.0);
}

// Runs every frame, so it leaves early when nothing is due; otherwise each frame would rewrite the
// file.
void ScheduledNotificationCenter::DeliverDue() {
    const std::int64_t now = clock_.UtcMillis();
    if (std::none_of(pending_.begin(), pending_.end(),
                     [now](const Notification& n) { return n.fireAtUtcMillis <= now; }))
        return;
    // Those still waiting move to the front and the due tail is taken out, both in their old
    // order. With fire times 300, 100, 200, 900 at 250, pending_ keeps 300 and 900 while `due`
    // gets 100 and 200.
    std::vector<Notification> due;
    auto rest =
        std::stable_partition(pending_.begin(), pending_.end(),
                              [now](const Notification& n) { return n.fireAtUtcMillis > now; });
    due.assign(std::make_move_iterator(rest), std::make_move_iterator(pending_.end()));
    pending_.erase(rest, pending_.end());
    // Several may be overdue at once, after a pause for example; they are shown oldest first, and
    // equal times keep the order of scheduling.
    std::stable_sort(due.begin(), due.end(), [](const Notification& a, const Notification& b) {
        return a.fireAtUtcMillis < b.fireAtUtcMillis;
    });
    // Out of the file before it is shown: a crash in between loses one reminder rather than
    // showing it again at every start.
    Save();
    // Walks the local list, so a sink that schedules or cancels from within Show does not disturb
    // the loop.
    for (const Notification& n : due) {
        // The system shows it, game or no game.
        if (handedOver_.erase(n.id) || !sink_) continue;
        auto it = std::find_if(channels_.begin(), channels_.end(),
                               [&](const NotificationChannel& c) { return c.id == n.channel; });
        // A copy, so it holds even if channels_ changes during Show. For an unregistered channel
        // only the id is filled in and the rest keeps its defaults.
        NotificationChannel channel;
        if (it != channels_.end())
            channel = *it;
        else
            channel.id = n.channel;
        sink_->Show(n, channel);
    }
}

}  // namespace sdk
