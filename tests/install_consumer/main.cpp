// Boots the installed engine for a few frames and starts the registry.
#include <cstdio>

#include "foundation/registry/core.h"
#include "foundation/registry/core_startup.h"
#include "platform/engine/engine.h"

int main() {
    velmora::platform::engine::Engine engine({});
    velmora::foundation::RegisterCoreStartup(engine, {}, [] { return nullptr; });
    engine.RunFrames(10);
    const bool ok = velmora::foundation::Core::IsInitialized();
    std::printf("consumer: %lld frames, registry %s\n", static_cast<long long>(engine.Time().frameCount),
                ok ? "initialized" : "not initialized");
    return ok ? 0 : 1;
}
