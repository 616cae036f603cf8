#pragma once
// The process-wide remote-config implementation: the first registered type
// implementing IFirebaseRemoteConfig, created on the first request and kept.
#include <memory>

#include <velmora/remote/firebase_remote_config.h>

namespace velmora::remote {

class FirebaseRemoteConfigWrapper {
public:
    static constexpr const char* NoImplementationMessage = "No Firebase Remote Config implementation found.";

    // Raises InvalidOperationException with NoImplementationMessage when the
    // running type registry has no implementation.
    static std::shared_ptr<IFirebaseRemoteConfig> Instance();
    // The kept object, or nullptr before the first request.
    static std::shared_ptr<IFirebaseRemoteConfig> InstanceOrNull();
};

}  // namespace velmora::remote
