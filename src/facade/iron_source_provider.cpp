/*
 * Runs interstitials, rewarded videos and a banner over one mediation SDK and turns its callbacks
 * into the provider's own events. Initialize comes first and prepares segment, callbacks and
 * consent before the SDK's Init; loading waits until the SDK reports completion and
 * ironSourceInitialized_ is set. SDK callbacks pass through OnMain, so the state flags change on
 * the main thread. Those flags tell a pending load from an ad on screen, which keeps requests from
 * doubling and stray callbacks from counting. Failed interstitial and banner loads are tried again
 * after a growing delay.
 */
#include <velmora/facade/iron_source_provider.h>

#include <cmath>

#include <velmora/facade/ad_impression_tracker.h>
#include <velmora/facade/orbis.h>
#include <velmora/facade/vendor_sdks.h>
#include <velmora/foundation/thread_utility.h>
#include <velmora/logging/log.h>
#include <velmora/platform/android/java_class.h>
#include <velmora/platform/android/java_object.h>
#include <velmora/platform/engine/engine.h>
#include <velmora/platform/engine/preferences.h>
#include <velmora/privacy/consent_service_interface.h>
#include <velmora/registry/core.h>
#include <velmora/remote/firebase_service.h>

namespace velmora::facade {
namespace {

using logging::Log;
namespace android = platform::android;
namespace vendor = platform::vendor;
using privacy::ConsentStatus;
using privacy::ConsentType;

constexpr const char* kPlayerClass = "com.velmora.player.GamePlayer";
constexpr const char* kAdQualityClass = "com.ironsource.adqualitysdk.sdk.IronSourceAdQuality";
constexpr const char* kAudienceSettingsClass = "com.facebook.ads.AdSettings";

android::JavaObject CurrentActivity() {
    return android::JavaClass(kPlayerClass).GetStatic<android::JavaObject>("currentActivity");
}

// The device memory in megabytes, or -1 when Android does not tell.
long long SystemMemoryMegabytes() {
    try {
        auto activity = CurrentActivity();
        if (!activity) return -1;
        auto manager = activity.Call<android::JavaObject>("getSystemService", std::string("activity"));
        if (!manager) return -1;
        auto info = android::JavaClass("android.app.ActivityManager$MemoryInfo").New();
        // Android fills the passed object in place, so totalMem can be read only after this call.
        manager.Call<void>("getMemoryInfo", info);
        const auto bytes = info.Get<std::int64_t>("totalMem");
        info.Dispose();
        manager.Dispose();
        activity.Dispose();
        // Whole megabytes, rounded down: 3221225472 bytes give 3072.
        return bytes / (1024 * 1024);
    } catch (const std::exception& e) {
        // A failing Java call costs no more than the memory field of the segment: SetSegment
        // leaves it out when it gets -1.
        Log::WarningFormat("IronSourceProvider :: RAMMemory :: {0}", e.what());
        return -1;
    }
}

// Turns "my-ad_src 1" into "myadsrc1".
std::string RemoveSeparators(std::string text) {
    std::erase_if(text, [](char c) { return c == '-' || c == '_' || c == ' '; });
    return text;
}

}  // namespace

// -- plumbing ---------------------------------------------------------------

void IronSourceProvider::OnMain(std::weak_ptr<Component> weak, std::function<void(IronSourceProvider&)> step) {
    // The reference is locked when the step runs, not when it is queued, so a callback that
    // outlives the component is dropped. The step receives the provider as its argument and
    // therefore needs no pointer of its own that could dangle.
    foundation::ThreadUtility::ExecuteOnMainThread([weak = std::move(weak), step = std::move(step)] {
        auto self = weak.lock();
        if (self && !self->IsDestroyed()) step(static_cast<IronSourceProvider&>(*self));
    });
}

double IronSourceProvider::Now() const { return GetEngine().Time().realTimeSinceStartUp; }

void IronSourceProvider::After(double realSeconds, std::function<void()> step) {
    // The values are parameters and not captures because a coroutine copies its parameters into
    // its own frame. Captures would stay in the lambda object, which is gone when this method
    // returns while the routine is still waiting.
    auto routine = [](double seconds, std::function<void()> fn) -> Routine {
        co_await WaitForSecondsRealtime(seconds);
        fn();
    };
    StartRoutine(routine(realSeconds, std::move(step)));
}

void IronSourceProvider::AtEndOfFrame(std::function<void()> step) {
    // The step is a parameter for the same reason as in After: a capture would not survive the
    // wait.
    auto routine = [](std::function<void()> fn) -> Routine {
        co_await WaitForEndOfFrame{};
        fn();
    };
    StartRoutine(routine(std::move(step)));
}

// This only logs: callers go on whatever the status is. A missing consent service counts as not
// granted.
void IronSourceProvider::WarnOnConsent() const {
    auto consent = registry::Core::GetService<privacy::IConsentService>();
    if (!consent || consent->GetConsentStatus(ConsentType::AdvertisingIdentifier) != ConsentStatus::Granted)
        Log::Warning(kConsentWarning);
}

void IronSourceProvider::AddToPreference(const char* key, int delta) {
    auto& prefs = GetEngine().Prefs();
    // An absent key counts as 0. A negative delta takes back an earlier count, as
    // OnRewardedShowFailed does.
    prefs.SetInt(key, prefs.GetInt(key, 0) + delta);
}

void IronSourceProvider::OnDestroyed() {
    subscriptions_.clear();
    if (sdk_) sdk_ = nullptr;
}

void IronSourceProvider::OnPause(bool paused) {
    if (sdk_) sdk_->OnPause(paused);
}

// -- initialization and consent --------------------------------------------

void IronSourceProvider::Initialize(bool autoInterstitialCaching) {
    // A repeated call does nothing, even if it asks for a different caching mode.
    if (initializeCalled_) return;
    initializeCalled_ = true;
    Log::Info("START Init IronSource");
    const std::string appKey = Orbis::GetLocalParameter("IronSource_id");
    StartAdQuality(appKey);
    interstitialCaching_ = autoInterstitialCaching;

    auto* trackerObject = GetEngine().CreateSceneObject("AdImpressionTracker");
    trackerObject->GetTransform().SetParent(&GetTransform(), false);
    impressionTracker_ = trackerObject->AddComponent<AdImpressionTracker>();
    impressionTracker_->Initialize();

    sdk_ = VendorSdks::AdMediation();
    SetSegment();
    sdk_->EnableClientSideCallbacks(true);
    Subscribe();
    // SetConsent only stores a choice made before this point, since there is no SDK to tell yet;
    // here the stored value is applied, still ahead of Init.
    ChangeConsent(consent_);
    // The advertising-identifier status changes nothing more on this platform.
    if (auto consent = registry::Core::GetService<privacy::IConsentService>()) {
        consent->GetConsentStatus(ConsentType::AdvertisingIdentifier);
        // A privacy change reaches the SDK at once.
        subscriptions_.emplace_back(
            consent->ConsentStatusChanged().Subscribe([weak = WeakSelf()](ConsentType type, ConsentStatus status) {
                // Other consent types are ignored. For the privacy policy, a status other than
                // Granted is passed on as a refusal.
                if (type != ConsentType::PrivacyPolicy) return;
                OnMain(weak, [status](IronSourceProvider& self) { self.SetConsent(status == ConsentStatus::Granted); });
            }));
    }
    isBannerVisible_ = bannerShowed_ = isBannerCaching_ = false;

    sdk_->SetUserId(VendorSdks::Attribution()->DeviceId());
    sdk_->ShouldTrackNetworkState(true);
    sdk_->Init(appKey);
    Log::Info("END Init IronSource");
}

void IronSourceProvider::StartAdQuality(const std::string& appKey) {
    // The quality SDK is an extra: its failure is logged and swallowed here so that Initialize
    // still goes on to start the mediation SDK.
    try {
        auto activity = CurrentActivity();
        auto quality = android::JavaClass(kAdQualityClass).CallStatic<android::JavaObject>("getInstance");
        quality.Call<void>("initialize", activity, appKey);
        quality.Dispose();
        activity.Dispose();
    } catch (const std::exception& e) {
        Log::WarningFormat("IronSourceProvider :: AdQuality :: initialize :: {0}", e.what());
    }
}

void IronSourceProvider::SetConsent(bool hasConsent) {
    consent_ = hasConsent;
    if (initializeCalled_ && sdk_) ChangeConsent(hasConsent);
}

void IronSourceProvider::ChangeConsent(bool changeConsent) {
    if (changeConsent) {
        // Each Java step has its own try block, so a class that cannot be reached costs that step
        // alone and the mediation SDK below still learns the choice.
        try {
            android::JavaClass(kAudienceSettingsClass)
                .CallStatic<void>("setDataProcessingOptions", std::vector<std::string>{}, std::int32_t{0},
                                  std::int32_t{0});
        } catch (const std::exception& e) {
            Log::WarningFormat("IronSourceProvider :: setDataProcessingOptions :: {0}", e.what());
        }
    }
    consent_ = changeConsent;
    try {
        auto quality = android::JavaClass(kAdQualityClass).CallStatic<android::JavaObject>("getInstance");
        quality.Call<void>("setUserConsent", changeConsent);
        quality.Dispose();
    } catch (const std::exception& e) {
        Log::WarningFormat("IronSourceProvider :: AdQuality :: setUserConsent :: {0}", e.what());
    }
    sdk_->SetConsent(changeConsent);
    // The flag is the inverse of consent: granted gives "false", refused gives "true".
    sdk_->SetMetaData("do_not_sell", changeConsent ? "false" : "true");
}

void IronSourceProvider::SetSegment() {
    vendor::MediationSegment segment;
    for (int n = 1; n <= 3; ++n) {
        const std::string name = Orbis::GetParameter(CustomSegmentNamePrefix + std::to_string(n));
        const std::string value = Orbis::GetParameter(CustomSegmentValuePrefix + std::to_string(n));
        // A custom field needs both its name and its value, so a half-filled pair is skipped. If
        // two pairs share a name, the one with the higher number wins.
        if (!name.empty() && !value.empty()) segment.customFields[name] = value;
    }
    if (const long long megabytes = SystemMemoryMegabytes(); megabytes >= 0)
        segment.customFields["RAMMemory"] = std::to_string(megabytes);
    auto& prefs = GetEngine().Prefs();
    if (prefs.HasKey("Orbis_ad_source"))
        segment.customFields["AdSource"] = RemoveSeparators(prefs.GetString("Orbis_ad_source"));
    // Subscribed before SetSegment, so that an answer raised during that call is not missed.
    subscriptions_.emplace_back(
        sdk_->SegmentReceived.Subscribe([weak = WeakSelf()](const vendor::MediationSegment& received) {
            // Only the count travels to the main thread; the received segment is a reference that
            // need not outlive the callback.
            auto count = received.customFields.size();
            OnMain(weak, [count](IronSourceProvider&) {
                Log::InfoFormat("IronSourceProvider :: OnSegmentReceived :: {0} fields", count);
            });
        }));
    sdk_->SetSegment(segment);
}

void IronSourceProvider::Subscribe() {
    auto& s = *sdk_;
    const std::weak_ptr<Component> weak = WeakSelf();
    // Stores each subscription in subscriptions_, so OnDestroyed can end them all together.
    auto on = [this](auto& event, auto handler) { subscriptions_.emplace_back(event.Subscribe(std::move(handler))); };
    // A callback without arguments that runs `step` on the main thread.
    auto later = [weak](std::function<void(IronSourceProvider&)> step) {
        return [weak, step = std::move(step)] { OnMain(weak, step); };
    };
    // A callback with the SDK's error text.
    auto withText = [weak](void (IronSourceProvider::*member)(const std::string&)) {
        return [weak, member](const std::string& text) {
            // The text is copied into the step, because the reference may be gone by the time the
            // main thread runs it.
            OnMain(weak, [member, text](IronSourceProvider& self) { (self.*member)(text); });
        };
    };
    using Self = IronSourceProvider;
    on(s.InitializationCompleted, later([](Self& self) { self.CompleteInitialization(); }));
    on(s.ImpressionDataReady,
       [weak](const vendor::ImpressionData& data) { OnMain(weak, [data](Self& self) { self.OnImpression(data); }); });

    on(s.InterstitialReady, later([](Self& self) { self.OnInterstitialReady(); }));
    on(s.InterstitialLoadFailed, withText(&Self::OnInterstitialLoadFailed));
    on(s.InterstitialOpened,
       later([](Self& self) { self.InterstitialDisplayEvent.Raise(self.lastInterstitialPlacement_); }));
    on(s.InterstitialShowSucceeded,
       later([](Self&) { Log::Info("IronSourceProvider :: OnInterstitialAdShowSucceeded"); }));
    on(s.InterstitialClicked, later([](Self& self) {
           Log::Info("IronSourceProvider :: OnInterstitialAdClicked");
           self.InterstitialClickedEvent.Raise();
       }));
    on(s.InterstitialClosed, later([](Self& self) { self.OnInterstitialClosed(); }));
    on(s.InterstitialShowFailed, withText(&Self::OnInterstitialShowFailed));

    on(s.RewardedOpened, later([](Self& self) {
           Log::Info("IronSourceProvider :: RewardedVideoAdOpenedEvent");
           self.VideoDisplayEvent.Raise(self.lastRewardedPlacement_);
       }));
    on(s.Rewarded, [weak](const std::string& reward) {
        OnMain(weak, [reward](Self& self) {
            Log::Info("IronSourceProvider :: RewardedVideoAdRewardedEvent :: " + reward);
            // The reward only sets this flag. OnRewardedClosed reads it later and decides between
            // success and cancellation.
            self.wasRewarded_ = true;
        });
    });
    on(s.RewardedClosed, later([](Self& self) { self.OnRewardedClosed(); }));
    on(s.RewardedAvailabilityChanged, [weak](bool available) {
        OnMain(weak, [available](Self& self) {
            Log::Info(std::string("IronSourceProvider :: VideoAvailabilityChangedEvent :: ") +
                      (available ? "True" : "False"));
            if (available)
                self.VideoCachedSuccessfulEvent.Raise();
            else
                self.VideoCachedFailEvent.Raise();
        });
    });
    on(s.RewardedStarted, later([](Self&) { Log::Info("IronSourceProvider :: VideoStartEvent"); }));
    on(s.RewardedEnded, later([](Self&) { Log::Info("IronSourceProvider :: VideoEndEvent"); }));
    on(s.RewardedShowFailed, withText(&Self::OnRewardedShowFailed));

    on(s.BannerLoaded, later([](Self& self) { self.OnBannerLoaded(); }));
    on(s.BannerLoadFailed, withText(&Self::OnBannerLoadFailed));
    on(s.BannerClicked, later([](Self& self) { self.ClickOnBannerEvent.Raise(AdMediationName); }));
}

void IronSourceProvider::CompleteInitialization() {
    Log::Info("IronSourceProvider :: CompleteIronSourceInitialization");
    ironSourceInitialized_ = true;
    // Without automatic caching nothing is loaded here; the first load then comes from a readiness
    // query, a caching request or a show.
    if (interstitialCaching_) AtEndOfFrame([this] { LoadInterstitial(); });
}

// -- interstitial -----------------------------------------------------------

void IronSourceProvider::LoadInterstitial() {
    if (!ironSourceInitialized_) return;
    WarnOnConsent();
    // One load runs at a time: while it is younger than ResetAdsCacheTime, further requests
    // return. Past that age the load is taken as lost and a new one starts, since a load whose
    // callback does not come would otherwise block all later ones.
    if (whileCachingInterstitial_) {
        if (Now() - lastInterstitialCacheTime_ < ResetAdsCacheTime) return;  // a load is pending
        whileCachingInterstitial_ = false;
    }
    Log::Info("IronSourceProvider :: LoadInterstitial");
    GetInterstitialRequestEvent.Raise();
    whileCachingInterstitial_ = true;
    lastInterstitialCacheTime_ = static_cast<float>(Now());
    sdk_->LoadInterstitial();
}

void IronSourceProvider::OnInterstitialReady() {
    // The next failure after a success starts again with the shortest delay.
    retryInterstitialAttempt_ = 0;
    whileCachingInterstitial_ = false;
    InterstitialCachedSuccessfulEvent.Raise();
}

void IronSourceProvider::OnInterstitialLoadFailed(const std::string& error) {
    Log::WarningFormat("IronSourceProvider :: OnInterstitialAdLoadFailed :: {0}", error);
    whileCachingInterstitial_ = false;
    // Raised after the pending flag is cleared, so a listener may ask for a new load at once
    // without being turned away.
    InterstitialCachedFailEvent.Raise();
    retryInterstitialAttempt_ += 1;
    // Loads the game asks for meanwhile fail too; they must not add retries of their own.
    if (interstitialRetryPending_) return;
    interstitialRetryPending_ = true;
    // The delay is 2 to the power of half the attempt count: about 1.4 seconds after the first
    // failure, 2 after the second, 4 after the fourth. Failures that arrive while a retry waits
    // raise the count as well, so the following delay grows faster.
    After(std::pow(2.0, retryInterstitialAttempt_ * 0.5), [this] {
        interstitialRetryPending_ = false;
        // Goes through the same pending check as other requests, so a load started during the wait
        // is not doubled.
        LoadInterstitial();
    });
}

bool IronSourceProvider::IsInterstitialReady(const std::string& placement) {
    if (!ironSourceInitialized_) return false;
    WarnOnConsent();
    // A capped placement is not ready even when an ad is loaded, yet a missing ad is still
    // fetched, because another placement may use it. As in the uncapped case, the query itself can
    // thus start a load.
    if (sdk_->IsInterstitialPlacementCapped(placement)) {
        if (!sdk_->IsInterstitialReady()) LoadInterstitial();
        return false;
    }
    if (sdk_->IsInterstitialReady()) return true;
    LoadInterstitial();
    return false;
}

void IronSourceProvider::StartCachingInterstitial() {
    WarnOnConsent();
    if (ironSourceInitialized_ && !sdk_->IsInterstitialReady()) LoadInterstitial();
}

// When no ad can be shown this starts a load at most and raises neither a close nor a failure
// event. A caller that needs an outcome has to ask IsInterstitialReady first, as
// InterstitialMechanism does.
void IronSourceProvider::ShowAdWithLocation(const std::string& placement) {
    if (!ironSourceInitialized_) return;
    WarnOnConsent();
    if (isAdShow_) return;
    if (sdk_->IsInterstitialPlacementCapped(placement)) {
        LoadInterstitial();
    } else if (sdk_->IsInterstitialReady()) {
        lastInterstitialPlacement_ = placement;
        // Set before the SDK call, because the close and failure handlers ignore reports while it
        // is false. Until one of them clears it, further shows are turned away.
        isAdShow_ = true;
        sdk_->ShowInterstitial(placement);
    } else {
        LoadInterstitial();
    }
}

void IronSourceProvider::OnInterstitialClosed() {
    Log::Info("IronSourceProvider :: OnInterstitialAdClosed");
    // A report with no show in progress, such as a repeated close, is dropped, so listeners get
    // one outcome for each show.
    if (!isAdShow_) return;
    // Cleared before the event, so that a listener may show another ad from inside it.
    isAdShow_ = false;
    EndOfAdEvent.Raise();
    LoadInterstitial();
}

void IronSourceProvider::OnInterstitialShowFailed(const std::string& error) {
    Log::WarningFormat("IronSourceProvider :: OnInterstitialAdShowFailed :: {0}", error);
    if (!isAdShow_) return;
    isAdShow_ = false;
    AdFailEvent.Raise();
    LoadInterstitial();
}

// -- rewarded ---------------------------------------------------------------

bool IronSourceProvider::IsVideoAvailable(const std::string& placement) {
    // The initialization flag is tested first, since sdk_ is not assigned until Initialize has
    // run.
    return ironSourceInitialized_ && sdk_->IsRewardedVideoAvailable() &&
           !sdk_->IsRewardedVideoPlacementCapped(placement);
}

void IronSourceProvider::ShowVideo(const std::string& placement) {
    if (!ironSourceInitialized_) return;
    WarnOnConsent();
    Log::Info("IronSourceProvider :: ShowVideoForCoin :: " + placement);
    lastRewardedPlacement_ = placement;
    if (IsVideoAvailable(placement)) {
        isVideoShowed_ = true;
        GetVideoRequestEvent.Raise();
        // Cleared for each show, or the reward of an earlier video would turn a cancelled one into
        // a success.
        wasRewarded_ = false;
        // Counted ahead of the outcome; OnRewardedShowFailed takes it back if the video does not
        // appear.
        AddToPreference(kShowedVideoKey, 1);
        sdk_->ShowRewardedVideo(placement);
        Log::Info("IronSourceProvider :: showRewardedVideo OK");
    } else {
        Log::Info("IronSourceProvider :: showRewardedVideo FAIL");
        // The failure is raised at the end of the frame, after ShowVideo has returned, so a caller
        // is not called back from inside its own request.
        AtEndOfFrame([this] { VideoFailEvent.Raise(lastRewardedPlacement_); });
    }
}

void IronSourceProvider::OnRewardedClosed() {
    Log::Info("IronSourceProvider :: RewardedVideoAdClosedEvent");
    // Only the close of the video on screen counts; a repeated close gives nothing.
    if (!isVideoShowed_) return;
    isVideoShowed_ = false;
    // The SDK may report the reward after the close. The second of waiting gives that callback
    // time to arrive, which is why wasRewarded_ is read inside the step and not before it.
    After(1.0, [this] {
        if (wasRewarded_) {
            VideoSuccessEvent.Raise();
        } else {
            AddToPreference(kCanceledVideoKey, 1);
            VideoCanceledEvent.Raise();
        }
    });
}

void IronSourceProvider::OnRewardedShowFailed(const std::string& error) {
    Log::WarningFormat("IronSourceProvider :: VideoFailEvent :: {0}", error);
    // Only the video on screen can fail; a stray failure gives nothing, as a stray close.
    if (!isVideoShowed_) return;
    isVideoShowed_ = false;
    AtEndOfFrame([this] { VideoFailEvent.Raise(lastRewardedPlacement_); });
    // Undoes the count made in ShowVideo, so the preference keeps only videos that did not fail to
    // show.
    AddToPreference(kShowedVideoKey, -1);
}

// -- banner -----------------------------------------------------------------

void IronSourceProvider::ShowBanner() {
    WarnOnConsent();
    // The wish counts even while a load is pending: the arriving banner honours it.
    bannerShowed_ = true;
    if (isBannerCaching_) {
        // A younger load will serve this request when it arrives; an older one is given up so that
        // the code below can act.
        if (Now() - lastBannerCacheTime_ < ResetAdsCacheTime) return;
        isBannerCaching_ = false;
    }
    if (isBannerCached_) {
        // The event marks the change from hidden to visible, so repeated calls display the banner
        // again without raising it twice.
        if (!isBannerVisible_) {
            isBannerVisible_ = true;
            BannerShowEvent.Raise();
        }
        if (sdk_) sdk_->DisplayBanner();
    } else {
        LoadBanner();
    }
}

void IronSourceProvider::LoadBanner() {
    if (!ironSourceInitialized_) {
        // Before initialization completes this asks again every second. The check ends the wait if
        // another call has loaded a banner or begun to load one meanwhile.
        After(1.0, [this] {
            if (!isBannerCached_ && !isBannerCaching_) LoadBanner();
        });
        return;
    }
    isBannerCaching_ = true;
    isBannerCached_ = false;
    lastBannerCacheTime_ = static_cast<float>(Now());
    sdk_->LoadBanner();
}

void IronSourceProvider::OnBannerLoaded() {
    retryBannerAttempt_ = 0;
    isBannerCached_ = true;
    isBannerCaching_ = false;
    if (bannerShowed_) {
        if (!isBannerVisible_) {
            isBannerVisible_ = true;
            BannerShowEvent.Raise();
        }
        sdk_->DisplayBanner();
    } else {
        // The game has withdrawn its wish: the banner stays cached but hidden, and a later
        // ShowBanner can display it without a new load.
        isBannerVisible_ = false;
        Hide();
    }
}

void IronSourceProvider::OnBannerLoadFailed(const std::string& error) {
    Log::WarningFormat("IronSourceProvider :: OnBannerAdLoadFailed :: {0}", error);
    sdk_->DestroyBanner();
    BannerIsNotShownEvent.Raise();
    // With all three cleared, the next ShowBanner starts a fresh load.
    isBannerVisible_ = isBannerCached_ = isBannerCaching_ = false;
    // Nobody is waiting for a banner, so no retry is made and the attempt count stays as it is.
    if (!bannerShowed_) return;
    retryBannerAttempt_ += 1;
    if (bannerRetryPending_) return;
    bannerRetryPending_ = true;
    // The same growing delay as for interstitials: the third failure in a row waits 2 to the power
    // of 1.5, about 2.8 seconds.
    After(std::pow(2.0, retryBannerAttempt_ * 0.5), [this] {
        bannerRetryPending_ = false;
        // Checked again after the delay, because the game may have hidden the banner or started
        // another load by then.
        if (bannerShowed_ && !isBannerCached_ && !isBannerCaching_) LoadBanner();
    });
}

void IronSourceProvider::HideBanner() {
    // The wish ends in every branch, so a banner that arrives later stays hidden.
    bannerShowed_ = false;
    // There is nothing to hide yet; when the pending banner arrives, OnBannerLoaded finds the wish
    // gone and hides it.
    if (isBannerCaching_) return;
    if (isBannerCached_) Hide();
}

void IronSourceProvider::Hide() {
    if (!ironSourceInitialized_) return;
    isBannerVisible_ = false;
    sdk_->HideBanner();
    AtEndOfFrame([this] {
        Log::Info("IronSourceProvider OnBannerHide");
        BannerHideEvent.Raise();
    });
}

// -- impressions ------------------------------------------------------------

void IronSourceProvider::OnImpression(const vendor::ImpressionData& data) {
    // An impression without a revenue value is dropped whole, before the tracker and both reports.
    if (!data.revenue) return;
    const double revenue = *data.revenue;
    // The remote switch turns off the tracker alone; the analytics event and the attribution
    // report below do not depend on it.
    if (Orbis::GetParameter("Orbis_DISABLE_SENDING_IMPRESSION_DATA_IS") != "TRUE" && impressionTracker_)
        impressionTracker_->TrackImpression(data.allData, AdMediationName, revenue);
    // A revenue that is no amount goes no further than the tracker's queue.
    if (!std::isfinite(revenue) || revenue < 0) return;
    // Analytics is optional: without the service its event is left out and the attribution report
    // is still sent.
    if (auto analytics = registry::Core::GetService<remote::IFirebaseService>()) {
        analytics->LogEvent("ad_impression", {{"ad_platform", std::string("ironSource")},
                                              {"ad_source", data.adNetwork},
                                              {"ad_format", data.adUnit},
                                              {"ad_unit_name", data.instanceName},
                                              {"currency", std::string("USD")},
                                              {"value", revenue}});
    }
    auto attribution = VendorSdks::Attribution();
    vendor::AdRevenueReport report;
    report.adNetwork = data.adNetwork;
    report.mediationNetwork = attribution->MediationNetworkCode();
    report.revenue = revenue;
    report.currency = "USD";
    report.extra = {{"ad_format", data.adUnit}, {"ad_unit_name", data.instanceName}};
    attribution->LogAdRevenue(report);
}

}  // namespace velmora::facade
