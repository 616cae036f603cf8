// The privacy and locale bridges on both runtimes (runtime_under_test.h):
// the same call sequence, the same record on the Java side, the same outcome.
// The Java stand-ins are under java/standins/com/quillon/privacy,
// com/velmora/gaid and com/velmora/advertisements.
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine_harness.h"
#include <velmora/platform/android_sim/simulated_privacy_plugins.h>
#include <velmora/privacy/advertisements_service.h>
#include <velmora/privacy/android_advertising_id_service.h>
#include <velmora/privacy/application_metadata_service_interface.h>
#include <velmora/privacy/consent_service_interface.h>
#include <velmora/privacy/privacy_catalogue.h>
#include <velmora/registry/core.h>
#include <velmora/registry/core_testing.h>
#include <velmora/registry/core_service.h>
#include <velmora/registry/core_startup.h>
#include <velmora/remote/system_locale_provider.h>
#include "runtime_under_test.h"
#include <velmora/serialization/json_text.h>
#include <velmora/support/type_registry.h>

namespace {

using namespace velmora;
using namespace velmora::privacy;
using platform::android::AndroidRuntime;
using platform::android::JavaArg;
using platform::android::JavaClass;
using platform::android::JavaObject;
using platform::android_sim::JavaCall;
using platform::android_sim::SimulatedGoogleAdvertisingIdClass;
using platform::android_sim::SimulatedIdentifierAnswer;
using platform::android_sim::SimulatedNativeAdvertisementsClass;
using platform::android_sim::SimulatedPrivacyPopupClass;
using registry::Core;
using velmora::testing::EngineHarness;

// Drives the privacy services through the registry and compares, on both runtimes, the Java calls
// recorded and the results returned. A test starts Core with StartRegistry, begins an asynchronous
// request, makes the Java side answer through a fixture helper, and runs frames until the task
// completes. The Java side stays silent until told, so the test decides when an answer comes. Core
// and the type registry are shared by the whole process and are reset between tests. The locale
// test skips the registry and uses SystemLocaleProvider directly.
constexpr const char* kGaid = "com.velmora.gaid.GoogleAdvertisingId";
constexpr const char* kAds = "com.velmora.advertisements.NativeAdvertisements";
constexpr const char* kPopup = "com.quillon.privacy.PrivacyPopup";

// Supplies fixed addresses whatever the bool argument is; the dialog test finds them again among
// the texts passed to Java.
struct LegalAddresses : registry::CoreService, virtual IApplicationMetadataService {
    std::string StoreApplicationIdentifier() const override { return "com.marlowbyte.taptussle"; }
    std::string GetPrivacyPolicyUrl(bool) const override { return "https://legal.example/privacy"; }
    std::string GetTermsOfServiceUrl(bool) const override { return "https://legal.example/terms"; }
};

template <class R>
struct PrivacyBridges : ::testing::Test {
    // Selects the helper branches at compile time; the simulation's branches are discarded for
    // JNI, where they need not compile.
    static constexpr bool kJni = std::is_same_v<R, velmora::testing::JniUnderTest>;
    struct Plugins {
        Plugins() { platform::android_sim::RegisterSimulatedPrivacyPlugins(); }
    };

    // Members are built in this order and destroyed in reverse, so the runtime ends before the
    // engine harness.
    EngineHarness h;
    Plugins plugins;  // before the runtime, which installs the catalogue
    R rt;

    void SetUp() override {
        // Clears whatever an earlier test in this process left in Core.
        registry::ResetCoreForTests();
        AndroidRuntime::SetCurrent(&rt.Runtime());
        if constexpr (!kJni) {
            // The simulated readers and player answer only when the test says so.
            SimulatedIdentifierAnswer silent;
            // Requests stay pending until an Answer helper replaces this, which lets a test issue
            // two requests before the first is answered.
            silent.silent = true;
            silent.delivery = platform::android_sim::Delivery::Soon();
            Sim<SimulatedGoogleAdvertisingIdClass>(kGaid).SetAnswer(silent);
            Sim<SimulatedNativeAdvertisementsClass>(kAds).SetAnswer(silent);
            Sim<SimulatedPrivacyPopupClass>(kPopup).SetPlayer(SimulatedPrivacyPopupClass::Player::NeverAnswers);
        }
    }
    void TearDown() override {
        // Core is reset while the type registry it was started with is still installed.
        registry::ResetCoreForTests();
        TypeRegistry::Install(nullptr);
    }

    // The name must belong to a registered class of type T: otherwise the cast yields null, which
    // is dereferenced here. The reference owns nothing, so it relies on the runtime keeping the
    // class.
    template <class T>
    T& Sim(const char* name) {
        return *std::dynamic_pointer_cast<T>(rt.Simulated().FindSimulatedClass(name));
    }
    // Takes the members of the configuration object without the outer braces; an empty text gives
    // "{}". A failed assertion inside returns only from this helper, and the test body goes on.
    void StartRegistry(const std::string& configMembers) {
        TypeCatalogue extra;
        extra.Add<LegalAddresses>("Test.LegalAddresses")
            .DerivesFrom<registry::CoreService>()
            .Implements<IApplicationMetadataService>();
        // Installed before Core::Initialize, so that the services, LegalAddresses included, are
        // known by then.
        TypeRegistry::Install(std::make_shared<TypeRegistry>(registry::CoreCatalogue() + PrivacyCatalogue() + extra));
        const std::string json = "{" + configMembers + "}";
        // Captures the text by value because the provider stays set after this function returns.
        Core::SetConfigProvider([json] { return serialization::Json::GetPropertyTreeFromJson(json); });
        Core::Initialize();
        Frames(1);
        ASSERT_TRUE(Core::IsInitialized());
    }
    // In the simulation each frame is followed by a wait for the background thread, so an answer
    // being delivered there is finished before the next frame. The JNI runtime has no such wait.
    void Frames(int n) {
        for (int i = 0; i < n; ++i) {
            h.Frames(1);
            if constexpr (!kJni) rt.Simulated().WaitForBackgroundThread();
        }
    }
    template <class T>
    bool RunUntilDone(const Task<T>& task) {
        // Gives up after 120 frames, so a task that never completes makes the test fail instead of
        // hang. A task already completed costs no frame.
        for (int i = 0; i < 120 && !task.IsCompleted(); ++i) Frames(1);
        return task.IsCompleted();
    }

    // The device answers, from a thread of its own.
    int AnswerAdvertisingId(bool limitAdTracking, const std::string& id) {
        if constexpr (kJni) {
            // A null carries no type of its own, so its Java class is named with it. It stands for
            // "no error message".
            return JavaClass(kGaid).CallStatic<int>("answer", limitAdTracking, id, JavaArg::Null("java.lang.String"));
        } else {
            auto& gaid = Sim<SimulatedGoogleAdvertisingIdClass>(kGaid);
            // Starts from the current answer and changes only these fields; resetting errorMessage
            // matches the null passed on the JNI side.
            auto answer = gaid.Answer();
            answer.limitAdTracking = limitAdTracking;
            answer.id = id;
            answer.errorMessage.reset();
            answer.delivery = platform::android_sim::Delivery::Soon().OnBackgroundThread();
            gaid.SetAnswer(answer);
            // The result counts the waiting fetches that were answered, which is how a test sees
            // that two requests made one fetch.
            return gaid.AnswerWaiting();
        }
    }
    bool AnswerAdvertisements(const std::string& id) {
        if constexpr (kJni) {
            return JavaClass(kAds).CallStatic<bool>("answer", id, "", true);
        } else {
            auto& ads = Sim<SimulatedNativeAdvertisementsClass>(kAds);
            // A new answer rather than an edited copy, so the silent flag from SetUp is dropped.
            // The error message is an empty text here, not null, on both runtimes.
            SimulatedIdentifierAnswer answer;
            answer.id = id;
            answer.errorMessage = "";
            answer.limitAdTracking = true;
            answer.delivery = platform::android_sim::Delivery::Soon().OnBackgroundThread();
            ads.SetAnswer(answer);
            return ads.AnswerNow();
        }
    }
    // The player accepts the dialog.
    bool AcceptPopup() {
        // Returns false when no dialog is open, which the dialog test uses to prove that accepting
        // closed it.
        if constexpr (kJni)
            return JavaClass(kPopup).CallStatic<bool>("accept");
        else
            return Sim<SimulatedPrivacyPopupClass>(kPopup).Accept();
    }
};
TYPED_TEST_SUITE(PrivacyBridges, velmora::testing::Runtimes, velmora::testing::RuntimeNames);

// Both requests are made before the answer, so the second must join the fetch in progress: one
// listener answered, one Java call recorded, and equal results for both tasks.
TYPED_TEST(PrivacyBridges, AdvertisingIdRequestsShareOneFetch) {
    this->StartRegistry("");
    auto service = Core::GetService<AndroidAdvertisingIdService>();
    ASSERT_NE(service, nullptr);
    auto a = service->GetAdvertisingIdInfoAsync();
    auto b = service->GetAdvertisingIdInfoAsync();
    EXPECT_EQ(this->AnswerAdvertisingId(true, "id-1"), 1);
    ASSERT_TRUE(this->RunUntilDone(a));
    ASSERT_TRUE(this->RunUntilDone(b));
    // Limited ad tracking, the true passed above, is reported as consent Denied.
    const AdvertisingIdInfo expected{true, "id-1", ConsentStatus::Denied, ""};
    EXPECT_EQ(a.TakeResult(), expected);
    EXPECT_EQ(b.TakeResult(), expected);
    EXPECT_EQ(service->GetCachedConsentStatus(), ConsentStatus::Denied);
    // The listener proxy is let go once the answer has been handled.
    EXPECT_EQ(service->NativeProxyCount(), 0u);
    EXPECT_EQ(this->rt.Record(),
              (std::vector<JavaCall>{
                  {kGaid, "fetchAdvertisingIdInfo", "proxy:com.velmora.gaid.listener.AdvertisingIdListener"},
              }));
}

TYPED_TEST(PrivacyBridges, PrivacyDialogShowsEightTextsAndClosesThroughTheMessageChannel) {
    // These are bare members; StartRegistry adds the braces around them.
    this->StartRegistry(R"("consent": {"consentTypeViewConfigurations": [{"consentType": 3,
        "consentViewTypeName": "Velmora.Consent.PrivacyPolicyView, Consent", "askForConsentAutomatically": false}],
        "consentStatusDataTypeName": "Velmora.Consent.PreferencesConsentStatusData, Consent"},
        "core.default_pp_screen": {"useLocalizationModule": false})");
    auto consent = Core::GetService<IConsentService>();
    auto ask = consent->AskForConsentAsync(ConsentType::PrivacyPolicy | ConsentType::Analytics);
    // Lets the ask get as far as fetching the identifier; without a waiting fetch the answer below
    // would not count 1.
    this->Frames(2);
    // The ask waits for the identifier, then shows the dialog.
    EXPECT_EQ(this->AnswerAdvertisingId(false, "id-2"), 1);
    this->Frames(2);
    // The identifier alone must not finish the ask; it stays open until the player accepts.
    EXPECT_FALSE(ask.IsCompleted());
    ASSERT_TRUE(this->AcceptPopup());
    ASSERT_TRUE(this->RunUntilDone(ask));
    auto result = ask.TakeResult();
    ASSERT_FALSE(result.HasError()) << result.Error();
    // One acceptance grants both consent types combined in the ask.
    EXPECT_EQ(consent->GetConsentStatus(ConsentType::PrivacyPolicy), ConsentStatus::Granted);
    EXPECT_EQ(consent->GetConsentStatus(ConsentType::Analytics), ConsentStatus::Granted);
    EXPECT_FALSE(this->AcceptPopup()) << "the dialog is closed";
    // The eight texts are joined by ", ", with the terms address sixth and the privacy address
    // seventh, both from LegalAddresses.
    EXPECT_EQ(this->rt.Record(),
              (std::vector<JavaCall>{
                  {kGaid, "fetchAdvertisingIdInfo", "proxy:com.velmora.gaid.listener.AdvertisingIdListener"},
                  {kPopup, "ConfigureTosAndPrivacyPolicyPopup", "true"},
                  {kPopup, "ShowTosAndPrivacyPolicyPopup",
                   "Important Notice, I confirm I have read and accept the Privacy Policy and Terms of Service., "
                   "Terms of Service, Privacy Policy, Accept & Continue, https://legal.example/terms, "
                   "https://legal.example/privacy, You need to accept the privacy policy first."},
              }));
}

// Two requests share one registration and one query: the listener is set before
// determineAdvertisingInfo, so it is in place when the answer arrives.
TYPED_TEST(PrivacyBridges, AdvertisementsStatusComesThroughTheRegisteredListener) {
    this->StartRegistry("");
    auto ads = Core::GetService<IAdvertisementsService>();
    ASSERT_NE(ads, nullptr);
    auto a = ads->GetAdvertisingIdentifierStatusAsync();
    auto b = ads->GetAdvertisingIdentifierStatusAsync();
    ASSERT_TRUE(this->AnswerAdvertisements("id-3"));
    ASSERT_TRUE(this->RunUntilDone(a));
    ASSERT_TRUE(this->RunUntilDone(b));
    auto status = a.TakeResult();
    ASSERT_NE(status, nullptr);
    EXPECT_TRUE(status->IsSupported());
    EXPECT_EQ(status->AdvertisingIdentifier(), "id-3");
    // Both tasks give the same status object, not merely equal contents.
    EXPECT_EQ(b.TakeResult(), status);
    EXPECT_EQ(this->rt.Record(), (std::vector<JavaCall>{
                                     {kAds, "getInstance", ""},
                                     {kAds, "setAdvertisingIdentifierStatusListener",
                                      "proxy:com.velmora.advertisements.listener.AdvertisingIdentifierStatusListener"},
                                     {kAds, "determineAdvertisingInfo", ""},
                                 }));
}

// Sets the device locale, then reads it back through the provider. Language and country become a
// culture name, so "de" and "AT" give "de-AT", while the old Hebrew code "iw" must come out as
// "he-IL".
TYPED_TEST(PrivacyBridges, DeviceLocaleComesFromJavaUtilLocale) {
    struct Case {
        const char* language;
        const char* country;
        const char* culture;
        const char* region;
    } cases[] = {{"de", "AT", "de-AT", "AT"}, {"iw", "IL", "he-IL", "IL"}, {"tr", "TR", "tr-TR", "TR"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.culture);
        if constexpr (TestFixture::kJni) {
            JavaClass locale("java.util.Locale");
            JavaObject device = locale.New(c.language, c.country);
            // Changes the default of the whole virtual machine, not just of this test's objects.
            locale.CallStatic<void>("setDefault", JavaArg::Object("java.util.Locale", device));
        } else {
            // The simulation takes one text with an underscore, such as "de_AT".
            this->rt.Simulated().SetDefaultLocale(std::string(c.language) + "_" + c.country);
        }
        // Reset comes first on each pass so that the culture found for the previous case is not
        // kept.
        remote::SystemLocaleProvider::Reset();
        remote::SystemLocaleProvider::Initialize();
        EXPECT_EQ(remote::SystemLocaleProvider::CultureInfo().Name(), c.culture);
        EXPECT_EQ(remote::SystemLocaleProvider::RegionInfo().TwoLetterISORegionName(), c.region);
    }
}

}  // namespace
