#pragma once
// Test-only hook of FirebaseRemoteConfigWrapper (not installed): puts its process-wide state
// back as at start-up, for tests that share one process.

namespace velmora::remote {

// Forgets the kept object (tests only).
void ResetFirebaseRemoteConfigWrapperForTests();

}  // namespace velmora::remote
