/*
 * Implements the resource, texture and bundle operations of IAssetsService over a config node and
 * a list of default variants, the two fields the class holds. A call for a configured resource
 * names it with or without a variant; Find turns the names into a Target, which the private
 * helpers take. Temporary files have no Target and go by URL, with a version where freshness
 * matters. Checking, deleting and downloading a bundle forward to the resource calls, while
 * loading one has its own helper. The node exists only from initialize to deinitialize, so calls
 * that look up a resource belong between the two.
 */
#pragma once
// The assets service: configured resources (node "CoreAssets") with
// variants, loaded as textures or asset bundles or only downloaded into the
// disk cache, and temporary files fetched by URL. Every load returns its
// request at once; outcomes arrive through the request's events and
// fields. Argument errors (unknown resource or variant, empty server url,
// a path that would leave the cache) are raised through the error policy.
// Main thread only.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <velmora/assets/asset_file_download_request.h>
#include <velmora/assets/asset_request.h>
#include <velmora/assets/assets_config_node.h>
#include <velmora/registry/core_service.h>
#include <velmora/assets/assets_service_interface.h>

namespace velmora::assets {

// IAssetsService is a virtual base and itself inherits ICoreService virtually, so every virtual
// path to ICoreService shares one subobject. Dropping either virtual could leave two of them and
// make conversions to ICoreService ambiguous.
class AssetsService : public registry::CoreService, public virtual IAssetsService {
public:
    // Hides the constant of the same name in IAssetsService, so the string read depends on which
    // type qualifies it.
    static constexpr const char* kTypeName = "Velmora.Assets.AssetsService, Assets";

    void AddDefaultVariant(const std::string& variantIdentifier) override;
    // Hands out the live list, not a copy: later changes show through the reference, and growth of
    // the vector can invalidate iterators a caller still holds.
    const std::vector<std::string>& GetDefaultVariants() const override { return defaultVariants_; }
    bool IsDownloadingResource(const std::string& resource) override;
    bool IsDownloadingResource(const std::string& resource, const std::string& variant) override;
    std::shared_ptr<IAssetRequest> GetCurrentDownloadRequest(const std::string& resource) override;
    std::shared_ptr<IAssetRequest> GetCurrentDownloadRequest(const std::string& resource,
                                                             const std::string& variant) override;
    void CancelDownload(const std::string& resource) override;
    void CancelDownload(const std::string& resource, const std::string& variant) override;
    bool IsResourceUpToDate(const std::string& resource) override;
    bool IsResourceUpToDate(const std::string& resource, const std::string& variant) override;
    void DeleteCachedResource(const std::string& resource) override;
    void DeleteCachedResource(const std::string& resource, const std::string& variant) override;
    // Default arguments are taken from the static type of the caller's expression, not from the
    // override that runs. They must therefore stay equal to those in IAssetsService, or the same
    // call would differ between a service pointer and an interface pointer.
    void DownloadResource(const std::string& resource, ProgressCallback progressChangedTo = nullptr,
                          AssetFileDownloadCallback succeeded = nullptr,
                          AssetFileDownloadCallback failed = nullptr) override;
    void DownloadResource(const std::string& resource, const std::string& variant,
                          ProgressCallback progressChangedTo = nullptr, AssetFileDownloadCallback succeeded = nullptr,
                          AssetFileDownloadCallback failed = nullptr) override;
    void DownloadTemporaryResource(const std::string& url, std::uint32_t resourceVersion,
                                   ProgressCallback progressChangedTo, AssetFileDownloadCallback succeeded,
                                   AssetFileDownloadCallback failed) override;
    bool IsTemporaryResourceUpToDate(const std::string& url, std::uint32_t resourceVersion) override;
    void DeleteTemporaryResource(const std::string& url) override;
    std::string GetCachedResourcePath(const std::string& resource) override;
    std::string GetCachedResourcePath(const std::string& resource, const std::string& variant) override;
    std::optional<std::string> GetCachedTemporaryResourcePath(const std::string& url) override;
    std::shared_ptr<TextureRequest> LoadTexture(const std::string& resource, TextureRequestCallback ended = nullptr,
                                                TextureRequestCallback progressUpdated = nullptr) override;
    std::shared_ptr<TextureRequest> LoadTexture(const std::string& resource, const std::string& variant,
                                                TextureRequestCallback ended = nullptr,
                                                TextureRequestCallback progressUpdated = nullptr) override;
    std::shared_ptr<TextureRequest> LoadTemporaryTexture(const std::string& url, std::uint32_t resourceVersion,
                                                         TextureRequestCallback ended = nullptr,
                                                         TextureRequestCallback progressUpdated = nullptr) override;
    // The bundle forms add no check of their own; a bundle is judged by the same rule as any other
    // resource, so a change to IsResourceUpToDate reaches them too.
    bool IsBundleUpToDate(const std::string& resource) override { return IsResourceUpToDate(resource); }
    bool IsBundleUpToDate(const std::string& resource, const std::string& variant) override {
        return IsResourceUpToDate(resource, variant);
    }
    std::shared_ptr<BundleRequest> LoadBundle(const std::string& resource, BundleRequestCallback ended = nullptr,
                                              BundleRequestCallback progressUpdated = nullptr) override;
    std::shared_ptr<BundleRequest> LoadBundle(const std::string& resource, const std::string& variant,
                                              BundleRequestCallback ended = nullptr,
                                              BundleRequestCallback progressUpdated = nullptr) override;
    std::shared_ptr<BundleRequest> LoadTemporaryBundle(const std::string& url, std::uint32_t resourceVersion,
                                                       BundleRequestCallback ended = nullptr,
                                                       BundleRequestCallback progressUpdated = nullptr) override;
    // Goes through the virtual DeleteCachedResource, so a subclass that overrides that one changes
    // this call as well.
    void DeleteCachedBundle(const std::string& resource) override { DeleteCachedResource(resource); }
    void DeleteCachedBundle(const std::string& resource, const std::string& variant) override {
        DeleteCachedResource(resource, variant);
    }
    void DownloadBundle(const std::string& resource, ProgressCallback progressChangedTo = nullptr,
                        AssetFileDownloadCallback succeeded = nullptr,
                        AssetFileDownloadCallback failed = nullptr) override {
        // The callbacks arrive by value and are moved on, which spares a second copy of whatever
        // they capture; they must not be used here after this call.
        DownloadResource(resource, std::move(progressChangedTo), std::move(succeeded), std::move(failed));
    }
    void DownloadBundle(const std::string& resource, const std::string& variant,
                        ProgressCallback progressChangedTo = nullptr, AssetFileDownloadCallback succeeded = nullptr,
                        AssetFileDownloadCallback failed = nullptr) override {
        DownloadResource(resource, variant, std::move(progressChangedTo), std::move(succeeded), std::move(failed));
    }

    // The node in use (nullptr outside Initialize..Deinitialize).
    const std::shared_ptr<AssetsConfigNode>& ConfigNode() const { return configNode_; }

    // The cache clearing run at start: files of variants the node no longer
    // names, and temporary files unread for the retention span. Refusals
    // are logged and skipped.
    static void ClearCache(AssetsConfigNode& node);

protected:
    // This hook and OnDeinitialize bound the time in which configNode_ is set.
    void OnInitialize() override;
    void OnDeinitialize() override;

private:
    // The result of a lookup, passed among the private helpers so that names are resolved once per
    // operation. The raw pointers own nothing: a Target is good only while the objects it points
    // at live, so it should not be kept beyond the node's lifetime.
    struct Target {
        AssetsResource* resource = nullptr;
        AssetsResourceVariant* variant = nullptr;
    };
    // Raise ArgumentException (C++ throw; the public operations pass it to
    // the error policy).
    AssetsConfigNode& Node();
    Target Find(const std::string& resource);
    // Takes the variant by name, where the overload above has only the resource to go by. Both
    // give back the same type, so the helpers below need not care which form the caller used.
    Target Find(const std::string& resource, const std::string& variant);
    const AssetsServerConfig* GetServerConfig(const AssetsResourceVariant& variant);
    std::string AddressOf(const AssetsResourceVariant& variant);
    bool IsUpToDate(const Target& t);
    bool PackedCopyUsable(const AssetsResourceVariant& variant);
    // The former cache location when it is a safe path other than the
    // variant's own, else "".
    std::string FormerPath(const Target& t);

    // The Target has a variant field whichever way it was found, so withVariant carries what the
    // Target alone cannot tell. The Target parameter also keeps this overload apart from the
    // public ones, which take strings.
    void CancelDownload(const Target& t, bool withVariant);
    void DeleteCached(const Target& t);
    // Has no default arguments, unlike the public overloads, so each caller must pass all three
    // callbacks on explicitly; one left out is a compile error, not a silently lost event.
    void DownloadResource(const Target& t, ProgressCallback progress, AssetFileDownloadCallback succeeded,
                          AssetFileDownloadCallback failed);
    // The request is made by the caller and passed in, and nothing is returned. That lets a public
    // load hand its request back at once while the outcome is written to the same object later.
    void LoadResource(const std::shared_ptr<AssetRequest>& request, const Target& t);
    // Takes the concrete BundleRequest where LoadResource takes the AssetRequest base, so
    // bundle-specific state is reachable here without a cast.
    void LoadBundle(const std::shared_ptr<BundleRequest>& request, const Target& t);
    // Works from URL and version instead of a Target, since a temporary file has no entry in the
    // node.
    void LoadTemporaryResource(const std::shared_ptr<AssetRequest>& request, const std::string& url,
                               std::uint32_t version);

    // Shared ownership: a caller that needs the node beyond deinitialize must copy the pointer,
    // because ConfigNode returns a reference to this very field.
    std::shared_ptr<AssetsConfigNode> configNode_;
    // Kept in the service and not in the node, so it does not depend on configNode_ being set.
    std::vector<std::string> defaultVariants_;
};

}  // namespace velmora::assets
