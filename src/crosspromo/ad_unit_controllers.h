#pragma once
// One controller per house-ad unit: the placement queues of its unit and the
// ad objects it hands out. Main thread only. The banner, interstitial and
// rewarded controllers keep the ads they created by identifier, so that the
// plug-in's events (HandleAdEvent, any thread: posted to the main thread in
// arrival order) reach them through the live controller of the unit.
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <velmora/crosspromo/ad.h>
#include <velmora/crosspromo/ad_queue.h>
#include <velmora/crosspromo/ad_unit.h>
#include <velmora/platform/engine/math.h>

namespace velmora::crosspromo {

class Banner;
class Interstitial;
class Rewarded;

// What a controller needs from the cross-promotion service.
class IAdUnitServices : public IAdQueueServices {
public:
    virtual int AdsDownloadedInAdvance(AdUnit unit) = 0;
};

class IAdUnitController {
public:
    virtual ~IAdUnitController() = default;
    virtual bool IsAvailable() const = 0;
    virtual void Initialize() = 0;
    virtual void Deinitialize() = 0;
    virtual std::shared_ptr<IAd> GetAdForPlacement(const std::string& placement) = 0;
    virtual void SetWaterfallsData(const std::vector<WaterfallEntry>& entries) = 0;
    virtual bool IsAdAvailableForPlacement(const std::string& placement) = 0;
    virtual void AdvanceQueue(const std::string& placement) = 0;
};

class AdUnitControllerBase : public IAdUnitController {
public:
    // `services` outlives the controller.
    explicit AdUnitControllerBase(IAdUnitServices* services) : services_(services) {}

    bool IsAvailable() const override { return isAvailable_; }
    void Initialize() override {}
    void Deinitialize() override {}
    std::shared_ptr<IAd> GetAdForPlacement(const std::string&) override { return nullptr; }
    // Replaces every queue of the unit and starts their prefetch.
    void SetWaterfallsData(const std::vector<WaterfallEntry>& entries) override;
    // With the unit's own creative requirements; uses up no skipped ad.
    bool IsAdAvailableForPlacement(const std::string& placement) override;
    void AdvanceQueue(const std::string& placement) override;

    virtual AdUnit SupportedAdUnit() const = 0;
    std::shared_ptr<AdQueue> Queue(const std::string& placement) const;

protected:
    // Whether this unit's ads need a host page.
    virtual bool RequiresHostContent() const { return true; }
    // The next ready ad of the placement, or nullptr.
    std::shared_ptr<AdData> NextReadyAd(const std::string& placement);
    // A new version-4 GUID in canonical lower-case form.
    static std::string NewIdentifier();

    IAdUnitServices* services_;
    std::map<std::string, std::shared_ptr<AdQueue>> placementQueues_;
    bool isAvailable_ = false;
};

class EmbeddedSquareController final : public AdUnitControllerBase {
public:
    using AdUnitControllerBase::AdUnitControllerBase;
    AdUnit SupportedAdUnit() const override { return AdUnit::EmbeddedSquare; }
    std::shared_ptr<IAd> GetAdForPlacement(const std::string& placement) override;

protected:
    bool RequiresHostContent() const override { return false; }
};

class BannerController final : public AdUnitControllerBase {
public:
    using AdUnitControllerBase::AdUnitControllerBase;
    ~BannerController() override;
    AdUnit SupportedAdUnit() const override { return AdUnit::Banner; }
    void Initialize() override;
    void Deinitialize() override;
    std::shared_ptr<IAd> GetAdForPlacement(const std::string& placement) override;

    // 320 by 50: the size the Fenn queue's banner image is chosen by.
    static platform::engine::Vector2 GetSupportedBannerSize();
    static BannerController* Live() { return controller_; }
    // Stops routing events to the ad `id` (a failed or destroyed ad).
    static void Forget(const std::string& id);
    static void HandleAdEvent(const std::string& adId, const std::string& eventId, const std::string& data);
    const std::map<std::string, std::shared_ptr<Banner>>& Banners() const { return banners_; }

private:
    void Route(const std::string& adId, const std::string& eventId, const std::string& data);
    std::map<std::string, std::shared_ptr<Banner>> banners_;
    static inline BannerController* controller_ = nullptr;
    static inline platform::engine::Vector2 supportedBannerSize_{};
};

class InterstitialController final : public AdUnitControllerBase {
public:
    using AdUnitControllerBase::AdUnitControllerBase;
    ~InterstitialController() override;
    AdUnit SupportedAdUnit() const override { return AdUnit::Interstitial; }
    void Initialize() override { controller_ = this; }
    void Deinitialize() override;
    std::shared_ptr<IAd> GetAdForPlacement(const std::string& placement) override;

    static InterstitialController* Live() { return controller_; }
    // Stops routing events to the ad `id` (a failed or destroyed ad).
    static void Forget(const std::string& id);
    static void HandleAdEvent(const std::string& adId, const std::string& eventId, const std::string& data);
    const std::map<std::string, std::shared_ptr<Interstitial>>& ActiveAds() const { return activeAds_; }

private:
    void Route(const std::string& adId, const std::string& eventId, const std::string& data);
    std::map<std::string, std::shared_ptr<Interstitial>> activeAds_;
    static inline InterstitialController* controller_ = nullptr;
};

class RewardedController final : public AdUnitControllerBase {
public:
    using AdUnitControllerBase::AdUnitControllerBase;
    ~RewardedController() override;
    AdUnit SupportedAdUnit() const override { return AdUnit::Rewarded; }
    void Initialize() override { controller_ = this; }
    void Deinitialize() override;
    std::shared_ptr<IAd> GetAdForPlacement(const std::string& placement) override;

    static RewardedController* Live() { return controller_; }
    // Stops routing events to the ad `id` (a failed or destroyed ad).
    static void Forget(const std::string& id);
    static void HandleAdEvent(const std::string& adId, const std::string& eventId, const std::string& data);
    const std::map<std::string, std::shared_ptr<Rewarded>>& ActiveAds() const { return activeAds_; }

private:
    void Route(const std::string& adId, const std::string& eventId, const std::string& data);
    std::map<std::string, std::shared_ptr<Rewarded>> activeAds_;
    static inline RewardedController* controller_ = nullptr;
};

}  // namespace velmora::crosspromo
