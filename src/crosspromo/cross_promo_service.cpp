/*
 * Serves house ads for four ad units through per-unit controllers that the service creates in its
 * constructor and keeps for life. Initialize reads the configuration, creates the configured
 * waterfall source, then starts the targets, the filter, the controllers and finally the source,
 * which reaches the controllers through a callback. Requests for ads are turned down until
 * isInitialized_ is set, and after that go to the unit's controller. An impression first advances
 * that controller's queue; impressions and clicks are then offered to their targets one at a time
 * until one accepts. The catalogue at the end registers the types that Initialize looks up.
 */
#include <velmora/crosspromo/cross_promo_service.h>

#include <algorithm>

#include <velmora/crosspromo/assets_downloader.h>
#include <velmora/crosspromo/embedded_square.h>
#include <velmora/config/config_node_catalogue.h>
#include <velmora/crosspromo/fenn_config_node.h>
#include <velmora/crosspromo/fenn_impression_target.h>
#include <velmora/crosspromo/fenn_waterfall_source.h>
#include <velmora/crosspromo/web_view_ads.h>
#include <velmora/registry/core.h>
#include <velmora/logging/log.h>
#include <velmora/config/config.h>
#include <velmora/privacy/advertising_id_service.h>
#include <velmora/privacy/application_metadata_service_interface.h>
#include <velmora/privacy/consent_service_interface.h>
#include <velmora/support/sdk_observer.h>
#include <velmora/support/type_registry.h>

namespace velmora::crosspromo {

using logging::Log;

// The result points into this node, so it must not outlive it. A value outside the enumerators
// falls through to null, which GetAdUnitConfiguration turns into an exception.
const AdUnitConfiguration* CrossPromoConfigNode::ForUnit(AdUnit unit) const {
    switch (unit) {
        case AdUnit::EmbeddedSquare: return &embeddedSquareConfiguration;
        case AdUnit::Banner: return &bannerConfiguration;
        case AdUnit::Interstitial: return &interstitialConfiguration;
        case AdUnit::Rewarded: return &rewardedConfiguration;
    }
    return nullptr;
}

// Members are built in the order of their declaration in the class, so adFilter_ and
// downloadManager_ do not exist yet while the controllers are constructed. A controller's
// constructor may keep the service pointer but must not call back through it.
CrossPromoService::CrossPromoService()
    : embeddedSquareController_(std::make_unique<EmbeddedSquareController>(this)),
      interstitialController_(std::make_unique<InterstitialController>(this)),
      bannerController_(std::make_unique<BannerController>(this)),
      rewardedController_(std::make_unique<RewardedController>(this)),
      adFilter_(std::make_unique<LocalAdFilter>()),
      downloadManager_(std::make_shared<AssetsDownloadManager>(AssetsServiceDownloader())) {}

CrossPromoService::~CrossPromoService() = default;

namespace {

// Creates one instance of each registered type that implements I, so a new target takes part as
// soon as the catalogue lists it. Types that cannot be created, or whose creation yields null, are
// left out.
template <class I>
std::vector<std::shared_ptr<I>> CreateTargets() {
    std::vector<std::shared_ptr<I>> targets;
    auto registry = TypeRegistry::Current();
    for (const TypeInfo* type : registry->TypesAssignableTo(std::type_index(typeid(I)))) {
        if (!type->CanCreate()) continue;
        if (auto target = registry->Create<I>(*type)) {
            targets.push_back(target);
            target->Initialize();
        }
    }
    // Sorting follows Initialize, so Priority is read from targets that are already set up. The
    // stable sort keeps registry order among equals: A, B, C with priorities 1, 5, 5 become B, C,
    // A.
    std::stable_sort(targets.begin(), targets.end(),
                     [](const auto& a, const auto& b) { return a->Priority() > b->Priority(); });
    return targets;
}

}  // namespace

void CrossPromoService::Initialize() {
    auto config = registry::Core::Config();
    configNode_ = config ? config->GetConfigNode<CrossPromoConfigNode>(CrossPromoConfigNode::NodeKey) : nullptr;
    // From here on configNode_ is not null, even without a configuration, and it stays set when
    // one of the checks below gives up. Ad requests still fail then, because they also test
    // isInitialized_.
    if (!configNode_) configNode_ = std::make_shared<CrossPromoConfigNode>();
    downloadManager_->SetMaximumActiveDownloads(configNode_->maximumConcurrentDownloads);
    if (configNode_->waterfallsSource.empty()) {
        Log::Error("Could not initialize Cross-Promotion service. The waterfall source is not set!");
        return;
    }
    waterfallsSource_ = TypeRegistry::Current()->Create<IWaterfallsSource>(configNode_->waterfallsSource);
    if (!waterfallsSource_) {
        Log::Error(
            "Could not initialize Cross-Promotion service. The waterfall source instance type is not assignable to "
            "IWaterfallsSource!");
        return;
    }
    // Set before the parts are started: if one of them throws, Deinitialize still passes its
    // isInitialized_ check and tears the rest down.
    isInitialized_ = true;
    impressionTargets_ = CreateTargets<IImpressionTarget>();
    clickTargets_ = CreateTargets<IClickTarget>();
    adFilter_->Initialize();
    embeddedSquareController_->Initialize();
    bannerController_->Initialize();
    interstitialController_->Initialize();
    rewardedController_->Initialize();
    // The source starts last because its callback hands out controllers, which must be initialized
    // by then. The callback holds a plain pointer to the service and gives null for an invalid
    // unit.
    waterfallsSource_->Initialize(
        [this](AdUnit unit) -> IAdUnitController* { return IsValidAdUnit(unit) ? ControllerFor(unit) : nullptr; });
}

void CrossPromoService::Deinitialize() {
    // The source is stopped before the controllers it can reach are torn down.
    if (waterfallsSource_) waterfallsSource_->Deinitialize();
    if (!isInitialized_) return;
    for (const auto& target : impressionTargets_) target->Deinitialize();
    impressionTargets_.clear();
    for (const auto& target : clickTargets_) target->Deinitialize();
    clickTargets_.clear();
    embeddedSquareController_->Deinitialize();
    bannerController_->Deinitialize();
    interstitialController_->Deinitialize();
    rewardedController_->Deinitialize();
    adFilter_->Deinitialize();
    downloadManager_->StopAllDownloads();
    // Without the node, the overloads that take no placement return false or null at once, and
    // GetAdUnitConfiguration falls back to its built-in defaults.
    configNode_.reset();
    isInitialized_ = false;
}

// Returns a borrowed pointer, null for a value outside the enumeration. It ignores isInitialized_,
// since the controllers exist from construction on; callers that need a running service check that
// themselves.
AdUnitControllerBase* CrossPromoService::ControllerFor(AdUnit adUnit) const {
    switch (adUnit) {
        case AdUnit::EmbeddedSquare: return embeddedSquareController_.get();
        case AdUnit::Banner: return bannerController_.get();
        case AdUnit::Interstitial: return interstitialController_.get();
        case AdUnit::Rewarded: return rewardedController_.get();
    }
    return nullptr;
}

IAdUnitController& CrossPromoService::GetAdUnitController(AdUnit adUnit) {
    auto* controller = ControllerFor(adUnit);
    if (!controller)
        throw ArgumentOutOfRangeException("Specified argument was out of the range of valid values.",
                                          std::string("adUnit"));
    return *controller;
}

const AdUnitConfiguration& CrossPromoService::GetAdUnitConfiguration(AdUnit adUnit) {
    static const CrossPromoConfigNode defaults;
    // Both branches are lvalues of the same class, so the conditional yields a const reference and
    // copies nothing; a temporary copy would leave the returned reference dangling. The reference
    // lasts as long as the node, which Deinitialize releases, or as the static defaults.
    const auto* configuration = (configNode_ ? *configNode_ : defaults).ForUnit(adUnit);
    if (!configuration)
        throw ArgumentOutOfRangeException("Specified argument was out of the range of valid values.",
                                          std::string("adUnit"));
    return *configuration;
}

int CrossPromoService::AdsDownloadedInAdvance(AdUnit unit) {
    return GetAdUnitConfiguration(unit).adsDownloadedInAdvance;
}

// Without a configuration node the answer is false for any unit value; with one, a value outside
// the enumeration throws from GetAdUnitConfiguration.
bool CrossPromoService::IsAdAvailable(AdUnit adUnit) {
    if (!configNode_) return false;
    return IsAdAvailable(adUnit, GetAdUnitConfiguration(adUnit).defaultPlacementIdentifier);
}

bool CrossPromoService::IsAdAvailable(AdUnit adUnit, const std::string& placement) {
    // This test precedes the controller lookup, so an invalid unit throws only on an initialized
    // service with a non-empty placement.
    if (placement.empty() || !isInitialized_) return false;
    return GetAdUnitController(adUnit).IsAdAvailableForPlacement(placement);
}

std::shared_ptr<IAd> CrossPromoService::GetAd(AdUnit adUnit) {
    if (!configNode_) return nullptr;
    return GetAd(adUnit, GetAdUnitConfiguration(adUnit).defaultPlacementIdentifier);
}

// An empty placement is not filtered here, unlike in IsAdAvailable; it is passed on to the
// controller.
std::shared_ptr<IAd> CrossPromoService::GetAd(AdUnit adUnit, const std::string& placement) {
    if (!isInitialized_) return nullptr;
    return GetAdUnitController(adUnit).GetAdForPlacement(placement);
}

// The comparison is on the exact type, so a class derived from one of these would be rejected too.
AdUnit CrossPromoService::ConvertTypeToAdUnit(const std::type_info& type) {
    if (type == typeid(Banner)) return AdUnit::Banner;
    if (type == typeid(EmbeddedSquare)) return AdUnit::EmbeddedSquare;
    if (type == typeid(Interstitial)) return AdUnit::Interstitial;
    if (type == typeid(Rewarded)) return AdUnit::Rewarded;
    throw ArgumentException("Unsupported ad type: " + DottedTypeName(type));
}

bool CrossPromoService::CanShowAd(const AdFilterArgs& args) { return adFilter_ && adFilter_->CanShowAd(args); }

namespace {

// The targets are a snapshot taken when the dispatch starts, so a teardown
// while it runs does not pull them from under it.
Task<> DispatchImpression(std::vector<std::shared_ptr<IImpressionTarget>> targets, AdUnit unit, DisplayedAdInfo info) {
    // Targets are awaited one after another in priority order, and the first to return true ends
    // the dispatch. A target that throws counts as declining: if the first throws, the second
    // returns false and the third returns true, one warning is logged and the impression is
    // handled.
    try {
        for (const auto& target : targets) {
            bool handled = false;
            try {
                handled = co_await target->ExecuteImpression(unit, info);
            } catch (const std::exception& e) {
                Log::WarningFormat("[cp] Error when processing impression.\n{0}", DescribeException(e));
                continue;
            }
            if (handled) co_return;
        }
        // Reached when no target accepted, which includes an empty list.
        Log::Warning("[cp] Could not find suitable target for impression!");
    } catch (const std::exception& e) {
        Log::ErrorFormat("[cp] Unexpected error while processing impression.\n {0}.", DescribeException(e));
    }
}

Task<> DispatchClick(std::vector<std::shared_ptr<IClickTarget>> targets, AdUnit unit, DisplayedAdInfo info) {
    // Follows the same rules as DispatchImpression: first acceptance wins, and a failing target is
    // logged and passed over.
    try {
        for (const auto& target : targets) {
            bool handled = false;
            try {
                handled = co_await target->ExecuteClick(unit, info);
            } catch (const std::exception& e) {
                Log::WarningFormat("[cp] Error when processing click.\n{0}", DescribeException(e));
                continue;
            }
            if (handled) co_return;
        }
        Log::Warning("[cp] Could not find suitable target for invoking click!");
    } catch (const std::exception& e) {
        Log::ErrorFormat("[cp] Unexpected error while processing click.\n {0}.", DescribeException(e));
    }
}

}  // namespace

void CrossPromoService::ExecuteImpression(AdUnit adUnit, DisplayedAdInfo info) {
    try {
        // The queue moves on before anyone is told, while info still holds its placement; it is
        // moved away in the last statement. If advancing throws, neither the observers nor the
        // targets hear of this impression.
        if (auto* controller = ControllerFor(adUnit)) controller->AdvanceQueue(info.placementIdentifier);
    } catch (const std::exception& e) {
        Log::ErrorFormat("[cp] Unexpected error while processing impression.\n {0}.", DescribeException(e));
        return;
    }
    sdk_observation::Notify([&](ISdkObserver& o) { o.OnHouseImpression(AdUnitName(adUnit)); });
    // The task is not awaited, so DispatchImpression has to log its own errors.
    [[maybe_unused]] auto dispatch = DispatchImpression(impressionTargets_, adUnit, std::move(info));
}

// Not a coroutine itself: observers are notified during the call, before the task is returned.
// Unlike an impression, a click leaves the placement's queue where it is.
Task<> CrossPromoService::ExecuteClickAsync(AdUnit adUnit, DisplayedAdInfo info) {
    sdk_observation::Notify([&](ISdkObserver& o) { o.OnHouseClick(AdUnitName(adUnit)); });
    return DispatchClick(clickTargets_, adUnit, std::move(info));
}

TypeCatalogue CrossPromoCatalogue() {
    // Registering the node types is a side effect of building the catalogue, apart from the
    // returned value.
    config::ConfigNodeCatalogue::Register<CrossPromoConfigNode>();
    config::ConfigNodeCatalogue::Register<FennConfigNode>();
    TypeCatalogue c;
    // The queue request needs the app id (metadata), the consent and the
    // advertising identifier: those start first whatever the list's order.
    c.Add<CrossPromoService>(CrossPromoService::kTypeName)
        .Implements<registry::ICoreService>()
        .InitializeAfter<privacy::IApplicationMetadataService>()
        .InitializeAfter<privacy::IConsentService>()
        .InitializeAfter<privacy::IAdvertisingIdService>();
    c.AddInterface<IImpressionTarget>("Velmora.CrossPromo.IImpressionTarget, CrossPromo");
    c.AddInterface<IClickTarget>("Velmora.CrossPromo.IClickTarget, CrossPromo");
    c.AddInterface<IWaterfallsSource>("Velmora.CrossPromo.IWaterfallsSource, CrossPromo");
    // Implements is what lets CreateTargets find a target by its interface. A waterfall source is
    // instead chosen by the type name in the configuration.
    c.Add<RedirectAndOpenStoreClickTarget>(RedirectAndOpenStoreClickTarget::kTypeName).Implements<IClickTarget>();
    c.Add<DefaultImpressionTarget>(DefaultImpressionTarget::kTypeName).Implements<IImpressionTarget>();
    c.Add<DefaultClickTarget>(DefaultClickTarget::kTypeName).Implements<IClickTarget>();
    c.Add<FennImpressionTarget>(FennImpressionTarget::kTypeName).Implements<IImpressionTarget>();
    c.Add<FennWaterfallSource>(FennWaterfallSource::kTypeName).Implements<IWaterfallsSource>();
    return c;
}

}  // namespace velmora::crosspromo
