/*
 * Turns a file path or a download into a finished asset request. LoadResourceFromFile picks the
 * loader by the dynamic type of the request: textures are read and decoded inside the call,
 * bundles go through a coroutine when the engine host can run one. The two download functions
 * attach a file download to the request, pass its progress on, and then load the file or fail the
 * request. Their handlers test IsDone first, so a late report leaves an ended request alone. For
 * configured resources the request also sits in the variant as its lock until the download
 * reports.
 */
#include <velmora/assets/assets_resources_loader.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <system_error>
#include <typeinfo>

#include <velmora/assets/asset_file_download_request.h>
#include <velmora/assets/status_codes.h>
#include <velmora/foundation/exceptions.h>
#include <velmora/foundation/file_utility.h>
#include <velmora/registry/core.h>
#include <velmora/registry/engine_host_service.h>
#include <velmora/logging/log.h>
#include <velmora/platform/engine/asset_bundle.h>
#include <velmora/platform/engine/engine.h>
#include <velmora/platform/engine/texture.h>
#include <velmora/support/routine.h>
#include <velmora/support/type_registry.h>

namespace velmora::assets {

namespace {

using foundation::FileUtility;
using foundation::TargetDirectory;
using platform::engine::AssetBundle;
using platform::engine::Engine;

constexpr const char* kBundleLoadFailed =
    "Requested asset bundle cannot be loaded. Make sure it has not been loaded already.";
constexpr const char* kTextureLoadFailed = "Requested texture cannot be loaded. Make sure it is encoded as jpg or png.";

// Common ending of the direct load and of the routine. A null bundle is the failure signal, and
// the status code is set first because the success flag given to Finish is read back from it.
void EndBundleLoad(BundleRequest& request, std::shared_ptr<AssetBundle> bundle) {
    request.Bundle = std::move(bundle);
    if (!request.Bundle) {
        request.SetError(kBundleLoadFailed);
        request.SetStatusCode(AssetsRequestStatusCode::ResourceLoadFailed);
    } else {
        request.SetStatusCode(AssetsRequestStatusCode::Success);
    }
    request.Finish(request.StatusCode() == AssetsRequestStatusCode::Success);
}

// Finishes the request when the routine is stopped before its end (the
// engine host tears down): a pending load never stays pending.
struct FinishOnStop {
    std::shared_ptr<BundleRequest> request;
    ~FinishOnStop() {
        if (request && !request->IsDone()) {
            request->SetError("The asset bundle load was stopped before it ended.");
            request->Finish(false);
        }
    }
};

// Both parameters are taken by value: the coroutine frame lives on over later frames, after the
// caller's own variables are gone.
Routine LoadBundleRoutine(std::shared_ptr<BundleRequest> request, std::string path) {
    FinishOnStop guard{request};
    Engine* engine = Engine::Instance();
    if (!engine) {
        EndBundleLoad(*request, nullptr);
        co_return;
    }
    auto op = engine->Bundles().LoadFromFileAsync(path);
    // Once set, the flag stays set, so a shutdown seen during the wait still counts if the
    // framework has left that state when the operation ends. The loop goes on waiting even then,
    // because the bundle can be unloaded only after the operation has delivered it.
    bool tearingDown = false;
    while (!op->IsDone()) {
        if (registry::Core::IsDeinitializing()) tearingDown = true;
        if (!tearingDown) request->SetProgress(op->Progress());
        co_await NextFrame{};
    }
    // The state is asked once more because the loop body does not run at all when the operation is
    // done at the first test, and because shutdown may begin after the last pass.
    if (tearingDown || registry::Core::IsDeinitializing()) {
        // Nobody will receive this bundle, so it is unloaded here instead of staying in the engine
        // without an owner.
        if (op->Bundle()) op->Bundle()->Unload(true);
        request->SetProgress(0);
        request->Bundle = nullptr;
        // An error that is already on the request is kept, as it tells more than this general one.
        if (request->Error().empty()) request->SetError("The asset bundle load ended while the framework shut down.");
        request->Finish(false);
        co_return;
    }
    EndBundleLoad(*request, op->Bundle());
}

std::string AbsolutePath(const std::string& relativePath, TargetDirectory directory) {
    return FileUtility::GetGlobalPathToFile(relativePath, directory);
}

// The size of a file on the disk; nothing for a packed one or a missing one.
std::optional<std::uint64_t> SizeOnDisk(const std::string& path) {
    std::error_code ec;
    if (!std::filesystem::is_regular_file(path, ec)) return std::nullopt;
    const auto size = std::filesystem::file_size(path, ec);
    if (ec) return std::nullopt;
    return size;
}

// Reads, decodes and finishes within the call, so the callbacks of the request can run before the
// caller gets control back.
void LoadTexture(TextureRequest& request, const std::string& relativePath, TargetDirectory directory) {
    std::optional<FileUtility::Bytes> bytes;
    std::string path;
    auto download = request.FileDownloadRequest();
    // With a download attached, its destination path is used and both relativePath and directory
    // are ignored. That path is complete, which is why the read below uses the Global directory
    // for it.
    path = download ? download->DestinationPath() : AbsolutePath(relativePath, directory);
    // The size is tested before reading, so that an oversized file never gets into memory. With a
    // limit of 1000, a file of 1000 bytes is read and one of 1001 is refused; when no size is
    // known, the limit is not applied.
    if (const auto size = SizeOnDisk(path); size && *size > request.MaxFileBytes) {
        const std::string error = "Texture file \"" + path + "\" is " + std::to_string(*size) + " bytes, larger than " +
                                  std::to_string(request.MaxFileBytes) + " bytes: it is not read.";
        request.SetError(error);  // logged as the request finishes
        request.SetStatusCode(AssetsRequestStatusCode::ResourceLoadFailed);
        request.Finish(false);
        return;
    }
    try {
        if (download) {
            bytes = FileUtility::ReadBinaryFile(path, TargetDirectory::Global);
        } else {
            bytes = FileUtility::ReadBinaryFile(relativePath, directory);
        }
    } catch (const std::exception&) {
        // A failed read is treated like a missing file: it is logged below and ends in the common
        // texture error.
        bytes.reset();
    }
    std::shared_ptr<platform::engine::Texture> texture;
    if (!bytes) {
        logging::Log::WarningFormat("Resource \"{0}\" is read as null, please check if file exist.", path);
    } else {
        texture = std::make_shared<platform::engine::Texture>(2, 2);
        // Bytes that do not decode drop the texture, so they end in the same failure branch as an
        // unread file.
        if (!texture->LoadImage(*bytes)) texture.reset();
    }
    if (!texture) {
        request.SetError(kTextureLoadFailed);
        request.SetStatusCode(AssetsRequestStatusCode::ResourceLoadFailed);
        request.Finish(false);
        return;
    }
    // The texture is stored before Finish, so that whoever is told of the end already finds it on
    // the request.
    request.LoadedTexture = std::move(texture);
    logging::Log::InfoFormat("Loaded Texture from path {0}.", path);
    request.SetStatusCode(AssetsRequestStatusCode::Success);
    request.Finish(true);
}

// The download's outcome on the request (already mapped to an assets code).
void FailFromDownload(AssetRequest& request, const IAssetFileDownloadRequest& download) {
    request.SetError(download.Error());
    request.SetStatusCode(download.StatusCode());
    request.SetState(AssetRequestState::Idle);
    request.Finish(false);
}

}  // namespace

void AssetsResourcesLoader::LoadResourceFromFile(const std::shared_ptr<AssetRequest>& request,
                                                 const std::string& relativePath, TargetDirectory directory) {
    // A request that has already ended, for example by a cancel, is neither loaded nor finished a
    // second time.
    if (request->IsDone()) return;
    request->SetState(AssetRequestState::Loading);
    if (auto bundle = std::dynamic_pointer_cast<BundleRequest>(request)) {
        const std::string path = AbsolutePath(relativePath, directory);
        auto host = registry::Core::EngineHost();
        // The coroutine needs an initialized host to drive it. Without one the bundle is loaded in
        // this call, which blocks until it ends; without an engine the null bundle ends the
        // request as failed.
        if (host && host->IsInitialized()) {
            host->StartRoutine(LoadBundleRoutine(bundle, path));
        } else {
            Engine* engine = Engine::Instance();
            EndBundleLoad(*bundle, engine ? engine->Bundles().LoadFromFile(path) : nullptr);
        }
        return;
    }
    if (auto texture = std::dynamic_pointer_cast<TextureRequest>(request)) {
        LoadTexture(*texture, relativePath, directory);
        return;
    }
    // The state is put back before the raise, since Throw may leave this function and the request
    // is not being loaded by anyone.
    request->SetState(AssetRequestState::Idle);
    // typeid on a reference to a polymorphic object gives its dynamic type, so the message names
    // the derived request kind.
    const auto& raw = *request;
    foundation::Exceptions::Throw(
        ArgumentException("Unsupported AssetRequest type: " + DottedTypeName(typeid(raw)) + "."));
}

void AssetsResourcesLoader::DownloadResourceFromRemoteAndLoad(const std::shared_ptr<AssetRequest>& request,
                                                              const std::string& relativeSavePath,
                                                              const std::string& url, std::uint32_t version,
                                                              std::int32_t timeout) {
    // The save path comes before the url here, while the other overload takes them the other way
    // round. Both are strings, so the compiler does not notice a swap.
    request->SetState(AssetRequestState::Downloading);
    auto download = std::make_shared<AssetFileDownloadRequest>(url, relativeSavePath, version, timeout);
    request->SetFileDownloadRequest(download);
    // The handlers hold the request weakly: when its last owner lets go of it, later reports do
    // nothing.
    std::weak_ptr<AssetRequest> weak = request;
    download->StartDownload(
        [weak](float p) {
            if (auto r = weak.lock(); r && !r->IsDone()) r->SetProgress(p);
        },
        [weak](const std::shared_ptr<IAssetFileDownloadRequest>& d) {
            auto r = weak.lock();
            if (!r || r->IsDone()) return;
            LoadResourceFromFile(r, d->DownloadedFileLocation(), TargetDirectory::PersistentDataPath);
        },
        [weak](const std::shared_ptr<IAssetFileDownloadRequest>& d) {
            auto r = weak.lock();
            if (!r || r->IsDone()) return;
            FailFromDownload(*r, *d);
        });
}

void AssetsResourcesLoader::DownloadResourceFromRemoteAndLoad(
    const std::shared_ptr<AssetRequest>& request, const std::string& url, const std::string& relativeSavePath,
    std::uint32_t version, const std::weak_ptr<AssetsConfigNode>& node, const std::string& resourceIdentifier,
    const std::string& variantIdentifier, std::int32_t timeout) {
    request->SetState(AssetRequestState::Downloading);
    auto download = std::make_shared<AssetFileDownloadRequest>(url, relativeSavePath, version, timeout);
    request->SetFileDownloadRequest(download);
    // The pointer is used in this statement only. The handlers look the variant up again, as the
    // configuration may change during the download.
    if (auto n = node.lock())
        if (auto* v = LocateVariant(*n, resourceIdentifier, variantIdentifier)) v->SetDownloadRequest(request);
    // The request is held strongly: it is the variant's lock until the
    // download reports.
    std::shared_ptr<AssetRequest> held = request;
    download->StartDownload(
        [weak = std::weak_ptr<AssetRequest>(request)](float p) {
            if (auto r = weak.lock(); r && !r->IsDone()) r->SetProgress(p);
        },
        [held, node, resourceIdentifier, variantIdentifier](const std::shared_ptr<IAssetFileDownloadRequest>& d) {
            // The load is started before the lock is released, so a texture has already been read
            // from the saved file when the variant becomes free.
            if (!held->IsDone())
                LoadResourceFromFile(held, d->DownloadedFileLocation(), TargetDirectory::PersistentDataPath);
            ReleaseLock(node, resourceIdentifier, variantIdentifier, held.get());
        },
        [held, node, resourceIdentifier, variantIdentifier](const std::shared_ptr<IAssetFileDownloadRequest>& d) {
            // The lock goes first here: failing the request runs its callbacks, and one of them
            // may want to start the same download again.
            ReleaseLock(node, resourceIdentifier, variantIdentifier, held.get());
            if (!held->IsDone()) FailFromDownload(*held, *d);
        });
}

AssetsResourceVariant* AssetsResourcesLoader::LocateVariant(AssetsConfigNode& node,
                                                            const std::string& resourceIdentifier,
                                                            const std::string& variantIdentifier) {
    // The first resource with the name decides the result; a later one with the same name is not
    // searched. The returned pointer refers into the node and is valid only while its lists stay
    // unchanged.
    for (auto& resource : node.resources) {
        if (resource.identifier != resourceIdentifier) continue;
        if (!resource.HasVariants())
            return resource.defaultVariant.identifier == variantIdentifier ? &resource.defaultVariant : nullptr;
        for (auto& v : resource.variants)
            if (v.identifier == variantIdentifier) return &v;
        return nullptr;
    }
    return nullptr;
}

void AssetsResourcesLoader::ReleaseLock(const std::weak_ptr<AssetsConfigNode>& node,
                                        const std::string& resourceIdentifier, const std::string& variantIdentifier,
                                        const AssetRequest* request) {
    auto n = node.lock();
    if (!n) return;
    // The lock is compared by address, so a late report of an older request cannot clear the lock
    // that a newer one has set.
    if (auto* v = LocateVariant(*n, resourceIdentifier, variantIdentifier); v && v->DownloadRequest().get() == request)
        v->SetDownloadRequest(nullptr);
}

}  // namespace velmora::assets
