#pragma once
// The process-wide vendor core: the first registered type implementing
// IFirebase, created on the first request and kept.
#include <memory>

#include <velmora/remote/firebase.h>

namespace velmora::remote {

class FirebaseWrapper {
public:
    static constexpr const char* NoImplementationMessage = "No Firebase implementation found.";

    // Raises InvalidOperationException with NoImplementationMessage when the
    // running type registry has no implementation.
    static std::shared_ptr<IFirebase> Instance();
    static std::shared_ptr<IFirebase> InstanceOrNull();
};

}  // namespace velmora::remote
