// The one entry point: a second install is refused, and the services start in
// their declared order whatever the order of the catalogue.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include <velmora/crosspromo/cross_promo_service.h>
#include <velmora/platform/android_sim/simulated_android_runtime.h>
#include <velmora/platform/android_sim/simulated_privacy_plugins.h>
#include <velmora/platform/engine_headless/headless_engine.h>
#include <velmora/privacy/privacy_catalogue.h>
#include <velmora/registry/core.h>
#include <velmora/remote/application_metadata_catalogue.h>
#include <velmora/sdk/sdk.h>
#include <velmora/support/errors.h>
#include <velmora/support/sdk_observer.h>
#include "temp_dir.h"

namespace {

using namespace velmora;

// Collects the service names in the order their starts are announced, so a service's index in the
// list is its place in the start order.
struct StartOrder : ISdkObserver {
    std::vector<std::string> services;
    void OnServiceStarting(const std::string& service) override { services.push_back(service); }
};

TEST(Sdk, ASecondInstallIsRefusedUntilShutdown) {
    velmora::testing::TempDir dir;
    platform::engine_headless::EngineOptions eo;
    eo.dataDirectory = dir.Path();
    platform::engine_headless::HeadlessEngine engine(eo);
    sdk::SdkOptions options;
    options.startFacade = false;
    sdk::InstallSdk(engine, options);
    EXPECT_TRUE(sdk::IsSdkInstalled());
    // The refused call has to leave the first installation in place, since the shutdown below
    // still belongs to it.
    EXPECT_THROW(sdk::InstallSdk(engine, options), InvalidOperationException);
    sdk::ShutdownSdk();
    EXPECT_FALSE(sdk::IsSdkInstalled());
    // Installing again on the same engine shows that the shutdown cleared the installed state.
    sdk::InstallSdk(engine, options);
    sdk::ShutdownSdk();
}

TEST(Sdk, CrossPromotionStartsAfterMetadataConsentAndAdvertisingIdentifier) {
    velmora::testing::TempDir dir;
    platform::engine_headless::EngineOptions eo;
    eo.resourceRoot = VELMORA_SOURCE_DIR "/demo";
    eo.dataDirectory = dir.Path();
    platform::engine_headless::HeadlessEngine engine(eo);
    platform::android_sim::RegisterSimulatedPrivacyPlugins();
    platform::android_sim::SimulatedAndroidRuntime::Options ro;
    ro.engine = &engine;
    platform::android_sim::SimulatedAndroidRuntime runtime(ro);
    auto order = std::make_shared<StartOrder>();
    // Subscribed before InstallSdk so that no start is missed; the subscription lasts until the
    // end of the scope.
    ScopedSubscription observing = ObserveSdk(order);
    sdk::SdkOptions options;
    options.androidRuntime = &runtime;
    options.startFacade = false;
    // Cross-promotion listed before the services it needs.
    options.privacy = false;
    // With both built-in switches off, the services under test come from the catalogue below, and
    // their order in it is the one chosen here.
    options.crossPromotion = false;
    options.gameServices = crosspromo::CrossPromoCatalogue() + privacy::PrivacyCatalogue() +
                           remote::ApplicationMetadataCatalogue();
    sdk::InstallSdk(engine, std::move(options));
    engine.Start();
    engine.RunFrames(30);
    EXPECT_TRUE(registry::Core::IsInitialized());
    // Gives the index of a name, or the size of the list when the name is absent. With starts {A,
    // B, C, X}, X gives 3 and an unknown name gives 4.
    auto at = [&](const std::string& name) {
        return std::find(order->services.begin(), order->services.end(), name) - order->services.begin();
    };
    const auto crossPromo = at("Velmora.CrossPromo.CrossPromoService");
    // Without this check a cross-promotion service that did not start would have the index past
    // the end, and the comparisons below would pass for the wrong reason.
    ASSERT_LT(crossPromo, static_cast<long>(order->services.size()));
    for (const char* before : {"Velmora.ApplicationMetadata.IApplicationMetadataService",
                               "Velmora.Consent.IConsentService", "Velmora.AdvertisingId.IAdvertisingIdService"}) {
        ASSERT_LT(at(before), static_cast<long>(order->services.size())) << before;
        EXPECT_LT(at(before), crossPromo) << before;
    }
    sdk::ShutdownSdk();
}

}  // namespace
