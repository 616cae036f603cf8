#pragma once
// Test-only hook of Core (not installed): puts its process-wide state
// back as at start-up, for tests that share one process.

namespace velmora::registry {

// Forgets everything (tests only): initializer, events, flags, provider.
void ResetCoreForTests();

}  // namespace velmora::registry
