/*
 * Runs facade tests against in-memory services that take their data from the test and record what
 * they are asked to do. SetUp clears the registry and Orbis state, StartCore installs a type
 * catalogue with the chosen services and starts the registry on it, and MakeOrbis adds the
 * configured object to the engine. The accessors then return the live instances, through which a
 * test pushes a table with Load or a status with Change, or reads the counters and recorded
 * events. These registries and the Orbis state are process-wide, so TearDown clears them again.
 */
#pragma once
// A headless engine with a real registry started on test doubles of the
// remote-config, consent and analytics services, and an "Orbis" object
// whose local configuration the test installs.
#include <gtest/gtest.h>

#include <any>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "engine_harness.h"
#include <velmora/facade/analytics_tracker.h>
#include <velmora/facade/orbis.h>
#include <velmora/facade/orbis_testing.h>
#include <velmora/privacy/consent_service_interface.h>
#include <velmora/registry/core.h>
#include <velmora/registry/core_testing.h>
#include <velmora/registry/core_startup.h>
#include <velmora/remote/firebase_remote_config_service.h>
#include <velmora/remote/firebase_service.h>
#include <velmora/serialization/json_text.h>
#include <velmora/support/type_registry.h>

namespace velmora::facade::testing {

// Reports itself initialized from the start but not loaded, and a fetch brings no data by itself:
// the test decides when a table arrives by calling Load.
class TestRemoteConfig : public registry::CoreService, public virtual remote::IFirebaseRemoteConfigService {
public:
    Event<>& FirebaseRemoteConfigInitializedSuccessful() override { return initialized_; }
    Event<const remote::RemoteConfigTable&>& RemoteConfigLoadingSucceeded() override { return succeeded_; }
    Event<>& RemoteConfigLoadingFailed() override { return failed_; }
    bool IsRemoteConfigInitialized() const override { return true; }
    bool IsRemoteConfigLoaded() const override { return loaded_; }
    const remote::RemoteConfigTable& RemoteConfig() const override { return table_; }
    void FetchRemoteConfig() override { ++fetches; }

    // Fills the table as a successful fetch does.
    void Load(remote::RemoteConfigTable table) {
        table_ = std::move(table);
        // An empty table leaves the service not loaded, though the success event is still raised
        // below.
        loaded_ = !table_.empty();
        // Raised last, so that a handler which reads RemoteConfig() or IsRemoteConfigLoaded()
        // already sees the new state.
        succeeded_.Raise(table_);
    }
    int fetches = 0;

private:
    Event<> initialized_;
    Event<const remote::RemoteConfigTable&> succeeded_;
    Event<> failed_;
    remote::RemoteConfigTable table_;
    bool loaded_ = false;
};

class TestConsent : public registry::CoreService, public virtual privacy::IConsentService {
public:
    using Type = privacy::ConsentType;
    using Status = privacy::ConsentStatus;
    Event<Type, Status>& ConsentStatusChanged() override { return changed_; }
    Status GetConsentStatus(Type type) const override {
        auto it = statuses_.find(type);
        return it == statuses_.end() ? Status::Unknown : it->second;
    }
    // Stores the status silently; a test that wants subscribers to hear of it goes through Change.
    void SetConsentStatus(Type type, Status status) override { statuses_[type] = status; }
    Task<privacy::ConsentViewResult> AskForConsentAsync(Type) override {
        ++asks;
        // A throw takes precedence over askError. The ask is counted before either, so failed asks
        // show up in the counter too.
        if (askThrows) return FailedAsk();
        return FromResult(askError.empty() ? privacy::ConsentViewResult()
                                           : privacy::ConsentViewResult::FromError(askError));
    }
    Task<privacy::ConsentViewResult> OpenConsentManagementAsync() override {
        return FromResult(privacy::ConsentViewResult());
    }
    // Sets a status and announces it, as a consent view does.
    void Change(Type type, Status status) {
        SetConsentStatus(type, status);
        changed_.Raise(type, status);
    }
    // How the next asks end: with this error result, or by throwing.
    std::string askError;
    bool askThrows = false;
    int asks = 0;

private:
    static Task<privacy::ConsentViewResult> FailedAsk() {
        // The co_return below is not reached, but it makes this function a coroutine, so the
        // exception is handed to the task's promise as from a failing asynchronous call.
        throw std::runtime_error("the popup could not open");
        co_return privacy::ConsentViewResult();
    }
    std::map<Type, Status> statuses_;
    Event<Type, Status> changed_;
};

class TestAnalytics : public registry::CoreService, public virtual remote::IFirebaseService {
public:
    struct Sent {
        std::string name;
        remote::EventParameters parameters;
        bool once = false;
    };
    void LogEvent(const std::string& name) override { events.push_back({name, {}, false}); }
    void LogEvent(const std::string& name, const remote::EventParameters& parameters) override {
        events.push_back({name, parameters, false});
    }
    void LogEventOnce(const std::string& name) override {
        // Only an earlier once-record blocks a new one: after LogEvent("a"), the first
        // LogEventOnce("a") is still added and the second is dropped.
        for (const auto& e : events)
            if (e.once && e.name == name) return;
        events.push_back({name, {}, true});
    }
    void SetConsent(bool) override {}
    void SetUserId(const std::string&) override {}
    void SetUserPropertyString(const std::string& name, const std::string& value) override {
        userProperties.emplace_back(name, value);
    }
    std::string AppInstanceId() const override { return "instance"; }
    void SetAppInstanceId(std::string) override {}

    std::vector<std::string> Names() const {
        std::vector<std::string> names;
        for (const auto& e : events) names.push_back(e.name);
        return names;
    }
    std::vector<Sent> events;
    std::vector<std::pair<std::string, std::string>> userProperties;
};

// Chooses which test services StartCore registers. With a flag off, neither the interface nor its
// test class is added to the catalogue.
struct FacadeServices {
    bool remote = true;
    bool consent = true;
    bool analytics = true;
};

class FacadeTest : public ::testing::Test {
public:
    // The body is inserted unescaped, so a caller must pass well-formed key and value elements,
    // for example joined results of Entry.
    static std::string PropertyList(const std::string& dictionaryBody) {
        return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
               "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" "
               "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
               "<plist version=\"1.0\"><dict>" +
               dictionaryBody + "</dict></plist>\n";
    }
    static std::string Entry(const std::string& key, const std::string& value) {
        return "<key>" + key + "</key><string>" + value + "</string>";
    }

protected:
    void SetUp() override {
        registry::ResetCoreForTests();
        ResetOrbisForTests();
        // Nothing listens on port 1 of the loopback interface.
        AnalyticsTracker::SetProbeUrl("http://127.0.0.1:1/probe");
    }
    void TearDown() override {
        // The object goes first, while the registry and Orbis state it may use still exist; the
        // check avoids destroying it twice when a test has already done so.
        if (orbisObject_ && !orbisObject_->IsDestroyed()) engine_->DestroyNow(orbisObject_);
        registry::ResetCoreForTests();
        ResetOrbisForTests();
        AnalyticsTracker::SetProbeUrl("");
        AnalyticsTracker::UseHttpClient(nullptr);
        TypeRegistry::Install(nullptr);
    }

    // Starts the registry on the chosen test services.
    void StartCore(FacadeServices services = {}) {
        TypeCatalogue c;
        if (services.remote) {
            c.AddInterface<remote::IFirebaseRemoteConfigService>(remote::IFirebaseRemoteConfigService::kTypeName)
                .Implements<registry::ICoreService>()
                .ServiceIdentifyingType();
            c.Add<TestRemoteConfig>("Tests.TestRemoteConfig")
                .DerivesFrom<registry::CoreService>()
                .Implements<remote::IFirebaseRemoteConfigService>();
        }
        if (services.consent) {
            c.AddInterface<privacy::IConsentService>(privacy::IConsentService::kTypeName)
                .Implements<registry::ICoreService>()
                .ServiceIdentifyingType();
            c.Add<TestConsent>("Tests.TestConsent")
                .DerivesFrom<registry::CoreService>()
                .Implements<privacy::IConsentService>();
        }
        if (services.analytics) {
            c.AddInterface<remote::IFirebaseService>(remote::IFirebaseService::kTypeName)
                .Implements<registry::ICoreService>()
                .ServiceIdentifyingType();
            c.Add<TestAnalytics>("Tests.TestAnalytics")
                .DerivesFrom<registry::CoreService>()
                .Implements<remote::IFirebaseService>();
        }
        // Installed before Initialize so that the test classes are known when the registry starts.
        TypeRegistry::Install(std::make_shared<TypeRegistry>(registry::CoreCatalogue() + c));
        registry::Core::SetConfigProvider([] { return serialization::Json::GetPropertyTreeFromJson("{}"); });
        bool done = false;
        // Completion comes through a callback, so frames are run before the flag is checked. The
        // callback's own argument is ignored: the assertion proves that start-up finished, not how
        // it ended. A failed assertion leaves this helper but not the calling test.
        registry::Core::Initialize([&done](bool) { done = true; });
        engine_.Frames(2);
        ASSERT_TRUE(done);
    }
    // The lookups ask for the concrete test class rather than the interface, which gives tests its
    // counters and event lists.
    std::shared_ptr<TestRemoteConfig> Remote() { return registry::Core::GetService<TestRemoteConfig>(); }
    std::shared_ptr<TestConsent> Consent() { return registry::Core::GetService<TestConsent>(); }
    std::shared_ptr<TestAnalytics> Analytics() { return registry::Core::GetService<TestAnalytics>(); }

    // A persistent "Orbis" object with the local configuration given as
    // <key>/<value> elements of a property-list dictionary.
    Orbis& MakeOrbis(const std::string& dictionaryBody = "") {
        orbisObject_ = engine_->CreateSceneObject("Orbis");
        // Makes the object survive scene changes within a test; TearDown destroys it explicitly.
        engine_->KeepAcrossScenes(orbisObject_);
        Orbis* orbis = orbisObject_->AddComponent<Orbis>();
        orbis->SetLocalConfiguration(PropertyList(dictionaryBody));
        return *orbis;
    }
    velmora::testing::EngineHarness engine_;
    // Borrowed from engine_, and set to the latest object MakeOrbis created.
    platform::engine::SceneObject* orbisObject_ = nullptr;
};

}  // namespace velmora::facade::testing
