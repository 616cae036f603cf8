#pragma once
// The one call that assembles the SDK on a game's engine:
//
//   velmora::sdk::SdkOptions options;
//   options.androidRuntime = &runtime;             // the device's, or a simulated one
//   options.houseAdServer = "https://ads.example"; // the backend addresses, when not the shipped ones
//   velmora::sdk::InstallSdk(engine, options);
//   engine.Start();                                // the registry starts from the run-on-load hooks
//   ...                                            // Orbis::ShowInterstitial(...), the state-machine actions
//   velmora::sdk::ShutdownSdk();
//
// It registers every service of the SDK (logger configurator, assets, remote
// config and its bridges, consent and the advertising identifier, application
// metadata with the device-locale hook, cross-promotion), the start-up of the
// registry, and the facade: Orbis starts once the registry is up (the
// OrbisInitialize action of a game's state machine finds it running), with
// the shipped property list and the impression server. The start-up order of
// the services is declared by the services themselves (cross-promotion after
// application metadata, consent and the advertising identifier), not by the
// order of a list. Main thread.
#include <memory>
#include <string>

#include <velmora/platform/android/android_runtime.h>
#include <velmora/platform/engine/engine.h>
#include <velmora/platform/vendor/ad_mediation_sdk.h>
#include <velmora/registry/core.h>
#include <velmora/support/type_registry.h>

namespace velmora::sdk {

struct SdkOptions {
    // Which services the registry gets (all by default) and the game's own.
    bool loggerConfigurator = true;
    bool assets = true;
    bool remoteConfig = true;
    bool privacy = true;  // consent, advertising identifier, advertisements, application metadata
    bool crossPromotion = true;
    TypeCatalogue gameServices;
    // The shipped configuration: the document's provider (none: "Core/config"
    // of the engine's resources). The backend addresses below are set over it.
    registry::Core::ConfigProvider configuration;
    // The shipped property list (XML or binary); empty: the resource
    // "Android/AndroidConfiguration".
    std::string propertyList;
    // Backend addresses ("" keeps the configuration's): the house-ad service
    // (its queue, events and banner host page), the assets server, and the
    // collection server of the mediation impression records.
    std::string houseAdServer;
    std::string assetsServer;
    std::string impressionServer;
    // The Android runtime the SDK talks to (none: the current one). The data
    // directory is the engine's (the paths of Engine::App()).
    platform::android::AndroidRuntime* androidRuntime = nullptr;
    // The ad-mediation SDK (none: the platform's default).
    std::shared_ptr<platform::vendor::IAdMediationSdk> mediationSdk;
    // Start Orbis once the registry is up (off: the game's OrbisInitialize does).
    bool startFacade = true;
};

// Assembles the SDK on `engine` before it starts. Throws
// InvalidOperationException when the SDK is installed already (ShutdownSdk
// first) and ArgumentException when the engine has started.
void InstallSdk(platform::engine::Engine& engine, SdkOptions options);

// Undoes InstallSdk: the facade goes first, so every house ad is released
// while the cross-promotion service's controllers still hear the plug-in's
// last answers, then the registry shuts down. Nothing when not installed.
void ShutdownSdk();

bool IsSdkInstalled();

// The property list with the impression server's key set (XML lists; a
// binary list is returned as it is).
std::string WithImpressionServer(std::string propertyList, const std::string& impressionServer);

}  // namespace velmora::sdk
