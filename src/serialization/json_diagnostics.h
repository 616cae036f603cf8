#pragma once
// layer-private: only this layer's sources include it; not installed.
// Where the document tree, reader and writer send their log lines.
#include <string_view>

namespace velmora::serialization::diagnostics {

void LogWarning(std::string_view message);
void LogError(std::string_view message);

}  // namespace velmora::serialization::diagnostics
