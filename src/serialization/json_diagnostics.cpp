/*
 * Forwards this layer's warnings and errors to the engine's debug console, unchanged and with
 * nothing filtered out.
 */
#include <velmora/serialization/json_diagnostics.h>

#include <velmora/platform/engine/console.h>

namespace velmora::serialization::diagnostics {

void LogWarning(std::string_view message) { platform::engine::debug::LogWarning(message); }
void LogError(std::string_view message) { platform::engine::debug::LogError(message); }

}  // namespace velmora::serialization::diagnostics
