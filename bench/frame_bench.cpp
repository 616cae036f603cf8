// The idle cost of a frame: Engine::Step with nothing to do, on a bare engine
// and with the registry started as the simulator starts it (the shipped
// configuration: the configurator, assets, consent, advertising identifier,
// advertisements, application metadata, analytics and remote configuration
// on the simulated Android side) plus the cross-promotion service.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include <velmora/assets/assets_catalogue.h>
#include <velmora/assets/assets_service.h>
#include <velmora/config/config_tools.h>
#include <velmora/crosspromo/cross_promo_service.h>
#include <velmora/logging_config/configurator_catalogue.h>
#include <velmora/logging_config/logger_configurator_service.h>
#include <velmora/platform/android_sim/simulated_android_runtime.h>
#include <velmora/platform/android_sim/simulated_firebase_classes.h>
#include <velmora/platform/android_sim/simulated_privacy_plugins.h>
#include <velmora/platform/engine_headless/headless_engine.h>
#include <velmora/privacy/advertisements_service.h>
#include <velmora/privacy/advertising_id_service.h>
#include <velmora/privacy/application_metadata_service_interface.h>
#include <velmora/privacy/consent_service_interface.h>
#include <velmora/privacy/privacy_catalogue.h>
#include <velmora/registry/core.h>
#include <velmora/registry/core_testing.h>
#include <velmora/registry/core_startup.h>
#include <velmora/remote/application_metadata_catalogue.h>
#include <velmora/remote/firebase_remote_config_service.h>
#include <velmora/remote/firebase_service.h>
#include <velmora/remote/remote_catalogue.h>
#include <velmora/remote/system_locale_provider.h>
#include <velmora/support/main_thread.h>
#include <velmora/support/type_registry.h>

namespace {

namespace fs = std::filesystem;
using Engine = velmora::platform::engine_headless::HeadlessEngine;
using velmora::platform::engine_headless::EngineOptions;

// A waterfall source with nothing to offer: the service starts and idles.
class IdleWaterfallsSource final : public velmora::crosspromo::IWaterfallsSource {
public:
    // Both the catalogue entry and the "waterfallsSource" setting in ServicesFrame use this
    // constant, so the name in the configuration resolves to this class.
    static constexpr const char* kTypeName = "Velmora.Bench.IdleWaterfallsSource, Bench";
    void Initialize(ControllerLookup) override {}
    void Deinitialize() override {}
    velmora::Task<std::shared_ptr<velmora::crosspromo::IAdSignature>> GetSkAdNetworkSignatureAsync(
        const std::string&, velmora::crosspromo::AdUnit, std::uint16_t) override {
        // Completes with a null signature and awaits nothing.
        co_return nullptr;
    }
};

// mkdtemp replaces the six X characters in place and creates the folder, so `pattern` must be a
// writable buffer and holds the real path on return. The caller owns the folder and removes it.
fs::path FreshDirectory() {
    std::string pattern = (fs::temp_directory_path() / "velmora-frame-bench-XXXXXX").string();
    if (!mkdtemp(pattern.data())) std::abort();
    return pattern;
}

// Keeps the engine's data below `dir`, so removing `dir` once the engine is gone clears everything
// it stored there. The engine is not started yet.
std::unique_ptr<Engine> MakeEngine(const fs::path& dir) {
    EngineOptions options;
    options.dataDirectory = dir / "device";
    options.resourceRoot = VELMORA_DEMO_DIR;
    // Only the presence of the variable counts: even "0" or an empty value turns the echo on.
    options.echoConsole = std::getenv("VELMORA_BENCH_ECHO") != nullptr;
    return std::make_unique<Engine>(std::move(options));
}

// Needs a started engine. The 600 settling steps of 1/60 s cover ten seconds of engine time and
// lie before the state loop, so they are not timed.
void IdleFrames(benchmark::State& state, Engine& engine) {
    // Settles first: start-up work and the first frames' one-off jobs.
    for (int i = 0; i < 600; ++i) engine.Step(1.f / 60.f);
    for (auto _ : state) engine.Step(1.f / 60.f);
}

// The baseline: what ServicesFrame takes beyond this figure is the cost of the idle services.
void BareEngineFrame(benchmark::State& state) {
    const fs::path dir = FreshDirectory();
    velmora::main_thread::SetCurrentAsMain();
    {
        // The inner scope destroys the engine before its folder is removed below.
        auto engine = MakeEngine(dir);
        engine->Start();
        IdleFrames(state, *engine);
        engine->Quit();
    }
    // With an error code, a failed removal is ignored instead of throwing out of the benchmark.
    std::error_code ec;
    fs::remove_all(dir, ec);
}

// The library may call this function several times while it looks for an iteration count, so each
// call builds the whole set-up and takes its global state down again.
void ServicesFrame(benchmark::State& state) {
    using namespace velmora;
    const fs::path dir = FreshDirectory();
    main_thread::SetCurrentAsMain();
    // The core is global, so whatever an earlier call registered has to go before this one
    // registers its own services.
    registry::ResetCoreForTests();
    platform::android_sim::RegisterSimulatedPrivacyPlugins();
    platform::android_sim::SetSimulatedFirebaseSettings({});  // no remote entries
    platform::android_sim::RegisterSimulatedFirebaseClasses();
    {
        // Declared before the runtime, which keeps a pointer to the engine: locals die in reverse
        // order, so the runtime goes first.
        auto engine = MakeEngine(dir);
        platform::android_sim::SimulatedAndroidRuntime::Options androidOptions;
        androidOptions.engine = engine.get();
        platform::android_sim::SimulatedAndroidRuntime runtime(androidOptions);
        // The global pointer refers to a local object, so it must be set back to null before this
        // scope ends, on the error path as well.
        platform::android::AndroidRuntime::SetCurrent(&runtime);
        remote::SystemLocaleProvider::RegisterRunOnLoad(*engine);
        TypeCatalogue bench;
        bench.Add<IdleWaterfallsSource>(IdleWaterfallsSource::kTypeName).Implements<crosspromo::IWaterfallsSource>();
        // Adjusts the shipped configuration before the registry gets it. A null document is passed
        // on unchanged.
        auto config = [] {
            auto document = config::ConfigTools::LoadConfig();
            // A section already in the configuration wins; the idle source is added only where
            // there is none.
            if (document && !document->ContainsKey("CrossPromo")) {
                auto crossPromo = std::make_shared<serialization::PropertyTree>();
                crossPromo->AddProperty("waterfallsSource", IdleWaterfallsSource::kTypeName);
                document->AddPropertyTree("CrossPromo", crossPromo);
            }
            // Nothing listens there: the assets service stays idle.
            if (document)
                if (auto node = document->GetPropertyTree("CoreAssets"))
                    if (auto server = node->GetPropertyTree("serverConfig"))
                        server->AddOrUpdateProperty("url", "http://127.0.0.1:9/");
            return document;
        };
        // Registered before engine->Start(), so the start-up hooks are in place when the engine
        // begins. `bench` adds the idle source to the shipped catalogues.
        registry::RegisterCoreStartup(*engine,
                                      logging_config::ConfiguratorCatalogue() + assets::AssetsCatalogue() +
                                          privacy::PrivacyCatalogue() + remote::ApplicationMetadataCatalogue() +
                                          remote::RemoteCatalogue() + crosspromo::CrossPromoCatalogue() + bench,
                                      config);
        engine->Start();
        // Start-up is spread over frames, so the engine is stepped until the core reports ready,
        // for at most 600 frames or ten seconds of engine time.
        for (int i = 0; i < 600 && !registry::Core::IsInitialized(); ++i) engine->Step(1.f / 60.f);
        if (!registry::Core::IsInitialized()) {
            // SkipWithError only marks the run and does not return. The services are looked up
            // only once the core is ready, and one missing service fails the run, since the figure
            // would then describe a smaller configuration.
            state.SkipWithError("the registry did not start");
        } else if (!registry::Core::GetService<crosspromo::CrossPromoService>() ||
                   !registry::Core::GetService<privacy::IConsentService>() ||
                   !registry::Core::GetService<privacy::IAdvertisingIdService>() ||
                   !registry::Core::GetService<privacy::IAdvertisementsService>() ||
                   !registry::Core::GetService<privacy::IApplicationMetadataService>() ||
                   !registry::Core::GetService<remote::IFirebaseService>() ||
                   !registry::Core::GetService<remote::IFirebaseRemoteConfigService>() ||
                   !registry::Core::GetService<assets::IAssetsService>() ||
                   !registry::Core::GetService<logging_config::ILoggerConfiguratorService>()) {
            state.SkipWithError("a service is missing");
        }
        if (state.error_occurred()) {
            registry::ResetCoreForTests();
            platform::android::AndroidRuntime::SetCurrent(nullptr);
            return;
        }
        // Reached only with the core ready and each listed service present, so the timed frames
        // contain no start-up.
        IdleFrames(state, *engine);
        engine->Quit();
        // The core is shut down and reset while the engine and the runtime still exist; only then
        // is the runtime pointer cleared.
        registry::Core::ShutDown(nullptr);
        registry::ResetCoreForTests();
        platform::android::AndroidRuntime::SetCurrent(nullptr);
    }
    // Done after the scope has destroyed the engine, the runtime and the catalogue.
    TypeRegistry::Install(nullptr);
    std::error_code ec;
    fs::remove_all(dir, ec);
}

// No iteration count is fixed, so the library picks one that gives a stable time for such short
// steps.
BENCHMARK(BareEngineFrame)->Unit(benchmark::kNanosecond);
BENCHMARK(ServicesFrame)->Unit(benchmark::kNanosecond);

}  // namespace

BENCHMARK_MAIN();
