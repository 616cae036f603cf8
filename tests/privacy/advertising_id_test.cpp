/*
 * Checks how advertising identifier requests go through two services to simulated Android classes
 * and come back as completed tasks. Requests made while a call is pending share that call, and a
 * request made after it starts a new one. The Android service also keeps a cached status and
 * raises an event when that status changes. Answers arrive after a scripted delay, so a test
 * prepares the answer, starts the services, sends requests and then runs frames until the tasks
 * complete.
 */
#include <gtest/gtest.h>

#include <atomic>

#include <velmora/privacy/advertisements_service.h>
#include <velmora/privacy/android_advertising_id_service.h>
#include "privacy_fixture.h"
#include <velmora/support/main_thread.h>

namespace velmora::testing {
namespace {

using platform::android_sim::Delivery;

class AdvertisingIdTest : public PrivacyFixture {
protected:
    void SetUp() override {
        PrivacyFixture::SetUp();
        // The delay keeps a request pending after the call returns, which leaves time for a second
        // request to join it. Tests that need another delivery replace this before
        // StartServices().
        answer.delivery = Delivery::AfterSeconds(0.5);
    }
    // The registry without a consent node, so nothing fetches on its own.
    void StartServices() {
        // Both simulated classes get their answer before the registry starts. Tests therefore fill
        // in `answer` first; a later change has to go through Answer(), which updates Gaid()
        // alone.
        Gaid().SetAnswer(answer);
        Ads().SetAnswer(answer);
        ASSERT_TRUE(Start(""));
        service = Core::GetService<AndroidAdvertisingIdService>();
        ASSERT_NE(service, nullptr);
        changes = service->ConsentStatusChanged().Subscribe([this](ConsentStatus s) {
            events.push_back(ToText(s));
            // Once one event arrives off the main thread, the flag stays false for the rest of the
            // test.
            eventsOnMain = eventsOnMain && main_thread::IsMainThread();
        });
    }
    void Answer(bool limitAdTracking, std::string id) {
        answer.limitAdTracking = limitAdTracking;
        answer.id = std::move(id);
        Gaid().SetAnswer(answer);
    }

    SimulatedIdentifierAnswer answer;
    std::shared_ptr<AndroidAdvertisingIdService> service;
    std::vector<std::string> events;
    bool eventsOnMain = true;
    // Declared last and so destroyed first, while the members its callback writes to still exist.
    ScopedSubscription changes;
};

TEST_F(AdvertisingIdTest, ConcurrentRequestsShareOneAndroidCall) {
    answer.delivery = Delivery::AfterSeconds(0.5).OnBackgroundThread();
    StartServices();
    // Drops the calls made during start, so that the log size checked below counts this test's
    // requests alone.
    rt->ClearCallLog();
    auto a = service->GetAdvertisingIdInfoAsync();
    auto b = service->GetAdvertisingIdInfoAsync();
    EXPECT_TRUE(service->IsAwaitingNativeResponse());
    EXPECT_EQ(service->NativeProxyCount(), 1u) << "the service keeps the listener the bridge holds weakly";
    ASSERT_TRUE(RunUntilDone(a, 2));
    ASSERT_TRUE(RunUntilDone(b, 1));
    // Both tasks have completed by now, so a count of one shows that the second request joined the
    // first call.
    EXPECT_EQ(Gaid().FetchCount(), 1);
    const auto calls = rt->CallLog(SimulatedGoogleAdvertisingIdClass::kClassName);
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].method, "fetchAdvertisingIdInfo");
    const AdvertisingIdInfo expected{true, answer.id, ConsentStatus::Granted, ""};
    EXPECT_EQ(a.TakeResult(), expected);
    EXPECT_EQ(b.TakeResult(), expected);
    EXPECT_FALSE(service->IsAwaitingNativeResponse());
    EXPECT_EQ(service->NativeProxyCount(), 0u);
    EXPECT_TRUE(eventsOnMain) << "answers from the bridge's thread are handled on the main thread";
}

TEST_F(AdvertisingIdTest, CachedStatusChangesOnlyWithADifferentStatus) {
    StartServices();
    EXPECT_EQ(service->GetCachedConsentStatus(), ConsentStatus::Unknown);
    // The cache follows the status, not the id. In the second step the status stays Denied, so the
    // caller gets id-2 while the cache keeps id-1 and no event is raised. In the third step the
    // status turns to Granted, and id-3 enters the cache together with an event.
    struct Step {
        bool limitAdTracking;
        const char* id;
        ConsentStatus cached;
        const char* cachedId;
        std::vector<std::string> events;
    } steps[] = {
        {true, "id-1", ConsentStatus::Denied, "id-1", {"Denied"}},
        {true, "id-2", ConsentStatus::Denied, "id-1", {"Denied"}},
        {false, "id-3", ConsentStatus::Granted, "id-3", {"Denied", "Granted"}},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.id);
        Answer(step.limitAdTracking, step.id);
        auto task = service->GetAdvertisingIdInfoAsync();
        ASSERT_TRUE(RunUntilDone(task, 2));
        EXPECT_EQ(task.TakeResult().Id, step.id) << "callers always get the next answer";
        EXPECT_EQ(service->GetCachedConsentStatus(), step.cached);
        EXPECT_EQ(service->CachedAdvertisingIdInfo()->Id, step.cachedId);
        // The list is not cleared between steps, so each row holds all the events up to that
        // point.
        EXPECT_EQ(events, step.events);
    }
}

TEST_F(AdvertisingIdTest, AWaiterSeesTheNewStatusAndARequestFromItStartsANewCall) {
    StartServices();
    Answer(true, "id-1");
    auto first = service->GetAdvertisingIdInfoAsync();
    ConsentStatus seen = ConsentStatus::Unknown;
    bool eventRaisedBeforeWaiter = false;
    Task<AdvertisingIdInfo> next;
    // Fixes the order in which an answer is handled: the cached status is written, then the
    // waiters complete, then the change event is raised. The pending call must be closed before
    // the waiters run, or the request made here would join a call that already has its answer.
    first.OnCompleted([&] {
        seen = service->GetCachedConsentStatus();
        eventRaisedBeforeWaiter = !events.empty();
        next = service->GetAdvertisingIdInfoAsync();
    });
    ASSERT_TRUE(RunUntilDone(first, 2));
    EXPECT_EQ(seen, ConsentStatus::Denied);
    EXPECT_FALSE(eventRaisedBeforeWaiter) << "the change event follows the completion";
    EXPECT_EQ(events, (std::vector<std::string>{"Denied"}));
    // The task becomes valid only inside the callback, so this also shows that the callback ran.
    ASSERT_TRUE(next.IsValid());
    EXPECT_EQ(Gaid().FetchCount(), 2) << "a request made while the result completes makes a new call";
    ASSERT_TRUE(RunUntilDone(next, 2)) << "and does not hang";
}

TEST_F(AdvertisingIdTest, AnAnswerThatNeverComesLeavesRequestsPending) {
    answer.silent = true;
    StartServices();
    auto task = service->GetAdvertisingIdInfoAsync();
    Frames(300);
    EXPECT_FALSE(task.IsCompleted());
    EXPECT_EQ(service->GetCachedConsentStatus(), ConsentStatus::Unknown);
    // A late answer still completes the request.
    EXPECT_EQ(Gaid().AnswerWaiting(), 1);
    ASSERT_TRUE(RunUntilDone(task, 2));
    EXPECT_EQ(service->GetCachedConsentStatus(), ConsentStatus::Granted);
}

TEST_F(AdvertisingIdTest, ErrorsArriveAsSupportedInfoWithTheErrorText) {
    answer.errorMessage = "Google Play services not available";
    StartServices();
    auto task = service->GetAdvertisingIdInfoAsync();
    ASSERT_TRUE(RunUntilDone(task, 2));
    auto info = task.TakeResult();
    // An error text alone does not mean unsupported. This answer came back through the bridge and
    // keeps IsSupported true, whereas the failed call further down reports false.
    EXPECT_TRUE(info.IsSupported);
    EXPECT_EQ(info.ErrorMessage, "Google Play services not available");

    // A bridge that is missing ends the request at once instead of hanging.
    rt->Script(SimulatedGoogleAdvertisingIdClass::kClassName, "fetchAdvertisingIdInfo",
               SimulatedAndroidRuntime::Fail("java.lang.NoClassDefFoundError", "com/google/android/gms/ads"));
    auto failed = service->GetAdvertisingIdInfoAsync();
    // No frames run between the request and this check, so the failure has to complete the task
    // within the call itself.
    ASSERT_TRUE(failed.IsCompleted());
    auto failedInfo = failed.TakeResult();
    EXPECT_FALSE(failedInfo.IsSupported);
    EXPECT_NE(failedInfo.ErrorMessage.find("NoClassDefFoundError"), std::string::npos);
    // The waiting state must end with the failure too, or later requests would join a call that
    // gets no answer.
    EXPECT_FALSE(service->IsAwaitingNativeResponse());
}

TEST_F(AdvertisingIdTest, AdvertisementsServiceSharesOneCallAndLeavesTheTrackingFlagOut) {
    // The status checked below is still supported, with its id and an empty error, although
    // tracking is limited.
    answer.limitAdTracking = true;
    answer.delivery = Delivery::AfterSeconds(0.2).OnBackgroundThread();
    StartServices();
    auto ads = Core::GetService<IAdvertisementsService>();
    ASSERT_NE(ads, nullptr);
    rt->ClearCallLog();
    auto a = ads->GetAdvertisingIdentifierStatusAsync();
    auto b = ads->GetAdvertisingIdentifierStatusAsync();
    ASSERT_TRUE(RunUntilDone(a, 2));
    ASSERT_TRUE(RunUntilDone(b, 1));
    EXPECT_EQ(Ads().DetermineCount(), 1);
    const auto calls = rt->CallLog(SimulatedNativeAdvertisementsClass::kClassName);
    // The order matters as well as the number: the listener is set before the determine call, so
    // there is a receiver when the answer comes.
    ASSERT_EQ(calls.size(), 3u);
    EXPECT_EQ(calls[0].method, "getInstance");
    EXPECT_EQ(calls[1].method, "setAdvertisingIdentifierStatusListener");
    EXPECT_EQ(calls[2].method, "determineAdvertisingInfo");
    auto status = a.TakeResult();
    ASSERT_NE(status, nullptr);
    EXPECT_TRUE(status->IsSupported());
    EXPECT_EQ(status->AdvertisingIdentifier(), answer.id);
    EXPECT_EQ(status->ErrorMessage(), "");
    // The results are compared as pointers, so both callers must get the same status object and
    // not two equal ones.
    EXPECT_EQ(b.TakeResult(), status);

    auto again = ads->GetAdvertisingIdentifierStatusAsync();
    ASSERT_TRUE(RunUntilDone(again, 2));
    // A finished result is not reused: a request made after completion asks Android again.
    EXPECT_EQ(Ads().DetermineCount(), 2);
}

TEST_F(AdvertisingIdTest, AdvertisementsServiceWithoutProviderCompletesWithNothing) {
    // Installs a registry with the core types alone, so no provider can be found. This comes
    // before the service is built, because the constructor already looks for the provider and logs
    // its absence.
    TypeRegistry::Install(std::make_shared<TypeRegistry>(registry::CoreCatalogue()));
    AdvertisementsService ads;
    EXPECT_TRUE(Logged("Unable to create AdvertisingIdentifierStatusProvider. Implementation not found."));
    auto task = ads.GetAdvertisingIdentifierStatusAsync();
    // Completes without any frame, so a caller that waits for the result is not left hanging.
    ASSERT_TRUE(task.IsCompleted());
    EXPECT_EQ(task.TakeResult(), nullptr);
    EXPECT_TRUE(
        Logged("Cannot perform GetAdvertisingIdentifierStatusAsync. Advertising identifier status provider "
               "does not exist."));
}

}  // namespace
}  // namespace velmora::testing
