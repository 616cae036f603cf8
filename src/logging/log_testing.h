#pragma once
// Test-only hook of the logger (not installed): rewrites the text of every
// line before the outputs get it, for tests that show a host's counts do not
// hang on log text.
#include <string>

namespace velmora::logging {

// nullptr: lines as written.
void SetLogTextRewriteForTests(void (*rewrite)(std::string& text));

}  // namespace velmora::logging
