#pragma once
// Test-only hook of the main-thread queue (not installed).

namespace velmora {
namespace main_thread {

// Forgets the main thread, so the next SetCurrentAsMain takes the calling one.
void ResetForTests();

}  // namespace main_thread
}  // namespace velmora
