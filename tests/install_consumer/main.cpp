// Boots the installed engine for a few frames with the simulated Android
// runtime (a target of its own, outside velmora::velmora) and starts the registry.
#include <cstdio>

#include "platform/android_sim/simulated_android_runtime.h"
#include "platform/engine/engine.h"
#include "registry/core.h"
#include "registry/core_startup.h"

int main() {
    velmora::platform::engine::Engine engine({});
    velmora::platform::android_sim::SimulatedAndroidRuntime runtime;
    velmora::platform::android::AndroidRuntime::SetCurrent(&runtime);
    velmora::registry::RegisterCoreStartup(engine, {}, [] { return nullptr; });
    engine.RunFrames(10);
    const bool ok = velmora::registry::Core::IsInitialized();
    std::printf("consumer: %lld frames, registry %s\n", static_cast<long long>(engine.Time().frameCount),
                ok ? "initialized" : "not initialized");
    velmora::platform::android::AndroidRuntime::SetCurrent(nullptr);
    return ok ? 0 : 1;
}
