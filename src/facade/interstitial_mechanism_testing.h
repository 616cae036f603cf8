#pragma once
// Test-only hook of InterstitialPacing (not installed): puts its process-wide
// state back as at start-up, for tests that share one process.

namespace velmora::facade {

// Forgets the last interstitial show request (the pacing gate opens).
void ResetInterstitialPacingForTests();

}  // namespace velmora::facade
