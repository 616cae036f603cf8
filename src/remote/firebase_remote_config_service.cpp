#include <velmora/remote/firebase_remote_config_service.h>

#include <velmora/remote/firebase_remote_config_wrapper.h>

namespace velmora::remote {

namespace {
// The reference outlives the temporary shared_ptr because the wrapper keeps its own. Without an
// implementation, the called member raises the wrapper's InvalidOperationException.
IFirebaseRemoteConfig& Impl() { return *FirebaseRemoteConfigWrapper::Instance(); }
}  // namespace

Event<>& FirebaseRemoteConfigService::FirebaseRemoteConfigInitializedSuccessful() {
    return Impl().FirebaseRemoteConfigInitializedSuccessful();
}
Event<const RemoteConfigTable&>& FirebaseRemoteConfigService::RemoteConfigLoadingSucceeded() {
    return Impl().RemoteConfigLoadingSucceeded();
}
Event<>& FirebaseRemoteConfigService::RemoteConfigLoadingFailed() { return Impl().RemoteConfigLoadingFailed(); }
bool FirebaseRemoteConfigService::IsRemoteConfigInitialized() const { return Impl().IsRemoteConfigInitialized(); }
bool FirebaseRemoteConfigService::IsRemoteConfigLoaded() const { return Impl().IsRemoteConfigLoaded(); }
const RemoteConfigTable& FirebaseRemoteConfigService::RemoteConfig() const { return Impl().RemoteConfig(); }
void FirebaseRemoteConfigService::FetchRemoteConfig() { Impl().FetchRemoteConfig(); }
void FirebaseRemoteConfigService::OnInitialize() { Impl().Initialize(); }
void FirebaseRemoteConfigService::OnDeinitialize() { Impl().Deinitialize(); }

const std::string& RemoteValue(const RemoteConfigTable& table, const std::string& key) {
    // Static, so the reference returned for an absent key stays valid; a found value's reference
    // lasts only as long as its table entry.
    static const std::string empty;
    auto it = table.find(key);
    return it == table.end() ? empty : it->second;
}

}  // namespace velmora::remote
