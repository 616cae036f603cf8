#pragma once
// The interface of AsyncCoreService (async_core_service.h holds the implementation).
#include <velmora/registry/core_service.h>
#include <velmora/support/event.h>

namespace velmora::registry {

class IAsyncCoreService : public virtual ICoreService {
public:
    virtual Event<>& WillInitialize() = 0;
    virtual Event<>& InitializationSucceeded() = 0;
    virtual Event<>& InitializationFailed() = 0;
    virtual Event<>& WillDeinitialize() = 0;
    virtual Event<>& Deinitialized() = 0;
};

}  // namespace velmora::registry
