#pragma once
// The roots that FileUtility resolves relative paths against.
#include <cstdint>
#include <string>

namespace velmora::foundation {

enum class TargetDirectory : std::int32_t {
    Global = 0,              // the path is used unchanged
    DataPath = 1,            // Application::DataPath()
    PersistentDataPath = 2,  // Application::PersistentDataPath()
    Cache = 3,               // Application::TemporaryCachePath()
    StreamingAssets = 4,     // inside the application package (read-only)
};

// "Global", "DataPath", ...; the number for values outside the enumeration.
std::string TargetDirectoryName(TargetDirectory target);

}  // namespace velmora::foundation
