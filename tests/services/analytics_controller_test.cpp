// What each logging call writes to the two analytics services, and the guard around them.
#include "services/analytics_controller.h"

#include <gtest/gtest.h>

#include <functional>
#include <sstream>
#include <stdexcept>

#include "engine/log.h"
#include "engine/runtime.h"
#include "sdk/local_analytics.h"
#include "sdk/services.h"

namespace {

constexpr double kFrame = 1.0 / 60.0;
using Json = nlohmann::json;

// Nothing advances this clock, so every line carries the same known timestamp, with its 250
// milliseconds kept.
struct ClockPlatform : engine::Platform {
    engine::ManualClock manual{1714564800250};  // 2024-05-01T12:00:00.250Z
    engine::Clock* clock() override { return &manual; }
};

// Parses the whole file anew on each call, one JSON value to a line. A missing file gives an empty
// list, the same as an empty one, while a blank or malformed line throws and so fails the test.
std::vector<Json> Lines(const engine::MemoryDataFiles& files, const std::string& name) {
    std::vector<Json> out;
    auto it = files.files().find(name);
    if (it == files.files().end()) return out;
    std::istringstream in(it->second);
    for (std::string line; std::getline(in, line);) out.push_back(Json::parse(line));
    return out;
}

// Reset builds a runtime over files in memory, and Create then installs the services and the
// controller in it. After a Reset the controller pointer is stale until the next Create.
class AnalyticsTest : public ::testing::Test {
protected:
    void SetUp() override { Reset(); }
    // A fresh runtime: nothing of an earlier one can write into the new files.
    void Reset() {
        // Destroys the old runtime before the new one is built. The assignment alone would
        // construct the new one first, and both would exist for a moment.
        rtOwned.reset();
        rtOwned = std::make_unique<engine::Runtime>();
        rtOwned->SetPlatform(&platform);
        auto owned = std::make_unique<engine::MemoryDataFiles>();
        // The raw pointer is taken before ownership moves to the runtime, since owned is empty
        // afterwards. It lets the tests read the files and dies with that runtime.
        files = owned.get();
        rtOwned->SetDataFiles(std::move(owned));
        settings =
            std::make_shared<sdk::Settings>([](const char*) -> const char* { return nullptr; });
    }
    // The controller over the given services (the local ones where null).
    void Create(std::shared_ptr<sdk::AnalyticsService> analytics = nullptr,
                std::shared_ptr<sdk::AppEventsService> appEvents = nullptr) {
        // One journal shared by both local services, so it records the order of events across the
        // two files.
        journal = std::make_shared<sdk::EventJournal>();
        // Both logs are made in any case; where the caller passes its own service, the matching
        // log is handed to no service.
        auto events =
            std::make_shared<sdk::EventLog>(rt(), settings, sdk::LocalAnalytics::kFile, "a");
        auto app = std::make_shared<sdk::EventLog>(rt(), settings, sdk::LocalAppEvents::kFile, "b");
        sdk::Services s;
        s.settings = settings;
        s.analytics =
            analytics ? analytics : std::make_shared<sdk::LocalAnalytics>(rt(), events, journal);
        s.appEvents =
            appEvents ? appEvents : std::make_shared<sdk::LocalAppEvents>(rt(), app, journal);
        // Must come before the controller is created: the controller logs its login while it is
        // being added, before any frame, and needs the services by then.
        sdk::Install(rt(), s);
        controller = rt().CreateObject("AnalyticsController")->AddComponent<AnalyticsController>();
    }
    std::vector<Json> Events() { return Lines(*files, sdk::LocalAnalytics::kFile); }
    std::vector<Json> AppEvents() { return Lines(*files, sdk::LocalAppEvents::kFile); }

    ClockPlatform platform;
    // Declared after platform and so destroyed before it, because the runtime holds a pointer to
    // the platform.
    std::unique_ptr<engine::Runtime> rtOwned;
    engine::Runtime& rt() { return *rtOwned; }
    engine::MemoryDataFiles* files = nullptr;
    std::shared_ptr<sdk::Settings> settings;
    std::shared_ptr<sdk::EventJournal> journal;
    AnalyticsController* controller = nullptr;
};

// An analytics service that fails on the event named `failOn`.
struct Throwing : sdk::AnalyticsService {
    std::string failOn;
    std::vector<std::string> got;
    // Throws before recording, so got lists only the events that the service accepted.
    void Check(const std::string& n) {
        if (n == failOn) throw std::runtime_error("service down");
        got.push_back(n);
    }
    void LogEvent(const std::string& n) override { Check(n); }
    void LogEvent(const std::string& n, const std::string&, const std::string&) override {
        Check(n);
    }
    void LogEvent(const std::string& n, const std::string&, std::int64_t) override { Check(n); }
    // The login has no name of its own in this interface; giving it one here lets failOn select
    // it.
    void LogLoginEvent() override { Check("login"); }
};

// An app-events service whose initialisations complete only when the test says so.
struct SlowAppEvents : sdk::AppEventsService {
    // Tests may set this before Create, to start with a service that is already initialised.
    bool initialized = false;
    // Completions in the order of the Init calls, kept here and not run until Complete.
    std::vector<std::function<void()>> inits;
    std::vector<std::string> logged;
    int activations = 0;
    bool IsInitialized() const override { return initialized; }
    void Init(std::function<void()> done) override { inits.push_back(std::move(done)); }
    void ActivateApp() override { ++activations; }
    void LogAppEvent(const std::string& name, std::optional<float> value,
                     const std::optional<Parameters>& params) override {
        // Flattens an event into one comparable string, such as "Game_over 30 Score=Score". The
        // value is cut to an integer, and a missing value becomes -1, so it can't be confused with
        // a logged 0.
        std::string s = name + " " + std::to_string(static_cast<int>(value.value_or(-1)));
        if (params)
            for (auto& [k, v] : *params) s += " " + k + "=" + v;
        logged.push_back(s);
    }
    // The service counts as initialised before the completion runs, as the completion may ask. The
    // entry stays in the list, so the indices of the others hold, and completing the same index
    // twice would run it twice. The index must be below inits.size().
    void Complete(std::size_t i) {
        initialized = true;
        inits[i]();
    }
};

}  // namespace

TEST_F(AnalyticsTest, EachCallWritesItsLinesToBothFiles) {
    // The expected lists are complete and in order: a missing, additional or swapped line fails
    // the case.
    struct Case {
        const char* what;
        std::function<void(AnalyticsController&)> call;
        std::vector<Json> events;
        std::vector<Json> appEvents;
    };
    const Json none = Json::object();
    // The two services get different shapes of one call. For a new game with 25 gems, analytics
    // stores the number as the parameter, {"Gem": 25}, while the app event carries 25 as its value
    // to sum and the parameter's name as its text, {"Gem": "Gem"}. An ad gives one analytics line
    // but two app events, the specific name first and the general one after it.
    const std::vector<Case> cases{
        {"tutorial end",
         [](auto& a) { a.LogEvent(AnalyticsController::FINISH_TUTORIAL); },
         {{{"name", "Finish_tutorial"}, {"params", none}}},
         {{{"name", "Finish_tutorial"}, {"valueToSum", 0.0}, {"params", none}}}},
        {"new game",
         [](auto& a) { a.LogEvent(AnalyticsController::START_GAME, AnalyticsController::Gem, 25); },
         {{{"name", "Start_game"}, {"params", {{"Gem", 25}}}}},
         {{{"name", "Start_game"}, {"valueToSum", 25.0}, {"params", {{"Gem", "Gem"}}}}}},
        {"game over at 0",
         [](auto& a) { a.LogEvent(AnalyticsController::GAME_OVER, AnalyticsController::SCORE, 0); },
         {{{"name", "Game_over"}, {"params", {{"Score", 0}}}}},
         {{{"name", "Game_over"}, {"valueToSum", 0.0}, {"params", {{"Score", "Score"}}}}}},
        {"interstitial",
         [](auto& a) { a.LogInterEvent(); },
         {{{"name", "Watch_ads"}, {"params", {{"Type", "interstitial"}}}}},
         {{{"name", "Watch_ads_interstitial"}, {"valueToSum", 0.0}, {"params", {{"Type", "Type"}}}},
          {{"name", "Watch_ads"}, {"valueToSum", 0.0}, {"params", none}}}},
        {"rewarded video",
         [](auto& a) { a.LogRewardEvent(); },
         {{{"name", "Watch_ads"}, {"params", {{"Type", "reward"}}}}},
         {{{"name", "Watch_ads_reward"}, {"valueToSum", 0.0}, {"params", {{"Type", "Type"}}}},
          {{"name", "Watch_ads"}, {"valueToSum", 0.0}, {"params", none}}}},
    };
    for (const Case& c : cases) {
        Reset();
        Create();
        rt().Frame(kFrame);  // the app-events service completes its start
        // The start has already written its own lines, the login and the activation, so each case
        // is counted from here. For an interstitial, the app events go from 1 to 3.
        std::size_t e0 = Events().size(), a0 = AppEvents().size();
        c.call(*controller);
        // Read without another frame: once the service is ready, a call writes its lines before it
        // returns.
        auto events = Events(), app = AppEvents();
        // These must stop the test on a mismatch, since the loops below index by the expected
        // sizes and would run past the end of a shorter list.
        ASSERT_EQ(events.size() - e0, c.events.size()) << c.what;
        ASSERT_EQ(app.size() - a0, c.appEvents.size()) << c.what;
        // The event's part of each envelope line: its name, its parameters (JSON text in the
        // line), the value to sum of an app event (null for analytics).
        for (std::size_t i = 0; i < c.events.size(); ++i) {
            const Json& line = events[e0 + i];
            EXPECT_EQ(line["ts"], 1714564800250);
            EXPECT_TRUE(line["value"].is_null()) << c.what;
            const Json got{{"name", line["name"]},
                           {"params", Json::parse(line["params"].get<std::string>())}};
            EXPECT_EQ(got, c.events[i]) << c.what;
        }
        for (std::size_t i = 0; i < c.appEvents.size(); ++i) {
            const Json& line = app[a0 + i];
            EXPECT_TRUE(line["value"].is_number()) << c.what;
            // Numbers compare by value in this JSON library, so an expected 25.0 would match a
            // stored 25 as well.
            const Json got{{"name", line["name"]},
                           {"valueToSum", line["value"]},
                           {"params", Json::parse(line["params"].get<std::string>())}};
            EXPECT_EQ(got, c.appEvents[i]) << c.what;
        }
    }
}

TEST_F(AnalyticsTest, StartLogsInAndActivatesOnceTheServiceIsReady) {
    Create();
    auto events = Events();
    // The login is there before any frame has run, as analytics needs no initialisation.
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0]["name"], sdk::LocalAnalytics::kLoginEvent);
    EXPECT_TRUE(AppEvents().empty());  // still initialising
    rt().Frame(kFrame);
    auto app = AppEvents();
    // One frame is enough for the local service to finish its initialisation, and the activation
    // follows in that same frame.
    ASSERT_EQ(app.size(), 1u);
    EXPECT_EQ(app[0]["name"], sdk::LocalAppEvents::kActivateEvent);
    // The files alone can't show which of the two events came first; the shared journal does.
    EXPECT_EQ(journal->Drain(),
              (std::vector<std::string>{"analytics:login", "appevents:activate_app"}));
}

TEST_F(AnalyticsTest, AnInitialisedServiceIsActivatedAtOnce) {
    auto slow = std::make_shared<SlowAppEvents>();
    slow->initialized = true;
    Create(nullptr, slow);
    // No frame has run: the activation happens while the controller is being created, and no
    // initialisation is requested.
    EXPECT_EQ(slow->activations, 1);
    EXPECT_TRUE(slow->inits.empty());
}

TEST_F(AnalyticsTest, AFailingServiceEndsTheCallAndTheOtherHearsNothing) {
    auto throwing = std::make_shared<Throwing>();
    throwing->failOn = "Game_over";
    Create(throwing);
    // Lets the activation be written first; otherwise it could land after the count below and look
    // like an app event of the failing call.
    rt().Frame(kFrame);
    std::size_t before = AppEvents().size();
    // Logging is switched on only around the call, so that the guard's message reaches the
    // captured stderr.
    engine::Log::SetEnabled(true);
    ::testing::internal::CaptureStderr();
    controller->LogEvent(AnalyticsController::GAME_OVER, AnalyticsController::SCORE, 120);
    std::string err = ::testing::internal::GetCapturedStderr();
    engine::Log::SetEnabled(false);
    // Analytics is called first, so its exception skips the app event too: neither service has
    // this Game_over.
    EXPECT_EQ(AppEvents().size(), before);
    EXPECT_NE(err.find("service down"), std::string::npos) << err;
    // The next call goes through as usual.
    controller->LogEvent(AnalyticsController::FINISH_TUTORIAL);
    EXPECT_EQ(AppEvents().size(), before + 1);
    EXPECT_EQ(throwing->got.back(), "Finish_tutorial");
}

TEST_F(AnalyticsTest, AFailingStartIsGuardedToo) {
    auto throwing = std::make_shared<Throwing>();
    throwing->failOn = "login";
    // The login throws inside this call. Getting past it shows that the exception doesn't leave
    // the controller's start.
    Create(throwing);
    rt().Frame(kFrame);
    controller->LogEvent(AnalyticsController::FINISH_TUTORIAL);
    // The failed login is absent because the service throws before recording, and the controller
    // still works after a failed start.
    EXPECT_EQ(throwing->got, std::vector<std::string>{"Finish_tutorial"});
}

TEST_F(AnalyticsTest, EventsBeforeInitialisationEachWaitForAnInitialisationOfTheirOwn) {
    auto slow = std::make_shared<SlowAppEvents>();
    Create(nullptr, slow);
    ASSERT_EQ(slow->inits.size(), 1u);  // the activation's
    controller->LogEvent(AnalyticsController::FINISH_TUTORIAL);
    controller->LogEvent(AnalyticsController::GAME_OVER, AnalyticsController::SCORE, 30);
    // One initialisation for the activation and one for each of the two events; requests are not
    // merged.
    ASSERT_EQ(slow->inits.size(), 3u);
    EXPECT_TRUE(slow->logged.empty());
    EXPECT_EQ(controller->waitingEvents(), 2u);
    // Each completion step sends its own event and nothing else.
    slow->Complete(2);
    // Index 2 belongs to Game_over, the later event. The service now reports itself initialised,
    // yet Finish_tutorial goes on waiting for its own completion, so the order of completions
    // decides the order of sending.
    EXPECT_EQ(slow->logged, std::vector<std::string>{"Game_over 30 Score=Score"});
    slow->Complete(1);
    EXPECT_EQ(slow->logged,
              (std::vector<std::string>{"Game_over 30 Score=Score", "Finish_tutorial 0"}));
    // Index 0 is the activation's completion: it activates the app once and logs no event.
    slow->Complete(0);
    EXPECT_EQ(slow->activations, 1);
    EXPECT_EQ(slow->logged.size(), 2u);
    // Once initialised, events go straight through.
    controller->LogInterEvent();
    // Still three: an initialised service is not asked to initialise again.
    EXPECT_EQ(slow->inits.size(), 3u);
    // The last of the call's two app events, the general one, which has no parameters and
    // therefore no suffix here.
    EXPECT_EQ(slow->logged.back(), "Watch_ads 0");
}

TEST_F(AnalyticsTest, TwoEventsBeforeTheLocalServiceIsReadyLandInOrder) {
    Create();
    controller->LogEvent(AnalyticsController::START_GAME, AnalyticsController::Gem, 3);
    controller->LogEvent(AnalyticsController::FINISH_TUTORIAL);
    EXPECT_TRUE(AppEvents().empty());
    // This one frame completes all three initialisations, in the order they were requested: the
    // activation, then the two events.
    rt().Frame(kFrame);
    auto app = AppEvents();
    ASSERT_EQ(app.size(), 3u);
    EXPECT_EQ(app[0]["name"], "activate_app");
    EXPECT_EQ(app[1]["name"], "Start_game");
    EXPECT_EQ(app[1]["value"], 3.0);
    EXPECT_EQ(app[2]["name"], "Finish_tutorial");
    EXPECT_EQ(controller->waitingEvents(), 0u);
}

TEST_F(AnalyticsTest, AnInitialisationThatNeverCompletesKeepsOnlyTheNewestEvents) {
    auto slow = std::make_shared<SlowAppEvents>();
    Create(nullptr, slow);
    const std::size_t extra = 5;
    // The score is the event's number, from 0 to MAX_WAITING_EVENTS + 4, so the log shows which
    // events survived.
    for (std::size_t i = 0; i < AnalyticsController::MAX_WAITING_EVENTS + extra; ++i)
        controller->LogEvent(AnalyticsController::GAME_OVER, AnalyticsController::SCORE,
                             static_cast<int>(i));
    EXPECT_EQ(controller->waitingEvents(), AnalyticsController::MAX_WAITING_EVENTS);
    EXPECT_EQ(controller->droppedEvents(), extra);
    // Completes the initialisations of dropped events too. Those must send nothing, which is why
    // the log holds no more than the maximum.
    for (std::size_t i = 0; i < slow->inits.size(); ++i) slow->Complete(i);
    ASSERT_EQ(slow->logged.size(), AnalyticsController::MAX_WAITING_EVENTS);
    // The oldest go first: with 5 too many, scores 0 to 4 are dropped and the first one sent has
    // score 5.
    EXPECT_EQ(slow->logged.front(), "Game_over " + std::to_string(extra) + " Score=Score");
    EXPECT_EQ(controller->waitingEvents(), 0u);
}

TEST_F(AnalyticsTest, AFailureInACompletionStepIsGuarded) {
    // Fails only when an event is finally sent. Init and Complete work as in the base, so the
    // exception comes out of the completion, long after LogEvent has returned.
    struct ThrowingLate : SlowAppEvents {
        void LogAppEvent(const std::string&, std::optional<float>,
                         const std::optional<Parameters>&) override {
            throw std::runtime_error("late failure");
        }
    };
    auto late = std::make_shared<ThrowingLate>();
    Create(nullptr, late);
    controller->LogEvent(AnalyticsController::FINISH_TUTORIAL);
    // Index 0 is the activation's, 1 the event's. The test calls the completion directly, outside
    // the guard around LogEvent, so the completion needs a guard of its own.
    EXPECT_NO_THROW(late->Complete(1));
}
