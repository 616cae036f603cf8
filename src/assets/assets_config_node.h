/*
 * Holds the assets settings as they are read from the configuration, along with a little state
 * that exists at run time. A node owns resources, and each of these owns a default variant and a
 * list of further ones. The Describe functions tell the JSON mapper which members belong to the
 * configuration and which it must skip. A variant also carries the request that is downloading it,
 * which serves as its lock.
 */
#pragma once
// The "CoreAssets" node: download settings, the default server and the
// configured resources with their variants.
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <velmora/config/config_node.h>

namespace velmora::assets {

// A declaration is enough for a shared pointer member and keeps the request headers out of the
// configuration.
class AssetRequest;

// Used both for the node's default server and for a variant's own one.
struct AssetsServerConfig {
    std::string url;

    static void Describe(serialization::JsonTypeDescriptor<AssetsServerConfig>& d) {
        d.Name("Velmora.Assets.AssetsServerConfig, Assets");
        d.Field("url", &AssetsServerConfig::url);
    }
};

class AssetsResourceVariant {
public:
    std::string identifier;
    std::string resourceName;
    std::uint32_t requiredVersion = 1;
    std::string serverRelativePath;
    std::optional<AssetsServerConfig> customServerConfig;
    std::string streamingAssetsPath;
    std::uint32_t versionInStreamingAssets = 1;

    // The request downloading this variant now (its download lock).
    const std::shared_ptr<AssetRequest>& DownloadRequest() const { return downloadRequest_; }
    // Passing null releases the lock.
    void SetDownloadRequest(std::shared_ptr<AssetRequest> request) { downloadRequest_ = std::move(request); }
    // Tests the pointer, not the request's state: a finished request that is still stored here
    // counts as downloading until it is cleared.
    bool IsDownloading() const { return downloadRequest_ != nullptr; }

    static void Describe(serialization::JsonTypeDescriptor<AssetsResourceVariant>& d) {
        d.Name("Velmora.Assets.AssetsResourceVariant, Assets");
        d.Field("identifier", &AssetsResourceVariant::identifier);
        d.Field("resourceName", &AssetsResourceVariant::resourceName);
        d.Field("requiredVersion", &AssetsResourceVariant::requiredVersion);
        d.Field("serverRelativePath", &AssetsResourceVariant::serverRelativePath);
        d.Field("customServerConfig", &AssetsResourceVariant::customServerConfig);
        d.Field("streamingAssetsPath", &AssetsResourceVariant::streamingAssetsPath);
        d.Field("versionInStreamingAssets", &AssetsResourceVariant::versionInStreamingAssets);
        // The lock belongs to the running process and must not be read from or written to the
        // configuration.
        d.Skip(&AssetsResourceVariant::downloadRequest_);
    }

private:
    // Copying a variant copies this pointer too; clearing it in one copy leaves the other locked.
    std::shared_ptr<AssetRequest> downloadRequest_;
};

class AssetsResource {
public:
    std::string identifier;
    AssetsResourceVariant defaultVariant;
    // GetVariants hands out pointers to variants, so adding elements here may move them and leave
    // earlier pointers dangling.
    std::vector<AssetsResourceVariant> variants;

    bool HasVariants() const { return !variants.empty(); }
    // `variants`, or the default variant alone.
    std::vector<AssetsResourceVariant*> GetVariants();

    static void Describe(serialization::JsonTypeDescriptor<AssetsResource>& d) {
        d.Name("Velmora.Assets.AssetsResource, Assets");
        d.Field("identifier", &AssetsResource::identifier);
        d.Field("defaultVariant", &AssetsResource::defaultVariant);
        d.Field("variants", &AssetsResource::variants);
    }
};

class AssetsConfigNode : public config::ConfigNode {
public:
    static constexpr const char* NodeKey = "CoreAssets";
    // One hundred years of 365 days. That is 3,153,600,000 seconds, more than a signed 32-bit
    // integer can hold, so keep the arithmetic in std::chrono::seconds.
    static constexpr std::int32_t MaxRetentionDays = 36500;

    std::string Key() const override { return NodeKey; }

    std::int32_t timeout = 60000;
    // In days: the default of 7 gives a span of 604,800 seconds.
    std::int32_t temporaryResourcesRetention = 7;
    // Texture files larger than this are refused before they are read (32 MiB).
    std::uint64_t maxTextureFileBytes = 32ull * 1024 * 1024;
    std::optional<AssetsServerConfig> serverConfig;
    std::vector<AssetsResource> resources;

    // `temporaryResourcesRetention` whole days (clamped to 0..36500), read
    // once and kept.
    std::chrono::seconds TemporaryResourcesRetentionTimeSpan();
    // The first resource with that identifier; throws ArgumentException
    // "Could not find resource named \"<name>\" in Assets config.".
    AssetsResource* FindResource(const std::string& name);

    // Drops the stored span, so the next call computes it from the updated number of days.
    void OnContentExternallyUpdated() override { retention_.reset(); }

    static void Describe(serialization::JsonTypeDescriptor<AssetsConfigNode>& d) {
        d.Name("Velmora.Assets.AssetsConfigNode, Assets").Base<config::ConfigNode>();
        d.Field("timeout", &AssetsConfigNode::timeout);
        d.Field("temporaryResourcesRetention", &AssetsConfigNode::temporaryResourcesRetention);
        d.Field("maxTextureFileBytes", &AssetsConfigNode::maxTextureFileBytes);
        d.Field("serverConfig", &AssetsConfigNode::serverConfig);
        d.Field("resources", &AssetsConfigNode::resources);
        d.Skip(&AssetsConfigNode::retention_);
    }

private:
    // Empty until the span is first asked for. Code that changes temporaryResourcesRetention
    // directly has to reset this as well, or the old span stays in use.
    std::optional<std::chrono::seconds> retention_;
};

// The node under a name of its own; adds nothing.
class AssetsConfig : public AssetsConfigNode {
public:
    // Lists no fields of its own; Base brings in those of the node under the second type name.
    static void Describe(serialization::JsonTypeDescriptor<AssetsConfig>& d) {
        d.Name("Velmora.Assets.AssetsConfig, Assets").Base<AssetsConfigNode>();
    }
};

}  // namespace velmora::assets
