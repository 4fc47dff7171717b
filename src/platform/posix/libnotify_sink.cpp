/*
 * Shows desktop notifications through libnotify, which is loaded at run time and called from one
 * worker thread, so a slow daemon does not hold up the caller. Show and WithdrawAll only queue
 * closures; the worker runs them one at a time in the order they came. When the library is missing
 * or a notification cannot be shown, a line on stderr takes its place. Destruction drops what is
 * still queued, so Flush has to come first when that work must be done. `worker_` is made and read
 * without a lock, which expects the sink's methods to be called from one thread.
 */
#include "platform/posix/libnotify_sink.h"

#include <dlfcn.h>
#include <libnotify/notify.h>

#include <condition_variable>
#include <cstdio>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace platform {

namespace {

// Notifications this process showed and may still take back; older ones are let go.
constexpr std::size_t kMaxShown = 16;

// The few entry points used, typed by the library's own declarations.
struct Libnotify {
    decltype(&notify_init) init = nullptr;
    decltype(&notify_notification_new) create = nullptr;
    decltype(&notify_notification_set_urgency) setUrgency = nullptr;
    decltype(&notify_notification_show) show = nullptr;
    decltype(&notify_notification_close) close = nullptr;
    decltype(&g_object_unref) unref = nullptr;
    decltype(&g_error_free) freeError = nullptr;

    // Empty when the library or one of its entry points is not there.
    static std::string Load(const std::string& library, Libnotify& out) {
        // Never closed: the type system of the libraries below it cannot be unloaded.
        void* handle = ::dlopen(library.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (!handle) {
            const char* why = ::dlerror();
            return why ? why : "cannot load " + library;
        }
        // A missing entry point does not end the lookups, but one is enough to make the whole load
        // fail: no caller has to check single pointers.
        bool ok = true;
        auto get = [&](auto& fn, const char* name) {
            fn = reinterpret_cast<std::remove_reference_t<decltype(fn)>>(::dlsym(handle, name));
            ok = ok && fn;
        };
        get(out.init, "notify_init");
        get(out.create, "notify_notification_new");
        get(out.setUrgency, "notify_notification_set_urgency");
        get(out.show, "notify_notification_show");
        get(out.close, "notify_notification_close");
        get(out.unref, "g_object_unref");
        get(out.freeError, "g_error_free");
        return ok ? std::string() : library + " lacks an entry point";
    }
};

// The importance of the channel decides, not the notification. The switch has no default label, so
// compilers can warn when a new importance is added.
NotifyUrgency UrgencyOf(sdk::NotificationImportance importance) {
    switch (importance) {
        case sdk::NotificationImportance::None:
        case sdk::NotificationImportance::Min:
        case sdk::NotificationImportance::Low:
            return NOTIFY_URGENCY_LOW;
        case sdk::NotificationImportance::Default:
        case sdk::NotificationImportance::High:
            break;
    }
    // Critical ones stay until dismissed: too much for a reminder.
    return NOTIFY_URGENCY_NORMAL;
}

// Keeps a fallback message on one line: "a\nb" becomes "a b". The cast matters where char is
// signed, since the bytes of UTF-8 letters would be negative there and count as below 0x20.
std::string OneLine(const std::string& s) {
    std::string out = s;
    for (char& c : out)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) c = ' ';
    return out;
}

}  // namespace

std::string LibnotifySink::FallbackLine(const sdk::Notification& n) {
    return "notification: " + OneLine(n.title) + " \u2014 " + OneLine(n.text);
}

struct LibnotifySink::Worker {
    Worker(std::string appName, std::string library)
        : appName(std::move(appName)), library(std::move(library)) {
        thread = std::thread([this] { Run(); });
    }
    ~Worker() {
        {
            std::lock_guard<std::mutex> lock(mutex);
            stop = true;
            // Waiting work is dropped, but an item already running is finished before join
            // returns.
            work.clear();
        }
        changed.notify_all();
        thread.join();
    }

    void Add(std::function<void()> fn) {
        {
            std::lock_guard<std::mutex> lock(mutex);
            work.push_back(std::move(fn));
        }
        // Worker and Flush wait on the same condition variable, so waking just one could reach the
        // wrong waiter.
        changed.notify_all();
    }

    void Flush() {
        std::unique_lock<std::mutex> lock(mutex);
        // An empty queue is not enough: the last item leaves the queue before it runs, and `busy`
        // covers that time.
        changed.wait(lock, [this] { return work.empty() && !busy; });
    }

    void Run() {
        std::unique_lock<std::mutex> lock(mutex);
        while (true) {
            changed.wait(lock, [this] { return stop || !work.empty(); });
            if (stop) break;
            auto fn = std::move(work.front());
            work.pop_front();
            // Set under the same lock that took the item out, so Flush never sees an empty queue
            // and an idle worker while work is pending. The item then runs unlocked, which lets
            // Add go on during a slow call to the daemon.
            busy = true;
            lock.unlock();
            fn();
            lock.lock();
            busy = false;
            changed.notify_all();
        }
        lock.unlock();
        // Gives back the references without closing the notifications; only WithdrawAll closes
        // them.
        for (NotifyNotification* n : shown) lib.unref(n);
    }

    // Worker thread from here on.
    bool Ready() {
        // One attempt per worker. A failure stays in `problem`, and each later Show falls back
        // with the same reason instead of loading again.
        if (!tried) {
            tried = true;
            problem = Libnotify::Load(library, lib);
            if (problem.empty() && !lib.init(appName.c_str())) problem = "notify_init failed";
        }
        return problem.empty();
    }

    void Show(const sdk::Notification& n, const sdk::NotificationChannel& channel) {
        std::string why = Ready() ? TryShow(n, channel) : problem;
        if (why.empty()) return;
        std::fprintf(stderr, "%s (%s)\n", FallbackLine(n).c_str(), OneLine(why).c_str());
        std::fflush(stderr);
    }

    // Empty when the daemon took it, else why not.
    std::string TryShow(const sdk::Notification& n, const sdk::NotificationChannel& channel) {
        NotifyNotification* note = lib.create(n.title.c_str(), n.text.c_str(), nullptr);
        if (!note) return "the notification could not be made";
        lib.setUrgency(note, UrgencyOf(channel.importance));
        GError* error = nullptr;
        if (lib.show(note, &error)) {
            // `shown` takes over the reference from create. The 17th notification pushes out the
            // first, whose reference is dropped without closing it, so WithdrawAll reaches at most
            // the latest 16.
            shown.push_back(note);
            if (shown.size() > kMaxShown) {
                lib.unref(shown.front());
                shown.erase(shown.begin());
            }
            return {};
        }
        lib.unref(note);
        // Copied into a string before the error that owns the message is freed. A refusal may come
        // without an error, hence the fixed text.
        std::string why =
            error && error->message ? error->message : "no notification daemon answered";
        if (error) lib.freeError(error);
        return why;
    }

    // Needs no Ready check: `shown` has entries only after a successful load, so the loop does not
    // run with null entry points. An error on closing is freed and otherwise ignored, as the
    // notification may be gone already.
    void WithdrawAll() {
        for (NotifyNotification* n : shown) {
            GError* error = nullptr;
            lib.close(n, &error);
            if (error) lib.freeError(error);
            lib.unref(n);
        }
        // Without this, Run would drop the same references a second time at its end.
        shown.clear();
    }

    const std::string appName, library;
    // Guards `work`, `stop` and `busy`, the state shared between the threads.
    std::mutex mutex;
    std::condition_variable changed;
    std::deque<std::function<void()>> work;
    bool stop = false, busy = false;
    // The worker's own.
    Libnotify lib;
    bool tried = false;
    std::string problem;
    std::vector<NotifyNotification*> shown;
    std::thread thread;  // last: starts once the rest is there
};

LibnotifySink::LibnotifySink(std::string appName, std::string library)
    : appName_(std::move(appName)), library_(std::move(library)) {}

// Defined here because Worker is a complete type only in this file, and deleting it needs that.
LibnotifySink::~LibnotifySink() = default;

void LibnotifySink::Show(const sdk::Notification& notification,
                         const sdk::NotificationChannel& channel) {
    // The thread comes with the first reminder: a game that shows none starts none.
    if (!worker_) worker_ = std::make_unique<Worker>(appName_, library_);
    Worker* w = worker_.get();
    // Notification and channel are copied, since the caller's may be gone when the worker gets to
    // them. The bare pointer holds because Worker's destructor joins the thread before its members
    // go.
    w->Add([w, notification, channel] { w->Show(notification, channel); });
}

void LibnotifySink::WithdrawAll() {
    // Without a worker this run has shown nothing.
    if (!worker_) return;
    Worker* w = worker_.get();
    w->Add([w] { w->WithdrawAll(); });
}

void LibnotifySink::Flush() {
    if (worker_) worker_->Flush();
}

}  // namespace platform
