#pragma once
// Test-only hook of LoggerOutputConfigLoaders (not installed): puts its process-wide state
// back as at start-up, for tests that share one process.

namespace velmora::logging {

// LoggerOutputConfigLoaders: back to the state before its first use.
void ClearLoggerOutputConfigLoadersForTests();

}  // namespace velmora::logging
