// The game's path through the facade with the real mediation adapter on the
// simulated ad-mediation SDK: the initialize action starts Orbis, the show
// actions play an interstitial and a rewarded video to their outcomes.
#include <string>

#include "ads_fixture.h"
#include <velmora/facade/ad_impression_tracker.h>
#include <velmora/facade/iron_source_provider.h>
#include <velmora/facade/orbis_actions.h>
#include <velmora/platform/vendor/simulated_ad_mediation_sdk.h>
#include <velmora/platform/vendor/state_machine.h>
#include <velmora/facade/orbis_testing.h>

namespace velmora::facade::testing {
namespace {

using platform::vendor::StateMachine;

// Puts the provider class back to the default and a simulated SDK beneath it, so the show actions
// run through IronSourceProvider.
class IntegrationTest : public FacadeAdsTest {
protected:
    // The base set-up goes first, so the reset and the installed SDK have the last word over
    // whatever the fixture has set.
    void SetUp() override {
        FacadeAdsTest::SetUp();
        ResetOrbisForTests();  // the default provider class: the mediation adapter
        sdk_ = std::make_shared<platform::vendor::SimulatedAdMediationSdk>();
        VendorSdks::Install(std::shared_ptr<platform::vendor::IAdMediationSdk>(sdk_));
    }
    // The delivery thread is waited for before the engine goes down, so a late SDK callback can't
    // land in a half-dismantled engine.
    void TearDown() override {
        sdk_->Delivery().WaitForForeignThread();
        FacadeAdsTest::TearDown();
        sdk_.reset();
    }
    // Shared with VendorSdks; the test keeps its own reference because TearDown still needs
    // Delivery().
    std::shared_ptr<platform::vendor::SimulatedAdMediationSdk> sdk_;
};

TEST_F(IntegrationTest, TheGamePlaysBothAdKindsThroughTheActions) {
    WriteLocalConfiguration(Entry("appId", "com.marlowbyte.taptussle") + Entry("IronSource_id", "sim-app-key") +
                            Entry("AppsFlyer_appId", "a") + Entry("AppsFlyer_devKey", "k") +
                            Entry("Facebook_appId", "f") +
                            Entry(AdImpressionTracker::kServerUrlKey, Server().BaseUrl()) +
                            Entry("Orbis_DISABLE_SENDING_IMPRESSION_DATA_IS", "TRUE"));
    StartRegistry();
    for (auto type : {ConsentType::PrivacyPolicy, ConsentType::Analytics, ConsentType::AdvertisingIdentifier})
        Consent()->SetConsentStatus(type, ConsentStatus::Granted);

    // Init leaves for Menu on "FINISHED". A closed interstitial returns to Menu, while a failed
    // one ends in Failed. Won and Failed have no transitions, so the machine stays there and the
    // state name tells the outcome.
    auto* fsm = engine_->CreateSceneObject("Game")->AddComponent<StateMachine>();
    auto& init = fsm->AddState("Init");
    init.AddAction<OrbisInitialize>();
    init.AddTransition("FINISHED", "Menu");
    auto& menu = fsm->AddState("Menu");
    menu.AddTransition("show", "Interstitial");
    menu.AddTransition("video", "Video");
    auto& interstitial = fsm->AddState("Interstitial");
    auto& showInterstitial = interstitial.AddAction<OrbisShowInterstitial>();
    showInterstitial.successEvent = "closed";
    showInterstitial.failedEvent = "failed";
    interstitial.AddTransition("closed", "Menu");
    interstitial.AddTransition("failed", "Failed");
    auto& video = fsm->AddState("Video");
    auto& showAd = video.AddAction<OrbisShowAd>();
    showAd.successEvent = "won";
    showAd.skippedEvent = "skipped";
    showAd.failedEvent = "failed";
    video.AddTransition("won", "Won");
    video.AddTransition("skipped", "Failed");
    video.AddTransition("failed", "Failed");
    fsm->AddState("Won");
    fsm->AddState("Failed");

    engine_.Frames(1);
    ASSERT_NE(Orbis::Current(), nullptr);
    EXPECT_EQ(fsm->ActiveStateName(), "Menu");
    // Loading takes time, so readiness is polled, within a limit of 5. ASSERT stops the test here,
    // as showing an ad that isn't ready would make the later checks meaningless.
    ASSERT_TRUE(engine_.Engine().RunUntil([] { return Orbis::IsInterstitialReady("DEFAULT"); }, 5));
    EXPECT_NE(dynamic_cast<IronSourceProvider*>(Orbis::Current()->GetAdsProvider()), nullptr);

    int displays = 0;
    // Declared after the counter it captures, so it is unsubscribed before the counter goes out of
    // scope.
    ScopedSubscription s = Orbis::InterstitialDisplayEvent.Subscribe([&] { ++displays; });
    fsm->SendEvent("show");
    EXPECT_EQ(fsm->ActiveStateName(), "Interstitial");
    // A failed ad would leave the machine in Failed, and this wait would run out and return false.
    ASSERT_TRUE(engine_.Engine().RunUntil([&] { return fsm->ActiveStateName() == "Menu"; }, 5));
    EXPECT_EQ(displays, 1);

    ASSERT_TRUE(engine_.Engine().RunUntil([] { return Orbis::IsRewardedReady("DEFAULT", false); }, 5));
    fsm->SendEvent("video");
    // Waits for any exit from Video rather than for Won, so a skipped or failed ad ends the wait
    // at once and the next check reports the state reached.
    ASSERT_TRUE(engine_.Engine().RunUntil([&] { return fsm->ActiveStateName() != "Video"; }, 5));
    EXPECT_EQ(fsm->ActiveStateName(), "Won");
}

}  // namespace
}  // namespace velmora::facade::testing
