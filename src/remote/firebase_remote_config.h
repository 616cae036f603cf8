#pragma once
// The platform side of remote configuration: the vendor's remote-config
// client behind one flat table of string keys and values.
//
// Every member is used and every event raised on the main thread.
#include <map>
#include <string>

#include <velmora/support/event.h>

namespace velmora::remote {

using RemoteConfigTable = std::map<std::string, std::string>;

class IFirebaseRemoteConfig {
public:
    virtual ~IFirebaseRemoteConfig() = default;

    // The vendor client is ready.
    virtual Event<>& FirebaseRemoteConfigInitializedSuccessful() = 0;
    // After every successful fetch, once the table was refilled; the
    // argument is the table itself.
    virtual Event<const RemoteConfigTable&>& RemoteConfigLoadingSucceeded() = 0;
    // After every failed fetch; the table keeps its contents.
    virtual Event<>& RemoteConfigLoadingFailed() = 0;

    virtual bool IsRemoteConfigInitialized() const = 0;
    // True while the table holds at least one entry.
    virtual bool IsRemoteConfigLoaded() const = 0;
    virtual bool IsInitialized() const = 0;
    // Lives as long as the implementation; a fetch replaces its contents.
    virtual const RemoteConfigTable& RemoteConfig() const = 0;

    // Starts one fetch; the outcome comes only through the loading events.
    virtual void FetchRemoteConfig() = 0;
    virtual void Initialize() = 0;
    // Keeps the table and the subscriptions.
    virtual void Deinitialize() = 0;
};

}  // namespace velmora::remote
