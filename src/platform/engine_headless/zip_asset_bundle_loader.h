#pragma once
// The headless engine's asset bundles.
//
// A bundle file is a zip archive holding "bundle.manifest", UTF-8 lines
//   velmora-bundle 1
//   name <bundle name>
//   asset <asset name>        (one line per asset, in order)
// and one entry per listed asset (under its name). The file may also sit
// inside the application package: "jar:file://<apk>!/<entry>" addresses the
// bundle stored as that entry.
//
// The engine advances the loads once per frame, before the per-frame calls:
// opening and checking the archive, then a few assets per frame. Main
// thread only.
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <velmora/platform/engine/asset_bundle.h>
#include <velmora/platform/engine/console.h>

namespace velmora::platform::engine_headless {

class ZipAssetBundleLoader final : public engine::AssetBundleLoader {
public:
    static constexpr const char* ManifestEntry = "bundle.manifest";
    static constexpr const char* ManifestHeader = "velmora-bundle 1";

    explicit ZipAssetBundleLoader(engine::Console& console) : console_(console) {}
    ~ZipAssetBundleLoader() override;

    std::shared_ptr<engine::AssetBundleCreateRequest> LoadFromFileAsync(const std::string& path) override;
    std::shared_ptr<engine::AssetBundle> LoadFromFile(const std::string& path) override;

    std::vector<std::shared_ptr<engine::AssetBundle>> GetAllLoadedAssetBundles() const override;
    std::shared_ptr<engine::AssetBundle> FindLoaded(const std::string& name) const override;
    std::size_t PendingLoads() const override { return pending_.size(); }

    // One frame of work for every pending load (called by HeadlessEngine::Step).
    void Advance();
    void Remove(const engine::AssetBundle& bundle) override;

    // Writes a bundle file (creating missing parent folders).
    static void Write(const std::string& path, const std::string& name,
                      const std::vector<std::pair<std::string, std::string>>& assets);

private:
    struct Pending {
        std::shared_ptr<engine::AssetBundleCreateRequest> request;
        std::shared_ptr<engine::AssetBundle> bundle;
        std::vector<std::uint8_t> archive;
        bool opened = false;
        std::size_t next = 0;
    };
    // False when the load ends (done or failed).
    bool Step(Pending& p, std::size_t assetsThisFrame);
    bool Open(Pending& p);
    void Fail(Pending& p, const std::string& message);
    void Complete(Pending& p);

    engine::Console& console_;
    std::vector<std::shared_ptr<Pending>> pending_;
    std::vector<std::shared_ptr<engine::AssetBundle>> loaded_;
};

}  // namespace velmora::platform::engine_headless
