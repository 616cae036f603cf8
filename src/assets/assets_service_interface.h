/*
 * Defines the abstract contract through which callers check, download, load and delete assets
 * without depending on the concrete service. Configured resources come in pairs of overloads, one
 * by resource name and one that also names a variant, while temporary files are addressed by URL.
 * Downloads return nothing and report through callbacks; loads return a shared request and also
 * accept callbacks that receive that kind of request by reference. The older bundle calls remain
 * as deprecated members beside the resource calls that replace them.
 */
#pragma once
// The interface of AssetsService (assets_service.h holds the implementation).
#include <velmora/assets/asset_request.h>
#include <velmora/registry/core_service.h>

namespace velmora::assets {

using TextureRequestCallback = std::function<void(TextureRequest&)>;
using BundleRequestCallback = std::function<void(BundleRequest&)>;

// Inherits ICoreService virtually so that an implementation can also derive from a base that
// brings in ICoreService virtually and still hold a single copy of it.
class IAssetsService : public virtual registry::ICoreService {
public:
    static constexpr const char* kTypeName = "Velmora.Assets.IAssetsService, Assets";
    static constexpr const char* kTypeKey = "servicesFacade/servicesConfig/assetsServiceType";
    // Equals the part of AssetsService::kTypeName before the comma; as whole strings the two
    // differ, so a direct comparison between them fails.
    static constexpr const char* kDefaultType = "Velmora.Assets.AssetsService";

    virtual void AddDefaultVariant(const std::string& variantIdentifier) = 0;
    virtual const std::vector<std::string>& GetDefaultVariants() const = 0;
    virtual bool IsDownloadingResource(const std::string& resource) = 0;
    virtual bool IsDownloadingResource(const std::string& resource, const std::string& variant) = 0;
    // Since DownloadResource returns void, this is the way from a resource name to the request of
    // a running download. The result is shared, so a caller that keeps it also keeps the request
    // object alive.
    virtual std::shared_ptr<IAssetRequest> GetCurrentDownloadRequest(const std::string& resource) = 0;
    virtual std::shared_ptr<IAssetRequest> GetCurrentDownloadRequest(const std::string& resource,
                                                                     const std::string& variant) = 0;
    virtual void CancelDownload(const std::string& resource) = 0;
    virtual void CancelDownload(const std::string& resource, const std::string& variant) = 0;
    virtual bool IsResourceUpToDate(const std::string& resource) = 0;
    virtual bool IsResourceUpToDate(const std::string& resource, const std::string& variant) = 0;
    virtual void DeleteCachedResource(const std::string& resource) = 0;
    virtual void DeleteCachedResource(const std::string& resource, const std::string& variant) = 0;
    // The defaults here apply to calls made through the interface; an override's own defaults
    // apply only to calls through its type. Change both together.
    virtual void DownloadResource(const std::string& resource, ProgressCallback progressChangedTo = nullptr,
                                  AssetFileDownloadCallback succeeded = nullptr,
                                  AssetFileDownloadCallback failed = nullptr) = 0;
    virtual void DownloadResource(const std::string& resource, const std::string& variant,
                                  ProgressCallback progressChangedTo = nullptr,
                                  AssetFileDownloadCallback succeeded = nullptr,
                                  AssetFileDownloadCallback failed = nullptr) = 0;
    // Unlike DownloadResource, no callback has a default, so a caller with no interest in one must
    // still pass an empty callback.
    virtual void DownloadTemporaryResource(const std::string& url, std::uint32_t resourceVersion,
                                           ProgressCallback progressChangedTo, AssetFileDownloadCallback succeeded,
                                           AssetFileDownloadCallback failed) = 0;
    // The version is part of the question here, but not of deletion or path lookup below. For one
    // URL, versions 3 and 4 are two separate checks, while DeleteTemporaryResource takes the URL
    // alone and cannot single out either.
    virtual bool IsTemporaryResourceUpToDate(const std::string& url, std::uint32_t resourceVersion) = 0;
    virtual void DeleteTemporaryResource(const std::string& url) = 0;
    virtual std::string GetCachedResourcePath(const std::string& resource) = 0;
    virtual std::string GetCachedResourcePath(const std::string& resource, const std::string& variant) = 0;
    // The optional lets a caller tell the lack of a path from a path string, so it must be tested
    // before use; the configured-resource forms return a plain string instead.
    virtual std::optional<std::string> GetCachedTemporaryResourcePath(const std::string& url) = 0;
    // Both callbacks have the same signature, so swapping them compiles without complaint. A load
    // has one ended callback where a download has succeeded and failed, so the outcome has to be
    // read from the request passed in.
    virtual std::shared_ptr<TextureRequest> LoadTexture(const std::string& resource,
                                                        TextureRequestCallback ended = nullptr,
                                                        TextureRequestCallback progressUpdated = nullptr) = 0;
    // The second argument picks the overload: with a string literal, as in LoadTexture("a", "b"),
    // "b" becomes the variant because it is not callable, while a lambda in that place becomes
    // ended of the shorter form.
    virtual std::shared_ptr<TextureRequest> LoadTexture(const std::string& resource, const std::string& variant,
                                                        TextureRequestCallback ended = nullptr,
                                                        TextureRequestCallback progressUpdated = nullptr) = 0;
    virtual std::shared_ptr<TextureRequest> LoadTemporaryTexture(const std::string& url, std::uint32_t resourceVersion,
                                                                 TextureRequestCallback ended = nullptr,
                                                                 TextureRequestCallback progressUpdated = nullptr) = 0;
    // The attribute warns callers that go through this interface, but the method is still pure
    // virtual, so each concrete implementation has to supply it. Attributes are not inherited by
    // overrides, so calls through an implementing type warn only if it repeats the attribute.
    [[deprecated("This method is obsolete. Use IsResourceUpToDate instead.")]] virtual bool IsBundleUpToDate(
        const std::string& resource) = 0;
    [[deprecated("This method is obsolete. Use IsResourceUpToDate instead.")]] virtual bool IsBundleUpToDate(
        const std::string& resource, const std::string& variant) = 0;
    virtual std::shared_ptr<BundleRequest> LoadBundle(const std::string& resource,
                                                      BundleRequestCallback ended = nullptr,
                                                      BundleRequestCallback progressUpdated = nullptr) = 0;
    virtual std::shared_ptr<BundleRequest> LoadBundle(const std::string& resource, const std::string& variant,
                                                      BundleRequestCallback ended = nullptr,
                                                      BundleRequestCallback progressUpdated = nullptr) = 0;
    // Takes no variant, as variants belong to configured resources; the version takes that place
    // in the argument list.
    virtual std::shared_ptr<BundleRequest> LoadTemporaryBundle(const std::string& url, std::uint32_t resourceVersion,
                                                               BundleRequestCallback ended = nullptr,
                                                               BundleRequestCallback progressUpdated = nullptr) = 0;
    [[deprecated("This method is obsolete. Use DeleteCachedResource instead.")]] virtual void DeleteCachedBundle(
        const std::string& resource) = 0;
    [[deprecated("This method is obsolete. Use DeleteCachedResource instead.")]] virtual void DeleteCachedBundle(
        const std::string& resource, const std::string& variant) = 0;
    [[deprecated("This method is obsolete. Use DownloadResource instead.")]] virtual void DownloadBundle(
        const std::string& resource, ProgressCallback progressChangedTo = nullptr,
        AssetFileDownloadCallback succeeded = nullptr, AssetFileDownloadCallback failed = nullptr) = 0;
    // Keeps the parameter order of the DownloadResource overload with a variant, so a caller can
    // switch by changing only the name.
    [[deprecated("This method is obsolete. Use DownloadResource instead.")]] virtual void DownloadBundle(
        const std::string& resource, const std::string& variant, ProgressCallback progressChangedTo = nullptr,
        AssetFileDownloadCallback succeeded = nullptr, AssetFileDownloadCallback failed = nullptr) = 0;
};

}  // namespace velmora::assets
