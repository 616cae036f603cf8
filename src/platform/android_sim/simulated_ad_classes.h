#pragma once
// Android-side classes the ad code reaches by name, simulated:
//   - the mediation vendor's ad-quality module
//     ("com.ironsource.adqualitysdk.sdk.IronSourceAdQuality": static
//     getInstance(), then initialize(activity, appKey), setUserConsent(bool));
//   - the audience network's settings ("com.facebook.ads.AdSettings": static
//     setDataProcessingOptions(String[], int, int));
//   - the publisher's native utility plug-in answering the device's country
//     as a three-letter ISO code (kSimulatedCountryPluginClass, static
//     getCountryCode()).
// Every call lands in the runtime's call log; the state each class was left
// in is readable through SimulatedAdClassesState().
#include <optional>
#include <string>
#include <vector>

#include <velmora/platform/android_sim/simulated_android_runtime.h>

namespace velmora::platform::android_sim {

inline constexpr const char* kSimulatedAdQualityClass = "com.ironsource.adqualitysdk.sdk.IronSourceAdQuality";
inline constexpr const char* kSimulatedAdSettingsClass = "com.facebook.ads.AdSettings";
inline constexpr const char* kSimulatedCountryPluginClass = "com.quillon.sdk.utility.NativeUtility";

struct SimulatedAdClassesStateData {
    bool adQualityInitialized = false;
    std::string adQualityAppKey;
    std::optional<bool> adQualityConsent;
    // Each setDataProcessingOptions call: the options, country and state.
    struct DataProcessing {
        std::vector<std::string> options;
        int country = 0;
        int state = 0;
    };
    std::vector<DataProcessing> dataProcessing;
    std::string countryCode3 = "USA";  // what getCountryCode answers; "" answers null
};

// Adds the three classes to the process-wide catalogue and resets their state.
void RegisterSimulatedAdClasses();
// Any thread.
SimulatedAdClassesStateData SimulatedAdClassesState();
void SetSimulatedCountryCode(const std::string& threeLetterCode);

}  // namespace velmora::platform::android_sim
