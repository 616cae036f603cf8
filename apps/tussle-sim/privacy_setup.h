#pragma once
// The privacy services in the simulator: consent with the privacy dialog,
// the advertising identifier, the advertisements query and the application
// metadata, on the simulated Android side.
#include <memory>
#include <string>

#include "platform/android_sim/simulated_android_runtime.h"
#include "platform/engine/engine.h"
#include "support/event.h"
#include "support/type_registry.h"
#include "timeline.h"

namespace tussle_sim {

// The simulated device's Java locale for an engine language name
// ("German" -> "de_DE"); "en_US" for names it does not know.
std::string DeviceLocaleFor(const std::string& languageName);

// Call before the simulated runtime is created: adds the simulated privacy
// plug-ins to the catalogue.
void RegisterPrivacyPlugins();

// The service types (consent, advertising identifier, advertisements,
// application metadata) and the locale load step on the engine.
velmora::TypeCatalogue PrivacyServices(velmora::platform::engine::Engine& engine);

// Timeline lines for the dialog the simulated player sees and for consent
// changes. The returned token ends the consent subscription.
std::shared_ptr<void> WatchPrivacy(velmora::platform::android_sim::SimulatedAndroidRuntime& runtime, Timeline& timeline,
                                   const velmora::platform::engine::Clock& clock);

}  // namespace tussle_sim
