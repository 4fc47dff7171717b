#pragma once
// Fetches the three remote switches once per run and writes them into the saved document's
// GameConfig, where the play stage and the pause dialog read them. Nothing calls it; the next
// save of the document carries what it wrote.
#include <memory>

#include "engine/runtime.h"
#include "sdk/remote_config.h"

class FireBaseRemoteController : public engine::Component {
    ENGINE_COMPONENT(FireBaseRemoteController)
public:
    sdk::DependencyStatus dependencyStatus = sdk::DependencyStatus::UnavailableOther;
    bool isFirebaseInitialized = false;

    void Awake() override;

    void InitializeFirebase();
    sdk::Task<void> FetchDataAsync();
    void FetchComplete(const sdk::Task<void>& fetchTask);

private:
    std::shared_ptr<sdk::RemoteConfig> _remoteConfig;
};
