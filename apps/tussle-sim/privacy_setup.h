#pragma once
// The privacy side of the simulated device: its plug-ins (the privacy dialog
// the simulated player answers), its locale, and the timeline's lines for the
// dialog and consent changes. The services themselves are the SDK's.
#include <memory>
#include <string>

#include <velmora/platform/android_sim/simulated_android_runtime.h>
#include <velmora/platform/engine/engine.h>
#include <velmora/support/event.h>
#include "timeline.h"

namespace tussle_sim {

// The simulated device's Java locale for an engine language name
// ("German" -> "de_DE"); "en_US" for names it does not know.
std::string DeviceLocaleFor(const std::string& languageName);

// Call before the simulated runtime is created: adds the simulated privacy
// plug-ins to the catalogue.
void RegisterPrivacyPlugins();

// Timeline lines for the dialog the simulated player sees and for consent
// changes. The returned token ends the consent subscription.
std::shared_ptr<void> WatchPrivacy(velmora::platform::android_sim::SimulatedAndroidRuntime& runtime, Timeline& timeline,
                                   const velmora::platform::engine::Clock& clock);

}  // namespace tussle_sim
