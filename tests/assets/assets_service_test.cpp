// The assets service started by the registry, against a loopback server,
// real cache files and a real APK.
#include <fcntl.h>
#include <sys/stat.h>

#include <atomic>

#include "apk_builder.h"
#include <velmora/assets/assets_catalogue.h>
#include <velmora/assets/assets_resources_loader.h>  // layer-exception: the loader's own test of its type names
#include <velmora/assets/assets_service.h>
#include <velmora/assets/assets_utility.h>
#include <velmora/assets/cache.h>
#include <velmora/assets/status_codes.h>
#include "assets_fixture.h"
#include <velmora/registry/core.h>
#include <velmora/registry/core_testing.h>
#include <velmora/registry/core_startup.h>
#include <velmora/platform/android_sim/simulated_android_runtime.h>
#include <velmora/platform/engine/asset_bundle.h>
#include <velmora/platform/engine/texture.h>
#include <velmora/serialization/json_text.h>
#include <velmora/support/errors.h>
#include <velmora/support/type_registry.h>

namespace velmora::assets {
namespace {

using registry::Core;

// Runs the assets service inside the real registry, configured from a JSON text. A test adds
// server routes and places cache files, calls Start, and then steps frames with Ends or
// FramesUntil, because the results of the real download threads are dispatched on the main
// thread's queue. Checks made without stepping a frame therefore show that an answer was given
// synchronously.
class AssetsServiceTest : public testing::AssetsFixture {
protected:
    // The base comes first because it caches the directories the service works in. The registry is
    // process-wide, so whatever an earlier test left in it is dropped before the new start.
    void SetUp() override {
        AssetsFixture::SetUp();
        platform::android::AndroidRuntime::SetCurrent(&rt);
        registry::ResetCoreForTests();
        server.Get("/tex.png", [](const httplib::Request&, httplib::Response& res) {
            res.set_content(testing::TinyPng(), "image/png");
        });
    }
    // Takes things down in reverse: the registry goes first, while the type information it was
    // built from is still installed, and the base closes the HTTP client last.
    void TearDown() override {
        registry::ResetCoreForTests();
        TypeRegistry::Install(nullptr);
        AssetsFixture::TearDown();
    }

    // The "CoreAssets" node with the server's address; `resources` is a JSON list.
    std::string Config(const std::string& resources, int timeout = 5000) {
        // Builds the text by plain joining, so `resources` has to be valid JSON itself. The "/"
        // after the base address lets a relative path such as "tex.png" reach the route
        // "/tex.png". The result is one object that begins with "{" and holds only "CoreAssets"; a
        // later test relies on this when it puts another node in front.
        return R"({"CoreAssets": {"timeout": )" + std::to_string(timeout) + R"(, "serverConfig": {"url": ")" +
               server.BaseUrl() + R"(/"}, "resources": )" + resources + "}}";
    }
    // Installs the types, sets the configuration and starts the registry, then steps frames until
    // the result arrives or 5 seconds pass. Returns true only if the start reported success and
    // the service can be fetched; a timeout counts as failure through value_or(false).
    bool Start(const std::string& configJson) {
        TypeRegistry::Install(std::make_shared<TypeRegistry>(registry::CoreCatalogue() + AssetsCatalogue()));
        // The text is captured by value, since the provider is handed to the registry and may be
        // called after this function has returned.
        Core::SetConfigProvider([configJson] { return serialization::Json::GetPropertyTreeFromJson(configJson); });
        // Shared with the callback, so a result that arrives after the timeout still writes into
        // live memory.
        auto ok = std::make_shared<std::optional<bool>>();
        Core::Initialize([ok](bool success) { *ok = success; });
        FramesUntil([&] { return ok->has_value(); }, 5);
        service = Core::GetService<IAssetsService>();
        return ok->value_or(false) && service;
    }
    // Stands for a new start of the app on the same device: the registry and the service are
    // dropped, while the cache files and the loopback server with its request counts stay. It
    // returns void because ASSERT_TRUE leaves the function with a plain return.
    void Restart(const std::string& configJson) {
        registry::ResetCoreForTests();
        service.reset();
        ASSERT_TRUE(Start(configJson));
    }
    // Tells only that the request is done, not that it succeeded, so callers check the outcome
    // separately. At least one frame is stepped even for a request that was done beforehand.
    template <class R>
    bool Ends(const std::shared_ptr<R>& request, double seconds = 10) {
        return FramesUntil([&] { return request->IsDone(); }, seconds);
    }

    // Handed over by address in SetUp, so it is a member and lives as long as the test.
    platform::android_sim::SimulatedAndroidRuntime rt;
    std::shared_ptr<IAssetsService> service;
};

TEST_F(AssetsServiceTest, IsTheRegistryServiceAndFindsResourcesAndVariants) {
    // "single" has a default variant, "multi" only named ones; the errors below depend on this
    // difference.
    ASSERT_TRUE(Start(Config(R"([{"identifier": "single", "defaultVariant": {"serverRelativePath": "tex.png"}},
        {"identifier": "multi", "variants": [{"identifier": "low"}, {"identifier": "high"}]}])")));
    EXPECT_EQ(Core::Property<IAssetsService>("Assets"), service);
    const TypeInfo* type = TypeRegistry::Current()->Find(IAssetsService::kTypeName);
    ASSERT_TRUE(type);
    EXPECT_EQ(type->ServiceTypeKey()->typeKey, "servicesFacade/servicesConfig/assetsServiceType");
    EXPECT_EQ(type->ServiceTypeKey()->defaultType, "Velmora.Assets.AssetsService");
    EXPECT_TRUE(type->ServiceInitializationConfiguration()->failCoreInitializationOnServiceInitializationFail);

    // Turns an ArgumentException into its text. A call that does not throw gives "no error", which
    // then fails the comparison, and other exception types pass through and fail the test.
    auto message = [&](const std::function<void()>& f) {
        try {
            f();
        } catch (const ArgumentException& e) {
            return std::string(e.what());
        }
        return std::string("no error");
    };
    EXPECT_EQ(message([&] { service->GetCachedResourcePath("nope"); }),
              "Could not find resource named \"nope\" in Assets config.");
    EXPECT_EQ(message([&] { service->GetCachedResourcePath("multi"); }),
              "Resource with identifier \"multi\" contains at least one variant. None from default variants were "
              "found. Use GetVariant with variantName instead.");
    EXPECT_EQ(message([&] { service->GetCachedResourcePath("single", "x"); }),
              "Variant with identifier \"x\" does not exist in \"single\" resource.");
    // The order of the variants decides, not the order of the defaults.
    service->AddDefaultVariant("high");
    service->AddDefaultVariant("low");
    EXPECT_EQ(service->GetDefaultVariants(), (std::vector<std::string>{"high", "low"}));
    // "high" was added first, but "low" stands first in the resource's own list and is chosen. A
    // named variant gets a path below its resource, while a default variant uses the resource's
    // path directly. Nothing is cached yet, so the paths carry no extension.
    EXPECT_EQ(service->GetCachedResourcePath("multi"), Persistent("AssetBundles/multi/low").string());
    EXPECT_EQ(service->GetCachedResourcePath("single"), Persistent("AssetBundles/single").string());
    EXPECT_EQ(service->GetCachedResourcePath("multi", "high"), Persistent("AssetBundles/multi/high").string());
}

TEST_F(AssetsServiceTest, UnsafeConfigurationIsRefusedWithoutFailingTheStart) {
    // These files lie where the variant "/x" would lead if its name were simply joined to the
    // cache directory. The refusal must therefore come from the name, not from a missing file.
    WriteFile("AssetBundles/x", "outside the resource");
    WriteFile("AssetBundles/x.meta", R"({"fileVersion":1,"mimeType":null,"fileExtension":""})");
    ASSERT_TRUE(
        Start(Config(R"([{"identifier": "../../escape"}, {"identifier": "v", "variants": [{"identifier": "/x"}]},
        {"identifier": "srv", "defaultVariant": {"serverRelativePath": "../../../etc/passwd"}}])")));
    EXPECT_THROW(service->LoadTexture("../../escape"), ArgumentException);
    EXPECT_THROW(service->GetCachedResourcePath("v", "/x"), ArgumentException);
    EXPECT_THROW(service->DeleteCachedResource("../../escape"), ArgumentException);
    // An unsafe former location is no location: the variant downloads normally.
    auto request = service->LoadTexture("srv");
    ASSERT_TRUE(Ends(request));
    // The ".." parts of the address are gone when the request arrives. The loopback server has no
    // such route, so this checks only where the request went and that no "etc" appeared in the
    // persistent directory.
    EXPECT_EQ(server.RequestCount("/etc/passwd"), 1u);  // the address is the server's business
    EXPECT_FALSE(Exists("etc"));
}

// A resource whose files the cache cannot hold (a name too long for the file
// system, a cache path an earlier resource uses) is refused with an error
// line; the others start and load. The too-long name failed the whole start.
TEST_F(AssetsServiceTest, UnusableResourcesAreRefusedAndTheRestStarts) {
    // 300 characters are more than the 255 bytes common file systems allow for one name.
    const std::string longName(300, 'r');
    WriteFile("AssetBundles/other.meta", R"({"fileVersion":1,"mimeType":null,"fileExtension":""})");
    WriteFile("AssetBundles/other", "x");
    // The identifier "a/b" and the variant "b" of resource "a" lead to the same cache path,
    // AssetBundles/a/b. The one listed first keeps it, so "a" is refused and "a/b" stays usable,
    // as the checks below show.
    ASSERT_TRUE(Start(Config(R"([{"identifier": ")" + longName + R"("}, {"identifier": "a/b"},
        {"identifier": "a", "variants": [{"identifier": "b"}]},
        {"identifier": "tex", "defaultVariant": {"serverRelativePath": "tex.png"}}])")));
    EXPECT_EQ(Logged("The resource \"" + longName + "\" is refused"), 1u);
    EXPECT_EQ(Logged("name too long"), 1u);
    EXPECT_EQ(Logged("The resource \"a\" is refused: its cache path \"AssetBundles/a/b\" is already used"), 1u);
    EXPECT_THROW(service->LoadTexture(longName), ArgumentException);
    EXPECT_THROW(service->GetCachedResourcePath("a", "b"), ArgumentException);
    EXPECT_EQ(service->GetCachedResourcePath("a/b"), Persistent("AssetBundles/a/b").string());
    auto request = service->LoadTexture("tex");
    ASSERT_TRUE(Ends(request));
    EXPECT_TRUE(request->IsSuccessful());
}

TEST_F(AssetsServiceTest, DownloadsLoadsAndFindsAConfiguredTextureUpToDateAfterARestart) {
    const std::string config = Config(
        R"([{"identifier": "tex", "defaultVariant": {"serverRelativePath": "tex.png"}}])");
    ASSERT_TRUE(Start(config));
    EXPECT_FALSE(service->IsResourceUpToDate("tex"));
    std::vector<float> progress;
    int finished = 0;
    // No frame is stepped between this call and the next two checks: the request is already in its
    // downloading state when LoadTexture returns.
    auto request = service->LoadTexture(
        "tex", [&](TextureRequest&) { ++finished; }, [&](TextureRequest& r) { progress.push_back(r.Progress()); });
    EXPECT_EQ(request->State(), AssetRequestState::Downloading);
    EXPECT_TRUE(service->IsDownloadingResource("tex"));
    ASSERT_TRUE(Ends(request));
    // Extra frames after the end give a second finish callback the chance to show up, which the
    // count of 1 would then reveal.
    h.Frames(3);
    EXPECT_EQ(finished, 1);
    ASSERT_TRUE(request->IsSuccessful()) << request->Error();
    ASSERT_TRUE(request->LoadedTexture);
    EXPECT_EQ(request->LoadedTexture->Width(), 2);
    EXPECT_FLOAT_EQ(progress.back(), 1.f);
    EXPECT_FALSE(service->IsDownloadingResource("tex"));
    // The metadata is named after the variant's path alone, while the file also gets the extension
    // of the served type. That is why the path reported below ends in .png although nothing in the
    // identifier says so.
    EXPECT_EQ(FilesIn("AssetBundles"), (std::vector<std::string>{"AssetBundles/tex.meta", "AssetBundles/tex.png"}));
    EXPECT_TRUE(service->IsResourceUpToDate("tex"));
    // The path of the file as saved, with the extension of its type.
    EXPECT_EQ(service->GetCachedResourcePath("tex"), Persistent("AssetBundles/tex.png").string());

    Restart(config);
    // The clearing at start must keep files that the configuration still names.
    EXPECT_EQ(FilesIn("AssetBundles"), (std::vector<std::string>{"AssetBundles/tex.meta", "AssetBundles/tex.png"}));
    EXPECT_TRUE(service->IsResourceUpToDate("tex"));
    auto again = service->LoadTexture("tex");
    EXPECT_TRUE(again->IsDone() && again->IsSuccessful());
    EXPECT_EQ(Logged("Loading resource \"tex\" from local cache..."), 1u);
    // Counts two events, a progress of exactly 1 and a successful request. Both have to happen
    // before DownloadResource returns, since no frame is stepped before the count is compared with
    // 2.
    int synchronous = 0;
    service->DownloadResource(
        "tex", [&](float p) { synchronous += p == 1.f; },
        [&](const std::shared_ptr<IAssetFileDownloadRequest>& r) { synchronous += r->IsDone() && r->IsSuccessful(); },
        nullptr);
    EXPECT_EQ(synchronous, 2);
    // One request in total over both starts: the later load and download were answered from the
    // cache.
    EXPECT_EQ(server.RequestCount("/tex.png"), 1u);

    service->DeleteCachedResource("tex");
    // Deleting the last resource also removes the directory it leaves empty.
    EXPECT_FALSE(Exists("AssetBundles"));
}

TEST_F(AssetsServiceTest, OneDownloadPerVariantAndTheLockIsReleasedAfterAFailure) {
    // Atomic because the handler runs on a server thread while the test reads the count.
    std::atomic<int> calls{0};
    server.Get("/busy.png", [&](const httplib::Request&, httplib::Response& res) {
        // Keeps the first download open long enough for the calls that follow to meet it.
        server.Hold(std::chrono::milliseconds(300));
        // The first request gets 503 and later ones 200. The failed answer carries a valid image
        // too, so the empty cache checked below shows that the status decides and not the content.
        res.status = ++calls == 1 ? 503 : 200;
        res.set_content(testing::TinyPng(), "image/png");
    });
    ASSERT_TRUE(Start(Config(R"([{"identifier": "busy", "defaultVariant": {"serverRelativePath": "busy.png"}}])")));
    auto first = service->LoadTexture("busy");
    auto second = service->LoadTexture("busy");
    // The second request ends at once with its own failure and leaves the first one untouched,
    // which is still the current download afterwards.
    EXPECT_TRUE(second->IsDone());
    EXPECT_EQ(second->StatusCode(), AssetsRequestStatusCode::AlreadyDownloading);
    EXPECT_EQ(second->Error(),
              "Another request is already downloading the resource variant. Check if any request is downloading the "
              "variant before starting the download. ");
    EXPECT_EQ(service->GetCurrentDownloadRequest("busy"), first);
    std::shared_ptr<IAssetFileDownloadRequest> refused;
    float progress = 0;
    // The same refusal through the callback interface: the failure callback runs before the call
    // returns, and the progress still reaches 1, so a progress display is not left hanging.
    service->DownloadResource(
        "busy", [&](float p) { progress = p; }, nullptr,
        [&](const std::shared_ptr<IAssetFileDownloadRequest>& r) { refused = r; });
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->StatusCode(), AssetsRequestStatusCode::AlreadyDownloading);
    EXPECT_FLOAT_EQ(progress, 1.f);

    ASSERT_TRUE(Ends(first));
    EXPECT_EQ(first->StatusCode(), AssetsRequestStatusCode::ServerError);
    EXPECT_FALSE(service->IsDownloadingResource("busy"));
    EXPECT_EQ(FilesIn("AssetBundles"), std::vector<std::string>{});
    // Succeeds only if the failed first download gave the variant free again. The count of 2 also
    // shows that the refused calls did not reach the server.
    auto third = service->LoadTexture("busy");
    ASSERT_TRUE(Ends(third));
    EXPECT_TRUE(third->IsSuccessful()) << third->Error();
    EXPECT_EQ(calls.load(), 2);
}

TEST_F(AssetsServiceTest, CancellationFinishesTheRequestOnceWith499) {
    server.Get("/slow.png", [this](const httplib::Request&, httplib::Response& res) {
        // Announces 10000 bytes, sends three, then waits and gives up. The transfer has really
        // begun but cannot complete on its own, so the cancellation meets it halfway.
        res.set_content_provider(10000, "image/png", [this](std::size_t offset, std::size_t, httplib::DataSink& sink) {
            if (offset == 0) return sink.write("abc", 3);
            server.Hold(std::chrono::milliseconds(8000));
            return false;
        });
    });
    ASSERT_TRUE(Start(Config(R"([{"identifier": "slow", "defaultVariant": {"serverRelativePath": "slow.png"}}])")));
    int finished = 0;
    auto request = service->LoadTexture("slow", [&](TextureRequest&) { ++finished; });
    // Waits for the request to reach the server. Cancelling earlier could meet a download that has
    // not yet begun.
    ASSERT_TRUE(server.WaitForRequests(1, std::chrono::milliseconds(5000)));
    service->CancelDownload("slow");
    // No frame lies between the cancellation and this check: the callback runs inside
    // CancelDownload.
    EXPECT_EQ(finished, 1);
    EXPECT_EQ(request->StatusCode(), AssetsRequestStatusCode::ClientClosedRequest);
    EXPECT_EQ(request->Error(), "Client closed the request.");
    // The download's own cancellation report comes later and changes nothing.
    ASSERT_TRUE(FramesUntil([&] { return !service->IsDownloadingResource("slow"); }));
    h.Frames(5);
    EXPECT_EQ(finished, 1);
    EXPECT_EQ(request->StatusCode(), AssetsRequestStatusCode::ClientClosedRequest);
    // The search also covers names with a leading dot, so no partial temporary file may be left
    // either.
    EXPECT_EQ(FilesIn("AssetBundles"), std::vector<std::string>{});
    // With nothing left to cancel, the call only writes a log line.
    service->CancelDownload("slow");
    EXPECT_EQ(Logged("There is no asset download request being active for the resource: slow."), 1u);
}

TEST_F(AssetsServiceTest, TeardownDuringADownloadLeavesNoHandlerOnTheReleasedNode) {
    server.Stall("/stall.png", std::chrono::milliseconds(2000));
    ASSERT_TRUE(Start(Config(R"([{"identifier": "s", "defaultVariant": {"serverRelativePath": "stall.png"}}])")));
    int finished = 0;
    // The test keeps its own reference to the request, so it can still be examined after the
    // service is gone.
    auto request = service->LoadTexture("s", [&](TextureRequest&) { ++finished; });
    ASSERT_TRUE(server.WaitForRequests(1, std::chrono::milliseconds(5000)));
    // The registry is taken down while the server still holds the answer back. The request has to
    // end during this call or the release that follows, since no frame is stepped before the
    // check.
    Core::Deinitialize();
    service.reset();
    EXPECT_EQ(finished, 1);
    EXPECT_EQ(request->StatusCode(), AssetsRequestStatusCode::ClientClosedRequest);
    // The cancellation report arrives after the node was released.
    FramesUntil([] { return false; }, 0.5);
    EXPECT_EQ(finished, 1);
}

TEST_F(AssetsServiceTest, APackedCopyInTheApkWinsWhenItsVersionSuffices) {
    // streamingAssetsPath is relative to the APK's assets directory: "packed/tex.png" names the
    // entry "assets/packed/tex.png".
    testing::BuildApk(h.Dir() / "device" / "app" / "base.apk", {{"assets/packed/tex.png", testing::TinyPng()}});
    // Both resources name the same packed file with version 2. "packed" requires 1, so the copy is
    // good enough; "old" requires 3, so the copy is passed over and the file is downloaded.
    ASSERT_TRUE(Start(Config(R"([
        {"identifier": "packed", "defaultVariant": {"serverRelativePath": "tex.png", "streamingAssetsPath": "packed/tex.png",
                                                   "requiredVersion": 1, "versionInStreamingAssets": 2}},
        {"identifier": "old", "defaultVariant": {"serverRelativePath": "tex.png", "streamingAssetsPath": "packed/tex.png",
                                                "requiredVersion": 3, "versionInStreamingAssets": 2}}])")));
    EXPECT_TRUE(service->IsResourceUpToDate("packed"));
    auto packed = service->LoadTexture("packed");
    EXPECT_TRUE(packed->IsDone() && packed->IsSuccessful()) << packed->Error();
    EXPECT_EQ(Logged("Loading resource \"packed\" from streaming assets..."), 1u);
    EXPECT_EQ(Logged("Resource \"packed\" version in streaming assets is higher than required."), 1u);
    EXPECT_EQ(server.RequestCount("/tex.png"), 0u);

    EXPECT_FALSE(service->IsResourceUpToDate("old"));
    auto old = service->LoadTexture("old");
    ASSERT_TRUE(Ends(old));
    EXPECT_TRUE(old->IsSuccessful());
    // The first request of the whole test, which confirms that "packed" was served without the
    // network.
    EXPECT_EQ(server.RequestCount("/tex.png"), 1u);
}

TEST_F(AssetsServiceTest, AFileAtTheFormerLocationMovesToTheVariantPath) {
    WriteFile("AssetBundles/files/tex.png", testing::TinyPng());
    WriteFile("AssetBundles/files/tex.png.meta", R"({"fileVersion":2,"mimeType":null,"fileExtension":""})");
    // The leading "/" of the server path does not make it absolute on the device: the former
    // location is still AssetBundles/files/tex.png.
    const std::string config = Config(
        R"([{"identifier": "tex", "variants": [{"identifier": "hd", "serverRelativePath": "/files/tex.png"}]}])");
    // The clearing at start keeps nothing the configuration does not name, so
    // the former file is placed after the start.
    ASSERT_TRUE(Start(config));
    WriteFile("AssetBundles/files/tex.png", testing::TinyPng());
    // The old metadata is named after the full file name, "tex.png.meta", and its extension field
    // is empty. After the move the file is therefore called just "hd", with "hd.meta" beside it.
    WriteFile("AssetBundles/files/tex.png.meta", R"({"fileVersion":2,"mimeType":null,"fileExtension":""})");
    auto request = service->LoadTexture("tex", "hd");
    EXPECT_TRUE(request->IsDone() && request->IsSuccessful()) << request->Error();
    EXPECT_EQ(Logged("Moving resource \"tex\" variant \"hd\" to the new path..."), 1u);
    EXPECT_EQ(FilesIn("AssetBundles"), (std::vector<std::string>{"AssetBundles/tex/hd", "AssetBundles/tex/hd.meta"}));
    EXPECT_EQ(server.RequestCount(), 0u);
}

TEST_F(AssetsServiceTest, TemporaryResourcesAreCachedAndARefreshReplacesTheFile) {
    std::string type = "image/png", body = "v1";
    // Guards `type` and `body`, which the test changes while a server thread may read them.
    std::mutex m;
    server.Get("/creative", [&](const httplib::Request&, httplib::Response& res) {
        std::lock_guard lock(m);
        res.set_content(body, type);
    });
    ASSERT_TRUE(Start(Config("[]")));
    const std::string url = server.Url("/creative");
    // A path relative to the persistent directory and without extension. The checks add ".png",
    // ".jpg" or ".meta" to it, and Persistent() where the service returns a full path.
    const std::string base = AssetsUtility::GetTemporaryBasePathForUrl(url);
    // Runs one download to its end and returns the finished request, or null if it failed. The
    // wait also ends on a failure, so a failing download is reported directly instead of running
    // into the timeout.
    auto download = [&](std::uint32_t version) {
        std::shared_ptr<IAssetFileDownloadRequest> done;
        int failures = 0;
        service->DownloadTemporaryResource(
            url, version, nullptr, [&](const std::shared_ptr<IAssetFileDownloadRequest>& r) { done = r; },
            [&](const std::shared_ptr<IAssetFileDownloadRequest>&) { ++failures; });
        EXPECT_TRUE(FramesUntil([&] { return done || failures; }));
        EXPECT_EQ(failures, 0);
        return done;
    };
    auto first = download(1);
    ASSERT_TRUE(first);
    EXPECT_EQ(first->DownloadedFileLocation(), base + ".png");
    EXPECT_EQ(service->GetCachedTemporaryResourcePath(url), Persistent(base + ".png").string());
    EXPECT_TRUE(service->IsTemporaryResourceUpToDate(url, 1));
    // The cached file has version 1, so a caller that needs version 2 must not be given it.
    EXPECT_FALSE(service->IsTemporaryResourceUpToDate(url, 2));

    // Up to date: answered at once, without a request.
    bool atOnce = false;
    service->DownloadTemporaryResource(
        url, 1, nullptr, [&](const auto& r) { atOnce = r->IsSuccessful(); }, nullptr);
    EXPECT_TRUE(atOnce);
    EXPECT_EQ(server.RequestCount("/creative"), 1u);

    {
        std::lock_guard lock(m);
        type = "image/jpeg";
        body = "v2";
    }
    // The new type changes the file name from .png to .jpg, so the old file has to be removed
    // explicitly; merely writing the new one would leave both.
    ASSERT_TRUE(download(2));
    EXPECT_EQ(FilesIn("Temp"), (std::vector<std::string>{base + ".jpg", base + ".meta"}));
    EXPECT_EQ(ReadFile(base + ".jpg"), "v2");
    {
        std::lock_guard lock(m);
        body = "v3";
    }
    // The type is unchanged, so the file is replaced under the same name.
    ASSERT_TRUE(download(3));
    EXPECT_EQ(FilesIn("Temp"), (std::vector<std::string>{base + ".jpg", base + ".meta"}));
    EXPECT_EQ(ReadFile(base + ".jpg"), "v3");
    EXPECT_EQ(ReadFile(base + ".meta"), R"({"fileVersion":3,"mimeType":"image/jpeg","fileExtension":".jpg"})");

    auto texture = service->LoadTemporaryTexture(url, 3);
    EXPECT_TRUE(texture->IsDone());  // from the cache; "v3" is no image
    EXPECT_EQ(texture->StatusCode(), AssetsRequestStatusCode::ResourceLoadFailed);

    service->DeleteTemporaryResource(url);
    EXPECT_FALSE(Exists("Temp"));
    EXPECT_FALSE(service->GetCachedTemporaryResourcePath(url));
}

// A texture file over the configured bound fails the request unread, both
// right after its download and later from the cache; one within it loads.
TEST_F(AssetsServiceTest, TextureFilesOverTheBoundAreRefusedBeforeTheyAreRead) {
    // A valid image followed by padding. The file exceeds the bound through the zeros alone, so
    // the refusal cannot be put down to a broken image header.
    const std::string big = testing::TinyPng() + std::string(4096, '\0');
    server.Get("/big.png", [&](const httplib::Request&, httplib::Response& res) { res.set_content(big, "image/png"); });
    // Only the bound is configured. Temporary resources bring their full address and need no
    // server entry.
    ASSERT_TRUE(Start(R"({"CoreAssets": {"maxTextureFileBytes": 1024}})"));
    const std::string url = server.Url("/big.png");
    // The first pass downloads the file, the second finds it in the cache. This is why one request
    // but two log lines are expected after the loop: an oversized file stays cached and is refused
    // again.
    for (const char* from : {"download", "cache"}) {
        SCOPED_TRACE(from);
        auto texture = service->LoadTemporaryTexture(url, 1);
        ASSERT_TRUE(Ends(texture));
        EXPECT_EQ(texture->StatusCode(), AssetsRequestStatusCode::ResourceLoadFailed);
        EXPECT_EQ(texture->LoadedTexture, nullptr);
        const std::string size = std::to_string(big.size());
        EXPECT_NE(texture->Error().find("is " + size + " bytes, larger than 1024 bytes: it is not read."),
                  std::string::npos)
            << texture->Error();
    }
    EXPECT_EQ(server.RequestCount("/big.png"), 1u);
    EXPECT_EQ(Logged("larger than 1024 bytes"), 2u);

    // The small image passes under the same bound, which shows that the limit does not block
    // textures in general.
    auto small = service->LoadTemporaryTexture(server.Url("/tex.png"), 1);
    ASSERT_TRUE(Ends(small));
    EXPECT_EQ(small->StatusCode(), AssetsRequestStatusCode::Success);
    EXPECT_NE(small->LoadedTexture, nullptr);
}

TEST_F(AssetsServiceTest, ServingACachedTemporaryFileCountsAsAUse) {
    // The address does not belong to the test's server, so success can only come from the two
    // files written here.
    const std::string url = "http://127.0.0.1:9/old.png";
    const std::string base = AssetsUtility::GetTemporaryBasePathForUrl(url);
    WriteFile(base + ".png", testing::TinyPng());
    WriteFile(base + ".meta", R"({"fileVersion":1,"mimeType":"image/png","fileExtension":".png"})");
    // Sets the access time back by whole days and leaves the modification time alone through
    // UTIME_OMIT, so what follows depends on the last use and not on when the file was written.
    auto age = [&](int days) {
        const auto when = std::chrono::system_clock::now() - std::chrono::hours(24 * days);
        const auto s = std::chrono::duration_cast<std::chrono::seconds>(when.time_since_epoch()).count();
        const struct timespec times[2] = {{static_cast<time_t>(s), 0}, {0, UTIME_OMIT}};
        ASSERT_EQ(::utimensat(AT_FDCWD, Persistent(base + ".png").c_str(), times, 0), 0);
    };
    age(6);
    ASSERT_TRUE(Start(Config("[]")));  // six days: kept
    bool served = false;
    service->DownloadTemporaryResource(
        url, 1, nullptr, [&](const auto&) { served = true; }, nullptr);
    EXPECT_TRUE(served);
    auto texture = service->LoadTemporaryTexture(url, 1);
    EXPECT_TRUE(texture->IsSuccessful());
    const auto accessed = Cache::GetLastAccessTimeToFile(base + ".png");
    ASSERT_TRUE(accessed);
    // The six-day-old time set above would fail this, so serving the file must have renewed it.
    EXPECT_GT(*accessed, std::chrono::system_clock::now() - std::chrono::minutes(5));
    // Unread for eight days (set again by hand): cleared at the next start.
    age(8);
    // Six days were kept and eight are cleared, so the limit lies between them. The metadata has
    // to go together with its file.
    Restart(Config("[]"));
    EXPECT_FALSE(Exists(base + ".png"));
    EXPECT_FALSE(Exists(base + ".meta"));
}

TEST_F(AssetsServiceTest, AnEmptyUrlFailsWithARequest) {
    ASSERT_TRUE(Start(Config("[]")));
    std::shared_ptr<IAssetFileDownloadRequest> failed;
    float progress = 0;
    // An empty address is answered through the failure callback before the call returns, even
    // though errors are thrown in this setup. LoadTemporaryTexture with an empty address throws
    // instead, as a later test shows.
    service->DownloadTemporaryResource(
        "", 1, [&](float p) { progress = p; }, nullptr,
        [&](const std::shared_ptr<IAssetFileDownloadRequest>& r) { failed = r; });
    ASSERT_TRUE(failed);
    EXPECT_EQ(failed->StatusCode(), AssetsRequestStatusCode::BadWebRequest);
    EXPECT_EQ(failed->FileUrl(), "");
    EXPECT_TRUE(failed->IsDone() && !failed->IsSuccessful());
    EXPECT_FLOAT_EQ(progress, 1.f);
    EXPECT_EQ(Logged("Invalid url ``."), 1u);
    EXPECT_EQ(server.RequestCount(), 0u);
}

TEST_F(AssetsServiceTest, BundlesLoadOverFramesAndAreFoundInMemoryAfterwards) {
    const auto bundleFile = h.Dir() / "ui.bundle";
    // Six small entries give the loader enough separate work to spread over frames, on which the
    // progress check below depends.
    platform::engine_headless::ZipAssetBundleLoader::Write(
        bundleFile.string(), "ui",
        {{"a.txt", "alpha"}, {"b.txt", "beta"}, {"c.txt", "c"}, {"d.txt", "d"}, {"e.txt", "e"}, {"f.txt", "f"}});
    std::string bytes;
    {
        std::ifstream in(bundleFile, std::ios::binary);
        bytes.assign(std::istreambuf_iterator<char>(in), {});
    }
    // The content is copied into the handler, so the server thread shares no data with the test.
    server.Get("/ui.bundle", [bytes](const httplib::Request&, httplib::Response& res) {
        res.set_content(bytes, "application/octet-stream");
    });
    // resourceName matches the name written into the bundle, "ui".
    ASSERT_TRUE(Start(Config(
        R"([{"identifier": "ui", "defaultVariant": {"resourceName": "ui", "serverRelativePath": "ui.bundle"}}])")));
    std::vector<float> progress;
    auto request = service->LoadBundle("ui", BundleRequestCallback{},
                                       [&](BundleRequest& r) { progress.push_back(r.Progress()); });
    ASSERT_TRUE(Ends(request));
    ASSERT_TRUE(request->IsSuccessful()) << request->Error();
    ASSERT_TRUE(request->Bundle);
    EXPECT_EQ(request->Bundle->Name(), "ui");
    EXPECT_EQ(request->Bundle->LoadAsset("b.txt"), (std::vector<std::uint8_t>{'b', 'e', 't', 'a'}));
    // Progress rose over several frames before the end.
    EXPECT_GE(std::count_if(progress.begin(), progress.end(), [](float p) { return p > 0 && p < 1; }), 2);
    EXPECT_EQ(h->Bundles().GetAllLoadedAssetBundles().size(), 1u);

    auto fromMemory = service->LoadBundle("ui");
    EXPECT_TRUE(fromMemory->IsDone() && fromMemory->IsSuccessful());
    // The very same bundle object, not a second copy: the repeated load is answered from memory
    // and is done when the call returns.
    EXPECT_EQ(fromMemory->Bundle, request->Bundle);
    EXPECT_EQ(Logged("Loading asset bundle \"ui\" from memory..."), 1u);

    // The same bundle under another address cannot load twice.
    auto twice = service->LoadTemporaryBundle(server.Url("/ui.bundle"), 1);
    ASSERT_TRUE(Ends(twice));
    EXPECT_EQ(twice->StatusCode(), AssetsRequestStatusCode::ResourceLoadFailed);
    EXPECT_EQ(twice->Error(), "Requested asset bundle cannot be loaded. Make sure it has not been loaded already.");
    EXPECT_EQ(server.RequestCount("/ui.bundle"), 2u);
}

TEST_F(AssetsServiceTest, APackedBundleLoadsFromTheApk) {
    const auto bundleFile = h.Dir() / "packed.bundle";
    platform::engine_headless::ZipAssetBundleLoader::Write(bundleFile.string(), "packed", {{"a.txt", "alpha"}});
    std::ifstream in(bundleFile, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), {});
    testing::BuildApk(h.Dir() / "device" / "app" / "base.apk", {{"assets/Bundles/packed.bundle", bytes}});
    // No versions are given here, and the packed copy is still accepted. The server has no route
    // for the bundle, so falling back to a download would fail the test.
    ASSERT_TRUE(Start(Config(R"([{"identifier": "p", "defaultVariant": {"resourceName": "packed",
        "serverRelativePath": "packed.bundle", "streamingAssetsPath": "Bundles/packed.bundle"}}])")));
    auto request = service->LoadBundle("p");
    ASSERT_TRUE(Ends(request));
    ASSERT_TRUE(request->IsSuccessful()) << request->Error();
    EXPECT_EQ(request->Bundle->LoadAsset("a.txt"), (std::vector<std::uint8_t>{'a', 'l', 'p', 'h', 'a'}));
    EXPECT_EQ(server.RequestCount(), 0u);
}

TEST_F(AssetsServiceTest, LeftoversOfAKilledDownloadAreNeverTakenForCompleteFiles) {
    // A download killed before its metadata, one killed between the metadata
    // and the rename, and the temporary files of both writers.
    WriteFile("AssetBundles/tex", testing::TinyPng());
    WriteFile("AssetBundles/.tex.99999999-1.tmp", "partial");
    WriteFile("AssetBundles/.tex.meta.99999999-2.tmp", R"({"fileVersion":1)");
    const std::string url = server.Url("/tex.png");
    const std::string base = AssetsUtility::GetTemporaryBasePathForUrl(url);
    // The file lies at the path without extension, while its metadata promises ".png". The file
    // the metadata describes does not exist, so the pair must not count as complete.
    WriteFile(base, testing::TinyPng());
    WriteFile(base + ".meta", R"({"fileVersion":1,"mimeType":"image/png","fileExtension":".png"})");
    // The first download of another resource, killed mid-transfer.
    WriteFile("Temp/._123456.99999999-3.tmp", "partial");
    ASSERT_TRUE(Start(Config(R"([{"identifier": "tex", "defaultVariant": {"serverRelativePath": "tex.png"}}])")));
    EXPECT_FALSE(service->IsResourceUpToDate("tex"));
    EXPECT_FALSE(service->IsTemporaryResourceUpToDate(url, 1));
    // The other process's temporaries went at the start.
    EXPECT_FALSE(Exists("AssetBundles/.tex.99999999-1.tmp"));
    EXPECT_FALSE(Exists("AssetBundles/.tex.meta.99999999-2.tmp"));
    EXPECT_FALSE(Exists("Temp/._123456.99999999-3.tmp"));
    auto configured = service->LoadTexture("tex");
    auto temporary = service->LoadTemporaryTexture(url, 1);
    ASSERT_TRUE(Ends(configured));
    ASSERT_TRUE(Ends(temporary));
    EXPECT_TRUE(configured->IsSuccessful() && temporary->IsSuccessful());
    // Two requests, one for each cache location, although both loads ask for the same address.
    EXPECT_EQ(server.RequestCount("/tex.png"), 2u);
    EXPECT_TRUE(service->IsResourceUpToDate("tex"));
    EXPECT_TRUE(service->IsTemporaryResourceUpToDate(url, 1));
}

// With errors thrown (the default) a load of an unknown resource throws and
// never finishes: its callback used to run as well.
TEST_F(AssetsServiceTest, WhenErrorsAreThrownABadLoadThrowsWithoutFinishing) {
    ASSERT_TRUE(Start(Config("[]")));
    int finished = 0;
    EXPECT_THROW(service->LoadTexture("unknown", [&](TextureRequest&) { ++finished; }), ArgumentException);
    EXPECT_THROW(service->LoadBundle("unknown", [&](BundleRequest&) { ++finished; }), ArgumentException);
    EXPECT_THROW(service->LoadTemporaryTexture("", 1, [&](TextureRequest&) { ++finished; }), ArgumentException);
    // Steps a few frames in case a finish callback was queued and not called directly.
    h.Frames(3);
    EXPECT_EQ(finished, 0);
}

TEST_F(AssetsServiceTest, WhenErrorsAreOnlyReportedLoadsStillEndWithAFailedRequest) {
    // substr(1) drops the opening brace of Config's object, so its contents continue the object
    // begun here: {"diagnostics": {...}, "CoreAssets": {...}}.
    const std::string config = R"({"diagnostics": {"throwExceptions": false}, )" + Config("[]").substr(1);
    ASSERT_TRUE(Start(config));
    int finished = 0;
    std::shared_ptr<TextureRequest> request;
    // With errors only reported, the caller still gets a request, already done, and its callback
    // has run once before the call returns. Code that waits for the callback thus works in both
    // modes.
    EXPECT_NO_THROW(request = service->LoadTexture("unknown", [&](TextureRequest&) { ++finished; }));
    ASSERT_TRUE(request);
    EXPECT_TRUE(request->IsDone());
    EXPECT_EQ(finished, 1);
    EXPECT_EQ(request->StatusCode(), AssetsRequestStatusCode::BadWebRequest);
    EXPECT_EQ(request->Error(), "Could not find resource named \"unknown\" in Assets config.");
    // Queries have no request to carry the failure, so they return neutral values: an empty path
    // and false.
    EXPECT_NO_THROW(EXPECT_EQ(service->GetCachedResourcePath("unknown"), ""));
    EXPECT_NO_THROW(EXPECT_FALSE(service->IsResourceUpToDate("unknown")));
}

}  // namespace
// A request kind the loader does not know is named as elsewhere in messages.
struct SoundRequest final : AssetRequest {};

TEST(AssetsResourcesLoaderTypes, AnUnknownRequestKindIsNamedWithDots) {
    // This test does not use the fixture, so it has to set up the process-wide error handling
    // itself and undo it at the end.
    foundation::Exceptions::Initialize(std::make_shared<foundation::FixedTextValue>("false"));  // reported, not thrown
    std::string message;
    // Receives the error that would have been thrown. The subscription is declared after
    // `message`, so it ends before the string it writes to is destroyed.
    ScopedSubscription s = foundation::Exceptions::WouldThrow().Subscribe(
        [&](const Exception& e) { message = e.what(); });
    AssetsResourcesLoader::LoadResourceFromFile(std::make_shared<SoundRequest>(), "a.bin",
                                                foundation::TargetDirectory::PersistentDataPath);
    // rfind with position 0 can match only at the start, so this is a prefix check. The type's
    // name appears with dots where C++ writes "::".
    EXPECT_EQ(message.rfind("Unsupported AssetRequest type: velmora.assets.", 0), 0u) << message;
    EXPECT_NE(message.find("SoundRequest."), std::string::npos) << message;
    foundation::Exceptions::Deinitialize();
}

}  // namespace velmora::assets
