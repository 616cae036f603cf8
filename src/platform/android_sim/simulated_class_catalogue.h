#pragma once
// The process-wide list of simulated classes that later pieces (publisher
// plug-ins, vendor bridges) add beside the bridge that calls them. Every
// SimulatedAndroidRuntime created afterwards registers them (after the
// platform's own classes, so an entry may replace one). Registration is
// explicit: call the piece's registration function at start-up, not from a
// static initializer.
#include <string>
#include <vector>

#include <velmora/platform/android_sim/simulated_android_runtime.h>

namespace velmora::platform::android_sim {

// Any thread. A second entry with the same name replaces the first.
void RegisterSimulatedClass(const std::string& className, SimulatedAndroidRuntime::ClassFactory factory);
// Registers every catalogue entry on the runtime.
void InstallSimulatedClasses(SimulatedAndroidRuntime& runtime);
std::vector<std::string> SimulatedClassNames();

}  // namespace velmora::platform::android_sim
