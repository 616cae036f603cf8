#pragma once
// Test-only hook of LocalizationSystem (not installed): puts its process-wide state
// back as at start-up, for tests that share one process.

namespace velmora::localization {

// Back to the uninitialized state; for tests that reuse a process.
void ResetLocalizationSystemForTests();

}  // namespace velmora::localization
