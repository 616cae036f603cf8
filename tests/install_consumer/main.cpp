// A game on the installed SDK: one call assembles it on the engine (the
// simulated Android runtime and the simulated mediation SDK, no backend),
// and the game shows one interstitial and one rewarded video through the
// facade within a few simulated seconds.
// usage: consumer RESOURCE_DIR DATA_DIR
#include <cstdio>
#include <memory>

#include <velmora/facade/orbis.h>
#include <velmora/platform/android_sim/simulated_ad_classes.h>
#include <velmora/platform/android_sim/simulated_android_runtime.h>
#include <velmora/platform/android_sim/simulated_privacy_plugins.h>
#include <velmora/platform/engine_headless/headless_engine.h>
#include <velmora/platform/vendor/simulated_ad_mediation_sdk.h>
#include <velmora/registry/core.h>
#include <velmora/sdk/sdk.h>

using velmora::facade::Orbis;

// The exit code is the test result: 2 for missing arguments, 0 when the registry is initialized
// and both ads were counted, and 1 otherwise.
int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: consumer RESOURCE_DIR DATA_DIR\n");
        return 2;
    }
    velmora::platform::engine_headless::EngineOptions eo;
    eo.resourceRoot = argv[1];
    eo.dataDirectory = argv[2];
    // Declared before the runtime, which keeps its address in the options, so the engine is
    // destroyed after the runtime.
    velmora::platform::engine_headless::HeadlessEngine engine(eo);
    velmora::platform::android_sim::RegisterSimulatedPrivacyPlugins();
    velmora::platform::android_sim::RegisterSimulatedAdClasses();
    velmora::platform::android_sim::SimulatedAndroidRuntime::Options ro;
    ro.engine = &engine;
    velmora::platform::android_sim::SimulatedAndroidRuntime runtime(ro);

    velmora::sdk::SdkOptions options;
    options.androidRuntime = &runtime;
    options.mediationSdk = std::make_shared<velmora::platform::vendor::SimulatedAdMediationSdk>();
    velmora::sdk::InstallSdk(engine, options);

    int interstitials = 0, rewarded = 0;
    // Subscribing before Start means no display event can be missed. The lambdas capture the
    // counters by reference, so the counters are declared first and outlive both subscriptions.
    velmora::ScopedSubscription a = Orbis::InterstitialDisplayEvent += [&] { ++interstitials; };
    velmora::ScopedSubscription b = Orbis::VideoDisplayEvent += [&] { ++rewarded; };
    engine.Start();
    bool askedInterstitial = false, askedRewarded = false;
    // At most 600 steps of 1/60 s, which is 10 simulated seconds; the loop ends early once both
    // counters are nonzero.
    for (int frame = 0; frame < 60 * 10 && !(interstitials && rewarded); ++frame) {
        if (!askedInterstitial && Orbis::IsInterstitialReady("DEFAULT")) {
            askedInterstitial = true;
            Orbis::ShowInterstitial("DEFAULT");
        }
        // The rewarded video waits until the interstitial has been counted, so the two are not
        // requested together. Each flag limits its ad to one request, so an ad that is never
        // displayed ends in exit code 1.
        if (interstitials && !askedRewarded && Orbis::IsRewardedReady("DEFAULT", true)) {
            askedRewarded = true;
            Orbis::ShowRewarded("DEFAULT");
        }
        engine.Step(1.f / 60);
    }
    // Read before ShutdownSdk, so the result describes the SDK while it is running.
    const bool registry = velmora::registry::Core::IsInitialized();
    std::printf("consumer: %lld frames (%.1f s), registry %s, %d interstitial(s), %d rewarded video(s)\n",
                static_cast<long long>(engine.Time().frameCount), engine.Time().realTimeSinceStartUp,
                registry ? "initialized" : "not initialized", interstitials, rewarded);
    velmora::sdk::ShutdownSdk();
    return registry && interstitials >= 1 && rewarded >= 1 ? 0 : 1;
}
