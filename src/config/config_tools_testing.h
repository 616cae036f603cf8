#pragma once
// Test-only hook of ConfigTools (not installed): puts its process-wide state
// back as at start-up, for tests that share one process.

namespace velmora::config {

// Forgets the cache, the digest and the flags (tests only).
void ResetConfigToolsForTests();

}  // namespace velmora::config
