#pragma once
// Test-only hook of Orbis (not installed): puts its process-wide state
// back as at start-up, for tests that share one process.

namespace velmora::facade {

// Forgets the singleton, the flags and the chosen classes (tests only).
void ResetOrbisForTests();

}  // namespace velmora::facade
