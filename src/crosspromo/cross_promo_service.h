#pragma once
// The cross-promotion registry service: house ads per unit and placement.
// Callers ask IsAdAvailable and GetAd on the main thread; an ad reports its
// impression and clicks back through ExecuteImpression / ExecuteClickAsync.
//
// It owns one controller per unit, the installed-app filter, the impression
// and click targets (every registered implementation, highest priority
// first), the creative download manager and the waterfall source named by
// the "CrossPromo" node.
#include <memory>
#include <string>
#include <typeindex>
#include <typeinfo>
#include <vector>

#include <velmora/crosspromo/ad_filter.h>
#include <velmora/crosspromo/ad_unit_controllers.h>
#include <velmora/crosspromo/assets_download_manager.h>
#include <velmora/crosspromo/cross_promo_config_node.h>
#include <velmora/crosspromo/targets.h>
#include <velmora/crosspromo/waterfalls_source.h>
#include <velmora/registry/core_service.h>
#include <velmora/support/type_registry.h>

namespace velmora::crosspromo {

class EmbeddedSquare;

class CrossPromoService final : public virtual registry::ICoreService, public IAdUnitServices {
public:
    static constexpr const char* kTypeName = "Velmora.CrossPromo.CrossPromoService, CrossPromo";

    CrossPromoService();
    ~CrossPromoService() override;

    bool IsInitialized() const override { return isInitialized_; }
    void Initialize() override;
    void Deinitialize() override;

    const std::shared_ptr<AssetsDownloadManager>& GetAssetsDownloadManager() const { return downloadManager_; }
    std::shared_ptr<CrossPromoConfigNode> ConfigNode() const { return configNode_; }

    bool IsAdAvailable(AdUnit adUnit);
    bool IsAdAvailable(AdUnit adUnit, const std::string& placement);
    std::shared_ptr<IAd> GetAd(AdUnit adUnit);
    std::shared_ptr<IAd> GetAd(AdUnit adUnit, const std::string& placement);
    template <class T>
    bool IsAdAvailable() {
        return IsAdAvailable(ConvertTypeToAdUnit<T>());
    }
    template <class T>
    bool IsAdAvailable(const std::string& placement) {
        return IsAdAvailable(ConvertTypeToAdUnit<T>(), placement);
    }
    template <class T>
    std::shared_ptr<T> GetAd() {
        return std::dynamic_pointer_cast<T>(GetAd(ConvertTypeToAdUnit<T>()));
    }
    template <class T>
    std::shared_ptr<T> GetAd(const std::string& placement) {
        return std::dynamic_pointer_cast<T>(GetAd(ConvertTypeToAdUnit<T>(), placement));
    }
    // Banner, EmbeddedSquare, Interstitial, Rewarded; any other type raises
    // ArgumentException "Unsupported ad type: <name>" (the dotted type name).
    template <class T>
    static AdUnit ConvertTypeToAdUnit() {
        return ConvertTypeToAdUnit(typeid(T));
    }
    static AdUnit ConvertTypeToAdUnit(const std::type_info& type);

    bool CanShowAd(const AdFilterArgs& args) override;
    std::shared_ptr<AssetsDownloadManager> DownloadManager() override { return downloadManager_; }
    int AdsDownloadedInAdvance(AdUnit unit) override;

    // Raise ArgumentOutOfRangeException ("adUnit") for a value outside the enumeration.
    IAdUnitController& GetAdUnitController(AdUnit adUnit);
    const AdUnitConfiguration& GetAdUnitConfiguration(AdUnit adUnit);

    // Moves the placement on, then reports the impression; nobody awaits it.
    void ExecuteImpression(AdUnit adUnit, DisplayedAdInfo info);
    // Completes when the click was handled or every target declined; errors
    // are logged, never raised.
    Task<> ExecuteClickAsync(AdUnit adUnit, DisplayedAdInfo info);

    const std::vector<std::shared_ptr<IImpressionTarget>>& ImpressionTargets() const { return impressionTargets_; }
    const std::vector<std::shared_ptr<IClickTarget>>& ClickTargets() const { return clickTargets_; }
    const std::shared_ptr<IWaterfallsSource>& WaterfallsSource() const { return waterfallsSource_; }

private:
    AdUnitControllerBase* ControllerFor(AdUnit adUnit) const;

    std::shared_ptr<CrossPromoConfigNode> configNode_;
    std::unique_ptr<EmbeddedSquareController> embeddedSquareController_;
    std::unique_ptr<InterstitialController> interstitialController_;
    std::unique_ptr<BannerController> bannerController_;
    std::unique_ptr<RewardedController> rewardedController_;
    std::unique_ptr<IAdFilter> adFilter_;
    std::shared_ptr<IWaterfallsSource> waterfallsSource_;
    std::vector<std::shared_ptr<IImpressionTarget>> impressionTargets_;
    std::vector<std::shared_ptr<IClickTarget>> clickTargets_;
    bool isInitialized_ = false;
    std::shared_ptr<AssetsDownloadManager> downloadManager_;
};

// The cross-promotion types: the service, the Fenn source and the targets.
TypeCatalogue CrossPromoCatalogue();

}  // namespace velmora::crosspromo
