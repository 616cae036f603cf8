/*
 * Checks how consent is asked for, applied, stored and read back. A test starts the registry with
 * a configuration node that maps consent types to views; an ask shows the matching views, and
 * their answers become statuses, change events and stored preferences. The views note what they
 * showed in ShownViews(), which tests clear between starts. ResetCoreForTests() drops the running
 * services, while stored preferences remain until they are deleted. The advertising identifier
 * differs from the other types: its status comes from its own service, and the automatic ask waits
 * a limited time for it.
 */
#include <gtest/gtest.h>

#include <velmora/platform/engine/preferences.h>
#include <velmora/privacy/preferences_consent_status_data.h>
#include <velmora/support/errors.h>
#include "privacy_fixture.h"
#include <velmora/registry/core_testing.h>

namespace velmora::testing {
namespace {

using CS = ConsentService;
// Each type is one bit: PP is 1, AN 2, PR 4, AD 8 and O16 16. They combine into masks, so PP | AN
// is 3 and all five together are 31.
constexpr ConsentType PP = ConsentType::PrivacyPolicy;
constexpr ConsentType AN = ConsentType::Analytics;
constexpr ConsentType PR = ConsentType::Profiling;
constexpr ConsentType AD = ConsentType::AdvertisingIdentifier;
constexpr ConsentType O16 = ConsentType::Over16YearsOld;

TEST(ConsentTypeText, PrintsNamesOrAscendingSingleNames) {
    struct Case {
        int value;
        const char* text;
    } cases[] = {
        {0, "None"},
        {1, "PrivacyPolicy"},
        {8, "AdvertisingIdentifier"},
        {3, "PrivacyPolicy, Analytics"},
        {24, "AdvertisingIdentifier, Over16YearsOld"},
        {23, "PrivacyPolicy, Analytics, Profiling, Over16YearsOld"},
        {31, "All"},
        {33, "PrivacyPolicy, 32"},
    };
    // Names follow ascending bits: 23 is 1 + 2 + 4 + 16 and so skips AdvertisingIdentifier. The
    // full mask 31 has a name of its own, and in 33 the bit that belongs to no type is printed as
    // the number 32.
    for (const auto& c : cases) EXPECT_EQ(ToText(static_cast<ConsentType>(c.value)), c.text) << c.value;
    EXPECT_EQ(ToText(ConsentStatus::Unknown), "Unknown");
    EXPECT_EQ(ToText(ConsentStatus::Granted), "Granted");
    EXPECT_EQ(ToText(ConsentStatus::Denied), "Denied");
    EXPECT_EQ(CS::PriorityIndex(AD | O16), 3);
    // An empty mask gets the largest 32-bit int, which places it behind masks that hold a type.
    EXPECT_EQ(CS::PriorityIndex(ConsentType::None), 2147483647);
}

class ConsentServiceTest : public PrivacyFixture {
protected:
    ConsentViewResult Ask(ConsentType mask) {
        auto task = Consent()->AskForConsentAsync(mask);
        // EXPECT and not ASSERT, since a fatal assertion returns without a value and cannot be
        // used in a function that has to return one.
        EXPECT_TRUE(RunUntilDone(task));
        return task.TakeResult();
    }
    // Records status changes; those the advertising identifier service
    // reports on its own are left out unless asked for.
    void Record(bool withAdvertisingIdentifier = false) {
        // Subscribes to the service that is running now, so it has to be called after Start() and
        // again after each restart. The new subscription replaces the one held before.
        changes_ = Consent()->ConsentStatusChanged().Subscribe(
            [this, withAdvertisingIdentifier](ConsentType t, ConsentStatus s) {
                if (t != AD || withAdvertisingIdentifier) events.push_back(ToText(t) + "=" + ToText(s));
            });
    }
    std::vector<std::string> events;
    ScopedSubscription changes_;
};

TEST_F(ConsentServiceTest, ViewsShowOneAfterAnotherInPriorityOrderAndEntriesOfOneViewUnite) {
    struct Case {
        const char* name;
        std::vector<ViewEntry> entries;
        ConsentType ask;
        std::vector<std::string> shown;
    } cases[] = {
        {"advertising id last, whatever the configuration order",
         {{AD, "Test.EchoView", false}, {PP, "Test.GrantView", false}},
         PP | AD,
         {"Grant PrivacyPolicy", "Echo AdvertisingIdentifier"}},
        {"over 16 before advertising id",
         {{AD, "Test.EchoView", false}, {O16, "Test.DenyView", false}, {AN, "Test.GrantView", false}},
         AN | O16 | AD,
         {"Grant Analytics", "Deny Over16YearsOld", "Echo AdvertisingIdentifier"}},
        {"two entries naming one view: one view for the union, shown with all its types",
         {{PP, "Test.GrantView", false}, {AN, "Test.GrantView", false}, {AD, "Test.EchoView", false}},
         AN,
         {"Grant PrivacyPolicy, Analytics"}},
        {"only views sharing a bit with the mask are shown",
         {{PP | AN, "Test.GrantView", false}, {PR, "Test.DenyView", false}},
         PR,
         {"Deny Profiling"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Stored answers are not deleted between these cases, and a direct ask shows its views all
        // the same: Analytics is granted in the second case and asked for again in the third.
        registry::ResetCoreForTests();
        ShownViews().clear();
        ASSERT_TRUE(Start(ConsentNode(c.entries)));
        auto result = Ask(c.ask);
        EXPECT_FALSE(result.HasError()) << result.Error();
        // In the union case the mask is AN alone, yet the view is shown with PrivacyPolicy too,
        // because a view is always asked for all the types configured for it. The AD entry shares
        // no bit with the mask and stays hidden.
        EXPECT_EQ(ShownViews(), c.shown);
    }
}

TEST_F(ConsentServiceTest, AnswersApplyOneEventPerChangedTypeAndOneSave) {
    ASSERT_TRUE(Start(ConsentNode({{PP | AN, "Test.GrantView", false}, {PR, "Test.EchoView", false}})));
    Record();
    auto result = Ask(PP | AN | PR);
    ASSERT_FALSE(result.HasError());
    ASSERT_NE(result.ConsentsStates(), nullptr);
    // The result lists every answer, changed or not. Profiling comes back as Unknown, the status
    // it had, so it counts here but causes no event and no write.
    EXPECT_EQ(result.ConsentsStates()->size(), 3u);
    EXPECT_EQ(events, (std::vector<std::string>{"PrivacyPolicy=Granted", "Analytics=Granted"}));
    // Granted is stored as 1 and Denied as 2; -1 stands for a key that was not written.
    EXPECT_EQ(Prefs("consent_status_PrivacyPolicy"), 1);
    EXPECT_EQ(Prefs("consent_status_Analytics"), 1);
    EXPECT_EQ(Prefs("consent_status_Profiling"), -1) << "an unchanged status is not written";
    EXPECT_EQ(Consent()->GetConsentStatus(AN), ConsentStatus::Granted);
    EXPECT_TRUE(
        Logged("ConsentService ApplyConsentStatusChange consent type 'Analytics' status changed from "
               "'Unknown' to 'Granted'."));

    // The same answers again: nothing is written, announced or saved.
    events.clear();
    ASSERT_FALSE(Ask(PP | AN).HasError());
    EXPECT_TRUE(events.empty());
}

TEST_F(ConsentServiceTest, SavedAnswersReachDiskAndSurviveARestart) {
    // The entry is marked automatic, so the view shows while frames run, without a call to
    // AskForConsentAsync().
    ASSERT_TRUE(Start(ConsentNode({{PP | AN, "Test.GrantView", true}})));
    Frames(30);
    EXPECT_EQ(ShownViews(), (std::vector<std::string>{"Grant PrivacyPolicy, Analytics"}));
    // The save went to disk: a second reader of the same database sees it.
    platform::engine_headless::SqlitePreferences reopened(h->Prefs().DatabaseFile());
    // The default of -1 tells a missing key from a stored answer, so 1 can only come from the
    // file.
    EXPECT_EQ(reopened.GetInt("consent_status_PrivacyPolicy", -1), 1);
    EXPECT_EQ(reopened.GetInt("consent_status_Analytics", -1), 1);

    // The next start asks nothing.
    registry::ResetCoreForTests();
    ShownViews().clear();
    ASSERT_TRUE(Start(ConsentNode({{PP | AN, "Test.GrantView", true}})));
    Frames(30);
    EXPECT_TRUE(ShownViews().empty());
    // The new service showed no view, so this status must have been read from the preferences.
    EXPECT_EQ(Consent()->GetConsentStatus(PP), ConsentStatus::Granted);
}

TEST_F(ConsentServiceTest, AutomaticAskCoversOnlyUnknownTypesOfAutomaticEntries) {
    struct Case {
        const char* name;
        std::map<std::string, int> stored;
        std::vector<std::string> shown;
    } cases[] = {
        {"fresh install", {}, {"Deny PrivacyPolicy", "Grant Analytics"}},
        {"one denied, one unknown", {{"consent_status_PrivacyPolicy", 2}}, {"Grant Analytics"}},
        {"all answered", {{"consent_status_PrivacyPolicy", 2}, {"consent_status_Analytics", 1}}, {}},
    };
    // With PrivacyPolicy stored as 2 (Denied), that type counts as answered and is not asked
    // again, so Analytics alone is shown. Profiling is unknown in all three cases but its entry is
    // not automatic, so its view never appears.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        registry::ResetCoreForTests();
        ShownViews().clear();
        // Without this, the answers from the previous case would leave nothing unknown to ask for.
        h->Prefs().DeleteAll();
        // Stored before Start(), because the automatic ask decides from these values what is still
        // unknown.
        for (const auto& [key, value] : c.stored) h->Prefs().SetInt(key, value);
        ASSERT_TRUE(Start(ConsentNode({{PP, "Test.DenyView", true},
                                       {AN, "Test.GrantView", true},
                                       {PR, "Test.EchoView", false},
                                       {O16, "", true}})));
        Frames(30);
        EXPECT_EQ(ShownViews(), c.shown);
    }
}

TEST_F(ConsentServiceTest, AutomaticAskWaitsForTheAdvertisingIdentifierWithoutBlockingFrames) {
    ASSERT_TRUE(Start(ConsentNode({{PP, "Test.GrantView", true}})));
    SimulatedIdentifierAnswer late;
    late.delivery = platform::android_sim::Delivery::AfterSeconds(2);
    // The first fetch already runs with the default answer; script the
    // silent case through a fresh registry start.
    registry::ResetCoreForTests();
    ShownViews().clear();
    late.silent = true;
    // Set before Start(), since the first fetch goes out during the start and would otherwise use
    // the earlier answer.
    Gaid().SetAnswer(late);
    ASSERT_TRUE(Start(ConsentNode({{PP, "Test.GrantView", true}})));
    const auto before = h->Time().frameCount;
    Frames(180);
    EXPECT_TRUE(ShownViews().empty()) << "no identifier answer yet, no ask";
    EXPECT_EQ(h->Time().frameCount, before + 180) << "the frame loop keeps running";
    // The wait is bounded (5 s of engine time): then the ask goes on without
    // the answer, and the ask it starts does not wait again.
    Frames(150);
    // 180 + 150 = 330 frames have now run. The first 180 lie within the 5 s limit and showed
    // nothing; the rest pass it, and the view appears without an identifier.
    EXPECT_EQ(ShownViews(), (std::vector<std::string>{"Grant PrivacyPolicy"}));
    EXPECT_EQ(h->GetConsole().Find("got no advertising identifier answer within 5 s").size(), 1u);
    ShownViews().clear();

    registry::ResetCoreForTests();
    h->Prefs().DeleteAll();  // the answer given above is forgotten
    late.silent = false;
    Gaid().SetAnswer(late);
    // The answer now takes 2 s but does arrive. Two waits in a row need about 4 s, which is why 60
    // frames are too few and 240 more are run below.
    ASSERT_TRUE(Start(ConsentNode({{PP, "Test.GrantView", true}})));
    Frames(60);
    EXPECT_TRUE(ShownViews().empty()) << "still waiting for the identifier";
    // The automatic ask waits for one answer, and the ask it starts for the next.
    Frames(240);
    EXPECT_EQ(ShownViews(), (std::vector<std::string>{"Grant PrivacyPolicy"}));
}

TEST_F(ConsentServiceTest, UnsupportedMaskFailsBeforeAnyViewShows) {
    ASSERT_TRUE(Start(ConsentNode({{PP, "Test.GrantView", false}})));
    auto result = Ask(PP | AN);
    // The whole mask is checked first. PrivacyPolicy has a view, but because Analytics has none,
    // the ask fails without showing either.
    EXPECT_EQ(result.Error(), CS::kUnsupportedTypeError);
    // A failed result carries no states, so callers have to check the error before they read the
    // list.
    EXPECT_EQ(result.ConsentsStates(), nullptr);
    EXPECT_TRUE(ShownViews().empty());
    EXPECT_TRUE(
        Logged("ConsentService AskForConsentAsync unable to ask for consent of type 'Analytics'. Supported "
               "consent types are 'PrivacyPolicy'. Configure consent views for missing types in "
               "'ConsentConfigNode'."));
}

TEST_F(ConsentServiceTest, AViewThatFailsOrCannotCoverItsTypesAppliesNothing) {
    struct Case {
        const char* name;
        std::vector<ViewEntry> entries;
        std::string error;
        std::vector<std::string> shown;
        const char* line;
    } cases[] = {
        {"second view reports an error",
         {{PP, "Test.GrantView", false}, {AN, "Test.ErrorView", false}},
         "the player closed the view",
         {"Grant PrivacyPolicy", "Error Analytics"},
         "Result is an error: 'the player closed the view'."},
        {"view configured for types it does not support",
         {{PP, "Test.GrantView", false}, {AN | PR, "Test.AnalyticsOnlyView", false}},
         CS::kInvalidViewTypeError,
         {"Grant PrivacyPolicy"},
         "ConsentService AskForConsentAsync 'AnalyticsOnlyView' does not support consent types 'Profiling'. Asking "
         "for consent type 'Analytics, Profiling' failed. Fix configuration in 'ConsentConfigNode'."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        registry::ResetCoreForTests();
        ShownViews().clear();
        ASSERT_TRUE(Start(ConsentNode(c.entries)));
        Record();
        events.clear();
        // Answers are held back until every view has succeeded. The first view grants
        // PrivacyPolicy in both cases, but the failure of the second view discards that answer, so
        // no status, event or stored value changes.
        auto result = Ask(PP | AN);
        EXPECT_EQ(result.Error(), c.error);
        // In the second case the first view has already been shown: whether a view supports its
        // types is checked when its turn comes, not before the ask begins. The check covers all
        // configured types, so Profiling fails it although only PP | AN was asked for.
        EXPECT_EQ(ShownViews(), c.shown);
        EXPECT_TRUE(events.empty());
        EXPECT_EQ(Consent()->GetConsentStatus(PP), ConsentStatus::Unknown);
        EXPECT_EQ(Prefs("consent_status_PrivacyPolicy"), -1);
        EXPECT_TRUE(Logged(c.line)) << ConsoleDump(h.Engine());
    }
}

TEST_F(ConsentServiceTest, ViewNamesResolveOnlyAmongRegisteredViews) {
    // An entry whose view cannot be resolved is logged and left out, and the others stay in use.
    // The second name is that of a storage type, which must be refused because it is not a view.
    // The repeated name is reported once for each entry, hence the count of two.
    ASSERT_TRUE(Start(ConsentNode({{AN, "Test.NoSuchView", false},
                                   {PR, "Velmora.Consent.PreferencesConsentStatusData, Consent", false},
                                   {AN, "Test.NoSuchView", false},
                                   {PP, "Test.GrantView", false}})));
    EXPECT_EQ(LoggedCount("ConsentService consent view type 'Test.NoSuchView' not found. Check 'ConsentConfigNode'."),
              2u);
    EXPECT_TRUE(
        Logged("ConsentService consent view type 'Velmora.Consent.PreferencesConsentStatusData, Consent' not "
               "found. Check 'ConsentConfigNode'."));
    // Both Analytics entries were left out, so the type now counts as having no view at all.
    EXPECT_EQ(Ask(AN).Error(), CS::kUnsupportedTypeError);
    EXPECT_FALSE(Ask(PP).HasError()) << "the rest keeps working";
    EXPECT_EQ(Consent()->GetConsentStatus(PP), ConsentStatus::Granted);
}

TEST_F(ConsentServiceTest, BitmaskQueriesWarnAndAnswerUnknown) {
    ASSERT_TRUE(Start(ConsentNode({{PP | AN, "Test.GrantView", false}})));
    ASSERT_FALSE(Ask(PP | AN).HasError());
    // None is refused as well: a query needs exactly one type. Each of the three masks logs one
    // line, which gives the count of 3 below.
    for (ConsentType mask : {PP | AN, ConsentType::None, ConsentType::All}) {
        EXPECT_EQ(Consent()->GetConsentStatus(mask), ConsentStatus::Unknown) << ToText(mask);
    }
    EXPECT_EQ(LoggedCount("ConsentService GetConsentStatus invalid 'consentType'. GetConsentStatus method does not "
                          "support 'consentType' parameter in form of bitmask."),
              3u);
    // A mask write reaches every single type, without an event.
    Record();
    // Unlike answers that come from a view, a direct write changes the status without telling
    // subscribers.
    Consent()->SetConsentStatus(PR | O16, ConsentStatus::Denied);
    EXPECT_TRUE(events.empty());
    EXPECT_EQ(Consent()->GetConsentStatus(PR), ConsentStatus::Denied);
    EXPECT_EQ(Consent()->GetConsentStatus(O16), ConsentStatus::Denied);
}

TEST_F(ConsentServiceTest, ManagementViewShowsAllTypesAndApplies) {
    ASSERT_TRUE(Start(ConsentNode({{PP, "Test.GrantView", false}})));
    auto none = Consent()->OpenConsentManagementAsync();
    // Without a management view the task completes at once with an error, so no frames are needed.
    ASSERT_TRUE(none.IsCompleted());
    EXPECT_EQ(none.TakeResult().Error(), CS::kNoManagementViewError);

    registry::ResetCoreForTests();
    ASSERT_TRUE(Start(ConsentNode({{PP, "Test.GrantView", false}},
                                  "Velmora.Consent.PreferencesConsentStatusData, Consent", "Test.DenyView")));
    // Includes the advertising identifier, which Record() leaves out by default, because all five
    // types are expected below.
    Record(true);
    auto task = Consent()->OpenConsentManagementAsync();
    ASSERT_TRUE(RunUntilDone(task));
    EXPECT_FALSE(task.TakeResult().HasError());
    // The management view gets every type, even though the configuration has an entry for
    // PrivacyPolicy alone.
    EXPECT_EQ(ShownViews().back(), "Deny All");
    // Events come in bit order, with AdvertisingIdentifier (8) before Over16YearsOld (16). Views
    // show in priority order, where those two are the other way round.
    EXPECT_EQ(events, (std::vector<std::string>{"PrivacyPolicy=Denied", "Analytics=Denied", "Profiling=Denied",
                                                "AdvertisingIdentifier=Denied", "Over16YearsOld=Denied"}));
    EXPECT_EQ(Consent()->GetConsentStatus(O16), ConsentStatus::Denied);
}

// A storage whose constructor throws (as the data-service storage does
// without a data module).
struct ThrowingStorage : PreferencesConsentStatusData {
    // Everything else is inherited from a working storage, so construction is the one step that
    // fails.
    ThrowingStorage() { throw InvalidOperationException("storage is broken"); }
};

TEST_F(ConsentServiceTest, WithoutStorageStatusesReadUnknownWritesDropAndAsksEndWithAnError) {
    // Covers four ways to end up without storage: an unknown name, a registered type that is not a
    // storage, a constructor that throws, and a storage whose module is not installed. The
    // behaviour after the logged line must be the same in all of them.
    struct Case {
        const char* storage;
        const char* line;
    } cases[] = {
        {"Test.NoSuchStorage",
         "ConsentStatusController could not create instance of 'Test.NoSuchStorage'. Consent statuses won't be saved. "
         "Check 'ConsentConfigNode'"},
        {"Test.GrantView",
         "ConsentStatusController could not create instance of 'Test.GrantView'. Consent statuses won't be saved."},
        {"Test.ThrowingStorage", "ConsentStatusController could not create 'Test.ThrowingStorage': "},
        {"Velmora.Consent.DataServiceConsentStatusData, Consent",
         "DataServiceConsentStatusData requires Data module that is not installed."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.storage);
        registry::ResetCoreForTests();
        ShownViews().clear();
        TypeCatalogue extra = TestViews();
        // Registered as an IConsentStatusData so that it passes the type check and fails in its
        // constructor. Test.GrantView is registered too but stops at the type check.
        extra.Add<ThrowingStorage>("Test.ThrowingStorage").Implements<IConsentStatusData>();
        ASSERT_TRUE(Start(ConsentNode({{PP, "Test.GrantView", true}}, c.storage), extra));
        Frames(30);
        EXPECT_TRUE(Logged(c.line));
        Consent()->SetConsentStatus(PP, ConsentStatus::Granted);
        // The write above is dropped and not kept in memory, so the status still reads Unknown.
        EXPECT_EQ(Consent()->GetConsentStatus(PP), ConsentStatus::Unknown);
        EXPECT_EQ(Ask(PP).Error(), CS::kNoStorageError);
        // The entry is automatic and its type unknown, which would normally show the view during
        // the 30 frames. Neither that ask nor the direct one may show it.
        EXPECT_TRUE(ShownViews().empty()) << "no answer is asked that cannot be kept";
        EXPECT_EQ(Prefs("consent_status_PrivacyPolicy"), -1);
    }
}

TEST_F(ConsentServiceTest, WithoutConsentNodeTheServiceReportsAndAnswersSafely) {
    // The fragment sets up diagnostics but no consent node. Even with this setting the calls below
    // have to report errors through their results, as an exception that escapes would fail the
    // test.
    ASSERT_TRUE(Start(R"("diagnostics": {"throwExceptions": true})"));
    EXPECT_TRUE(Logged("'ConsentConfigNode' is not set up. This is required for ConsentService to work."));
    EXPECT_EQ(Consent()->GetConsentStatus(PP), ConsentStatus::Unknown);
    Consent()->SetConsentStatus(PP, ConsentStatus::Granted);
    // Without a node no type has a view, so even a single type counts as unsupported.
    EXPECT_EQ(Ask(PP).Error(), CS::kUnsupportedTypeError);
    auto management = Consent()->OpenConsentManagementAsync();
    ASSERT_TRUE(management.IsCompleted());
    EXPECT_TRUE(management.TakeResult().HasError());
}

TEST_F(ConsentServiceTest, AdvertisingIdentifierStatusComesFromItsServiceNotFromStorage) {
    SimulatedIdentifierAnswer answer;
    answer.limitAdTracking = true;
    answer.delivery = platform::android_sim::Delivery::AfterSeconds(1);
    Gaid().SetAnswer(answer);
    ASSERT_TRUE(Start(ConsentNode({{AD, "Velmora.Consent.AdvertisingIdentifierConsentView, Consent", true}})));
    Record(true);
    // The answer takes 1 s and no frame has run yet, so there is no status to report.
    EXPECT_EQ(Consent()->GetConsentStatus(AD), ConsentStatus::Unknown);
    Frames(90);
    // Limited ad tracking reads as Denied. There is exactly one event: the automatic ask adds no
    // second one for the same status.
    EXPECT_EQ(events, (std::vector<std::string>{"AdvertisingIdentifier=Denied"}));
    EXPECT_EQ(Consent()->GetConsentStatus(AD), ConsentStatus::Denied);

    // The write does reach the preferences, as the stored 1 shows, but reads of this type go to
    // the identifier service, so the status remains Denied.
    Consent()->SetConsentStatus(AD, ConsentStatus::Granted);
    EXPECT_EQ(Prefs("consent_status_AdvertisingIdentifier"), 1);
    EXPECT_EQ(Consent()->GetConsentStatus(AD), ConsentStatus::Denied);

    // The view hands the status back unchanged: nothing is applied.
    events.clear();
    auto result = Ask(AD);
    ASSERT_FALSE(result.HasError());
    ASSERT_EQ(result.ConsentsStates()->size(), 1u);
    EXPECT_EQ(result.ConsentsStates()->front().consentStatus, ConsentStatus::Denied);
    EXPECT_TRUE(events.empty());
}

}  // namespace
}  // namespace velmora::testing
