/*
 * Runs a chain in which each step starts the next only on success: Awake finds the service and
 * checks its dependencies, InitializeFirebase starts the fetch, and FetchComplete activates the
 * result and copies it into GameConfig. Both waits continue on the main thread. A break anywhere
 * in the chain leaves GameConfig as it was.
 */
#include "services/fire_base_remote_controller.h"

#include "engine/log.h"
#include "document/preference.h"
#include "sdk/services.h"

void FireBaseRemoteController::Awake() {
    if (sdk::Services* services = sdk::Find(runtime())) _remoteConfig = services->remoteConfig;
    if (!_remoteConfig) {
        engine::Log::Error("remote configuration: no service; the switches keep their values");
        return;
    }
    // The check can finish after this component is gone, so the callback holds a Ref and tests it
    // instead of capturing `this`.
    engine::Ref<FireBaseRemoteController> self = this;
    _remoteConfig->CheckAndFixDependenciesAsync().ContinueWithOnMainThread(
        [self](const sdk::Task<sdk::DependencyStatus>& task) {
            FireBaseRemoteController* c = self.get();
            if (!c) return;
            // Result() is read only from a task that ended normally; a faulted or cancelled check
            // counts as UnavailableOther and no fetch starts.
            c->dependencyStatus = task.IsCompleted() && !task.IsFaulted() && !task.IsCanceled()
                                      ? task.Result()
                                      : sdk::DependencyStatus::UnavailableOther;
            if (c->dependencyStatus == sdk::DependencyStatus::Available) c->InitializeFirebase();
        });
}

void FireBaseRemoteController::InitializeFirebase() {
    isFirebaseInitialized = true;
    FetchDataAsync();
}

sdk::Task<void> FireBaseRemoteController::FetchDataAsync() {
    engine::Ref<FireBaseRemoteController> self = this;
    // Zero: every run asks the server, never a cache of an earlier fetch.
    return _remoteConfig->FetchAsync(0).ContinueWithOnMainThread(
        [self](const sdk::Task<void>& fetchTask) {
            if (FireBaseRemoteController* c = self.get()) c->FetchComplete(fetchTask);
        });
}

void FireBaseRemoteController::FetchComplete(const sdk::Task<void>& /*fetchTask*/) {
    // The task's own outcome says nothing here: only the service's last-fetch status counts.
    const sdk::ConfigInfo info = _remoteConfig->Info();
    switch (info.lastFetchStatus) {
        case sdk::LastFetchStatus::Failure:
        case sdk::LastFetchStatus::Pending:
            return;
        case sdk::LastFetchStatus::Success:
            break;
    }
    // Activation must come before the reads below, because GetValue answers from the activated
    // values, not from those merely fetched.
    _remoteConfig->ActivateFetched();
    GameConfig& config = Preference::Instance(runtime()).DataGame.GameConfig;
    config.ShowAdResumeGame = _remoteConfig->GetValue("show_ad_resume_game").BooleanValue();
    config.ShowAdClickPause = _remoteConfig->GetValue("show_ad_click_pause").BooleanValue();
    config.IsTorvelProb = _remoteConfig->GetValue("clone_prob").BooleanValue();
}
