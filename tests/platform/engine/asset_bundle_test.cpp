// Asset bundles: loading over frames with progress, the list of loaded
// bundles, unloading, and files that are not bundles.
#include <velmora/platform/engine/asset_bundle.h>

#include <gtest/gtest.h>
#include <zip.h>

#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "engine_harness.h"

namespace velmora::platform::engine {
namespace {

using engine_headless::ZipAssetBundleLoader;
using testing::EngineHarness;

// A zip with exactly these entries.
void WriteZip(const std::string& path, const std::vector<std::pair<std::string, std::string>>& entries) {
    int err = 0;
    // An archive already at this path is replaced, not extended, so no entry of an older file can
    // remain.
    zip_t* z = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &err);
    ASSERT_NE(z, nullptr);
    for (const auto& [name, data] : entries) {
        // The last argument, 0, leaves the buffer with the caller, and libzip reads it only when
        // the archive is closed. The entries must therefore stay alive until zip_close, which the
        // caller's argument does.
        zip_source_t* src = zip_source_buffer(z, data.data(), data.size(), 0);
        ASSERT_GE(zip_file_add(z, name.c_str(), src, ZIP_FL_OVERWRITE), 0);
    }
    ASSERT_EQ(zip_close(z), 0);
}

std::vector<std::uint8_t> Bytes(const std::string& s) { return {s.begin(), s.end()}; }

TEST(AssetBundleTest, LoadsOverFramesWithProgressAndListsLoadedBundles) {
    EngineHarness h;
    const std::string path = (h.Dir() / "b" / "level.bundle").string();
    std::vector<std::pair<std::string, std::string>> assets;
    // Asset i holds i + 1 letters, so each one has its own length: asset3 is "aaaa".
    for (int i = 0; i < 10; ++i) assets.push_back({"asset" + std::to_string(i), std::string(i + 1, 'a')});
    ZipAssetBundleLoader::Write(path, "level", assets);

    auto request = h->Bundles().LoadFromFileAsync(path);
    // The request is returned before any frame has run, so it is not done and its progress is
    // still 0.
    EXPECT_FALSE(request->IsDone());
    EXPECT_EQ(request->Progress(), 0.f);
    std::vector<float> progress;
    int frames = 0;
    // The limit of 100 frames turns a load that never finishes into a failed check instead of an
    // endless loop.
    while (!request->IsDone() && frames < 100) {
        h.Frames(1);
        ++frames;
        progress.push_back(request->Progress());
    }
    ASSERT_TRUE(request->IsDone());
    EXPECT_GE(frames, 3);  // opened, then a few assets per frame
    EXPECT_TRUE(std::is_sorted(progress.begin(), progress.end()));
    EXPECT_EQ(progress.back(), 1.f);
    ASSERT_TRUE(request->Bundle());
    const auto& bundle = *request->Bundle();
    EXPECT_EQ(bundle.Name(), "level");
    EXPECT_EQ(bundle.GetAllAssetNames().size(), 10u);
    EXPECT_EQ(bundle.LoadAsset("asset3"), Bytes("aaaa"));
    EXPECT_FALSE(bundle.LoadAsset("nope"));
    EXPECT_EQ(h->Bundles().FindLoaded("level"), request->Bundle());

    // The same name again does not load, from another file either.
    const std::string copy = (h.Dir() / "copy.bundle").string();
    // The name written into the bundle decides the clash, not the file path: this file holds
    // another asset but is also called "level".
    ZipAssetBundleLoader::Write(copy, "level", {{"x", "y"}});
    EXPECT_EQ(h->Bundles().LoadFromFile(copy), nullptr);
    EXPECT_EQ(h->GetConsole().Find("another AssetBundle named 'level' is already loaded").size(), 1u);

    request->Bundle()->Unload(true);
    EXPECT_TRUE(h->Bundles().GetAllLoadedAssetBundles().empty());
    // The request still holds the bundle object, so it can be asked after unloading, but its
    // assets are gone.
    EXPECT_FALSE(request->Bundle()->LoadAsset("asset3"));
    // Unloading freed the name, so the copy that was refused before now loads.
    auto again = h->Bundles().LoadFromFile(copy);
    ASSERT_TRUE(again);
    EXPECT_EQ(again->LoadAsset("x"), Bytes("y"));
}

TEST(AssetBundleTest, FilesThatAreNotBundlesEndWithoutABundle) {
    EngineHarness h;
    auto file = [&](const std::string& name) { return (h.Dir() / name).string(); };
    // The temporary stream is closed at the end of this statement, so the file is complete before
    // it is loaded.
    std::ofstream(file("text.bundle")) << "not a zip";
    WriteZip(file("nomanifest.bundle"), {{"a", "b"}});
    WriteZip(file("badheader.bundle"), {{"bundle.manifest", "other-format 2\nname x\n"}});
    // The manifests from here on have the right header, and each breaks one rule: no name line,
    // the same asset listed twice, and an asset "gone" that the zip does not contain.
    WriteZip(file("noname.bundle"), {{"bundle.manifest", "velmora-bundle 1\nasset a\n"}, {"a", "1"}});
    WriteZip(file("twice.bundle"), {{"bundle.manifest", "velmora-bundle 1\nname t\nasset a\nasset a\n"}, {"a", "1"}});
    WriteZip(file("missing.bundle"),
             {{"bundle.manifest", "velmora-bundle 1\nname m\nasset a\nasset gone\n"}, {"a", "1"}});
    // The last name, absent.bundle, is never written, so it covers a missing file.
    for (const char* name : {"text.bundle", "nomanifest.bundle", "badheader.bundle", "noname.bundle", "twice.bundle",
                             "missing.bundle", "absent.bundle"}) {
        auto request = h->Bundles().LoadFromFileAsync(file(name));
        for (int i = 0; i < 20 && !request->IsDone(); ++i) h.Frames(1);
        EXPECT_TRUE(request->IsDone()) << name;
        EXPECT_EQ(request->Bundle(), nullptr) << name;
        // A failed load also ends at progress 1, so only the bundle pointer tells success from
        // failure.
        EXPECT_EQ(request->Progress(), 1.f) << name;
    }
    EXPECT_TRUE(h->Bundles().GetAllLoadedAssetBundles().empty());
    EXPECT_EQ(h->Bundles().PendingLoads(), 0u);
    // One message for each of the seven names, the absent file included.
    EXPECT_EQ(h->GetConsole().Find("Unable to open archive file").size(), 7u);
}

}  // namespace
}  // namespace velmora::platform::engine
