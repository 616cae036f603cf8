/*
 * Gives each privacy test its own engine and simulated Android runtime, a reset registry and views
 * that answer without a player. Start installs a catalogue and a configuration and steps frames
 * until the registry reports; from there a test moves things along with Frames, because answers
 * from the background thread arrive on a later dispatch. ConsentNode writes the configuration text
 * that ties consent types to view names, and those names have to match the ones in the catalogue.
 * The views write what they were shown to one shared list, which SetUp empties before each test.
 */
#pragma once
// Shared pieces of the privacy tests: a headless engine with the simulated
// Android runtime and its privacy plug-ins, the registry started with the
// privacy catalogue plus small test views, and helpers to step frames.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine_harness.h"
#include <velmora/registry/core.h>
#include <velmora/registry/core_testing.h>
#include <velmora/registry/core_service.h>
#include <velmora/registry/core_startup.h>
#include <velmora/platform/android_sim/simulated_android_runtime.h>
#include <velmora/platform/android_sim/simulated_privacy_plugins.h>
#include <velmora/privacy/application_metadata_service_interface.h>
#include <velmora/privacy/consent_service.h>
#include <velmora/privacy/consent_view.h>
#include <velmora/privacy/privacy_catalogue.h>
#include <velmora/serialization/json_text.h>
#include <velmora/support/type_registry.h>

namespace velmora::testing {

using namespace velmora::privacy;
using platform::android_sim::SimulatedAndroidRuntime;
using platform::android_sim::SimulatedGoogleAdvertisingIdClass;
using platform::android_sim::SimulatedIdentifierAnswer;
using platform::android_sim::SimulatedNativeAdvertisementsClass;
using platform::android_sim::SimulatedPrivacyPopupClass;
using registry::Core;

// What the test views were shown, in order: "<view> <types>".
inline std::vector<std::string>& ShownViews() {
    // A local static of an inline function is one object for the whole program, so views created
    // by the registry and the test that reads the list share it.
    static std::vector<std::string> shown;
    return shown;
}
inline std::string TypesOf(const std::vector<ConsentState>& states) {
    ConsentType mask = ConsentType::None;
    // Types are flags joined into one mask, so the order of the states and repeated types do not
    // show in the text.
    for (const auto& s : states) mask |= s.consentType;
    return ToText(mask);
}

// A view answering every type it is shown with one status.
template <ConsentStatus Answer>
struct AnsweringView : IConsentView {
    ConsentType SupportedConsentTypes() const override { return ConsentType::All; }
    Task<ConsentViewResult> Show(std::vector<ConsentState> states) override {
        // The log line is written before the states are moved into the result. They arrived by
        // value, so changing them does not touch the caller's list.
        ShownViews().push_back(std::string(Answer == ConsentStatus::Granted ? "Grant " : "Deny ") + TypesOf(states));
        for (auto& s : states) s.consentStatus = Answer;
        return FromResult(ConsentViewResult(std::move(states)));
    }
};
using GrantView = AnsweringView<ConsentStatus::Granted>;
using DenyView = AnsweringView<ConsentStatus::Denied>;

// Hands back what it was given.
struct EchoView : IConsentView {
    ConsentType SupportedConsentTypes() const override { return ConsentType::All; }
    Task<ConsentViewResult> Show(std::vector<ConsentState> states) override {
        // The statuses are returned as they came in, so an ask through this view brings no new
        // answer.
        ShownViews().push_back("Echo " + TypesOf(states));
        return FromResult(ConsentViewResult(std::move(states)));
    }
};

// Reports an error.
struct ErrorView : IConsentView {
    ConsentType SupportedConsentTypes() const override { return ConsentType::All; }
    Task<ConsentViewResult> Show(std::vector<ConsentState> states) override {
        ShownViews().push_back("Error " + TypesOf(states));
        return FromResult(ConsentViewResult::FromError("the player closed the view"));
    }
};

// Supports analytics only.
struct AnalyticsOnlyView : GrantView {
    // Show is inherited, so this view would still grant whatever it is handed and log it as
    // "Grant"; the limit lies in what it claims to support.
    ConsentType SupportedConsentTypes() const override { return ConsentType::Analytics; }
};

// Fixed legal addresses.
struct FixedMetadataService : registry::CoreService, virtual IApplicationMetadataService {
    std::string StoreApplicationIdentifier() const override { return "com.marlowbyte.taptussle"; }
    std::string GetPrivacyPolicyUrl(bool mobile) const override {
        // The suffix is added for the mobile form only; the dialog test expects the addresses
        // without it.
        return std::string("https://legal.example/privacy") + (mobile ? MobileViewUrlSuffix : "");
    }
    std::string GetTermsOfServiceUrl(bool mobile) const override {
        return std::string("https://legal.example/terms") + (mobile ? MobileViewUrlSuffix : "");
    }
};

// The names given here are the ones that tests write into ConsentNode entries, so renaming one
// means changing both places.
inline TypeCatalogue TestViews() {
    TypeCatalogue c;
    c.Add<GrantView>("Test.GrantView").Implements<IConsentView>();
    c.Add<DenyView>("Test.DenyView").Implements<IConsentView>();
    c.Add<EchoView>("Test.EchoView").Implements<IConsentView>();
    c.Add<ErrorView>("Test.ErrorView").Implements<IConsentView>();
    c.Add<AnalyticsOnlyView>("Test.AnalyticsOnlyView").Implements<IConsentView>();
    c.Add<FixedMetadataService>("Test.FixedMetadataService")
        .DerivesFrom<registry::CoreService>()
        .Implements<IApplicationMetadataService>();
    return c;
}

struct ViewEntry {
    // May hold several types joined with |, in which case one view entry serves them all.
    ConsentType type;
    std::string view;
    bool automatic = true;
};

// A "consent" node text.
inline std::string ConsentNode(const std::vector<ViewEntry>& entries,
                               const std::string& storage = "Velmora.Consent.PreferencesConsentStatusData, Consent",
                               const std::string& management = "") {
    // The result is one member without outer braces, so a caller can append further members, each
    // led by a comma, before Start wraps the text. The names are pasted in unescaped and must not
    // contain quotes or backslashes.
    std::string json = R"("consent": {"consentTypeViewConfigurations": [)";
    for (std::size_t i = 0; i < entries.size(); ++i) {
        // JSON allows no trailing comma, so the separator goes before every entry but the first.
        if (i) json += ",";
        // The type is written as the number of its mask, so a combined entry such as PrivacyPolicy
        // | Analytics becomes a single integer.
        json += R"({"consentType": )" + std::to_string(static_cast<int>(entries[i].type)) +
                R"(, "consentViewTypeName": ")" + entries[i].view + R"(", "askForConsentAutomatically": )" +
                (entries[i].automatic ? "true" : "false") + "}";
    }
    json += R"(], "consentManagementViewTypeName": ")" + management + R"(", "consentStatusDataTypeName": ")" + storage +
            R"("})";
    return json;
}

class PrivacyFixture : public ::testing::Test {
protected:
    void SetUp() override {
        // Core, the list of shown views and the current runtime are process-wide, so each is put
        // into a known state before the test body runs.
        registry::ResetCoreForTests();
        ShownViews().clear();
        platform::android_sim::RegisterSimulatedPrivacyPlugins();
        SimulatedAndroidRuntime::Options options;
        // The runtime gets a pointer to the engine inside h, so h has to outlive it.
        options.engine = &h.Engine();
        rt = std::make_unique<SimulatedAndroidRuntime>(options);
        // Receives a raw pointer; ownership stays with rt.
        platform::android::AndroidRuntime::SetCurrent(rt.get());
    }
    void TearDown() override {
        // The registry goes first, while the type registry and the runtime are still there for the
        // services that it ends.
        registry::ResetCoreForTests();
        TypeRegistry::Install(nullptr);
        rt.reset();
    }

    // Starts the registry with the privacy catalogue, the test types and the
    // given members of the configuration document (without braces).
    bool Start(const std::string& configMembers, const TypeCatalogue& extra = TestViews()) {
        // The types have to be installed before Core::Initialize below, which looks them up. The
        // extra argument replaces the default test views and is not added to them.
        TypeRegistry::Install(std::make_shared<TypeRegistry>(registry::CoreCatalogue() + PrivacyCatalogue() + extra));
        const std::string json = "{" + configMembers + "}";
        // The text is captured by copy, so the provider still works when it is called after Start
        // has returned.
        Core::SetConfigProvider([json] { return serialization::Json::GetPropertyTreeFromJson(json); });
        // Empty means that no answer has come yet. It is shared with the callback, so an answer
        // arriving after Start has given up does not write to a dead local.
        auto result = std::make_shared<std::optional<bool>>();
        Core::Initialize([result](bool ok) { *result = ok; });
        // Allows 60 frames, and steps none if the callback already ran inside Initialize. A
        // start-up that never reports counts as failed.
        for (int i = 0; i < 60 && !*result; ++i) Frames(1);
        return result->value_or(false);
    }
    std::shared_ptr<IConsentService> Consent() { return Core::GetService<IConsentService>(); }

    template <class T>
    T& Sim(const char* name) {
        auto cls = std::dynamic_pointer_cast<T>(rt->FindSimulatedClass(name));
        // The cast gives null for an unknown name and for a class of another type; throwing makes
        // the test fail with the name instead of dereferencing null.
        if (!cls) throw std::runtime_error(std::string("no simulated class ") + name);
        return *cls;
    }
    SimulatedGoogleAdvertisingIdClass& Gaid() {
        return Sim<SimulatedGoogleAdvertisingIdClass>(SimulatedGoogleAdvertisingIdClass::kClassName);
    }
    SimulatedPrivacyPopupClass& Popup() {
        return Sim<SimulatedPrivacyPopupClass>(SimulatedPrivacyPopupClass::kClassName);
    }
    SimulatedNativeAdvertisementsClass& Ads() {
        return Sim<SimulatedNativeAdvertisementsClass>(SimulatedNativeAdvertisementsClass::kClassName);
    }

    // Steps frames; after each, what the runtime's background thread was
    // handed has run, so its answers reach the next dispatch.
    void Frames(int n) {
        for (int i = 0; i < n; ++i) {
            h.Frames(1);
            if (rt) rt->WaitForBackgroundThread();
        }
    }
    // Steps frames until the task is done (at most `seconds` of simulated time).
    template <class T>
    bool RunUntilDone(const Task<T>& task, double seconds = 5) {
        // Counts 60 frames to a second, so a limit of 3 allows 180 frames. The task is checked
        // before each frame, so a finished one costs none; false means that the limit ran out.
        for (int i = 0; i < static_cast<int>(seconds * 60) && !task.IsCompleted(); ++i) Frames(1);
        return task.IsCompleted();
    }
    bool Logged(std::string_view text) { return !h->GetConsole().Find(text).empty(); }
    std::size_t LoggedCount(std::string_view text) { return h->GetConsole().Find(text).size(); }
    // The fallback of -1 marks an absent key and differs from the 1 and 2 stored for Granted and
    // Denied.
    int Prefs(const std::string& key) { return h->Prefs().GetInt(key, -1); }

    // Declared before rt, so the runtime is destroyed before the engine it points to.
    EngineHarness h;
    std::unique_ptr<SimulatedAndroidRuntime> rt;
};

}  // namespace velmora::testing
namespace velmora::testing {
inline std::string ConsoleDump(platform::engine::Engine& e) {
    std::string all;
    for (const auto& l : e.GetConsole().Lines()) all += l.message + "\n";
    return all;
}
}  // namespace velmora::testing
