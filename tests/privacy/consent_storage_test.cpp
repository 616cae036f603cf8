/*
 * Checks two places where consent statuses are kept, the preference store and a container of a
 * data service, and the controller that works on top of a storage. Some tests start the whole
 * registry through the fixture with a consent node that names the storage type, others build a
 * storage or a controller directly. The data service is an in-memory double whose static members
 * choose the container key and the outcome of a save. Those statics outlive the registry, so a
 * test that changes them sets them back at its end.
 */
#include <gtest/gtest.h>

#include <map>
#include <set>

#include <velmora/platform/engine/preferences.h>

#include <velmora/privacy/consent_status_controller.h>
#include <velmora/privacy/data_service.h>
#include <velmora/privacy/data_service_consent_status_data.h>
#include <velmora/privacy/preferences_consent_status_data.h>
#include "privacy_fixture.h"

namespace velmora::testing {
namespace {

constexpr ConsentType PP = ConsentType::PrivacyPolicy;
constexpr ConsentType AD = ConsentType::AdvertisingIdentifier;
constexpr const char* kDataStorage = "Velmora.Consent.DataServiceConsentStatusData, Consent";

// A small data module: containers of consent statuses in memory.
struct TestDataService : registry::CoreService, virtual IDataService {
    struct Property : IObservableProperty<ConsentStatus> {
        // Points into the service's nested map. A std::map does not move its entries on insertion,
        // so the pointer stays good while the service lives and the entry is not erased.
        ConsentStatus* slot;
        explicit Property(ConsentStatus* s) : slot(s) {}
        ConsentStatus Value() const override { return *slot; }
        void SetValue(ConsentStatus v) override { *slot = v; }
    };
    // Static, so a test can set them without holding the instance that the registry created; the
    // values carry over to later tests in the same process.
    static inline std::string containerKey = "local";
    static inline bool saveSucceeds = true;

    std::string DefaultLocalContainerKey() const override { return containerKey; }
    bool IsContainerInitialized(const std::string& key) const override { return initialized.count(key) > 0; }
    Event<const std::string&>& ContainerInitializationSucceeded() override { return initializationSucceeded; }
    std::shared_ptr<IObservableProperty<ConsentStatus>> GetProperty(const std::string& key, ConsentStatus defaultValue,
                                                                    const std::string& container) override {
        // try_emplace stores the default when the key is absent and leaves an existing status
        // alone, so asking for a property also creates its entry.
        auto [it, added] = values[container].try_emplace(key, defaultValue);
        return std::make_shared<Property>(&it->second);
    }
    void Save(const std::string& container, std::function<void(const std::string&, bool)> callback) override {
        // The container is recorded first, then the callback runs inside this call, which is why
        // the save tasks in these tests are complete without stepping a frame.
        saves.push_back(container);
        callback(container, saveSucceeds);
    }
    void Initialize(const std::string& key) {
        // The key goes in before the event is raised, so a handler that asks
        // IsContainerInitialized already gets true.
        initialized.insert(key);
        initializationSucceeded.Raise(key);
    }

    std::set<std::string> initialized;
    std::map<std::string, std::map<std::string, ConsentStatus>> values;
    std::vector<std::string> saves;
    Event<const std::string&> initializationSucceeded;
};

TypeCatalogue WithDataService() {
    // Start takes this catalogue in place of its default TestViews(), so the views have to be
    // included here for "Test.GrantView" to resolve.
    TypeCatalogue c = TestViews();
    c.Add<TestDataService>("Test.DataService").DerivesFrom<registry::CoreService>().Implements<IDataService>();
    return c;
}

using ConsentStorageTest = PrivacyFixture;

TEST_F(ConsentStorageTest, PreferenceStoreKeysAndValues) {
    ASSERT_TRUE(Start(ConsentNode({{PP, "Test.GrantView", false}})));
    PreferencesConsentStatusData storage;
    for (ConsentType t : kSingleConsentTypes) EXPECT_EQ(storage.GetConsentStatus(t), ConsentStatus::Unknown);
    storage.SetConsentStatus(AD, ConsentStatus::Denied);
    storage.SetConsentStatus(ConsentType::Over16YearsOld, ConsentStatus::Granted);
    // Denied is stored as 2 and Granted as 1. Prefs gives -1 for an absent key, so both lines also
    // show that the keys were written.
    EXPECT_EQ(Prefs("consent_status_AdvertisingIdentifier"), 2);
    EXPECT_EQ(Prefs("consent_status_Over16YearsOld"), 1);
    EXPECT_EQ(storage.GetConsentStatus(AD), ConsentStatus::Denied);
    EXPECT_EQ(ConsentStatusDataUtility::GetConsentStatusPrefKey(ConsentType::Profiling), "consent_status_Profiling");
    auto saved = storage.SaveConsentStatuses();
    ASSERT_TRUE(saved.IsCompleted());
    EXPECT_TRUE(saved.TakeResult());
    // A second store opened on the same database file shows that the status reached the file and
    // not just the first store's memory.
    platform::engine_headless::SqlitePreferences reopened(h->Prefs().DatabaseFile());
    EXPECT_EQ(reopened.GetInt("consent_status_AdvertisingIdentifier", -1), 2);
}

TEST_F(ConsentStorageTest, ControllerWithoutAdvertisingIdServiceNeitherWaitsNorAnswersForIt) {
    TypeCatalogue c;
    c.Add<PreferencesConsentStatusData>(PreferencesConsentStatusData::kTypeName).Implements<IConsentStatusData>();
    // Replaces the fixture's usual mix with the core catalogue and one storage type; the privacy
    // catalogue is left out.
    TypeRegistry::Install(std::make_shared<TypeRegistry>(registry::CoreCatalogue() + c));
    ConsentStatusController controller(PreferencesConsentStatusData::kTypeName);
    ASSERT_TRUE(controller.HasStorage());
    EXPECT_TRUE(controller.WaitForInitialization().IsCompleted());
    controller.SetConsentStatus(AD, ConsentStatus::Granted);
    // The write goes through to the storage, where the key then holds 1, yet the controller still
    // answers Unknown for this type.
    EXPECT_EQ(controller.GetConsentStatus(AD), ConsentStatus::Unknown);
    EXPECT_EQ(Prefs("consent_status_AdvertisingIdentifier"), 1);
}

TEST_F(ConsentStorageTest, DataServiceStorageWaitsForItsContainerThenKeepsStatusesThere) {
    ASSERT_TRUE(Start(ConsentNode({{PP, "Test.GrantView", true}}, kDataStorage), WithDataService()));
    auto data = Core::GetService<TestDataService>();
    ASSERT_NE(data, nullptr);
    Frames(60);
    EXPECT_TRUE(ShownViews().empty()) << "the container is not ready";
    data->Initialize("remote");
    Frames(60);
    EXPECT_TRUE(ShownViews().empty()) << "a report for another container changes nothing";
    data->Initialize("local");
    Frames(60);
    EXPECT_EQ(ShownViews(), (std::vector<std::string>{"Grant PrivacyPolicy"}));
    EXPECT_EQ(data->values["local"]["consent_status_PrivacyPolicy"], ConsentStatus::Granted);
    EXPECT_EQ(data->saves, (std::vector<std::string>{"local"}));
    EXPECT_EQ(Consent()->GetConsentStatus(PP), ConsentStatus::Granted);
    EXPECT_EQ(Prefs("consent_status_PrivacyPolicy"), -1) << "the storages share nothing";
}

TEST_F(ConsentStorageTest, DataServiceStorageSavesAndValidates) {
    ASSERT_TRUE(Start(ConsentNode({{PP, "Test.GrantView", false}}, kDataStorage), WithDataService()));
    DataServiceConsentStatusData storage;
    for (bool succeeds : {true, false}) {
        TestDataService::saveSucceeds = succeeds;
        auto saved = storage.SaveConsentStatuses();
        ASSERT_TRUE(saved.IsCompleted());
        // The flag given to the save callback comes back unchanged as the task's result; a failed
        // save still completes the task.
        EXPECT_EQ(saved.TakeResult(), succeeds);
    }
    TestDataService::saveSucceeds = true;

    TestDataService::containerKey = "";
    // The set and the get each log the requirement once, which makes the two entries counted
    // below, and the get falls back to Unknown.
    storage.SetConsentStatus(PP, ConsentStatus::Granted);
    EXPECT_EQ(storage.GetConsentStatus(PP), ConsentStatus::Unknown);
    EXPECT_EQ(LoggedCount("DataServiceConsentStatusData requires 'DefaultLocalContainerKey' to be set. Setting/Getting "
                          "status of consents will not work."),
              2u);
    TestDataService::containerKey = "local";
}

}  // namespace
}  // namespace velmora::testing
