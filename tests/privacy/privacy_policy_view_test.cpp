/*
 * Drives the native privacy policy dialog from an ask to its close, against the simulated popup.
 * An ask opens the dialog through Java calls, the acceptance returns as a script message to a
 * receiver object in the scene, and from there the view's task completes and the consent service
 * stores the statuses and raises its change event. The receiver and the rule of one open dialog
 * are shared between views, so the tests also follow when the receiver appears and when it goes.
 * Tests that must control the moment of acceptance set the simulated player to NeverAnswers and
 * call Accept themselves.
 */
#include <gtest/gtest.h>

#include <velmora/privacy/native_proxy_utility.h>
#include <velmora/privacy/privacy_policy_view.h>
#include <velmora/privacy/privacy_policy_view_controller.h>
#include "privacy_fixture.h"
#include <velmora/registry/core_testing.h>

namespace velmora::testing {
namespace {

using platform::android_sim::JavaCall;
constexpr ConsentType PP = ConsentType::PrivacyPolicy;
constexpr ConsentType AN = ConsentType::Analytics;
constexpr const char* kPopupView = "Velmora.Consent.PrivacyPolicyView, Consent";
constexpr const char* kPopup = SimulatedPrivacyPopupClass::kClassName;

class PrivacyPolicyViewTest : public PrivacyFixture {
protected:
    bool StartWithPopup(bool automatic, const std::string& extraMembers = "") {
        // Both types sit in one entry, so one dialog answers for both. The extra members are
        // pasted right after the consent node and must begin with a comma.
        return Start(ConsentNode({{PP | AN, kPopupView, automatic}}) + extraMembers);
    }
    PrivacyPolicyViewController* Receiver() {
        // Looked up afresh on each call, because the receiver is destroyed and created again
        // between dialogs; null means that there is none.
        return NativeProxyUtility::FindNativeProxy<PrivacyPolicyViewController>(PrivacyPolicyView::ProxyObjectName);
    }
    std::vector<std::string> events;
    ScopedSubscription changes;
};

TEST_F(PrivacyPolicyViewTest, DialogGetsEightStringsInOrderAndClosesThroughTheMessageChannel) {
    ASSERT_TRUE(StartWithPopup(false, R"(, "core.default_pp_screen": {"pauseGameWhenDisplayingPopup": false})"));
    Frames(30);
    changes = Consent()->ConsentStatusChanged().Subscribe([this](ConsentType t, ConsentStatus s) {
        // Changes of the advertising identifier are left out, so the list holds what the dialog
        // brought about.
        if (t != ConsentType::AdvertisingIdentifier) events.push_back(ToText(t) + "=" + ToText(s));
    });
    // Drops the calls made during start-up, so the expected list needs to hold only those of the
    // dialog.
    rt->ClearCallLog();
    auto ask = Consent()->AskForConsentAsync(PP | AN);
    Frames(30);
    // 30 frames are half a second, short of the second after which the simulated player accepts.
    ASSERT_FALSE(ask.IsCompleted());
    ASSERT_NE(Receiver(), nullptr);
    EXPECT_EQ(Receiver()->GetSceneObject().GetTransform().Parent()->GetSceneObject().Name(), "NativeProxyParent");

    // The log joins the arguments with commas: title, message, two link labels, button, two
    // addresses and the cancel message. The comparison is exact, so swapping two of the eight
    // fails the test. The "false" above them is the pause setting from the configuration.
    const std::vector<JavaCall> expected = {
        {kPopup, "ConfigureTosAndPrivacyPolicyPopup", "false"},
        {kPopup, "ShowTosAndPrivacyPolicyPopup",
         "Important Notice, I confirm I have read and accept the Privacy Policy and Terms of Service., Terms of "
         "Service, Privacy Policy, Accept & Continue, https://legal.example/terms, https://legal.example/privacy, You "
         "need to accept the privacy policy first."},
    };
    EXPECT_EQ(rt->CallLog(kPopup), expected);

    // The simulated player accepts after a second.
    ASSERT_TRUE(RunUntilDone(ask, 3));
    auto result = ask.TakeResult();
    ASSERT_FALSE(result.HasError()) << result.Error();
    EXPECT_EQ(*result.ConsentsStates(),
              (std::vector<ConsentState>{{PP, ConsentStatus::Granted}, {AN, ConsentStatus::Granted}}));
    EXPECT_EQ(events, (std::vector<std::string>{"PrivacyPolicy=Granted", "Analytics=Granted"}));
    const auto script = rt->CallLog("script:core_default_pp_tos_view");
    ASSERT_EQ(script.size(), 1u);
    EXPECT_EQ(script[0].method, "NativePopupClosed");
    // The receiver is removed after the dispatch that closed the dialog, so one more frame is
    // stepped before looking for it.
    Frames(1);
    EXPECT_EQ(Receiver(), nullptr) << "the receiver exists only while a dialog is open";
    EXPECT_EQ(h->Find(PrivacyPolicyView::ProxyObjectName), nullptr);

    // Asked again with both granted: the dialog shows again, nothing changes.
    events.clear();
    auto again = Consent()->AskForConsentAsync(PP | AN);
    ASSERT_TRUE(RunUntilDone(again, 3));
    EXPECT_FALSE(again.TakeResult().HasError());
    // The count adds up over the test, one dialog for each ask. The second answer equals the
    // stored statuses, so no change event is raised.
    EXPECT_EQ(Popup().ShownDialogs().size(), 2u);
    EXPECT_TRUE(events.empty());
}

TEST_F(PrivacyPolicyViewTest, TheDialogKnowsNoDeclineAndShowsItsCancelMessageWhenLeft) {
    // Set before Start, because the automatic ask opens its dialog without further action by the
    // test.
    Popup().SetPlayer(SimulatedPrivacyPopupClass::Player::NeverAnswers);
    ASSERT_TRUE(StartWithPopup(true));
    // 600 frames are ten seconds, well past the time at which an answering player would have
    // accepted.
    Frames(600);
    ASSERT_TRUE(Popup().IsShowing());
    EXPECT_EQ(Popup().TryToLeave(), "You need to accept the privacy policy first.");
    Frames(60);
    EXPECT_TRUE(Popup().IsShowing());
    EXPECT_EQ(Consent()->GetConsentStatus(PP), ConsentStatus::Unknown);
    EXPECT_TRUE(Logged("There is no Localization module in the project. Check your Privacy Policy View Config Node."));

    ASSERT_TRUE(Popup().Accept());
    // The acceptance travels as a message, so frames have to pass before the statuses are stored.
    Frames(2);
    EXPECT_EQ(Consent()->GetConsentStatus(PP), ConsentStatus::Granted);
    EXPECT_EQ(Consent()->GetConsentStatus(AN), ConsentStatus::Granted);
    EXPECT_FALSE(Popup().Accept()) << "no dialog left";
}

TEST_F(PrivacyPolicyViewTest, OneDialogAtATimeWhateverAsksForIt) {
    Popup().SetPlayer(SimulatedPrivacyPopupClass::Player::NeverAnswers);
    ASSERT_TRUE(StartWithPopup(true));
    Frames(60);  // the automatic ask has its dialog open
    ASSERT_TRUE(Popup().IsShowing());
    auto gameSide = Consent()->AskForConsentAsync(PP);
    ASSERT_TRUE(RunUntilDone(gameSide, 1));
    // The refused ask still completes: the error is carried in its result, and no second dialog is
    // counted.
    EXPECT_EQ(gameSide.TakeResult().Error(), PrivacyPolicyView::kMultipleScreensError);
    EXPECT_EQ(Popup().ShownDialogs().size(), 1u);

    // The receiver survives its own close dispatch and goes after it.
    bool receiverDuringDispatch = false;
    // The status event is raised while the close message is being dispatched, which makes it the
    // moment to see whether the receiver is still there.
    changes = Consent()->ConsentStatusChanged().Subscribe(
        [&](ConsentType, ConsentStatus) { receiverDuringDispatch = Receiver() != nullptr; });
    ASSERT_TRUE(Popup().Accept());
    Frames(1);
    EXPECT_TRUE(receiverDuringDispatch);
    EXPECT_EQ(Receiver(), nullptr);
    EXPECT_EQ(Consent()->GetConsentStatus(PP), ConsentStatus::Granted);
}

TEST_F(PrivacyPolicyViewTest, ADialogOpenedFromTheCloseKeepsTheReceiver) {
    Popup().SetPlayer(SimulatedPrivacyPopupClass::Player::NeverAnswers);
    ASSERT_TRUE(StartWithPopup(false));
    Frames(30);
    // A game-side handler opens the next dialog while the first one's close
    // is still being dispatched.
    auto view = std::make_shared<PrivacyPolicyView>();
    // A default task is not valid, which the handler uses as its sign that the second dialog has
    // not been opened yet, so it opens one at most.
    Task<ConsentViewResult> second;
    changes = Consent()->ConsentStatusChanged().Subscribe([&](ConsentType t, ConsentStatus) {
        if (t == PP && !second.IsValid()) second = view->Show({{AN, ConsentStatus::Unknown}});
    });
    auto first = Consent()->AskForConsentAsync(PP);
    Frames(30);
    ASSERT_TRUE(Popup().Accept());
    // Enough frames for the first dialog's clean-up to run; it must leave the receiver in place
    // because the second dialog now depends on it.
    Frames(2);
    ASSERT_TRUE(first.IsCompleted());
    EXPECT_FALSE(first.TakeResult().HasError());
    ASSERT_TRUE(second.IsValid());
    EXPECT_FALSE(second.IsCompleted());
    EXPECT_TRUE(Popup().IsShowing());
    ASSERT_NE(Receiver(), nullptr) << "the open dialog keeps the receiver";
    ASSERT_TRUE(Popup().Accept());
    ASSERT_TRUE(RunUntilDone(second, 1));
    EXPECT_EQ(*second.TakeResult().ConsentsStates(), (std::vector<ConsentState>{{AN, ConsentStatus::Granted}}));
    Frames(1);
    EXPECT_EQ(Receiver(), nullptr);
}

TEST_F(PrivacyPolicyViewTest, TeardownEndsAnAskWaitingForTheDialogAsCancelled) {
    Popup().SetPlayer(SimulatedPrivacyPopupClass::Player::NeverAnswers);
    ASSERT_TRUE(StartWithPopup(false));
    Frames(30);
    auto ask = Consent()->AskForConsentAsync(PP);
    Frames(30);
    ASSERT_TRUE(Popup().IsShowing());
    ASSERT_TRUE(PrivacyPolicyView::IsAnyDialogOpen());
    // The reset runs with the dialog open and the ask pending. The ask is cancelled and the open
    // state cleared before the call returns, while the receiver is looked for one frame later.
    registry::ResetCoreForTests();
    EXPECT_TRUE(ask.IsCanceled());
    EXPECT_EQ(h->GetConsole().Find("AskForConsentAutomatically failed").size(), 0u) << "a teardown is no error";
    EXPECT_FALSE(PrivacyPolicyView::IsAnyDialogOpen());
    Frames(1);
    EXPECT_EQ(Receiver(), nullptr);
}

TEST_F(PrivacyPolicyViewTest, AdvertisingIdentifierViewHandsStatusesBack) {
    AdvertisingIdentifierConsentView view;
    EXPECT_EQ(view.SupportedConsentTypes(), ConsentType::AdvertisingIdentifier);
    // The view is used on its own, without a started registry, and its task is complete at once
    // with the Denied status unchanged.
    auto task = view.Show({{ConsentType::AdvertisingIdentifier, ConsentStatus::Denied}});
    ASSERT_TRUE(task.IsCompleted());
    auto result = task.TakeResult();
    EXPECT_FALSE(result.HasError());
    EXPECT_EQ(*result.ConsentsStates(),
              (std::vector<ConsentState>{{ConsentType::AdvertisingIdentifier, ConsentStatus::Denied}}));
    // 23 is 16 + 4 + 2 + 1, so the mask has four bits set.
    EXPECT_EQ(PrivacyPolicyView().SupportedConsentTypes(), static_cast<ConsentType>(23));
}

}  // namespace
}  // namespace velmora::testing
