// The controller of the three remote switches over a remote-configuration service the test
// drives by hand: when it fetches, what decides the outcome, and what it writes.
#include "services/fire_base_remote_controller.h"

#include <gtest/gtest.h>

#include <map>
#include <optional>

#include "../support/frames.h"
#include "document/preference.h"
#include "sdk/services.h"

namespace {

using testsupport::Frames;

using sdk::DependencyStatus;
using sdk::LastFetchStatus;
using sdk::TaskStatus;

class FakeRemoteConfig final : public sdk::RemoteConfig {
  public:
    explicit FakeRemoteConfig(std::shared_ptr<engine::MainThreadQueue> queue)
        : queue_(queue), check(queue), fetch(queue) {}

    sdk::Task<DependencyStatus> CheckAndFixDependenciesAsync() override {
        ++checks;
        return check.task();
    }
    sdk::Task<void> FetchAsync(double cacheExpirationSeconds) override {
        fetches.push_back(cacheExpirationSeconds);
        return fetch.task();
    }
    sdk::ConfigInfo Info() const override { return info; }
    bool ActivateFetched() override {
        ++activations;
        active = fetched;
        return true;
    }
    sdk::ConfigValue GetValue(const std::string& key) const override {
        reads.push_back(key);
        auto it = active.find(key);
        return it == active.end() ? sdk::ConfigValue{} : sdk::ConfigValue{it->second, true};
    }

    std::shared_ptr<engine::MainThreadQueue> queue_;
    sdk::TaskCompletionSource<DependencyStatus> check;
    sdk::TaskCompletionSource<void> fetch;
    int checks = 0, activations = 0;
    std::vector<double> fetches;
    sdk::ConfigInfo info;
    std::map<std::string, std::string> fetched, active;
    mutable std::vector<std::string> reads;
};

// What a returning player's document may hold: none of the three at its default.
GameConfig Saved() {
    GameConfig c;
    c.ShowAdResumeGame = false;
    c.ShowAdClickPause = true;
    c.IsTorvelProb = false;
    return c;
}

class RemoteControllerTest : public testing::Test {
  protected:
    void SetUp() override {
        config = std::make_shared<FakeRemoteConfig>(rt.mainQueue());
        sdk::Services s;
        s.remoteConfig = config;
        sdk::Install(rt, std::move(s));
        Preference::Instance(rt).DataGame.GameConfig = Saved();
        Preference::Instance(rt).SaveData();
        stored = rt.prefs().GetString("PlenorHexaTorvel");
        controller =
            rt.CreateObject("FireBaseRemoteController")->AddComponent<FireBaseRemoteController>();
    }
    GameConfig& Switches() { return Preference::Instance(rt).DataGame.GameConfig; }
    // Through the check to a fetch in flight.
    void UpToTheFetch() {
        config->check.SetResult(DependencyStatus::Available);
        Frames(rt);
        ASSERT_EQ(config->fetches.size(), 1u);
    }

    engine::Runtime rt;
    std::shared_ptr<FakeRemoteConfig> config;
    std::string stored;
    FireBaseRemoteController* controller = nullptr;
};

TEST_F(RemoteControllerTest, AtCreationItChecksAndWaitsForTheCheck) {
    EXPECT_EQ(config->checks, 1);
    EXPECT_EQ(controller->dependencyStatus, DependencyStatus::UnavailableOther);
    EXPECT_FALSE(controller->isFirebaseInitialized);
    Frames(rt, 3);
    EXPECT_TRUE(config->fetches.empty());
}

TEST_F(RemoteControllerTest, AnyUnavailableCheckEndsTheRunsWorkWithoutAFetch) {
    for (auto status : {DependencyStatus::UnavailableMissing, DependencyStatus::UnavailableInvalid,
                        DependencyStatus::UnavailableOther}) {
        SetUp();
        config->check.SetResult(status);
        Frames(rt, 3);
        EXPECT_EQ(controller->dependencyStatus, status);
        EXPECT_FALSE(controller->isFirebaseInitialized);
        EXPECT_TRUE(config->fetches.empty());
        EXPECT_EQ(Switches(), Saved());
    }
}

// A check that ends without a result leaves nothing to read: the service counts as unavailable.
TEST_F(RemoteControllerTest, ACheckThatFailsOrIsCanceledEndsTheRunsWorkWithoutAFetch) {
    for (bool canceled : {false, true}) {
        SCOPED_TRACE(canceled ? "canceled" : "faulted");
        SetUp();
        if (canceled)
            config->check.SetCanceled();
        else
            config->check.SetException("no service on this device");
        Frames(rt, 3);
        EXPECT_EQ(controller->dependencyStatus, DependencyStatus::UnavailableOther);
        EXPECT_FALSE(controller->isFirebaseInitialized);
        EXPECT_TRUE(config->fetches.empty());
    }
}

TEST_F(RemoteControllerTest, AnAvailableServiceIsFetchedOnceWithoutCache) {
    UpToTheFetch();
    EXPECT_EQ(controller->dependencyStatus, DependencyStatus::Available);
    EXPECT_TRUE(controller->isFirebaseInitialized);
    EXPECT_EQ(config->fetches, std::vector<double>{0});
    Frames(rt, 10);
    EXPECT_EQ(config->fetches.size(), 1u);
}

TEST_F(RemoteControllerTest, OnlyTheLastFetchStatusDecidesNeverTheTasksOwnOutcome) {
    struct Case {
        LastFetchStatus status;
        TaskStatus task;
        bool applied;
    };
    const Case cases[] = {
        {LastFetchStatus::Success, TaskStatus::Completed, true},
        {LastFetchStatus::Success, TaskStatus::Faulted, true},
        {LastFetchStatus::Success, TaskStatus::Canceled, true},
        {LastFetchStatus::Failure, TaskStatus::Completed, false},
        {LastFetchStatus::Failure, TaskStatus::Faulted, false},
        {LastFetchStatus::Pending, TaskStatus::Completed, false},
        {LastFetchStatus::Pending, TaskStatus::Canceled, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.status) * 10 + static_cast<int>(c.task));
        SetUp();
        UpToTheFetch();
        config->fetched = {{"show_ad_resume_game", "true"},
                           {"show_ad_click_pause", "false"},
                           {"clone_prob", "true"}};
        config->info.lastFetchStatus = c.status;
        if (c.task == TaskStatus::Completed) config->fetch.SetResult();
        if (c.task == TaskStatus::Faulted) config->fetch.SetException("refused");
        if (c.task == TaskStatus::Canceled) config->fetch.SetCanceled();
        Frames(rt, 2);
        EXPECT_EQ(config->activations, c.applied ? 1 : 0);
        EXPECT_EQ(Switches(), c.applied ? GameConfig{} : Saved());
    }
}

TEST_F(RemoteControllerTest, ASuccessOverwritesAllThreeInOrderAndAMissingKeyReadsFalse) {
    UpToTheFetch();
    config->fetched = {{"clone_prob", "yes"}, {"unrelated", "true"}};
    config->info.lastFetchStatus = LastFetchStatus::Success;
    config->fetch.SetResult();
    Frames(rt, 2);
    EXPECT_EQ(config->reads, (std::vector<std::string>{"show_ad_resume_game", "show_ad_click_pause",
                                                       "clone_prob"}));
    EXPECT_FALSE(Switches().ShowAdResumeGame);
    EXPECT_FALSE(Switches().ShowAdClickPause);
    EXPECT_TRUE(Switches().IsTorvelProb);
    // In memory only: the next save of the document carries them.
    EXPECT_EQ(rt.prefs().GetString("PlenorHexaTorvel"), stored);
    Preference::Instance(rt).SaveData();
    DataGame saved;
    ASSERT_TRUE(ReadDocument(rt.prefs().GetString("PlenorHexaTorvel"), saved));
    EXPECT_TRUE(saved.GameConfig.IsTorvelProb);
    EXPECT_FALSE(saved.GameConfig.ShowAdResumeGame);
}

TEST_F(RemoteControllerTest, AControllerGoneBeforeTheResultChangesNothing) {
    UpToTheFetch();
    rt.DestroyImmediate(controller->gameObject());
    config->fetched = {{"clone_prob", "true"}};
    config->info.lastFetchStatus = LastFetchStatus::Success;
    config->fetch.SetResult();
    Frames(rt, 2);
    EXPECT_EQ(config->activations, 0);
    EXPECT_EQ(Switches(), Saved());
}

TEST(RemoteControllerAlone, WithoutAServiceTheSwitchesKeepTheirValues) {
    engine::Runtime rt;
    Preference::Instance(rt).DataGame.GameConfig = Saved();
    auto* c = rt.CreateObject("R")->AddComponent<FireBaseRemoteController>();
    Frames(rt, 5);
    EXPECT_FALSE(c->isFirebaseInitialized);
    EXPECT_EQ(Preference::Instance(rt).DataGame.GameConfig, Saved());
}

}  // namespace
