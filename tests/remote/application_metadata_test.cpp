/*
 * Checks which privacy and terms addresses a player gets for the language of the device, and how
 * an Android locale becomes a culture and a region. The simulated runtime supplies the locale,
 * SystemLocaleProvider::Initialize reads it into process-wide state, and the metadata service
 * picks the address when it is asked. A locale set on the runtime therefore takes effect only
 * after the next Initialize. The core, the type registry and the locale provider are global, so
 * the fixture resets them around each test. One test needs neither service nor locale and checks
 * the upgrade of a stored endpoint.
 */
#include <gtest/gtest.h>

#include <optional>

#include "engine_harness.h"
#include <velmora/platform/android/android_runtime.h>
#include <velmora/platform/android_sim/simulated_android_runtime.h>
#include <velmora/privacy/privacy_catalogue.h>
#include <velmora/registry/core.h>
#include <velmora/registry/core_testing.h>
#include <velmora/registry/core_startup.h>
#include <velmora/remote/application_metadata_catalogue.h>
#include <velmora/remote/application_metadata_service.h>
#include <velmora/remote/system_locale_provider.h>
#include <velmora/serialization/json_text.h>

namespace velmora::testing {
namespace {

using privacy::IApplicationMetadataService;
using registry::Core;
using remote::ApplicationMetadataConfigNode;
using remote::Culture;
using remote::Region;
using remote::SystemLocaleProvider;

// The "core_applicationMetadata" node of every case: default addresses and
// German, Hebrew (under its legacy code) and an empty French entry.
constexpr const char* kMetadataNode = R"({"core_applicationMetadata": {
    "termsOfServiceUrl": "https://legal.example/terms",
    "privacyPolicyUrl": "https://legal.example/privacy",
    "localizedUrls": [
        {"isoLanguageCode": "DE", "privacyPolicyUrl": "https://legal.example/de/privacy",
         "termsOfServiceUrl": "https://legal.example/de/terms"},
        {"isoLanguageCode": "iw", "privacyPolicyUrl": "https://legal.example/he/privacy",
         "termsOfServiceUrl": "https://legal.example/he/terms"},
        {"isoLanguageCode": "fr", "privacyPolicyUrl": "", "termsOfServiceUrl": ""}
    ]}})";

class ApplicationMetadataTest : public ::testing::Test {
protected:
    // Clears the global state first, then makes the simulated runtime current, so that the locale
    // calls of the test reach this runtime and its log.
    void SetUp() override {
        registry::ResetCoreForTests();
        SystemLocaleProvider::Reset();
        platform::android_sim::SimulatedAndroidRuntime::Options options;
        options.engine = &h.Engine();
        rt = std::make_unique<platform::android_sim::SimulatedAndroidRuntime>(options);
        platform::android::AndroidRuntime::SetCurrent(rt.get());
    }
    // The core is reset while the type registry it was started with is still installed; only then
    // is the registry removed.
    void TearDown() override {
        registry::ResetCoreForTests();
        TypeRegistry::Install(nullptr);
        SystemLocaleProvider::Reset();
    }
    // Installs the types of the core, privacy and metadata catalogues, then starts the core on the
    // given JSON. The types must be installed and the provider set before Initialize, which builds
    // the services from them.
    std::shared_ptr<IApplicationMetadataService> StartService(std::string json = kMetadataNode) {
        TypeRegistry::Install(std::make_shared<TypeRegistry>(registry::CoreCatalogue() + privacy::PrivacyCatalogue() +
                                                             remote::ApplicationMetadataCatalogue()));
        // The lambda keeps its own copy of the text, so the provider does not depend on the
        // lifetime of the parameter.
        Core::SetConfigProvider([json] { return serialization::Json::GetPropertyTreeFromJson(json); });
        Core::Initialize();
        return Core::GetService<IApplicationMetadataService>();
    }

    // Declared before the runtime, which holds a pointer to this engine: members are destroyed in
    // reverse order, so the runtime goes first.
    EngineHarness h;
    std::unique_ptr<platform::android_sim::SimulatedAndroidRuntime> rt;
};

TEST_F(ApplicationMetadataTest, AddressesFollowTheDeviceLanguage) {
    // The German entry is written "DE" and still matches de_AT, so neither case nor country
    // matters. English has no entry and gets the default addresses. French has an entry with empty
    // addresses, which are returned as they are instead of the defaults. Both the old code iw and
    // the current code he find the Hebrew entry.
    struct Case {
        const char* deviceLocale;
        const char* privacy;
        const char* terms;
    } cases[] = {
        {"de_AT", "https://legal.example/de/privacy", "https://legal.example/de/terms"},
        {"en_US", "https://legal.example/privacy", "https://legal.example/terms"},
        {"fr_FR", "", ""},
        {"iw_IL", "https://legal.example/he/privacy", "https://legal.example/he/terms"},
        {"he_IL", "https://legal.example/he/privacy", "https://legal.example/he/terms"},
    };
    auto service = StartService();
    ASSERT_NE(service, nullptr);
    EXPECT_EQ(service->StoreApplicationIdentifier(), "com.marlowbyte.taptussle");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.deviceLocale);
        // The service is started once and only the locale is read again for each case, so the
        // address must be chosen on each call and not kept from the start.
        rt->SetDefaultLocale(c.deviceLocale);
        SystemLocaleProvider::Initialize();
        EXPECT_EQ(service->GetPrivacyPolicyUrl(), c.privacy);
        EXPECT_EQ(service->GetTermsOfServiceUrl(), c.terms);
        EXPECT_EQ(service->GetPrivacyPolicyUrl(true), std::string(c.privacy) + "?layout=mobile");
    }
}

TEST_F(ApplicationMetadataTest, WithoutLocalizedEntriesTheNodeAddressIsUsedAsIs) {
    auto service = StartService(R"({"core_applicationMetadata": {"privacyPolicyUrl": "https://legal.example/p?x=1",
                                    "termsOfServiceUrl": "https://legal.example/t"}})");
    // The node has no localized entries, so a German device gets the general address too.
    rt->SetDefaultLocale("de_AT");
    SystemLocaleProvider::Initialize();
    EXPECT_EQ(service->GetPrivacyPolicyUrl(), "https://legal.example/p?x=1");
    EXPECT_EQ(service->GetPrivacyPolicyUrl(true), "https://legal.example/p?x=1?layout=mobile");
    EXPECT_EQ(service->GetTermsOfServiceUrl(true), "https://legal.example/t?layout=mobile");
}

TEST_F(ApplicationMetadataTest, UpgradeReplacesOnlyTheFormerEndpoint) {
    ApplicationMetadataConfigNode node;
    node.advertisingAttributionReportEndpoint =
        ApplicationMetadataConfigNode::FormerAdvertisingAttributionReportEndpoint;
    // The result tells whether the node was changed: true for the former endpoint, which becomes
    // the default one, and false for an address of one's own, which stays untouched.
    EXPECT_TRUE(node.UpgradeVersion());
    EXPECT_EQ(node.advertisingAttributionReportEndpoint,
              ApplicationMetadataConfigNode::DefaultAdvertisingAttributionReportEndpoint);
    node.advertisingAttributionReportEndpoint = "https://own.example/report";
    EXPECT_FALSE(node.UpgradeVersion());
    EXPECT_EQ(node.advertisingAttributionReportEndpoint, "https://own.example/report");
}

TEST_F(ApplicationMetadataTest, LocaleDetectionFallsBackAsItShould) {
    // Read before the cases run, because it is the region expected whenever the device gives no
    // usable country.
    const Region current = SystemLocaleProvider::CurrentRegion();
    // Culture, language and region are expected separately because they fall back separately. For
    // "de_XX" the unknown country is dropped from the culture, which becomes "de", while the
    // region is the current one. For "qq_AT" the culture name is empty and the language is "iv",
    // yet the region AT is still taken from the device.
    struct Case {
        const char* deviceLocale;
        const char* culture;
        std::string language;
        std::string region;
    } cases[] = {
        {"de_AT", "de-AT", "de", "AT"},      {"tr_TR", "tr-TR", "tr", "TR"},
        {"de_XX", "de", "de", current.code},  // unknown country: region falls back, language alone
        {"de", "de", "de", current.code},     // no country at all
        {"in_ID", "id-ID", "id", "ID"},       // legacy language codes read as current ones
        {"ji", "yi", "yi", current.code},    {"en_ZZ", "en", "en", current.code},
        {"qq_AT", "", "iv", "AT"},  // unknown language: culture stays invariant
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.deviceLocale);
        // Without the reset, a value that a case fails to set could be left over from the case
        // before and hide the failure.
        SystemLocaleProvider::Reset();
        rt->SetDefaultLocale(c.deviceLocale);
        SystemLocaleProvider::Initialize();
        EXPECT_EQ(SystemLocaleProvider::CultureInfo().Name(), c.culture);
        EXPECT_EQ(SystemLocaleProvider::CultureInfo().TwoLetterISOLanguageName(), c.language);
        EXPECT_EQ(SystemLocaleProvider::RegionInfo().TwoLetterISORegionName(), c.region);
    }
    // The log covers all eight cases; only its first three entries are compared, which fixes the
    // order of the first lookup.
    const auto calls = rt->CallLog("java.util.Locale");
    ASSERT_GE(calls.size(), 3u);
    EXPECT_EQ(calls[0].method, "getDefault");
    EXPECT_EQ(calls[1].method, "getCountry");
    EXPECT_EQ(calls[2].method, "getLanguage");
}

TEST_F(ApplicationMetadataTest, WithoutAndroidLocaleTheRuntimeCultureIsUsed) {
    // A null locale object is no error: culture and region both come from the runtime instead.
    rt->Script("java.util.Locale", "getDefault", platform::android_sim::SimulatedAndroidRuntime::Answer(nullptr));
    SystemLocaleProvider::Initialize();
    EXPECT_EQ(SystemLocaleProvider::CultureInfo(), SystemLocaleProvider::CurrentCulture());
    EXPECT_EQ(SystemLocaleProvider::RegionInfo(), SystemLocaleProvider::CurrentRegion());

    // A failing Android call never throws out of the load step.
    SystemLocaleProvider::Reset();
    rt->Script("java.util.Locale", "getDefault",
               platform::android_sim::SimulatedAndroidRuntime::Fail("java.lang.RuntimeException", "boom"));
    EXPECT_NO_THROW(SystemLocaleProvider::Initialize());
    // A throwing call ends with the invariant culture, while the null answer above is compared
    // with the runtime's current culture.
    EXPECT_TRUE(SystemLocaleProvider::CultureInfo().IsInvariant());
}

}  // namespace
}  // namespace velmora::testing
