#pragma once
// Where the simulator finds the demo resources when --resources is not given.
#include <filesystem>

namespace tussle_sim {

// The installed copy beside the program (<prefix>/bin/tussle-sim reads
// <prefix>/share/velmora/demo) when it holds a configuration, otherwise the
// build tree's stamped copy.
std::filesystem::path DefaultResources();
// The same for a given program path (tests).
std::filesystem::path DefaultResourcesFor(const std::filesystem::path& program);

}  // namespace tussle_sim
