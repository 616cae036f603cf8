#pragma once
// Test-only hook of VendorSdks (not installed): puts its process-wide state
// back as at start-up, for tests that share one process.

namespace velmora::facade {

// Drops every installed SDK (tests only).
void ResetVendorSdksForTests();

}  // namespace velmora::facade
