/*
 * Extends the tracker fixture so that a test gets an IronSourceProvider on a scene object below
 * the facade's object, with its events written down as text. MakeProvider starts the core and the
 * facade when they are not there yet, installs the SDK before the component is added, subscribes
 * the recorder and only then initializes, so events raised inside Initialize are recorded too.
 * Tests step frames and compare events_ through Only and Count, or look at the SDK's call log
 * through SdkCalls. TearDown takes things apart in the opposite direction, with the Android
 * runtime going last.
 */
#pragma once
// The mediation adapter under the facade, on the simulated ad-mediation SDK
// and the simulated Android side, with a loopback collection server.
#include <memory>
#include <string>
#include <vector>

#include <velmora/facade/iron_source_provider.h>
#include <velmora/platform/android/android_runtime.h>
#include <velmora/platform/android_sim/simulated_ad_classes.h>
#include <velmora/platform/android_sim/simulated_android_runtime.h>
#include <velmora/platform/vendor/simulated_ad_mediation_sdk.h>
#include "tracker_fixture.h"

namespace velmora::facade::testing {

class ProviderTest : public TrackerTest {
protected:
    void SetUp() override {
        TrackerTest::SetUp();
        platform::android_sim::RegisterSimulatedAdClasses();
        runtime_ = std::make_unique<platform::android_sim::SimulatedAndroidRuntime>();
        platform::android::AndroidRuntime::SetCurrent(runtime_.get());
    }
    void TearDown() override {
        // The provider goes first, while the engine, the SDK and the runtime still exist; a test
        // may already have destroyed the object, hence the check.
        if (providerObject_ && !providerObject_->IsDestroyed()) engine_->DestroyNow(providerObject_);
        sdk_.reset();
        TrackerTest::TearDown();
        // The current runtime is set from a raw pointer, so it is cleared before runtime_ frees
        // the object.
        platform::android::AndroidRuntime::SetCurrent(nullptr);
        runtime_.reset();
    }

    // Registry, facade, SDK and adapter; Initialize is left to the test
    // unless `initialize`.
    IronSourceProvider& MakeProvider(platform::vendor::SimulatedAdMediationSettings settings = {},
                                     bool initialize = true, bool consent = true,
                                     const std::string& moreConfiguration = "") {
        if (!registry::Core::IsInitialized()) StartCore();
        // A facade that the test built beforehand is reused, and moreConfiguration then has no
        // effect.
        if (!orbisObject_)
            MakeOrbis(Entry("appId", "com.marlowbyte.taptussle") + Entry("IronSource_id", "sim-app-key") +
                      Entry(AdImpressionTracker::kServerUrlKey, server_.BaseUrl()) + moreConfiguration);
        sdk_ = std::make_shared<platform::vendor::SimulatedAdMediationSdk>(settings);
        // The cast names the interface to install under; sdk_ keeps the concrete type, which tests
        // need to read Calls().
        VendorSdks::Install(std::shared_ptr<platform::vendor::IAdMediationSdk>(sdk_));
        providerObject_ = engine_->CreateSceneObject("IronSourceProvider");
        providerObject_->GetTransform().SetParent(&orbisObject_->GetTransform(), false);
        provider_ = providerObject_->AddComponent<IronSourceProvider>();
        // Consent and the recorder must be in place before Initialize, or the first events would
        // miss both.
        provider_->SetConsent(consent);
        Record(*provider_);
        if (initialize) provider_->Initialize(true);
        return *provider_;
    }
    // Every adapter event, in order, as "Name" or "Name(argument)".
    void Record(IronSourceProvider& p) {
        // The name is captured by value because the handler outlives this call.
        auto add = [this](Event<>& e, std::string name) {
            tokens_.emplace_back(e.Subscribe([this, name] { events_.push_back(name); }));
        };
        auto addText = [this](Event<const std::string&>& e, std::string name) {
            tokens_.emplace_back(
                e.Subscribe([this, name](const std::string& a) { events_.push_back(name + "(" + a + ")"); }));
        };
        add(p.AdFailEvent, "AdFail");
        add(p.EndOfAdEvent, "EndOfAd");
        add(p.InterstitialCachedSuccessfulEvent, "InterstitialCached");
        add(p.InterstitialCachedFailEvent, "InterstitialCachedFail");
        addText(p.InterstitialDisplayEvent, "InterstitialDisplay");
        add(p.InterstitialClickedEvent, "InterstitialClicked");
        add(p.GetInterstitialRequestEvent, "GetInterstitialRequest");
        add(p.VideoCachedSuccessfulEvent, "VideoCached");
        add(p.VideoCachedFailEvent, "VideoCachedFail");
        addText(p.VideoDisplayEvent, "VideoDisplay");
        add(p.VideoSuccessEvent, "VideoSuccess");
        addText(p.VideoFailEvent, "VideoFail");
        add(p.VideoCanceledEvent, "VideoCanceled");
        add(p.GetVideoRequestEvent, "GetVideoRequest");
        add(p.BannerShowEvent, "BannerShow");
        add(p.BannerHideEvent, "BannerHide");
        add(p.BannerIsNotShownEvent, "BannerIsNotShown");
        addText(p.ClickOnBannerEvent, "ClickOnBanner");
    }
    // Keeps the recorded order, not that of names. A name must match up to the end or up to "(":
    // "VideoCached" finds "VideoCached" but not "VideoCachedFail", and "VideoFail" finds
    // "VideoFail(x)".
    std::vector<std::string> Only(const std::vector<std::string>& names) const {
        std::vector<std::string> out;
        for (const auto& e : events_)
            for (const auto& n : names)
                if (e.rfind(n, 0) == 0 && (e.size() == n.size() || e[n.size()] == '(')) out.push_back(e);
        return out;
    }
    int Count(const std::string& name) const { return static_cast<int>(Only({name}).size()); }
    // Compares the whole logged text, so arguments that are part of a log entry must be given too.
    int SdkCalls(const std::string& call) const {
        int n = 0;
        for (const auto& c : sdk_->Calls()) n += c == call;
        return n;
    }
    // Real seconds of frames (1/60 s each).
    void Seconds(double s) { engine_.Frames(static_cast<int>(s * 60 + 0.5)); }

    std::unique_ptr<platform::android_sim::SimulatedAndroidRuntime> runtime_;
    std::shared_ptr<platform::vendor::SimulatedAdMediationSdk> sdk_;
    platform::engine::SceneObject* providerObject_ = nullptr;
    IronSourceProvider* provider_ = nullptr;
    std::vector<std::string> events_;
    // Declared after events_, so the subscriptions end before the list their handlers append to is
    // destroyed.
    std::vector<ScopedSubscription> tokens_;
};

}  // namespace velmora::facade::testing
