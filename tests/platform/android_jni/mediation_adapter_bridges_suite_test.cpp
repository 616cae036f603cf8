// The mediation adapter's Android bridges on both runtimes (runtime_under_test.h):
// the ad-quality module (getInstance, initialize, setUserConsent), the
// audience network's data-processing options and the memory query behind the
// segment's "RAMMemory". The mediation SDK itself is the simulated one of
// platform/vendor on both runtimes. Java stand-ins: android/app,
// android/content, com/ironsource, com/facebook under java/standins.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine_harness.h"
#include <velmora/facade/iron_source_provider.h>
#include <velmora/facade/orbis.h>
#include <velmora/facade/orbis_testing.h>
#include <velmora/facade/vendor_sdks.h>
#include <velmora/facade/vendor_sdks_testing.h>
#include <velmora/platform/android_sim/simulated_ad_classes.h>
#include <velmora/platform/vendor/simulated_ad_mediation_sdk.h>
#include "runtime_under_test.h"

namespace {

using namespace velmora;
using platform::android::AndroidRuntime;
using platform::android::JavaClass;
using platform::android::JavaObject;
using platform::android_sim::JavaCall;
using platform::android_sim::SimulatedAndroidRuntime;

// Runs the facade's ad provider on a simulated mediation SDK and checks two logs: the Java calls
// the runtime recorded, in order, and the SDK's own calls. SetUp configures the facade with an app
// key, StartProvider puts a fresh SDK and provider under it, and the tests compare the logs with
// the constants below. Test bodies are shared by both runtimes; only the helpers that reach the
// Java side, and the clean-up, branch on kJni. The Java record runs on through a test, so a test
// that acts again after a start notes the size and compares from there.
constexpr const char* kAdQuality = "com.ironsource.adqualitysdk.sdk.IronSourceAdQuality";
constexpr const char* kAdSettings = "com.facebook.ads.AdSettings";
constexpr const char* kAppKey = "sim-app-key";

const JavaCall kGetInstance{kAdQuality, "getInstance", ""};
// A call is class, method and the arguments as one text joined by ", ", with an object shown by
// its class name: here "android.app.Activity, sim-app-key". The key is the one SetUp puts into the
// configuration.
const JavaCall kInitialize{kAdQuality, "initialize", std::string("android.app.Activity, ") + kAppKey};
const JavaCall kAskForMemoryService{"android.app.Activity", "getSystemService", "activity"};
const JavaCall kMemoryInfo{"android.app.ActivityManager", "getMemoryInfo", "android.app.ActivityManager$MemoryInfo"};
const JavaCall kDataProcessing{kAdSettings, "setDataProcessingOptions", "[], 0, 0"};
JavaCall UserConsent(bool consent) { return {kAdQuality, "setUserConsent", consent ? "true" : "false"}; }

template <class R>
struct MediationAdapterBridges : ::testing::Test {
    // Chosen at compile time, so the branch for the other runtime is discarded and need not
    // compile for this R.
    static constexpr bool kJni = std::is_same_v<R, velmora::testing::JniUnderTest>;
    // Registers the ad classes from its constructor, so the place of the member in the fixture
    // decides when that happens.
    struct Classes {
        Classes() { platform::android_sim::RegisterSimulatedAdClasses(); }
    };

    velmora::testing::EngineHarness h;
    Classes classes;  // before the runtime, which installs the catalogue
    R rt;
    // Shared with the installed VendorSdks entry; the fixture keeps its own reference to read the
    // call log.
    std::shared_ptr<platform::vendor::SimulatedAdMediationSdk> sdk;
    // Not owned: the scene objects are ended through DestroyNow, and a test may have no provider
    // at all.
    platform::engine::SceneObject* orbisObject = nullptr;
    platform::engine::SceneObject* providerObject = nullptr;

    void SetUp() override {
        AndroidRuntime::SetCurrent(&rt.Runtime());
        orbisObject = h->CreateSceneObject("Orbis");
        auto* orbis = orbisObject->template AddComponent<facade::Orbis>();
        // A failed assertion leaves SetUp here, before the frame is run.
        ASSERT_TRUE(
            orbis->SetLocalConfiguration("<?xml version=\"1.0\" encoding=\"UTF-8\"?><plist version=\"1.0\"><dict>"
                                         "<key>IronSource_id</key><string>" +
                                         std::string(kAppKey) + "</string></dict></plist>"));
        h.Frames(1);
    }
    // The child provider goes before its parent, and both go before the facade's global state is
    // reset. The runtime is cleared last because the Java resets still call through it.
    void TearDown() override {
        DestroyProvider();
        if (!orbisObject->IsDestroyed()) h->DestroyNow(orbisObject);
        facade::ResetOrbisForTests();
        facade::ResetVendorSdksForTests();
        if constexpr (kJni) {
            // The virtual machine outlives the test: leave its stand-ins as found.
            JavaClass("android.app.ActivityManager").CallStatic<void>("reset");
            JavaClass(kAdQuality).CallStatic<JavaObject>("getInstance").Call<void>("reset");
        }
        AndroidRuntime::SetCurrent(nullptr);
    }

    // A provider under the facade, on a fresh simulated mediation SDK, initialized.
    facade::IronSourceProvider& StartProvider(bool consent) {
        // The previous provider must be gone before its SDK is replaced, so a test can call this
        // repeatedly and each start gets an empty SDK log.
        DestroyProvider();
        sdk = std::make_shared<platform::vendor::SimulatedAdMediationSdk>();
        facade::VendorSdks::Install(std::shared_ptr<platform::vendor::IAdMediationSdk>(sdk));
        providerObject = h->CreateSceneObject("IronSourceProvider");
        providerObject->GetTransform().SetParent(&orbisObject->GetTransform(), false);
        auto* provider = providerObject->template AddComponent<facade::IronSourceProvider>();
        // Set before Initialize, which applies it: the recorded consent calls come after the
        // module's start and the memory query.
        provider->SetConsent(consent);
        provider->Initialize(true);
        return *provider;
    }
    // Does nothing without a live provider and clears the pointer, so StartProvider and TearDown
    // can both call it.
    void DestroyProvider() {
        if (providerObject && !providerObject->IsDestroyed()) h->DestroyNow(providerObject);
        providerObject = nullptr;
    }
    std::string SegmentCall() const {
        // rfind with position 0 matches only at the start of the text. The fallback differs from
        // "SetSegment()", so a segment never sent is told apart from an empty one.
        for (const auto& call : sdk->Calls())
            if (call.rfind("SetSegment(", 0) == 0) return call;
        return "no segment";
    }

    // Takes effect at the next StartProvider, since the query runs while the provider initializes.
    void SetTotalMemory(std::int64_t bytes) {
        if constexpr (kJni)
            JavaClass("android.app.ActivityManager").CallStatic<void>("setTotalMem", bytes);
        else
            rt.Simulated().SetTotalMemoryBytes(bytes);
    }
    void FailMemoryQuery(const std::string& message) {
        if constexpr (kJni)
            JavaClass("android.app.ActivityManager").CallStatic<void>("failWith", message);
        else
            rt.Simulated().Script("android.app.ActivityManager", "getMemoryInfo",
                                  SimulatedAndroidRuntime::Fail("java.lang.IllegalStateException", message));
    }
    std::vector<JavaCall> RecordAfter(std::size_t n) {
        const auto record = rt.Record();
        // One copy supplies both iterators, and clamping n to its size gives an empty list when n
        // is past the end.
        return std::vector<JavaCall>(record.begin() + static_cast<std::ptrdiff_t>(std::min(n, record.size())),
                                     record.end());
    }
};

TYPED_TEST_SUITE(MediationAdapterBridges, velmora::testing::Runtimes, velmora::testing::RuntimeNames);

// Start-up: the ad-quality module with the activity and the key, then the
// memory for the segment, then the consent (options first, as the SDK wants).
TYPED_TEST(MediationAdapterBridges, InitializeStartsTheAdQualityModuleAndAppliesConsent) {
    this->StartProvider(true);
    // getInstance stands here twice: the module is looked up again for the consent call.
    const std::vector<JavaCall> expected = {kGetInstance,    kInitialize,  kAskForMemoryService, kMemoryInfo,
                                            kDataProcessing, kGetInstance, UserConsent(true)};
    EXPECT_EQ(this->rt.Record(), expected);
    // Checking the last entry proves that the provider made its other SDK calls before Init.
    EXPECT_EQ(this->sdk->Calls().back(), std::string("Init(") + kAppKey + ")");
}

// Consent: before Initialize it is only stored; a refusal tells the module
// and sets no options; each later grant sets the options again.
TYPED_TEST(MediationAdapterBridges, ConsentChangesReachTheAdQualityModuleAndTheAudienceNetwork) {
    auto& provider = this->StartProvider(false);
    // Same start as with consent granted, but without kDataProcessing.
    EXPECT_EQ(this->rt.Record(), (std::vector<JavaCall>{kGetInstance, kInitialize, kAskForMemoryService, kMemoryInfo,
                                                        kGetInstance, UserConsent(false)}));
    const std::size_t started = this->rt.Record().size();
    provider.SetConsent(true);
    provider.SetConsent(false);
    provider.SetConsent(true);
    // Two grants of three calls and one refusal of two make eight entries.
    EXPECT_EQ(this->RecordAfter(started),
              (std::vector<JavaCall>{kDataProcessing, kGetInstance, UserConsent(true), kGetInstance, UserConsent(false),
                                     kDataProcessing, kGetInstance, UserConsent(true)}));
    // The flag is the negation of consent: the refusal sends true, the final grant false.
    EXPECT_TRUE(this->sdk->HasCall("SetMetaData(do_not_sell=true)"));
    EXPECT_EQ(this->sdk->Calls().back(), "SetMetaData(do_not_sell=false)");
}

// Memory: totalMem in whole megabytes; a failing query leaves the field out,
// and the calls after it still work.
TYPED_TEST(MediationAdapterBridges, MemoryQueryGivesTheSegmentsRamInMegabytes) {
    struct Case {
        std::int64_t bytes;
        const char* segment;
    };
    constexpr std::int64_t MiB = 1024 * 1024;
    // The second case is one byte short of 1537 MiB and must round down to 1536. The first exceeds
    // a signed 32-bit integer and the last an unsigned one, so a narrowed byte count would show.
    for (const Case& c :
         {Case{3 * 1024 * MiB, "SetSegment(RAMMemory=3072)"}, Case{1536 * MiB + MiB - 1, "SetSegment(RAMMemory=1536)"},
          Case{12LL * 1024 * MiB, "SetSegment(RAMMemory=12288)"}}) {
        this->SetTotalMemory(c.bytes);
        this->StartProvider(true);
        EXPECT_EQ(this->SegmentCall(), c.segment) << c.bytes;
    }

    this->FailMemoryQuery("memory service gone");
    // Taken after the three earlier starts, so only the failing start is compared.
    const std::size_t before = this->rt.Record().size();
    this->StartProvider(true);
    // The segment is still sent, only without its field.
    EXPECT_EQ(this->SegmentCall(), "SetSegment()");
    // The failing getMemoryInfo is itself recorded, and the consent calls follow as usual.
    EXPECT_EQ(this->RecordAfter(before),
              (std::vector<JavaCall>{kGetInstance, kInitialize, kAskForMemoryService, kMemoryInfo, kDataProcessing,
                                     kGetInstance, UserConsent(true)}));
    EXPECT_FALSE(this->h->GetConsole().Find("memory service gone").empty());
}

}  // namespace
