/*
 * Looks up one remote-config implementation on demand and shares it through a function-local
 * static.
 */
#include <velmora/remote/firebase_remote_config_wrapper.h>
#include <velmora/remote/firebase_remote_config_wrapper_testing.h>

#include <velmora/remote/implementation_lookup.h>

namespace velmora::remote {

namespace {
std::shared_ptr<IFirebaseRemoteConfig>& Kept() {
    static std::shared_ptr<IFirebaseRemoteConfig> instance;
    return instance;
}
}  // namespace

std::shared_ptr<IFirebaseRemoteConfig> FirebaseRemoteConfigWrapper::Instance() {
    auto& kept = Kept();
    // A lookup that throws leaves the pointer empty, so the next request searches again.
    if (!kept) kept = detail::CreateFirstImplementation<IFirebaseRemoteConfig>(NoImplementationMessage);
    return kept;
}

std::shared_ptr<IFirebaseRemoteConfig> FirebaseRemoteConfigWrapper::InstanceOrNull() { return Kept(); }

// Callers still holding the old pointer keep that object alive.
void ResetFirebaseRemoteConfigWrapperForTests() { Kept().reset(); }

}  // namespace velmora::remote
