#pragma once
// The engine the fuzz targets run under: a headless engine whose console
// keeps the lines it is given (readers and mappers log their errors there)
// instead of writing them to stderr. Call Clear() after each input so the
// console does not grow.
#include <velmora/foundation/exceptions.h>
#include <velmora/platform/engine/console.h>
#include <velmora/platform/engine_headless/headless_engine.h>

namespace velmora::fuzz {

// Built on first use with the error policy set to throw; lives until exit.
inline platform::engine::Engine& QuietEngine() {
    static platform::engine_headless::HeadlessEngine* engine = [] {
        foundation::Exceptions::Initialize(nullptr);  // repeated keys throw
        platform::engine_headless::EngineOptions options;
        options.echoConsole = false;
        return new platform::engine_headless::HeadlessEngine(std::move(options));
    }();
    return *engine;
}

}  // namespace velmora::fuzz
