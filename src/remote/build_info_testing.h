#pragma once
// Test-only hook of BuildInfo (not installed): puts its process-wide state
// back as at start-up, for tests that share one process.

namespace velmora::remote {

// Forgets the kept node (tests only).
void ResetBuildInfoForTests();

}  // namespace velmora::remote
