/*
 * Assembles the SDK on an engine that has not started and takes it apart again. InstallSdk stores
 * the options that are needed later, collects the chosen catalogues and registers the registry's
 * start-up; the services themselves come up when the engine starts. Two event subscriptions then
 * start Orbis and replace its property list where the installation asks for that. One process-wide
 * Installed object links these steps, and its absence means that nothing is installed.
 */
#include <velmora/sdk/sdk.h>

#include <utility>
#include <vector>

#include <velmora/assets/assets_catalogue.h>
#include <velmora/crosspromo/cross_promo_service.h>
#include <velmora/facade/ad_impression_tracker.h>
#include <velmora/facade/orbis.h>
#include <velmora/facade/vendor_sdks.h>
#include <velmora/logging_config/configurator_catalogue.h>
#include <velmora/privacy/privacy_catalogue.h>
#include <velmora/registry/core_startup.h>
#include <velmora/remote/application_metadata_catalogue.h>
#include <velmora/remote/remote_catalogue.h>
#include <velmora/remote/system_locale_provider.h>
#include <velmora/config/config_tools.h>
#include <velmora/serialization/property_tree.h>
#include <velmora/support/errors.h>
#include <velmora/support/main_thread.h>

namespace velmora::sdk {

namespace {

struct Installed {
    // Borrowed: the engine must live until ShutdownSdk, which destroys the facade's scene object
    // through it.
    platform::engine::Engine* engine = nullptr;
    // Set only when InstallSdk chose the runtime, so that shutdown leaves one set by somebody else
    // alone.
    bool setRuntime = false;
    std::string propertyList;
    std::string impressionServer;
    // Two events can lead to ApplyPropertyList; this lets only the first effective call replace
    // the list.
    bool propertyListApplied = false;
    std::vector<ScopedSubscription> subscriptions;
};

std::unique_ptr<Installed>& State() {
    static std::unique_ptr<Installed> state;
    return state;
}

// The shipped document with this installation's backend addresses.
registry::Core::ConfigProvider WithAddresses(registry::Core::ConfigProvider shipped, std::string houseAds,
                                             std::string assetsServer) {
    // The captures are owned by the provider, which runs after InstallSdk's options are gone. The
    // addresses are therefore put in each time the document is requested.
    return [shipped = std::move(shipped), houseAds = std::move(houseAds), assetsServer = std::move(assetsServer)] {
        auto document = shipped ? shipped() : config::ConfigTools::LoadConfig();
        if (!document) return document;
        // "host" becomes "host/", while "host/" and "" stay as they are. The banner path below
        // relies on it: "host/" + "test/banner.html".
        auto slash = [](const std::string& url) { return url.empty() || url.back() == '/' ? url : url + "/"; };
        if (!assetsServer.empty())
            if (auto node = document->GetPropertyTree("CoreAssets"))
                if (auto server = node->GetPropertyTree("serverConfig"))
                    server->AddOrUpdateProperty("url", slash(assetsServer));
        if (!houseAds.empty() && document->ContainsPropertyTreeKey("CrossPromo.Fenn"))
            if (auto fenn = document->GetPropertyTree("CrossPromo.Fenn")) {
                fenn->AddOrUpdateProperty("serviceUrl", slash(houseAds));
                fenn->AddOrUpdateProperty("bannerHtmlContainer", slash(houseAds) + "test/banner.html");
            }
        return document;
    };
}

// Orbis reads the resource's list when it starts; an installation with its
// own list or impression server replaces it before the ad provider starts.
void ApplyPropertyList() {
    auto& state = State();
    auto* orbis = facade::Orbis::Current();
    // Returning without setting the flag leaves the work to a later event, as when Orbis does not
    // exist yet.
    if (!state || state->propertyListApplied || !orbis) return;
    if (state->propertyList.empty() && state->impressionServer.empty()) return;
    std::string list = state->propertyList;
    // With only an impression server given, the shipped resource is the base, since the list set
    // below replaces the whole of it.
    if (list.empty())
        if (auto bytes = state->engine->GetResources().LoadBytes(facade::Orbis::kLocalConfigurationPath))
            list.assign(reinterpret_cast<const char*>(bytes->data()), bytes->size());
    // Set before the call, so an event raised from inside it would not apply the list twice.
    state->propertyListApplied = true;
    orbis->SetLocalConfiguration(WithImpressionServer(std::move(list), state->impressionServer));
}

void DrainMainThread() {
    // Dispatched work can queue more work, hence the repetition; ten rounds bound it if tasks keep
    // queueing others. Whatever is left then stays in the queue.
    for (int i = 0; i < 10 && !main_thread::Queue().IsEmpty(); ++i) main_thread::Queue().Dispatch();
}

}  // namespace

std::string WithImpressionServer(std::string list, const std::string& server) {
    if (server.empty()) return list;
    // The last closing tag belongs to the outermost dictionary, so the key lands at the top level
    // and not in a nested one. For "<dict></dict>" the key and string go between the two tags.
    const auto end = list.rfind("</dict>");
    if (end == std::string::npos) return list;
    list.insert(end, std::string("\t<key>") + facade::AdImpressionTracker::kServerUrlKey + "</key>\n\t<string>" +
                         server + "</string>\n");
    return list;
}

void InstallSdk(platform::engine::Engine& engine, SdkOptions options) {
    if (State())
        throw InvalidOperationException("The SDK is installed already: call ShutdownSdk() before installing it again.");
    // Both checks come before any change, so a refused call leaves the process as it was.
    if (engine.IsStarted()) throw ArgumentException("InstallSdk needs an engine that has not started yet.");
    auto state = std::make_unique<Installed>();
    state->engine = &engine;
    state->propertyList = std::move(options.propertyList);
    state->impressionServer = std::move(options.impressionServer);
    if (options.androidRuntime) {
        platform::android::AndroidRuntime::SetCurrent(options.androidRuntime);
        state->setRuntime = true;
    }
    if (options.mediationSdk) facade::VendorSdks::Install(std::move(options.mediationSdk));

    TypeCatalogue catalogue;
    if (options.loggerConfigurator) catalogue.Include(logging_config::ConfiguratorCatalogue());
    if (options.assets) catalogue.Include(assets::AssetsCatalogue());
    if (options.remoteConfig) catalogue.Include(remote::RemoteCatalogue());
    if (options.privacy) {
        // The legal addresses follow the device's language from the first frame.
        remote::SystemLocaleProvider::RegisterRunOnLoad(engine);
        catalogue.Include(privacy::PrivacyCatalogue());
        catalogue.Include(remote::ApplicationMetadataCatalogue());
    }
    if (options.crossPromotion) catalogue.Include(crosspromo::CrossPromoCatalogue());
    // The game's own types are added after the SDK's catalogues.
    catalogue.Include(options.gameServices);

    // Published before the subscriptions are made, because ApplyPropertyList reads State() and
    // does nothing while it is null.
    State() = std::move(state);
    State()->subscriptions.emplace_back(
        registry::Core::InitializationSucceeded().Subscribe([start = options.startFacade] {
            // Orbis is started first so that ApplyPropertyList can find it. With startFacade off
            // and no Orbis yet, that call returns early and the subscription below does the work
            // once the game starts it.
            if (start) facade::Orbis::StartOrbis();
            ApplyPropertyList();
        }));
    State()->subscriptions.emplace_back(facade::Orbis::InitializationStartEvent.Subscribe([] { ApplyPropertyList(); }));
    registry::RegisterCoreStartup(engine, catalogue,
                                  WithAddresses(std::move(options.configuration), std::move(options.houseAdServer),
                                                std::move(options.assetsServer)));
}

void ShutdownSdk() {
    // Moved out at once: IsSdkInstalled() is false from here on, and a second call returns without
    // effect.
    auto state = std::move(State());
    if (!state) return;
    // Ends the event callbacks first, so nothing restarts the facade or touches its list during
    // the teardown.
    state->subscriptions.clear();
    // The facade's mechanisms release their house ads, and the plug-in's
    // answers to that reach the controllers before they go.
    if (auto* orbis = facade::Orbis::Current()) state->engine->DestroyNow(&orbis->GetSceneObject());
    // Delivers the answers queued by the facade's destruction while the registry's services still
    // exist.
    DrainMainThread();
    // A start-up still in progress is shut down as well, not only a finished one.
    if (registry::Core::IsInitialized() || registry::Core::IsInitializing()) registry::Core::ShutDown();
    // Runs what the registry's own shutdown has queued.
    DrainMainThread();
    // Comes last, so the steps above can still reach the Android runtime.
    if (state->setRuntime) platform::android::AndroidRuntime::SetCurrent(nullptr);
}

bool IsSdkInstalled() { return State() != nullptr; }

}  // namespace velmora::sdk
