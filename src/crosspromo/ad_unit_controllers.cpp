/*
 * Keeps each unit's ad queues by placement and wraps their ready entries in ad objects for the
 * caller. Banner, interstitial and rewarded ads are stored under a fresh identifier before they
 * are returned. Plug-in events carrying that identifier pass from HandleAdEvent through the unit's
 * event queue to the main thread, where the live controller's Route finds the ad. A controller
 * becomes live in Initialize; with none live, events are logged and dropped.
 */
#include <velmora/crosspromo/ad_unit_controllers.h>

#include <cstdio>
#include <deque>
#include <mutex>
#include <random>

#include <velmora/crosspromo/embedded_square.h>
#include <velmora/crosspromo/web_view_ads.h>
#include <velmora/foundation/exceptions.h>
#include <velmora/foundation/thread_utility.h>
#include <velmora/logging/log.h>
#include <velmora/support/format.h>
#include <velmora/support/sdk_observer.h>

namespace velmora::crosspromo {

using logging::Log;

namespace {

// Owns its strings, since the event may be routed after the plug-in's call has returned.
struct PluginEvent {
    std::string adId, eventId, data;
};

// One unit's plug-in events in arrival order. Events come on any thread; the
// main thread routes them in order, so one that arrives on the main thread
// never overtakes those still queued from another.
class PluginEventQueue {
public:
    // Queues the event first, then asks for a drain on the main thread. One drain empties the
    // whole queue, so a drain posted for a later event may find nothing left to do.
    void Deliver(PluginEvent event, std::function<void(const PluginEvent&)> route) {
        {
            // Held only for the push: Drain takes the same non-recursive mutex, so it must be free
            // if the main-thread call runs at once.
            std::lock_guard lock(m_);
            events_.push_back(std::move(event));
        }
        foundation::ThreadUtility::ExecuteOnMainThread([this, route = std::move(route)] { Drain(route); });
    }

private:
    void Drain(const std::function<void(const PluginEvent&)>& route) {
        if (draining_) return;  // an event raised while routing: the running drain takes it next
        draining_ = true;
        // Resets the flag on every way out, including an exception from route. A flag left set
        // would make each later drain return at once, and the unit would route no more events.
        struct Leave {
            bool& flag;
            ~Leave() { flag = false; }
        } leave{draining_};
        for (;;) {
            PluginEvent next;
            {
                // The lock covers only the pop, so a handler run by route may call Deliver again.
                // If A raises B while C is already queued, the order is A, C, B.
                std::lock_guard lock(m_);
                if (events_.empty()) return;
                next = std::move(events_.front());
                events_.pop_front();
            }
            route(next);
        }
    }

    std::mutex m_;
    std::deque<PluginEvent> events_;
    bool draining_ = false;  // main thread only
};

// A function-local static stays in place while controllers come and go, which the `this` captured
// by posted drains relies on. Each unit has its own queue, so order holds within a unit, not
// between units.
PluginEventQueue& BannerEvents() {
    static PluginEventQueue queue;
    return queue;
}
PluginEventQueue& InterstitialEvents() {
    static PluginEventQueue queue;
    return queue;
}
PluginEventQueue& RewardedEvents() {
    static PluginEventQueue queue;
    return queue;
}

}  // namespace

// Rebuilds the queues from scratch. An empty list still makes the unit available, but every
// placement then has no queue and so no ad.
void AdUnitControllerBase::SetWaterfallsData(const std::vector<WaterfallEntry>& entries) {
    const std::string unitName = AdUnitName(SupportedAdUnit());
    // Two passes: the inner call fills in the unit name and turns {{0}} into {0}, which the outer
    // call replaces with the entry count.
    Log::Info(Format(Format("[CP] Received waterfalls for {0}. Entries: {{0}}", unitName), entries.size()));
    placementQueues_.clear();
    for (const auto& entry : entries) {
        // The first entry of a placement creates a null slot that the next line fills. Entries for
        // A, B, A give two queues, A's receiving the first and third entries in that order.
        auto& queue = placementQueues_[entry.targetPlacement];
        if (!queue) queue = std::make_shared<AdQueue>(entry.targetPlacement, services_);
        queue->Add(std::make_shared<AdData>(entry));
    }
    Log::InfoFormat("[CP] Finished setting waterfalls data for {0}", unitName);
    sdk_observation::Notify([&](ISdkObserver& o) { o.OnQueueAnswered(unitName); });
    // Without services, one ad per placement is prefetched.
    const int inAdvance = services_ ? services_->AdsDownloadedInAdvance(SupportedAdUnit()) : 1;
    // Starts only after all entries are added, so each queue is complete when its prefetch begins.
    for (const auto& [placement, queue] : placementQueues_) queue->StartDownloadingAssets(inAdvance);
    isAvailable_ = true;
}

// Uses find rather than operator[], which would leave a null queue in the map for each unknown
// placement.
std::shared_ptr<AdQueue> AdUnitControllerBase::Queue(const std::string& placement) const {
    auto it = placementQueues_.find(placement);
    return it == placementQueues_.end() ? nullptr : it->second;
}

bool AdUnitControllerBase::IsAdAvailableForPlacement(const std::string& placement) {
    auto queue = Queue(placement);
    return isAvailable_ && queue && queue->IsNextAdAvailable(RequiresHostContent(), true);
}

// An empty placement is an error, while an unknown one is silently ignored. The return after Throw
// keeps the empty name from reaching the lookup.
void AdUnitControllerBase::AdvanceQueue(const std::string& placement) {
    if (placement.empty()) {
        foundation::Exceptions::Throw(ArgumentNullException("Value cannot be null.", std::string("placement")));
        return;
    }
    if (auto queue = Queue(placement)) queue->Advance();
}

// Gives nullptr before the first waterfall data, for an unknown placement, and when the queue has
// no ready ad. The GetAdForPlacement overrides pass that nullptr on to their caller.
std::shared_ptr<AdData> AdUnitControllerBase::NextReadyAd(const std::string& placement) {
    auto queue = Queue(placement);
    if (!isAvailable_ || !queue) return nullptr;
    return queue->GetNextReadyQueueElement(RequiresHostContent(), true);
}

// Draws 128 random bits and fixes six of them, leaving 122 random. The generator is per thread, so
// no lock is needed.
std::string AdUnitControllerBase::NewIdentifier() {
    thread_local std::mt19937_64 random{std::random_device{}()};
    std::uniform_int_distribution<std::uint64_t> bits;
    std::uint64_t high = bits(random), low = bits(random);
    // The low 16 bits of high form the third group: abcd is masked to 0bcd and becomes 4bcd.
    high = (high & 0xFFFFFFFFFFFF0FFFull) | 0x0000000000004000ull;  // version 4
    // Sets the top two bits to 10, so the fourth group starts with 8, 9, a or b: f123 is masked to
    // 3123 and becomes b123.
    low = (low & 0x3FFFFFFFFFFFFFFFull) | 0x8000000000000000ull;    // RFC 4122 variant
    // 32 hex digits, four hyphens and the terminating null make 37.
    char text[37];
    std::snprintf(text, sizeof text, "%08x-%04x-%04x-%04x-%012llx", static_cast<unsigned>(high >> 32),
                  static_cast<unsigned>((high >> 16) & 0xFFFF), static_cast<unsigned>(high & 0xFFFF),
                  static_cast<unsigned>(low >> 48), static_cast<unsigned long long>(low & 0xFFFFFFFFFFFFull));
    return text;
}

// Unlike the other units, gives the ad no identifier and keeps no reference to it, so the caller
// alone owns it.
std::shared_ptr<IAd> EmbeddedSquareController::GetAdForPlacement(const std::string& placement) {
    auto ad = NextReadyAd(placement);
    if (!ad) return nullptr;
    return std::make_shared<EmbeddedSquare>(ad->LocalContentAssetUrl(), true, ad->Info(placement));
}

// Banner.

BannerController::~BannerController() {
    // Clears the pointer only if it is still this controller's: when a replacement was initialized
    // before the old one is destroyed, the replacement stays live.
    if (controller_ == this) controller_ = nullptr;
}

void BannerController::Initialize() {
    controller_ = this;
    // Called for its side effect, which is to fill in the shared size.
    GetSupportedBannerSize();
}

void BannerController::Deinitialize() {
    if (controller_ == this) controller_ = nullptr;
}

// A squared length below 1e-10 counts as not set yet. After the first call it is 320² + 50² =
// 104900, so the stored value is returned unchanged.
platform::engine::Vector2 BannerController::GetSupportedBannerSize() {
    if (supportedBannerSize_.x * supportedBannerSize_.x + supportedBannerSize_.y * supportedBannerSize_.y < 1e-10f)
        supportedBannerSize_ = {320.f, 50.f};
    return supportedBannerSize_;
}

std::shared_ptr<IAd> BannerController::GetAdForPlacement(const std::string& placement) {
    auto ad = NextReadyAd(placement);
    if (!ad) return nullptr;
    const std::string id = NewIdentifier();
    auto banner = std::make_shared<Banner>(id, ad->LocalHostAssetUrl(), ad->LocalContentAssetUrl(),
                                           ad->Info(placement));
    // The map shares ownership, so the banner stays reachable for events even if the caller drops
    // its pointer.
    banners_[id] = banner;
    return banner;
}

void BannerController::HandleAdEvent(const std::string& adId, const std::string& eventId, const std::string& data) {
    BannerEvents().Deliver({adId, eventId, data}, [](const PluginEvent& e) {
        // The controller is read when the event is routed, not when it arrived, so an event may
        // reach a successor that does not know its identifier.
        if (!controller_) {
            Log::Error("[CP] Banner event received, but the controller is not set!");
            return;
        }
        controller_->Route(e.adId, e.eventId, e.data);
    });
}

// Touches the live controller's map only; an unknown identifier or no live controller is harmless.
void BannerController::Forget(const std::string& id) {
    if (controller_) controller_->banners_.erase(id);
}

void BannerController::Route(const std::string& adId, const std::string& eventId, const std::string& data) {
    auto found = banners_.find(adId);
    // The copied pointer keeps the banner alive until Route returns, even if a handler forgets it
    // or the entry is erased below.
    std::shared_ptr<Banner> banner = found == banners_.end() ? nullptr : found->second;
    if (eventId == "click") {
        if (banner) banner->Click();
    } else if (eventId == "hidden") {
        // The entry stays, as a hidden banner may still receive events; 'unloaded' is what removes
        // it.
        Log::Info("[CP] Banner hidden.");
    } else if (eventId == "override") {
        Log::Warning("[CP] You've shown another banner w/o properly destroying previous banner.");
        if (banner) banner->MarkDestroyed();
    } else if (eventId == "unloaded") {
        banners_.erase(adId);
    } else if (eventId == "shown") {
        if (banner) banner->OnBannerExecuted(ParseEventFlag(data));
    } else {
        Log::Error("[CP] Unrecognized ad event " + eventId + " for banner with id " + adId + " and data: " + data);
    }
}

// Interstitial.

InterstitialController::~InterstitialController() {
    if (controller_ == this) controller_ = nullptr;
}

void InterstitialController::Deinitialize() {
    if (controller_ == this) controller_ = nullptr;
}

// Registers the ad before returning it, so that its first event already finds it.
std::shared_ptr<IAd> InterstitialController::GetAdForPlacement(const std::string& placement) {
    auto ad = NextReadyAd(placement);
    if (!ad) return nullptr;
    const std::string id = NewIdentifier();
    auto interstitial = std::make_shared<Interstitial>(id, ad->LocalHostAssetUrl(), ad->LocalContentAssetUrl(),
                                                       ad->Info(placement));
    activeAds_[id] = interstitial;
    return interstitial;
}

void InterstitialController::HandleAdEvent(const std::string& adId, const std::string& eventId,
                                           const std::string& data) {
    InterstitialEvents().Deliver({adId, eventId, data}, [](const PluginEvent& e) {
        if (!controller_) {
            Log::Error("[CP] Interstitial event received, but the controller is not set!");
            return;
        }
        controller_->Route(e.adId, e.eventId, e.data);
    });
}

void InterstitialController::Forget(const std::string& id) {
    if (controller_) controller_->activeAds_.erase(id);
}

void InterstitialController::Route(const std::string& adId, const std::string& eventId, const std::string& data) {
    auto found = activeAds_.find(adId);
    std::shared_ptr<Interstitial> ad = found == activeAds_.end() ? nullptr : found->second;
    if (eventId == "click") {
        if (ad)
            ad->Click();
        else
            Log::Warning("Received a 'clicked' event for interstitial which is no longer available.");
    } else if (eventId == "hidden") {
        if (!ad) {
            Log::Warning("Received a 'hidden' event for interstitial which is no longer available.");
            return;
        }
        // Erased before the handlers run, so a second 'hidden' event finds no ad and only logs a
        // warning. The local pointer keeps the ad alive for the next two calls.
        activeAds_.erase(adId);
        // Raised before MarkDestroyed, so handlers run before this path marks the ad destroyed.
        ad->Hidden().Raise();
        ad->MarkDestroyed();
    } else if (eventId == "shown") {
        if (ad)
            ad->OnAdExecuted(ParseEventFlag(data));
        else
            Log::Warning("Received an 'executed' event for interstitial which is no longer available.");
    } else {
        Log::Error("[CP] Unrecognized ad event " + eventId + " for interstitial with id " + adId +
                   " and data: " + data);
    }
}

// Rewarded.

RewardedController::~RewardedController() {
    if (controller_ == this) controller_ = nullptr;
}

void RewardedController::Deinitialize() {
    if (controller_ == this) controller_ = nullptr;
}

std::shared_ptr<IAd> RewardedController::GetAdForPlacement(const std::string& placement) {
    auto ad = NextReadyAd(placement);
    if (!ad) return nullptr;
    const std::string id = NewIdentifier();
    auto rewarded = std::make_shared<Rewarded>(id, ad->LocalHostAssetUrl(), ad->LocalContentAssetUrl(),
                                               ad->Info(placement));
    activeAds_[id] = rewarded;
    return rewarded;
}

void RewardedController::HandleAdEvent(const std::string& adId, const std::string& eventId, const std::string& data) {
    RewardedEvents().Deliver({adId, eventId, data}, [](const PluginEvent& e) {
        if (!controller_) {
            Log::Error("[CP] Rewarded event received, but the controller is not set!");
            return;
        }
        controller_->Route(e.adId, e.eventId, e.data);
    });
}

void RewardedController::Forget(const std::string& id) {
    if (controller_) controller_->activeAds_.erase(id);
}

// Looks the ad up as the interstitial Route does, but 'hidden' also carries a flag in its data,
// which goes to the ad as its result.
void RewardedController::Route(const std::string& adId, const std::string& eventId, const std::string& data) {
    auto found = activeAds_.find(adId);
    std::shared_ptr<Rewarded> ad = found == activeAds_.end() ? nullptr : found->second;
    if (eventId == "click") {
        if (ad)
            ad->Click();
        else
            Log::Warning("Received a 'clicked' event for rewarded which is no longer available.");
    } else if (eventId == "OnAdHidden" || eventId == "hidden") {
        if (!ad) {
            Log::Warning("Received a 'hidden' event for rewarded which is no longer available.");
            return;
        }
        // Erasing first lets an ad deliver its result through here once: if 'OnAdHidden' and
        // 'hidden' both come for one identifier, the second only logs a warning.
        activeAds_.erase(adId);
        ad->HideWithResult(ParseEventFlag(data));
    } else if (eventId == "shown") {
        if (ad)
            ad->OnAdExecuted(ParseEventFlag(data));
        else
            Log::Warning("Received an 'executed' event for rewarded which is no longer available.");
    } else {
        Log::Error("[CP] Unrecognized ad event " + eventId + " for rewarded with id " + adId + " and data: " + data);
    }
}

}  // namespace velmora::crosspromo
