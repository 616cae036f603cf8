/*
 * Builds the type catalogue that makes remote config, analytics and crash reporting available to
 * the registry. Interfaces are paired with their Android implementations, which the wrappers later
 * find by interface instead of naming a class. Registering the config nodes is a side effect on
 * the process-wide ConfigNodeCatalogue, separate from the catalogue returned.
 */
#include <velmora/remote/remote_catalogue.h>

#include <velmora/registry/core_service.h>
#include <velmora/registry/remote_config_handler.h>
#include <velmora/privacy/consent_service_interface.h>
#include <velmora/remote/android_firebase.h>
#include <velmora/remote/android_firebase_crashlytics_service.h>
#include <velmora/remote/android_firebase_remote_config.h>
#include <velmora/remote/build_info_config_node.h>
#include <velmora/remote/firebase_remote_config_config_node.h>
#include <velmora/remote/firebase_remote_config_handler.h>
#include <velmora/remote/firebase_remote_config_service.h>
#include <velmora/remote/firebase_service.h>
#include <velmora/config/config_node_catalogue.h>

namespace velmora::remote {

void RegisterRemoteConfigNodes() {
    config::ConfigNodeCatalogue::Register<FirebaseRemoteConfigConfigNode>();
    config::ConfigNodeCatalogue::Register<BuildInfoConfigNode>();
}

TypeCatalogue RemoteCatalogue() {
    // Done here so that a caller who includes the catalogue also gets its config nodes.
    RegisterRemoteConfigNodes();
    using registry::CoreService;
    using registry::ICoreService;

    TypeCatalogue c;
    c.AddInterface<IFirebaseRemoteConfig>("Velmora.Firebase.IFirebaseRemoteConfig, Firebase");
    // CreateFirstImplementation reaches this class through the Implements link; without it
    // FirebaseRemoteConfigWrapper::Instance() would throw unless another creatable type implements
    // the interface.
    c.Add<AndroidFirebaseRemoteConfig>(AndroidFirebaseRemoteConfig::kTypeName).Implements<IFirebaseRemoteConfig>();
    c.AddInterface<IFirebase>("Velmora.Firebase.IFirebase, Firebase");
    c.Add<AndroidFirebase>(AndroidFirebase::kTypeName).Implements<IFirebase>();

    // Not a core service: it has no CoreService base and is selected by its type name in the
    // configuration.
    c.Add<FirebaseRemoteConfigHandler>(FirebaseRemoteConfigHandler::kTypeName)
        .Implements<registry::IRemoteConfigHandler>();

    // Marks the interface, not the class, as the type that identifies the service.
    c.AddInterface<IFirebaseRemoteConfigService>(IFirebaseRemoteConfigService::kTypeName)
        .Implements<ICoreService>()
        .ServiceIdentifyingType();
    c.Add<FirebaseRemoteConfigService>(FirebaseRemoteConfigService::kTypeName)
        .DerivesFrom<CoreService>()
        .Implements<IFirebaseRemoteConfigService>();

    c.AddInterface<IFirebaseService>(IFirebaseService::kTypeName).Implements<ICoreService>().ServiceIdentifyingType();
    // Declares consent as a predecessor, so the consent service comes up before OnInitialize
    // reaches the vendor core.
    c.Add<FirebaseService>(FirebaseService::kTypeName)
        .DerivesFrom<CoreService>()
        .Implements<IFirebaseService>()
        .InitializeAfter(privacy::IConsentService::kTypeName);

    c.AddInterface<IFirebaseCrashlyticsService>(IFirebaseCrashlyticsService::kTypeName)
        .Implements<ICoreService>()
        .ServiceIdentifyingType();
    // Crash reporting waits for consent in the same way as analytics.
    c.Add<AndroidFirebaseCrashlyticsService>(AndroidFirebaseCrashlyticsService::kTypeName)
        .DerivesFrom<CoreService>()
        .Implements<IFirebaseCrashlyticsService>()
        .InitializeAfter(privacy::IConsentService::kTypeName);
    return c;
}

}  // namespace velmora::remote
