// The analytics and crash-report bridges against the simulated vendor
// classes: bundles by value type, LogEventOnce across a restart, and
// collection following the Analytics consent.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>

#include <velmora/privacy/consent_service_interface.h>
#include <velmora/remote/android_firebase.h>
#include <velmora/remote/android_firebase_crashlytics_service.h>
#include <velmora/remote/firebase_service.h>
#include "remote_fixture.h"
#include <velmora/support/errors.h>
#include <velmora/remote/firebase_remote_config_wrapper_testing.h>
#include <velmora/remote/firebase_wrapper_testing.h>

using namespace velmora;
using namespace velmora::remote;
using platform::android_sim::JavaCall;
using privacy::ConsentStatus;
using privacy::ConsentType;
using registry::Core;

namespace {

// Class names as they appear in the simulated runtime's call log. The tests filter and compare
// recorded calls by them.
constexpr const char* kAnalytics = "com.quillon.sdk.firebase.core.Analytics";
constexpr const char* kCrashlytics = "com.quillon.sdk.firebase.FCrashlytics";

// A consent service whose statuses the test sets.
class TestConsent : public registry::CoreService, public virtual privacy::IConsentService {
public:
    // Static because Core creates the service itself: a test can choose the starting status only
    // before StartCore, and each new instance copies it into analytics_.
    static inline ConsentStatus initialAnalytics = ConsentStatus::Unknown;
    Event<ConsentType, ConsentStatus>& ConsentStatusChanged() override { return changed_; }
    // Only the Analytics status is stored; other types read as Unknown, even after they have been
    // set.
    ConsentStatus GetConsentStatus(ConsentType type) const override {
        return type == ConsentType::Analytics ? analytics_ : ConsentStatus::Unknown;
    }
    // Stores without raising the event. Tests use Change when subscribers must hear of it.
    void SetConsentStatus(ConsentType type, ConsentStatus status) override {
        if (type == ConsentType::Analytics) analytics_ = status;
    }
    Task<privacy::ConsentViewResult> AskForConsentAsync(ConsentType) override {
        return FromResult(privacy::ConsentViewResult());
    }
    Task<privacy::ConsentViewResult> OpenConsentManagementAsync() override {
        return FromResult(privacy::ConsentViewResult());
    }

    // The status is stored before the event is raised, so a handler that asks GetConsentStatus
    // already sees the new value. For a type other than Analytics the event still goes out, though
    // nothing is stored.
    void Change(ConsentType type, ConsentStatus status) {
        SetConsentStatus(type, status);
        changed_.Raise(type, status);
    }

private:
    ConsentStatus analytics_ = initialAnalytics;
    Event<ConsentType, ConsentStatus> changed_;
};

struct AnalyticsTest : velmora::testing::RemoteTest {
    // gtest constructs the fixture before it calls SetUp, so the extra types are in place by then.
    // The interface is entered as a type that identifies a service, which lets StartCore ask Core
    // for IConsentService and get the TestConsent instance.
    AnalyticsTest() {
        extraTypes_.AddInterface<privacy::IConsentService>(privacy::IConsentService::kTypeName)
            .Implements<registry::ICoreService>()
            .ServiceIdentifyingType();
        extraTypes_.Add<TestConsent>("Tests.TestConsent")
            .DerivesFrom<registry::CoreService>()
            .Implements<privacy::IConsentService>();
    }
    // The starting status is static and would otherwise carry over into the next test in the same
    // process.
    ~AnalyticsTest() override { TestConsent::initialAnalytics = ConsentStatus::Unknown; }

    // Expects initialization to finish within the call. A test that needs another starting consent
    // must set initialAnalytics first.
    void StartCore() {
        WriteConfig("{}");
        Core::Initialize();
        ASSERT_TRUE(Core::IsInitialized());
        consent = std::dynamic_pointer_cast<TestConsent>(Core::GetService<privacy::IConsentService>());
        ASSERT_TRUE(consent);
    }
    // The collection switches of analytics and of crash reports, as called.
    struct Switched {
        std::vector<std::string> analytics, crash;
        friend bool operator==(const Switched&, const Switched&) = default;
    };
    // Collects the arguments of both switches from the whole call log since it was started. Order
    // is kept within each list, but the order between analytics and crash calls is not recorded.
    Switched Switches() {
        Switched out;
        for (const auto& c : runtime_->CallLog()) {
            if (c.className == kAnalytics && c.method == "setConsent") out.analytics.push_back(c.args);
            if (c.className == kCrashlytics && c.method == "setCrashlyticsCollectionEnabled")
                out.crash.push_back(c.args);
        }
        return out;
    }
    // Reads the simulated event log, one JSON object per line. A file that cannot be opened gives
    // an empty list.
    std::vector<std::string> EventLines() {
        std::ifstream in(platform::android_sim::AnalyticsEventsLogPath(h_->App().persistentDataPath));
        std::vector<std::string> lines;
        for (std::string line; std::getline(in, line);) lines.push_back(line);
        return lines;
    }
    std::shared_ptr<TestConsent> consent;
};

TEST_F(AnalyticsTest, ConsentUnknownThenGrantedThenDeniedSwitchesCollection) {
    StartCore();
    EXPECT_EQ(Switches(), Switched{});                                // Unknown: the vendor's default stays
    consent->Change(ConsentType::Profiling, ConsentStatus::Granted);  // another type: ignored
    consent->Change(ConsentType::Analytics, ConsentStatus::Granted);
    consent->Change(ConsentType::Analytics, ConsentStatus::Denied);
    EXPECT_EQ(Switches(), (Switched{{"true", "false"}, {"true", "false"}}));
}

TEST_F(AnalyticsTest, GrantedAtStartThenDeniedSwitchesCollectionOff) {
    TestConsent::initialAnalytics = ConsentStatus::Granted;
    StartCore();
    // No event has been raised yet, so these calls come from the status read during
    // initialization.
    EXPECT_EQ(Switches(), (Switched{{"true"}, {"true"}}));
    consent->Change(ConsentType::Analytics, ConsentStatus::Denied);
    EXPECT_EQ(Switches(), (Switched{{"true", "false"}, {"true", "false"}}));
    // Teardown releases the subscriptions.
    Core::Deinitialize();
    // The fixture still holds the consent service after teardown, so it can raise the event once
    // more; unchanged lists show that nobody is listening.
    consent->Change(ConsentType::Analytics, ConsentStatus::Granted);
    EXPECT_EQ(Switches(), (Switched{{"true", "false"}, {"true", "false"}}));
}

TEST_F(AnalyticsTest, InitializationCallsAndTheAppInstanceId) {
    StartCore();
    // Lets frames pass so that the listener's answer can arrive before the log and the id are
    // read.
    Frames(2);
    const std::vector<JavaCall> expected{
        {kAnalytics, "getInstance", ""},
        {kAnalytics, "setListener", "proxy:com.quillon.sdk.firebase.core.AppInstanceIdListener"},
        {kAnalytics, "getAppInstanceId", ""},
        {"proxy:com.quillon.sdk.firebase.core.AppInstanceIdListener", "AppInstanceIdReceived",
         "simulated-app-instance-id"},
    };
    // The two filtered logs are joined one after the other, so the comparison checks the order
    // within each class, not between them.
    std::vector<JavaCall> calls = runtime_->CallLog(kAnalytics);
    for (const auto& c : runtime_->CallLog("proxy:com.quillon.sdk.firebase.core.AppInstanceIdListener"))
        calls.push_back(c);
    EXPECT_EQ(calls, expected);
    EXPECT_EQ(Core::GetService<IFirebaseService>()->AppInstanceId(), "simulated-app-instance-id");
}

TEST_F(AnalyticsTest, BundlesCarryTheSupportedValueTypesOnly) {
    StartCore();
    auto analytics = Core::GetService<IFirebaseService>();
    // The parameters are given out of order, but the expected calls are sorted by key, with one
    // put method per value type. The shifted value is 2 to the power 40, 1099511627776, which does
    // not fit in 32 bits and so shows that putLong keeps the full number.
    analytics->LogEvent("level_end", {{"level", std::int32_t{3}},
                                      {"result", std::string("won")},
                                      {"when", std::chrono::system_clock::now()},  // left out
                                      {"bonus", true},
                                      {"ratio", 0.5f},
                                      {"score", 1.25},
                                      {"total", std::int64_t{1} << 40},
                                      {"tag", "text"}});
    // Without parameters no Bundle is made: the expected log has a single constructor call for the
    // two events.
    analytics->LogEvent("session_start");
    const auto calls = runtime_->CallLog("android.os.Bundle");
    const std::vector<JavaCall> expected{
        {"android.os.Bundle", "<init>", ""},
        {"android.os.Bundle", "putBoolean", "bonus, true"},
        {"android.os.Bundle", "putInt", "level, 3"},
        {"android.os.Bundle", "putFloat", "ratio, 0.5f"},
        {"android.os.Bundle", "putString", "result, won"},
        {"android.os.Bundle", "putDouble", "score, 1.25"},
        {"android.os.Bundle", "putString", "tag, text"},
        {"android.os.Bundle", "putLong", "total, 1099511627776L"},
    };
    EXPECT_EQ(calls, expected);
    const auto lines = EventLines();
    ASSERT_EQ(lines.size(), 2u);
    auto first = nlohmann::json::parse(lines[0]);
    EXPECT_EQ(first["name"], "level_end");
    EXPECT_EQ(
        first["params"],
        nlohmann::json::parse(
            R"({"bonus":true,"level":3,"ratio":0.5,"result":"won","score":1.25,"tag":"text","total":1099511627776})"));
    // Consent stayed Unknown, so collection was never switched and the event carries null.
    EXPECT_TRUE(first["consent"].is_null());
    EXPECT_EQ(nlohmann::json::parse(lines[1])["name"], "session_start");
}

TEST_F(AnalyticsTest, LogEventOnceSendsOnceAcrossARestart) {
    StartCore();
    Core::GetService<IFirebaseService>()->LogEventOnce("no_tablet");
    Core::GetService<IFirebaseService>()->LogEventOnce("no_tablet");
    // The mark that an event was sent lives in the preferences under a key built from its name,
    // which is how it can outlast the process.
    EXPECT_EQ(h_->Prefs().GetInt("event_no_tablet_tracked"), 1);

    // A new process on the same device: a new engine, registry and vendor core.
    const auto dir = std::filesystem::path(h_->App().persistentDataPath).parent_path();
    // SetUp and TearDown are called by hand here to stand for the end of one process and the start
    // of the next.
    TearDown();
    Reset();
    {
        platform::engine_headless::EngineOptions options;
        // Sharing the first engine's data directory is what makes this the same device: the
        // preferences mark must be found again.
        options.dataDirectory = dir;
        options.resourceRoot = h_.Dir().Path() / "resources";
        platform::engine_headless::HeadlessEngine second(options);
        SetUp();
        StartCore();
        Core::GetService<IFirebaseService>()->LogEventOnce("no_tablet");
        Core::GetService<IFirebaseService>()->LogEventOnce("other");
        EXPECT_EQ(runtime_->CallLog(kAnalytics).size(),
                  4u);  // getInstance, setListener, getAppInstanceId, logEvent(other)
        // Tears down while the second engine still exists, before the end of the scope destroys
        // it.
        TearDown();
    }
    // Adds 1 for each line whose name matches. The log covers both runs, so a repeat after the
    // restart would give 2.
    std::size_t sent = 0;
    for (const auto& line : EventLines()) sent += nlohmann::json::parse(line)["name"] == "no_tablet";
    EXPECT_EQ(sent, 1u);
    // gtest calls TearDown once more after the body, so the fixture is set up again to match it.
    SetUp();
}

TEST_F(AnalyticsTest, CrashReportsCallTheCrashReportClass) {
    StartCore();
    auto crash = Core::GetService<IFirebaseCrashlyticsService>();
    ASSERT_TRUE(crash);
    crash->SetCustomKey("s", "text");
    crash->SetCustomKey("i", std::int32_t{4});
    crash->SetCustomKey("f", 1.5f);
    crash->SetCustomKey("b", true);
    crash->LogMessage("hello");
    crash->SetUserId("player-1");
    crash->LogException(InvalidOperationException("broken"));
    // The whole log of the class is compared, so this also shows that starting with Unknown
    // consent makes no collection call. Values are logged as Java literals, such as 1.5f, and the
    // exception as its type name followed by the message.
    const std::vector<JavaCall> expected{
        {kCrashlytics, "setCustomKey", "s, text"},
        {kCrashlytics, "setCustomKey", "i, 4"},
        {kCrashlytics, "setCustomKey", "f, 1.5f"},
        {kCrashlytics, "setCustomKey", "b, true"},
        {kCrashlytics, "logMessage", "hello"},
        {kCrashlytics, "setUserId", "player-1"},
        {kCrashlytics, "logException", "System.InvalidOperationException: broken"},
    };
    EXPECT_EQ(runtime_->CallLog(kCrashlytics), expected);
}

TEST_F(AnalyticsTest, NoImplementationIsAnError) {
    // This registry knows only the core types. The resets below drop wrappers made earlier, so
    // that Instance has to search the registry again.
    TypeRegistry::Install(std::make_shared<TypeRegistry>(registry::CoreCatalogue()));
    ResetFirebaseWrapperForTests();
    ResetFirebaseRemoteConfigWrapperForTests();
    try {
        FirebaseWrapper::Instance();
        // Reached only if nothing was thrown. The try block is used instead of EXPECT_THROW so
        // that the message can be checked too.
        FAIL();
    } catch (const InvalidOperationException& e) {
        EXPECT_STREQ(e.what(), "No Firebase implementation found.");
    }
    EXPECT_THROW(FirebaseRemoteConfigWrapper::Instance(), InvalidOperationException);
    // No reset is needed after the failed lookup: the next call to Instance searches the new
    // registry and succeeds, and later calls return the same object.
    TypeRegistry::Install(std::make_shared<TypeRegistry>(registry::CoreCatalogue() + RemoteCatalogue()));
    EXPECT_TRUE(FirebaseRemoteConfigWrapper::Instance());
    EXPECT_EQ(FirebaseRemoteConfigWrapper::Instance(), FirebaseRemoteConfigWrapper::Instance());
    EXPECT_TRUE(Logged("Created: Velmora.Firebase.AndroidFirebaseRemoteConfig"));
}

}  // namespace
