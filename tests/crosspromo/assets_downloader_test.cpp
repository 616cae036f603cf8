// The download manager's way to the assets service: creatives become
// temporary resources of the registry's assets service.
#include <velmora/crosspromo/assets_downloader.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include <velmora/assets/assets_catalogue.h>
#include <velmora/assets/assets_utility.h>
#include <velmora/assets/core_web_client.h>
#include "engine_harness.h"
#include <velmora/foundation/application.h>
#include "loopback_server.h"
#include <velmora/registry/core.h>
#include <velmora/registry/core_testing.h>
#include <velmora/registry/core_startup.h>
#include <velmora/serialization/json_text.h>
#include <velmora/support/type_registry.h>

namespace velmora::crosspromo {
namespace {

// Runs the downloader against a real registry and a loopback server. The server is declared before
// the engine and so is destroyed after it.
class AssetsDownloaderTest : public ::testing::Test {
protected:
    void SetUp() override {
        registry::ResetCoreForTests();
        const auto& app = engine_->App();
        foundation::Application::CacheRuntimeValues(
            {app.dataPath, app.persistentDataPath, app.temporaryCachePath, app.streamingAssetsPath, false});
    }
    // These settings are process-wide, so leftovers would reach the next test. The core goes
    // first, while the types it was built from are still installed.
    void TearDown() override {
        registry::ResetCoreForTests();
        TypeRegistry::Install(nullptr);
        assets::CoreWebClient::SetDefaultHttpClient(nullptr);
    }
    // Types and configuration have to be in place before Initialize. The two frames give its
    // callback time to run; that it ran is what counts here, not its argument.
    void Start(const TypeCatalogue& catalogue) {
        TypeRegistry::Install(std::make_shared<TypeRegistry>(registry::CoreCatalogue() + catalogue));
        registry::Core::SetConfigProvider([] { return serialization::Json::GetPropertyTreeFromJson("{}"); });
        bool done = false;
        registry::Core::Initialize([&done](bool) { done = true; });
        engine_.Frames(2);
        ASSERT_TRUE(done);
    }
    // Frames drive the services, and the short sleep gives the loopback transfer real time. A
    // condition that already holds costs no frame. After ten seconds the result is false, so the
    // caller fails and does not hang.
    bool WaitFor(const std::function<bool()>& done) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!done()) {
            if (std::chrono::steady_clock::now() > end) return false;
            engine_.Frames(1);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return true;
    }

    velmora::testing::LoopbackServer server_;
    velmora::testing::EngineHarness engine_;
};

TEST_F(AssetsDownloaderTest, FetchesCreativesAsTemporaryResources) {
    server_.On("GET", "/cdn/ad.html", 200, "<html></html>", {}, "text/html");
    Start(assets::AssetsCatalogue());
    const auto download = AssetsServiceDownloader();
    std::string fileUrl, destination, failedUrl;
    const std::string url = server_.Url("/cdn/ad.html");
    ASSERT_TRUE(download(
        url, [&](const std::string& f, const std::string& d) { fileUrl = f, destination = d; },
        [&](const std::string& f) { failedUrl = f; }));
    // Either answer ends the wait, so a failed download shows up in the checks below and not as a
    // time-out.
    ASSERT_TRUE(WaitFor([&] { return !destination.empty() || !failedUrl.empty(); }));
    EXPECT_EQ(fileUrl, url);
    EXPECT_EQ(destination, (std::filesystem::path(engine_->App().persistentDataPath) /
                            (assets::AssetsUtility::GetTemporaryBasePathForUrl(url) + ".html"))
                               .string());
    EXPECT_TRUE(std::filesystem::exists(destination));

    // Cached: answered at once, without another request.
    destination.clear();
    // No frame is stepped before the check, so the handler has to run inside this call.
    ASSERT_TRUE(download(
        url, [&](const std::string&, const std::string& d) { destination = d; }, nullptr));
    EXPECT_FALSE(destination.empty());
    EXPECT_EQ(server_.RequestCount("/cdn/ad.html"), 1u);

    // The server has no such route. The call still returns true because the download was started;
    // the failure comes later through the handler, with the address that was asked for.
    ASSERT_TRUE(download(server_.Url("/cdn/missing.mp4"), nullptr, [&](const std::string& f) { failedUrl = f; }));
    ASSERT_TRUE(WaitFor([&] { return !failedUrl.empty(); }));
    EXPECT_EQ(failedUrl, server_.Url("/cdn/missing.mp4"));
}

// With an empty catalogue the registry has no assets service. The return value is the one sign of
// it, as both handlers are null.
TEST_F(AssetsDownloaderTest, WithoutAnAssetsServiceNothingStarts) {
    Start(TypeCatalogue());
    EXPECT_FALSE(AssetsServiceDownloader()("http://127.0.0.1:9/x", nullptr, nullptr));
}

}  // namespace
}  // namespace velmora::crosspromo
