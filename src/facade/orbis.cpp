/*
 * Brings up attribution, ads, analytics and the social SDK, and offers static entry points over
 * them. StartOrbis builds a persistent object with child components. OnCoreInitialization then
 * listens to consent and remote configuration, and each consent change re-enters
 * CheckAndInitProviders, which starts whatever its conditions now allow. Ads need attribution
 * first, then pass through WaitBeforeAds to InitAds, which creates the provider and hands it to
 * the mechanisms. The file-wide pointer and flags below are shared by the static functions, while
 * flags on the object keep a start from happening twice.
 */
#include <velmora/facade/orbis.h>
#include <velmora/facade/orbis_testing.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <iterator>
#include <utility>

#include <velmora/facade/analytics_tracker.h>
#include <velmora/facade/apps_flyer_provider.h>
#include <velmora/facade/ad_impression_tracker.h>
#include <velmora/facade/banner_mechanism.h>
#include <velmora/facade/conversion_reporter.h>
#include <velmora/facade/interstitial_mechanism.h>
#include <velmora/facade/interstitial_mechanism_testing.h>
#include <velmora/facade/iron_source_provider.h>
#include <velmora/facade/main_thread_entry.h>
#include <velmora/facade/rewarded_mechanism.h>
#include <velmora/facade/vendor_sdks.h>
#include <velmora/logging/log.h>
#include <velmora/platform/android/java_class.h>
#include <velmora/platform/android/java_object.h>
#include <velmora/platform/engine/engine.h>
#include <velmora/platform/engine/resources.h>
#include <velmora/privacy/consent_service_interface.h>
#include <velmora/registry/core.h>
#include <velmora/remote/firebase_crashlytics_service.h>
#include <velmora/remote/firebase_remote_config_service.h>

namespace velmora::facade {
namespace {

using logging::Log;
using platform::engine::Engine;
using platform::engine::SceneObject;
using privacy::ConsentStatus;
using privacy::ConsentType;
namespace android = platform::android;

constexpr const char* kPlayerClass = "com.velmora.player.GamePlayer";

// Awake sets instance and OnDestroyed clears it. From then on wasDestroyed stays true, so the
// process gets no second facade; only ResetOrbisForTests lifts that. initializationComplete
// outlives the object too.
Orbis* instance = nullptr;
bool wasDestroyed = false;
bool initializationComplete = false;

MediationProviderType DefaultMediationProvider() {
    return {"IronSourceProvider",
            [](SceneObject& object) -> IAdsProvider* { return object.AddComponent<IronSourceProvider>(); }};
}

// A function-local static is built on first use, so it does not depend on the order of static
// initializers. Returning a reference lets the setter and the test reset replace the value in
// place.
MediationProviderType& MediationProvider() {
    static MediationProviderType type = DefaultMediationProvider();
    return type;
}

// The social SDK chosen for the facade; the platform's when none was.
std::shared_ptr<platform::vendor::ISocialSdk>& ChosenSocialSdk() {
    static std::shared_ptr<platform::vendor::ISocialSdk> sdk;
    return sdk;
}

// The choice is looked up on every call, so an SDK set later takes effect at the next use.
std::shared_ptr<platform::vendor::ISocialSdk> SocialSdk() {
    if (auto chosen = ChosenSocialSdk()) return chosen;
    return VendorSdks::Social();
}

std::shared_ptr<privacy::IConsentService> ConsentService() {
    return registry::Core::GetService<privacy::IConsentService>();
}

// A missing service reads as Unknown, the same as a question not yet answered, so steps that wait
// for an answer keep waiting.
ConsentStatus StatusOf(const std::shared_ptr<privacy::IConsentService>& consent, ConsentType type) {
    return consent ? consent->GetConsentStatus(type) : ConsentStatus::Unknown;
}

SceneObject* AddChild(Orbis& orbis, const std::string& name) {
    SceneObject* child = orbis.GetEngine().CreateSceneObject(name);
    child->GetTransform().SetParent(&orbis.GetTransform(), false);
    return child;
}

}  // namespace

// ---- singleton ----------------------------------------------------------

Orbis* Orbis::Current() { return wasDestroyed ? nullptr : instance; }

bool Orbis::WasDestroyed() { return wasDestroyed; }

// Needs a live facade and does nothing while an earlier subscription is active. The handler
// captures nothing and looks the crash service up for each message, so a service registered later
// is still found. Entries of other log types are dropped, and of an exception only the stack trace
// is sent on.
void Orbis::ReportExceptionsToCrashReports() {
    auto* self = Current();
    if (!self || self->exceptionReports_.IsActive()) return;
    self->exceptionReports_ = self->GetEngine().GetConsole().LogMessageReceived.Subscribe(
        [](const std::string&, const std::string& stackTrace, platform::engine::LogType type) {
            if (type != platform::engine::LogType::Exception) return;
            if (auto crashlytics = registry::Core::GetService<remote::IFirebaseCrashlyticsService>())
                crashlytics->LogMessage(stackTrace);
        });
}

bool Orbis::InitializationComplete() { return initializationComplete; }

// After destruction this answers nullptr for good, so a late call during shutdown cannot bring the
// facade back.
Orbis* Orbis::Instance() {
    if (wasDestroyed) return nullptr;
    if (!instance) StartOrbis();
    return Current();
}

// Forgets the object without destroying it. When the old Orbis is destroyed later, its OnDestroyed
// finds that it is not the instance and leaves the fresh state alone.
void ResetOrbisForTests() {
    instance = nullptr;
    wasDestroyed = false;
    initializationComplete = false;
    MediationProvider() = DefaultMediationProvider();
    ChosenSocialSdk().reset();
    ResetInterstitialPacingForTests();
}

void Orbis::SetMediationProvider(MediationProviderType type) { MediationProvider() = std::move(type); }

void Orbis::SetSocialSdk(std::shared_ptr<platform::vendor::ISocialSdk> sdk) { ChosenSocialSdk() = std::move(sdk); }

std::shared_ptr<platform::vendor::ISocialSdk> Orbis::GetSocialSdk() { return SocialSdk(); }

// Only claims the pointer, first come first served. Children and subscriptions are built in
// StartOrbis, which checks afterwards that its own component won.
void Orbis::Awake() {
    if (!instance && !wasDestroyed) instance = this;
}

// Tokens are released before the instance test, so an Orbis that never became the instance drops
// its subscriptions as well. Only the real instance goes on to set wasDestroyed, which blocks a
// restart.
void Orbis::OnDestroyed() {
    coreSubscriptions_.clear();
    consentSubscription_.Reset();
    remoteReadySubscriptions_.clear();
    remoteWaitSubscriptions_.clear();
    testerSubscriptions_.clear();
    conversionWaitSubscription_.Reset();
    conversionDataSubscription_.Reset();
    adSubscriptions_.clear();
    reporterSubscription_.Reset();
    exceptionReports_.Reset();
    if (instance != this) return;
    instance = nullptr;
    wasDestroyed = true;
}

void Orbis::StartOrbis() {
    if (wasDestroyed || instance) return;
    Engine* engine = Engine::Instance();
    if (!engine || engine->IsQuitting()) return;

    SceneObject* object = engine->CreateSceneObject("Orbis");
    engine->KeepAcrossScenes(object);
    Orbis* orbis = object->AddComponent<Orbis>();
    // Awake decides who holds the pointer; a component that did not get it is left unwired.
    if (instance != orbis) return;

    // Must come before the first GetLocalParameter: with no configuration every key reads as an
    // empty string, and HC_MidCore could then only select the plain reporter.
    orbis->LoadLocalConfiguration();

    std::string midCore = GetLocalParameter("HC_MidCore");
    // Upper-casing lets "true" and "True" count as well; wait_for_deeplink, by contrast, is
    // compared as written and must be exactly TRUE. The cast to unsigned char is needed because
    // toupper is undefined for negative char values.
    for (char& c : midCore) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    if (midCore == "TRUE")
        orbis->conversionReporter_ = std::make_shared<MidCoreConversionReporter>();
    else
        orbis->conversionReporter_ = std::make_shared<ConversionReporter>();
    // The reporter is fetched at delivery time instead of being captured, so an update that finds
    // no reporter is dropped. Revenue is narrowed from double to float on the way.
    orbis->reporterSubscription_ = AdImpressionTracker::LifetimeRevenueUpdated().Subscribe(
        MainThreadHandler<double>(*orbis, [](double lifetimeRevenue) {
            if (auto* reporter = ConversionReporter::Instance())
                reporter->UpdateConversionValue(static_cast<float>(lifetimeRevenue));
        }));

    // Both mechanisms start without a provider. InitAds hands it over much later, after consent,
    // attribution and the waits.
    orbis->interstitialMechanism_ = AddChild(*orbis, "InterstitialMechanism")->AddComponent<InterstitialMechanism>();
    orbis->interstitialMechanism_->Initialize();
    orbis->rewardedMechanism_ = AddChild(*orbis, "RewardedMechanism")->AddComponent<RewardedMechanism>();
    orbis->rewardedMechanism_->Initialize();

    auto& prefs = engine->Prefs();
    // A missing key reads as 1, so the first run takes this branch and stores 0 for the runs after
    // it. isFirstSession_ stays true for the rest of the run and later decides whether
    // ShouldWaitBeforeIS asks for a wait.
    if (prefs.GetInt(kFirstSessionKey, 1) == 1) {
        orbis->isFirstSession_ = true;
        prefs.SetInt(kFirstSessionKey, 0);
    }

    orbis->whitelistMechanism_ = AddChild(*orbis, "WhitelistMechanism");
    orbis->whitelistMechanism_->AddComponent<WhitelistMechanism>()->Initialize();
    orbis->deviceRegionMechanism_ = AddChild(*orbis, "DeviceRegionMechanism");
    orbis->deviceRegionMechanism_->AddComponent<DeviceRegionMechanism>();
    orbis->analyticsTracker_ = AddChild(*orbis, "AnalyticsTracker")->AddComponent<AnalyticsTracker>();

    // Covers both orders: a core that is already up is handled now, and one that comes up later
    // through the subscription. The children must exist by this point, because the check that
    // follows uses analyticsTracker_. The subscription is kept, so a core that initializes again
    // runs the start-up again.
    if (registry::Core::IsInitialized()) orbis->OnCoreInitialization();
    orbis->coreSubscriptions_.emplace_back(registry::Core::InitializationSucceeded().Subscribe(
        MainThreadHandler<>(*orbis, [orbis] { orbis->OnCoreInitialization(); })));
    orbis->coreSubscriptions_.emplace_back(registry::Core::WillDeinitialize().Subscribe(
        MainThreadHandler<>(*orbis, [orbis] { orbis->OnCoreDeinitialization(); })));
}

// ---- start-up -----------------------------------------------------------

void Orbis::OnCoreInitialization() {
    Log::Info("Orbis :: OnCoreInitialization");
    if (auto consent = ConsentService()) {
        // The reported type and status are ignored, since CheckAndInitProviders reads the current
        // statuses itself.
        consentSubscription_ = consent->ConsentStatusChanged().Subscribe(MainThreadHandler<ConsentType, ConsentStatus>(
            *this, [this](ConsentType, ConsentStatus) { CheckAndInitProviders(); }));
    }

    auto remote = registry::Core::GetService<remote::IFirebaseRemoteConfigService>();
    if (remote) {
        // A fetch needs an initialized service, so it starts now or waits for the event;
        // OnRemoteConfigReady clears that subscription, which makes it one-shot.
        if (remote->IsRemoteConfigInitialized()) {
            Log::Info("Orbis :: OnCoreInitialization :: IsRemoteConfigInitialized");
            OnRemoteConfigReady();
        } else {
            remoteReadySubscriptions_.clear();
            remoteReadySubscriptions_.emplace_back(remote->FirebaseRemoteConfigInitializedSuccessful().Subscribe(
                MainThreadHandler<>(*this, [this] { OnRemoteConfigReady(); })));
        }
    }

    WriteCrashReportKeys();
    // Runs without waiting for a consent change, because the answers may already be known from an
    // earlier session.
    CheckAndInitProviders();

    // The first load result to arrive settles the tester screen: success or failure clears both
    // tokens, so later loads are not looked at.
    if (remote) {
        testerSubscriptions_.clear();
        testerSubscriptions_.emplace_back(remote->RemoteConfigLoadingSucceeded().Subscribe(
            MainThreadHandler<const remote::RemoteConfigTable&>(*this, [this](const remote::RemoteConfigTable&) {
                // This drops the handler's own token while it runs. The posted call carries its
                // own copy of the function, so the captured this stays usable for the next line.
                testerSubscriptions_.clear();
                if (GetParameter("TESTER_GUI_ON") == "TRUE") AddTesterScreen();
            })));
        testerSubscriptions_.emplace_back(remote->RemoteConfigLoadingFailed().Subscribe(
            MainThreadHandler<>(*this, [this] { testerSubscriptions_.clear(); })));
    }
}

// The core subscriptions stay, so a later initialization runs OnCoreInitialization again and
// subscribes to consent anew.
void Orbis::OnCoreDeinitialization() { consentSubscription_.Reset(); }

void Orbis::OnRemoteConfigReady() {
    remoteReadySubscriptions_.clear();
    Log::Info("Orbis :: OnFirebaseRemoteConfigInitializedSuccessfulEvent");
    Log::Info("Orbis :: FetchRemoteConfig");
    if (auto remote = registry::Core::GetService<remote::IFirebaseRemoteConfigService>()) remote->FetchRemoteConfig();
}

void Orbis::AddTesterScreen() {
    // The lookup keeps it to one screen under this object; the child is added inactive, and
    // something else has to switch it on.
    if (GetTransform().Find("TesterGUI")) return;
    AddChild(*this, "TesterGUI")->SetActive(false);
}

void Orbis::WriteCrashReportKeys() {
    auto crashlytics = registry::Core::GetService<remote::IFirebaseCrashlyticsService>();
    if (!crashlytics) return;
    crashlytics->SetCustomKey("Orbis Version", std::string(OrbisVersion::Version));
    for (const auto& [key, version] : OrbisCoreModules::Modules()) crashlytics->SetCustomKey(key, version);
}

// Open when no popup is awaited, or once it was answered either way. Denied opens it just as
// Granted does; Unknown, which is also the reading for a missing consent service, keeps it shut.
bool Orbis::AttGateOpen() const {
    if (!shouldWaitForAttPopup_) return true;
    const ConsentStatus status = StatusOf(ConsentService(), ConsentType::AdvertisingIdentifier);
    return status == ConsentStatus::Granted || status == ConsentStatus::Denied;
}

// Runs many times: at core start, on consent changes and after the social SDK has initialized.
// Each start below is guarded by its own pointer, flag or lookup, so a step already taken is
// skipped and one whose condition failed is tried again on the next pass.
void Orbis::CheckAndInitProviders() {
    if (wasDestroyed) return;
    auto consent = ConsentService();

    // Any answer on analytics, Denied included, lets attribution start; only Unknown holds it
    // back. This step stands before the ad step because that one needs appsFlyer_, so both can
    // begin in the same pass.
    if (consent && consent->GetConsentStatus(ConsentType::Analytics) != ConsentStatus::Unknown && !appsFlyer_ &&
        AttGateOpen())
        StartAttribution();

    // The lookup goes by name through the engine and not through this object's children, so a
    // banner mechanism found elsewhere also prevents the creation and the subscription here.
    if (!GetEngine().Find("BannerMechanism")) {
        auto* banner = AddChild(*this, "BannerMechanism")->AddComponent<BannerMechanism>();
        adSubscriptions_.emplace_back(
            banner->BannerShown.Subscribe(MainThreadHandler<>(*this, [] { BannerDisplayEvent.Raise(); })));
    }

    if (!adsInitialized_ && appsFlyer_ && AttGateOpen()) {
        auto remote = registry::Core::GetService<remote::IFirebaseRemoteConfigService>();
        // In the editor start-up is declared complete without a provider: InitAds is not reached
        // and adsProvider_ stays null, yet listeners still get their start event.
        if (GetEngine().App().isEditor) {
            initializationComplete = true;
            adsInitialized_ = true;
            InitializationStartEvent.Raise();
        } else if (GetLocalParameter("initialize_after_remote_config") == "TRUE" && remote &&
                   !remote->IsRemoteConfigLoaded()) {
            // Further passes can come here while the load is still awaited; the empty test keeps
            // them from subscribing again.
            if (remoteWaitSubscriptions_.empty()) {
                // Either outcome releases the wait, so a failed load delays ads but does not block
                // them. Both tokens are cleared first, which makes the release one-shot.
                auto release = [this] {
                    remoteWaitSubscriptions_.clear();
                    StartWaitStep();
                };
                remoteWaitSubscriptions_.emplace_back(remote->RemoteConfigLoadingSucceeded().Subscribe(
                    MainThreadHandler<const remote::RemoteConfigTable&>(
                        *this, [release](const remote::RemoteConfigTable&) { release(); })));
                remoteWaitSubscriptions_.emplace_back(
                    remote->RemoteConfigLoadingFailed().Subscribe(MainThreadHandler<>(*this, release)));
            }
        } else {
            StartWaitStep();
        }
    }

    auto social = SocialSdk();
    if (social && !isFbInitStarted_ && !social->IsInitialized()) {
        // Set before Init, because a callback that comes at once on the main thread re-enters this
        // function and must not start a second initialization.
        isFbInitStarted_ = true;
        const std::string appId = GetLocalParameter("Facebook_appId");
        if (appId.empty()) Log::Error("Orbis :: CheckAndInitProviders :: Facebook_appId is missing");
        // The SDK may hold the callback longer than the facade lives, so it gets a weak reference
        // instead of this. After destruction neither the event nor the new check happens.
        std::weak_ptr<platform::engine::Component> weak = WeakSelf();
        social->Init(appId, "en_US", [weak] {
            foundation::ThreadUtility::ExecuteOnMainThread([weak] {
                auto alive = weak.lock();
                if (!alive || alive->IsDestroyed()) return;
                FbInitComplete.Raise();
                static_cast<Orbis*>(alive.get())->CheckAndInitProviders();
            });
        });
    }
    // Reached on every pass, so a consent answer given after the SDK's initialization is still
    // passed on.
    if (social && social->IsInitialized()) UpdateSocialSdk();

    if (analyticsTracker_) analyticsTracker_->TrackNoTablet();
}

// The data-processing options are sent once, on the first pass that finds the privacy policy
// granted. The tracking flag is sent again on every pass, so a changed answer replaces the old
// one; while the answer is Unknown nothing is sent.
void Orbis::UpdateSocialSdk() {
    auto social = SocialSdk();
    auto consent = ConsentService();
    if (!social || !consent) return;
    if (!isFbCcpaSet_ && consent->GetConsentStatus(ConsentType::PrivacyPolicy) == ConsentStatus::Granted) {
        isFbCcpaSet_ = true;
        social->SetDataProcessingOptions({});
    }
    switch (consent->GetConsentStatus(ConsentType::AdvertisingIdentifier)) {
        case ConsentStatus::Granted: social->SetAdvertiserTrackingEnabled(true); break;
        case ConsentStatus::Denied: social->SetAdvertiserTrackingEnabled(false); break;
        case ConsentStatus::Unknown: break;
    }
}

// Storing appsFlyer_ first does two jobs: it stops later passes from starting attribution again,
// and it opens the ad step in CheckAndInitProviders.
void Orbis::StartAttribution() {
    appsFlyer_ = AddChild(*this, "AppsFlyerProvider")->AddComponent<AppsFlyerProvider>();
    // Subscribed before Initialize, so data that arrives during that call is not missed. Empty
    // data is not passed on to listeners.
    conversionDataSubscription_ = appsFlyer_->ReceivedConversionData.Subscribe(MainThreadHandler<>(*this, [this] {
        if (appsFlyer_ && !appsFlyer_->GetConversionData().empty())
            ReceivedConversionData.Raise(appsFlyer_->GetConversionData());
    }));
    const std::string appId = GetLocalParameter("AppsFlyer_appId");
    const std::string devKey = GetLocalParameter("AppsFlyer_devKey");
    if (appId.empty() || devKey.empty())
        Log::Error("Orbis :: StartAttribution :: AppsFlyer_appId or AppsFlyer_devKey is missing");
    appsFlyer_->Initialize(appId, devKey);
}

// ---- the wait step and the ad provider ----------------------------------

bool Orbis::ShouldWaitBeforeIS(double& waitSeconds) const {
    // There are two results: the return value says whether to wait at all, and waitSeconds
    // receives a length in either case. Waiting takes both a first session and wait_for_deeplink
    // set to TRUE.
    waitSeconds = kDefaultDeeplinkWait;
    const bool wait = isFirstSession_ && GetLocalParameter("wait_for_deeplink") == "TRUE";
    const PropertyListValues* config = &configuration_;
    auto it = config->find("deeplink_wait_time");
    // The second spelling is only a fallback; when both keys are present the first one wins.
    if (it == config->end()) it = config->find("deepling_wait_time");
    if (it != config->end()) {
        // For example "2.5" gives 2.5 and "-3" gives 0, while "abc", "inf" and "nan" fall back to
        // the default. The finite test matters because the value becomes a routine's delay.
        auto parsed = ParseRemoteDecimal(it->second);
        if (!parsed || !std::isfinite(*parsed))
            waitSeconds = kDefaultDeeplinkWait;
        else
            waitSeconds = *parsed < 0 ? 0 : *parsed;
    }
    return wait;
}

// Folds both results into one number: without a wait the answer is 0, whatever length is
// configured.
double Orbis::DeeplinkWaitSeconds() const {
    double seconds = 0;
    return ShouldWaitBeforeIS(seconds) ? seconds : 0;
}

void Orbis::StartWaitStep() {
    if (adsInitialized_) return;
    StartRoutine(WaitBeforeAds());
}

Routine Orbis::WaitBeforeAds() {
    // Set before the first suspension, so passes of CheckAndInitProviders that come during the
    // waits below do not start a second routine.
    adsInitialized_ = true;
    co_await WaitForEndOfFrame{};
    // Later sessions get 0 here and go on without this suspension.
    if (const double seconds = DeeplinkWaitSeconds(); seconds > 0) co_await WaitForSecondsRealtime(seconds);
    // This second wait is not tied to the first session or to a time limit: with the flag on, ads
    // start when conversion data arrives. Data that is already there lets the routine go straight
    // on.
    if (GetLocalParameter("wait_for_deeplink") == "TRUE" && appsFlyer_ && !appsFlyer_->HasConversionData()) {
        conversionWaitSubscription_ = appsFlyer_->ReceivedConversionData.Subscribe(
            MainThreadHandler<>(*this, [this] { InitAds(); }));
        co_return;
    }
    InitAds();
}

// The token is reset first so that conversion data arriving again does not call back here.
// initializationComplete is set before the steps that can fail, so a run that finds no provider
// class is not repeated, whereas a missing consent service returns before the flag is set or the
// event raised.
void Orbis::InitAds() {
    conversionWaitSubscription_.Reset();
    auto consent = ConsentService();
    if (!consent) return;
    if (initializationComplete) return;
    initializationComplete = true;
    InitializationStartEvent.Raise();

    const bool manualCaching = GetLocalParameter("manual_interstitial_caching") == "TRUE";
    const MediationProviderType& type = MediationProvider();
    if (!type.create) {
        Log::Error("Orbis :: InitAds :: no ad-mediation provider class is set");
        return;
    }
    adsProvider_ = type.create(*AddChild(*this, type.name));
    if (!adsProvider_) return;
    // Consent, event forwarding and the hand-over to the mechanisms all come before Initialize, so
    // the provider knows the consent and its listeners are in place before it starts work.
    adsProvider_->SetConsent(consent->GetConsentStatus(ConsentType::PrivacyPolicy) == ConsentStatus::Granted);
    SetAdEvents();
    if (auto* banner = BannerMechanism::Instance()) banner->SetAdsProvider(adsProvider_);
    if (interstitialMechanism_) interstitialMechanism_->SetAdsProvider(adsProvider_);
    if (rewardedMechanism_) rewardedMechanism_->SetAdsProvider(adsProvider_);
    // The flag is inverted: without a manual_interstitial_caching entry the provider is told to
    // cache interstitials by itself.
    adsProvider_->Initialize(!manualCaching);
}

// Forwards the mechanisms' events to the facade's static ones. Inside the handlers a bare name
// such as VideoClickEvent is the static member of Orbis, while m-> names the mechanism's own
// event. Displays are given to analytics before listeners hear of them. It must run once per
// provider, since a second run would deliver every event twice; the one-shot test in InitAds sees
// to that.
void Orbis::SetAdEvents() {
    auto& subs = adSubscriptions_;
    if (auto* m = interstitialMechanism_) {
        subs.emplace_back(
            m->InterstitialCloseEvent.Subscribe(MainThreadHandler<>(*this, [] { InterstitialCloseEvent.Raise(); })));
        subs.emplace_back(m->InterstitialDisplayEvent.Subscribe(
            MainThreadHandler<const std::string&>(*this, [this](const std::string& placement) {
                if (analyticsTracker_) analyticsTracker_->TrackDisplay(AdType::interstitial, placement);
                InterstitialDisplayEvent.Raise();
            })));
        subs.emplace_back(
            m->InterstitialClickEvent.Subscribe(MainThreadHandler<>(*this, [] { InterstitialClickEvent.Raise(); })));
        subs.emplace_back(
            m->InterstitialFailEvent.Subscribe(MainThreadHandler<>(*this, [] { InterstitialFailEvent.Raise(); })));
    }
    if (auto* m = rewardedMechanism_) {
        subs.emplace_back(m->VideoCachedSuccessfulEvent.Subscribe(MainThreadHandler<>(*this, [this] {
            if (analyticsTracker_) analyticsTracker_->TrackFill(AdType::rewarded);
        })));
        subs.emplace_back(m->VideoCanceledEvent.Subscribe(MainThreadHandler<>(*this, [this] {
            VideoCancelEvent.Raise();
            if (analyticsTracker_) analyticsTracker_->TrackFill(AdType::rewarded);
        })));
        subs.emplace_back(m->VideoClickEvent.Subscribe(MainThreadHandler<>(*this, [] { VideoClickEvent.Raise(); })));
        subs.emplace_back(
            m->VideoSuccessEvent.Subscribe(MainThreadHandler<>(*this, [] { VideoSuccessEvent.Raise(); })));
        subs.emplace_back(m->VideoFailEvent.Subscribe(
            MainThreadHandler<const std::string&>(*this, [this](const std::string& placement) {
                if (analyticsTracker_) analyticsTracker_->TrackAdFail(AdType::rewarded, placement);
                VideoFailEvent.Raise();
            })));
        subs.emplace_back(m->VideoDisplayEvent.Subscribe(
            MainThreadHandler<const std::string&>(*this, [this](const std::string& placement) {
                if (analyticsTracker_) analyticsTracker_->TrackDisplay(AdType::rewarded, placement);
                VideoDisplayEvent.Raise();
            })));
    }
    if (adsProvider_) {
        subs.emplace_back(adsProvider_->BannerShowEvent.Subscribe(MainThreadHandler<>(*this, [this] {
            if (analyticsTracker_) analyticsTracker_->TrackDisplay(AdType::banner, "");
            BannerDisplayEvent.Raise();
        })));
    }
}

void Orbis::OnPause(bool paused) {
    // Only a change from paused to running counts, so a resume report with no pause before it
    // raises nothing.
    if (isPaused_ && !paused) BackFromBackgroundEvent.Raise();
    isPaused_ = paused;
}

// ---- static operations --------------------------------------------------

void Orbis::CheckIfConsentDefined() {
    // Warns and nothing more; the callers carry on whatever the statuses are.
    auto consent = ConsentService();
    if (!consent) return;
    if (consent->GetConsentStatus(ConsentType::PrivacyPolicy) == ConsentStatus::Unknown ||
        consent->GetConsentStatus(ConsentType::AdvertisingIdentifier) == ConsentStatus::Unknown)
        Log::Warning(UndefinedConsentMessage);
}

bool Orbis::IsInterstitialReady(const std::string& placement) {
    Orbis* orbis = Current();
    if (!orbis || !orbis->interstitialMechanism_) return false;
    CheckIfConsentDefined();
    return orbis->interstitialMechanism_->IsInterstitialReady(placement);
}

bool Orbis::IsRewardedReady(const std::string& placement, bool withCP) {
    Orbis* orbis = Current();
    if (!orbis || !orbis->rewardedMechanism_) return false;
    CheckIfConsentDefined();
    return orbis->rewardedMechanism_->IsRewardedReady(placement, withCP);
}

bool Orbis::IsRewardedShowed() {
    Orbis* orbis = Current();
    return orbis && orbis->rewardedMechanism_ && orbis->rewardedMechanism_->IsRewardedShowed();
}

void Orbis::ShowInterstitial(const std::string& placement) {
    Orbis* orbis = Current();
    if (!orbis || !orbis->interstitialMechanism_) return;
    CheckIfConsentDefined();
    // The banner hears of the fullscreen ad before it is shown, and only when one is ready. The
    // mechanism gets the call below in both cases, so what happens with an unready placement is
    // left to it.
    if (orbis->interstitialMechanism_->IsInterstitialReady(placement)) {
        if (auto* banner = BannerMechanism::Instance()) banner->FullscreenAdShowed();
    }
    orbis->interstitialMechanism_->ShowInterstitial(placement);
}

void Orbis::ShowRewarded(const std::string& placement) {
    Orbis* orbis = Current();
    if (!orbis || !orbis->rewardedMechanism_) return;
    CheckIfConsentDefined();
    // withCP is fixed to true here, while IsRewardedReady takes it from its caller, so the two may
    // answer differently for one placement.
    if (orbis->rewardedMechanism_->IsRewardedReady(placement, true)) {
        if (auto* banner = BannerMechanism::Instance()) banner->FullscreenAdShowed();
    }
    orbis->rewardedMechanism_->ShowRewarded(placement);
}

void Orbis::ShowBanner() {
    if (!Current()) return;
    if (auto* banner = BannerMechanism::Instance()) banner->ShowBanner();
}

void Orbis::HideBanner() {
    if (!Current()) return;
    if (auto* banner = BannerMechanism::Instance()) banner->HideBanner(true);
}

void Orbis::StartCachingInterstitial() {
    Orbis* orbis = Current();
    if (!orbis) return;
    ProviderRef provider;  // nothing once the provider's component is destroyed, as the mechanisms hold it
    // Until InitAds has created a provider the pointer is null, Get() answers nullptr and the call
    // does nothing.
    provider.Set(orbis->adsProvider_);
    if (auto* live = provider.Get()) live->StartCachingInterstitial();
}

// Starts the popup at most once for this object, and only for a true argument. Just the value
// FALSE, in any letter case, blocks it: a parameter that is absent reads as an empty string and
// lets the popup through.
void Orbis::SetReviewMode(bool reviewMode) {
    Orbis* orbis = Current();
    if (!orbis || !reviewMode || orbis->reviewPopupShowed_) return;
    std::string flag = GetParameter("Orbis_SHOW_IDFA_POPUP");
    for (char& c : flag) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    if (flag == "FALSE") return;
    // Set before the popup starts, so another call while it is still open does not ask again.
    orbis->reviewPopupShowed_ = true;
    (void)ShowIdfaPopupInReview();
}

Task<> Orbis::ShowIdfaPopupInReview() {
    auto consent = ConsentService();
    // Denied ends here without a question; Granted and Unknown both go on to ask.
    if (!consent || consent->GetConsentStatus(ConsentType::AdvertisingIdentifier) == ConsentStatus::Denied) co_return;
    bool failed = false;
    try {
        // The service answers a failed popup with its error result, or throws.
        failed = (co_await consent->AskForConsentAsync(ConsentType::AdvertisingIdentifier)).HasError();
    } catch (const std::exception&) {
        // The caller discards the task, so a failure has to be turned into a log line here to be
        // noticed at all.
        failed = true;
    }
    if (failed) Log::Error("Error while showing popup");
}

Task<> Orbis::ShowConsent() {
    auto consent = ConsentService();
    if (!consent) co_return;
    // Both questions go into one request through the combined flags. Unlike in the review popup,
    // an exception passes on to whoever awaits the task.
    co_await consent->AskForConsentAsync(ConsentType::PrivacyPolicy | ConsentType::Analytics);
}

void Orbis::TrackNoRewardedVideo(const std::string& placement) {
    Orbis* orbis = Current();
    if (orbis && orbis->analyticsTracker_) orbis->analyticsTracker_->TrackAdFail(AdType::rewarded, placement);
}

// False stands for no facade, no current activity or a Java call that threw; only the last is
// logged. True means that the start request went through, not that the user changed a setting.
bool Orbis::ShowWifiSettings() {
    if (!Current()) return false;
    try {
        auto activity = android::JavaClass(kPlayerClass).GetStatic<android::JavaObject>("currentActivity");
        if (!activity) return false;
        auto intent = android::JavaClass("android.content.Intent").New(std::string("android.settings.WIFI_SETTINGS"));
        const std::vector<android::JavaValue> arguments{android::JavaValue(intent)};
        (void)activity.CallValue("startActivity", arguments);
        return true;
    } catch (const std::exception& error) {
        Log::ErrorFormat("Orbis :: ShowWifiSettings :: {0}", std::string(error.what()));
        return false;
    }
}

// An empty string covers no facade, a failed Java call and a code the table does not know.
std::string Orbis::GetDeviceRegion() {
    if (!Current()) return {};
    try {
        return CountryCodeToTwoLetters(
            android::JavaClass(kNativeUtilityClass).CallStatic<std::string>("getCountryCode"));
    } catch (const std::exception& error) {
        Log::ErrorFormat("Orbis :: GetDeviceRegion :: {0}", std::string(error.what()));
        return {};
    }
}

std::string Orbis::CountryCodeToTwoLetters(std::string_view threeLetters) {
    static constexpr std::pair<std::string_view, std::string_view> kCodes[] = {
#include <velmora/facade/country_codes.inc>
    };
    if (threeLetters.size() != 3) return {};
    std::string key(threeLetters);
    for (char& c : key) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    // The binary search needs kCodes sorted ascending by its three-letter upper-case keys; an
    // entry added out of order may not be found.
    auto it = std::lower_bound(std::begin(kCodes), std::end(kCodes), key,
                               [](const auto& entry, const std::string& k) { return entry.first < k; });
    // lower_bound gives the first key not less than the one sought, so an absent code lands on a
    // neighbour or the end. The comparison turns both into an empty string.
    return it != std::end(kCodes) && it->first == key ? std::string(it->second) : std::string();
}

bool WhitelistMechanism::IsSocialAppInstalled() {
    // An app counts as installed when the package manager has a launch intent for it, and the
    // first hit ends the search. A Java failure reads as not installed.
    try {
        auto activity = android::JavaClass(kPlayerClass).GetStatic<android::JavaObject>("currentActivity");
        if (!activity) return false;
        auto packages = activity.Call<android::JavaObject>("getPackageManager");
        if (!packages) return false;
        for (const char* package : kSocialPackages)
            if (!packages.Call<android::JavaObject>("getLaunchIntentForPackage", std::string(package)).IsNull())
                return true;
    } catch (const std::exception&) {
    }
    return false;
}

// ---- parameters ---------------------------------------------------------

std::string Orbis::GetLocalParameter(const std::string& key) {
    const Orbis* orbis = Current();
    if (!orbis) return {};
    auto it = orbis->configuration_.find(key);
    // A missing key and an empty value look the same to callers.
    return it == orbis->configuration_.end() ? std::string() : it->second;
}

std::string Orbis::GetRemoteParameter(const std::string& key) {
    // Only destruction blocks this lookup; unlike GetLocalParameter it needs no live instance, so
    // it can answer before the facade has started.
    if (wasDestroyed) return {};
    auto remote = registry::Core::GetService<remote::IFirebaseRemoteConfigService>();
    if (!remote || !remote->IsRemoteConfigLoaded()) return {};
    const auto& table = remote->RemoteConfig();
    auto it = table.find(key);
    return it == table.end() ? std::string() : it->second;
}

std::string Orbis::GetParameter(const std::string& key) {
    std::string value = GetRemoteParameter(key);
    // An empty remote value does not override: remote "" with local "TRUE" gives "TRUE".
    return value.empty() ? GetLocalParameter(key) : value;
}

std::string Orbis::GetAppId() { return GetLocalParameter("appId"); }

bool Orbis::LoadLocalConfiguration() {
    auto bytes = GetEngine().GetResources().LoadBytes(kLocalConfigurationPath);
    if (!bytes) {
        // Clearing keeps values of an earlier load from staying in force after the file was not
        // found.
        configuration_.clear();
        Log::ErrorFormat("Orbis :: LoadConfiguration :: {0} not found", kLocalConfigurationPath);
        return false;
    }
    // The view does not copy the bytes, so it is valid only while bytes lives, which spans this
    // call.
    return SetLocalConfiguration(std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size()));
}

bool Orbis::SetLocalConfiguration(std::string_view propertyList) {
    auto result = ReadPropertyList(propertyList);
    // The old values are replaced before the error test, so after a false result the previous
    // configuration is gone.
    configuration_ = std::move(result.values);
    if (!result.Ok()) {
        Log::ErrorFormat("Orbis :: LoadConfiguration :: Can't read {0} :: {1}", kLocalConfigurationPath, result.error);
        return false;
    }
    return true;
}

// ---- the module table ---------------------------------------------------

const std::vector<std::pair<std::string, std::string>>& OrbisCoreModules::Modules() {
    // Built on the first call and kept for the process, so the returned reference stays valid. The
    // lambda lets entries be appended to the included list while the finished table is const.
    static const std::vector<std::pair<std::string, std::string>> modules = [] {
        std::vector<std::pair<std::string, std::string>> table = {
#include <velmora/facade/orbis_core_modules.inc>
        };
        // These follow the included modules, so WriteCrashReportKeys writes them last.
        table.emplace_back("Bundle Version", "1.9.8");
        table.emplace_back("Product Name", "Tap Tussle!");
        table.emplace_back("Application Identifier", "com.marlowbyte.taptussle");
        return table;
    }();
    return modules;
}

}  // namespace velmora::facade
