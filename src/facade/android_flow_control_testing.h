#pragma once
// Test-only hook of AndroidFlowControl (not installed): puts its process-wide state
// back as at start-up, for tests that share one process.

namespace velmora::facade {

// Forgets the stack, the popup and the subscription (tests only).
void ResetAndroidFlowControlForTests();

}  // namespace velmora::facade
