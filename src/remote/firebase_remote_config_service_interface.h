/*
 * Lets callers start a remote-config fetch and learn its outcome, either by subscribing to the
 * events or by polling the state queries.
 */
#pragma once
// The interface of FirebaseRemoteConfigService (firebase_remote_config_service.h holds the implementation).
#include <velmora/registry/core_service.h>
#include <velmora/remote/firebase_remote_config.h>

namespace velmora::remote {

class IFirebaseRemoteConfigService : public virtual registry::ICoreService {
public:
    // RemoteCatalogue registers the interface under this string.
    static constexpr const char* kTypeName = "Velmora.Firebase.IFirebaseRemoteConfigService, Firebase";

    // A non-const reference, so callers can subscribe on the service's own event.
    virtual Event<>& FirebaseRemoteConfigInitializedSuccessful() = 0;
    virtual Event<const RemoteConfigTable&>& RemoteConfigLoadingSucceeded() = 0;
    virtual Event<>& RemoteConfigLoadingFailed() = 0;
    virtual bool IsRemoteConfigInitialized() const = 0;
    virtual bool IsRemoteConfigLoaded() const = 0;
    virtual const RemoteConfigTable& RemoteConfig() const = 0;
    virtual void FetchRemoteConfig() = 0;
};

}  // namespace velmora::remote
