#pragma once
// Remote configuration, analytics and crash reports in a build:
//
//   RegisterCoreStartup(engine, ConfiguratorCatalogue() + RemoteCatalogue());
//
// with "servicesFacade/remoteConfigHandlerTypeName" set to
// FirebaseRemoteConfigHandler::kTypeName. Declares the registry services
// (IFirebaseRemoteConfigService, IFirebaseService,
// IFirebaseCrashlyticsService), the start-up handler and the Android
// implementations that the lookups find; registers the nodes
// "core_firebaseRemoteConfig" and "BuildInfo" in the ConfigNodeCatalogue.
#include <velmora/support/type_registry.h>

namespace velmora::remote {

TypeCatalogue RemoteCatalogue();
// The node types only; repeated calls change nothing.
void RegisterRemoteConfigNodes();

}  // namespace velmora::remote
