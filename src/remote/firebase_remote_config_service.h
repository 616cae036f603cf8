#pragma once
// The registry service for remote values. It holds no state: every call goes
// to the process-wide implementation (FirebaseRemoteConfigWrapper), which the
// start-up handler shares. Main thread.
//
//   auto remote = Core::GetService<IFirebaseRemoteConfigService>();
//   if (remote && remote->IsRemoteConfigLoaded()) value = Lookup(remote->RemoteConfig(), "CP_ACTIVE");
//
// The implementation handles the Android side's callbacks on the main thread,
// so looking at IsRemoteConfigInitialized() and then subscribing to
// FirebaseRemoteConfigInitializedSuccessful() cannot miss the event.
#include <velmora/registry/core_service.h>
#include <velmora/remote/firebase_remote_config.h>
#include <velmora/remote/firebase_remote_config_service_interface.h>

namespace velmora::remote {

class FirebaseRemoteConfigService : public registry::CoreService, public virtual IFirebaseRemoteConfigService {
public:
    static constexpr const char* kTypeName = "Velmora.Firebase.FirebaseRemoteConfigService, Firebase";

    Event<>& FirebaseRemoteConfigInitializedSuccessful() override;
    Event<const RemoteConfigTable&>& RemoteConfigLoadingSucceeded() override;
    Event<>& RemoteConfigLoadingFailed() override;
    bool IsRemoteConfigInitialized() const override;
    bool IsRemoteConfigLoaded() const override;
    const RemoteConfigTable& RemoteConfig() const override;
    void FetchRemoteConfig() override;

protected:
    void OnInitialize() override;
    void OnDeinitialize() override;
};

// The value of `key`, or "" when the table has none (absent and empty read alike).
const std::string& RemoteValue(const RemoteConfigTable& table, const std::string& key);

}  // namespace velmora::remote
