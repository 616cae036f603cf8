#pragma once
// The cross-promotion service started by a real registry on a headless
// engine and the simulated Android runtime, with a waterfall source the
// test feeds by hand and creatives written to a temporary folder.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <thread>
#include <memory>
#include <string>
#include <vector>

#include <velmora/crosspromo/cross_promo_service.h>
#include "engine_harness.h"
#include <velmora/platform/engine_headless/mp4_builder.h>
#include <velmora/platform/http/curl_http_client.h>
#include "loopback_server.h"
#include <velmora/registry/core.h>
#include <velmora/registry/core_testing.h>
#include <velmora/registry/core_startup.h>
#include <velmora/platform/android_sim/simulated_android_runtime.h>
#include <velmora/platform/android_sim/simulated_web_view_plugin.h>
#include <velmora/serialization/json_text.h>
#include <velmora/support/type_registry.h>

namespace velmora::crosspromo::testing {

// Hands the controllers over to the test.
class ManualWaterfallsSource final : public IWaterfallsSource {
public:
    static constexpr const char* kTypeName = "Velmora.Tests.ManualWaterfallsSource, Tests";
    static inline ControllerLookup lookup;
    void Initialize(ControllerLookup getAdController) override { lookup = std::move(getAdController); }
    void Deinitialize() override { lookup = nullptr; }
    Task<std::shared_ptr<IAdSignature>> GetSkAdNetworkSignatureAsync(const std::string&, AdUnit,
                                                                     std::uint16_t) override {
        co_return nullptr;
    }
};

class CrossPromoTest : public ::testing::Test {
protected:
    void SetUp() override {
        registry::ResetCoreForTests();
        platform::android_sim::SimulatedWebViewPlugin::Register();
        platform::android_sim::WebViewPlayerSettings player;
        player.autoplay = false;
        platform::android_sim::SimulatedWebViewPlugin::SetPlayer(player);
        runtime_ = std::make_unique<platform::android_sim::SimulatedAndroidRuntime>();
        platform::android::AndroidRuntime::SetCurrent(runtime_.get());
    }
    void TearDown() override {
        // Lets loopback exchanges still under way finish, so their clients go
        // before the server (which would wait for their kept-alive connections).
        Drain();
        registry::ResetCoreForTests();
        Drain();
        TypeRegistry::Install(nullptr);
        platform::android::AndroidRuntime::SetCurrent(nullptr);
    }

    // Starts the registry with the "CrossPromo" node given (as JSON members),
    // the test's own types and further members of the document.
    void Start(const std::string& crossPromoMembers = std::string("\"waterfallsSource\": \"") +
                                                      ManualWaterfallsSource::kTypeName + "\"",
               const TypeCatalogue& extraTypes = {}, const std::string& extraMembers = "") {
        TypeCatalogue tests;
        tests.Add<ManualWaterfallsSource>(ManualWaterfallsSource::kTypeName).Implements<IWaterfallsSource>();
        TypeRegistry::Install(
            std::make_shared<TypeRegistry>(registry::CoreCatalogue() + CrossPromoCatalogue() + tests + extraTypes));
        // The Fenn service is always the loopback server: no test reaches the real one.
        std::string members = extraMembers;
        if (members.find("\"CrossPromo.Fenn\"") == std::string::npos)
            members += std::string(members.empty() ? "" : ", ") + "\"CrossPromo.Fenn\": {\"serviceUrl\": \"" +
                       Server().BaseUrl() + "/\"}";
        const std::string json = "{\"CrossPromo\": {" + crossPromoMembers + "}, " + members + "}";
        registry::Core::SetConfigProvider([json] { return serialization::Json::GetPropertyTreeFromJson(json); });
        bool done = false;
        registry::Core::Initialize([&done](bool) { done = true; });
        engine_.Frames(2);
        ASSERT_TRUE(done);
        service_ = registry::Core::GetService<CrossPromoService>();
        ASSERT_NE(service_, nullptr);
    }

    // A file in the test folder; returns its path.
    std::string File(const std::string& name, const std::string& content = "x") {
        return engine_.Dir().Write(name, content).string();
    }

    // Waterfall entries whose creatives are already on the device.
    WaterfallEntry Entry(const std::string& id, bool withHost = true, const std::string& impressionUrl = "") {
        WaterfallEntry e;
        e.internalId = id;
        e.targetPlacement = "default";
        e.hostAssetUrl = withHost ? "http://127.0.0.1:9/cdn/" + id + ".html" : "";
        e.contentAssetsUrl["video"] = "http://127.0.0.1:9/cdn/" + id + ".mp4";
        e.impressionUrl = impressionUrl;
        e.clickUrl = "http://127.0.0.1:9/click/" + id;
        e.displayName = id + " app";
        e.creationId = e.contentAssetsUrl["video"];
        return e;
    }
    // Gives the unit its waterfall and marks every creative downloaded.
    void Feed(AdUnit unit, const std::vector<WaterfallEntry>& entries, bool ready = true) {
        auto* controller = ManualWaterfallsSource::lookup(unit);
        ASSERT_NE(controller, nullptr);
        controller->SetWaterfallsData(entries);
        if (!ready) return;
        auto queue = static_cast<AdUnitControllerBase*>(controller)->Queue("default");
        for (std::size_t i = 0; queue && i < queue->Count(); ++i) {
            auto& ad = *queue->At(i);
            ad.SetLocalHostAssetUrl(File(ad.internalIdentifier + ".html", "<html></html>"));
            ad.SetLocalContentAssetUrl(
                File(ad.internalIdentifier + ".mp4", platform::engine_headless::BuildMp4({1000, 2000})));
        }
    }
    void Drain() {
        for (int i = 0; i < 30; ++i) {
            engine_.Frames(1);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
    // Steps frames in real time until `done` holds (loopback answers take real time).
    bool WaitFor(const std::function<bool()>& done, double seconds = 10) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
        while (!done()) {
            if (std::chrono::steady_clock::now() > end) return false;
            engine_.Frames(1);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return true;
    }
    // Steps frames of no time, each after every HTTP transfer of the process
    // has its answer, until `done` holds: the clock does not move while
    // loopback answers take real time.
    bool Settle(const std::function<bool()>& done, int frames = 20) {
        for (int i = 0; !done(); ++i) {
            if (i == frames) return false;
            platform::http::CurlHttpClient::WaitForNoTransfers(std::chrono::seconds(10));
            engine_.Frames(1, 0.f);
        }
        return true;
    }
    bool Logged(std::string_view text) { return !engine_->GetConsole().Find(text).empty(); }
    std::size_t CountLogged(std::string_view text) { return engine_->GetConsole().Find(text).size(); }

    // A loopback server that outlives the registry's HTTP clients, so none
    // of their kept-alive connections holds its shutdown.
    velmora::testing::LoopbackServer& Server() {
        if (!server_) server_ = std::make_unique<velmora::testing::LoopbackServer>();
        return *server_;
    }

    std::unique_ptr<velmora::testing::LoopbackServer> server_;
    velmora::testing::EngineHarness engine_;
    std::unique_ptr<platform::android_sim::SimulatedAndroidRuntime> runtime_;
    std::shared_ptr<CrossPromoService> service_;
};

}  // namespace velmora::crosspromo::testing
