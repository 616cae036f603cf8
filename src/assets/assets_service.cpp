/*
 * Serves configured assets and assets named by a url, choosing between packed copies, cached files
 * and downloads. Find turns names into a Target and raises ArgumentException for unknown ones; the
 * guard helpers catch that and hand it to the error policy. The start builds the configuration
 * node, drops resources the cache cannot hold and then cleans the cache, so lookups see the
 * reduced list. A request stored in a variant marks its running download and keeps a second one
 * from starting. Download handlers hold the node weakly and find the variant again by name.
 */
#include <velmora/assets/assets_service.h>

#include <algorithm>
#include <chrono>
#include <set>

#include <velmora/assets/assets_resources_loader.h>
#include <velmora/assets/assets_utility.h>
#include <velmora/assets/cache.h>
#include <velmora/assets/status_codes.h>
#include <velmora/foundation/exceptions.h>
#include <velmora/foundation/file_utility.h>
#include <velmora/registry/core.h>
#include <velmora/logging/log.h>
#include <velmora/platform/engine/asset_bundle.h>
#include <velmora/platform/engine/engine.h>
#include <velmora/config/config.h>

namespace velmora::assets {

namespace {

using foundation::FileUtility;
using foundation::TargetDirectory;

// Runs `f`; an argument error goes to the error policy, and `fallback` is
// returned when the policy only reports it.
template <class R, class F>
R Guard(F&& f, R fallback) {
    // Only ArgumentException is handled here; other exceptions pass through to the caller. The
    // error is built anew from its text, so a derived type arrives at the policy as a plain
    // ArgumentException.
    try {
        return f();
    } catch (const ArgumentException& e) {
        foundation::Exceptions::Throw(ArgumentException(e.what()));
        return fallback;
    }
}

template <class F>
void GuardVoid(F&& f) {
    try {
        f();
    } catch (const ArgumentException& e) {
        foundation::Exceptions::Throw(ArgumentException(e.what()));
    }
}

// The argument error is thrown when the policy throws (the request is not
// finished: its callbacks never run); when the policy only reports it, the
// caller receives a request finished with the error.
template <class T, class F>
std::shared_ptr<T> GuardLoad(const std::shared_ptr<T>& request, F&& f) {
    try {
        f();
    } catch (const ArgumentException& e) {
        // The policy is asked before the request is touched. If it throws, control leaves here
        // with the request unfinished; otherwise the request is finished as failed first and the
        // error is reported at the end.
        if (foundation::Exceptions::ThrowExceptions()) foundation::Exceptions::Throw(ArgumentException(e.what()));
        if (!request->IsDone()) {
            request->SetError(e.what());
            request->SetStatusCode(AssetsRequestStatusCode::BadWebRequest);
            request->SetState(AssetRequestState::Idle);
            request->Finish(false);
        }
        foundation::Exceptions::Throw(ArgumentException(e.what()));
    }
    return request;
}

// The text starts with a space so that it can follow a quoted name directly: for a resource logo
// with the variant hd, the log reads: resource "logo" variant "hd". Without an identifier nothing
// is added.
std::string VariantSuffix(const AssetsResourceVariant& v) {
    return v.identifier.empty() ? std::string() : " variant \"" + v.identifier + "\"";
}

template <class T, class C>
std::shared_ptr<T> MakeRequest(C ended, C progressUpdated) {
    // The callbacks are subscribed before any loading starts, because textures, bundles found in
    // memory and refused requests finish inside the load call, and a later subscriber would miss
    // that.
    auto request = std::make_shared<T>();
    if (ended) request->Finished().Subscribe(std::move(ended));
    if (progressUpdated) request->ProgressUpdated().Subscribe(std::move(progressUpdated));
    return request;
}

// Takes out of the configuration each resource whose files the cache could
// not hold: a name too long for the file system, or a cache path that an
// earlier resource already uses. Each is refused with an error line; the
// rest start as usual. Unsafe names stay: their requests fail one by one.
void RefuseUnusableResources(AssetsConfigNode& node) {
    // Holds the paths of accepted resources only. If A uses path p and B uses p and q, B is
    // refused and q stays free, so a later C may still use q.
    std::set<std::string> taken;
    auto& resources = node.resources;
    for (auto it = resources.begin(); it != resources.end();) {
        std::string why;
        std::vector<std::string> paths;
        for (auto* v : it->GetVariants()) {
            std::string path;
            try {
                path = AssetsUtility::GetVariantCachePath(*it, *v);
            } catch (const ArgumentException&) {
                // A variant without a valid path claims none, so it can neither collide with
                // others nor get its resource refused.
                continue;
            }
            try {
                // The longest name the entry uses: its metadata (or an
                // appended extension of the same length).
                (void)FileUtility::GetGlobalPathToFile(path + Cache::MetaExtension, Cache::CacheTargetDirectory);
            } catch (const std::exception& e) {
                why = DescribeException(e);
                break;
            }
            // The list of the current resource is searched as well, since its paths enter the set
            // only after all its variants have passed. Two variants of one resource that share a
            // path are thus found too.
            if (taken.count(path) || std::find(paths.begin(), paths.end(), path) != paths.end()) {
                why = "its cache path \"" + path + "\" is already used by another resource";
                break;
            }
            paths.push_back(std::move(path));
        }
        if (why.empty()) {
            taken.insert(paths.begin(), paths.end());
            ++it;
            continue;
        }
        logging::Log::ErrorFormat("AssetsService :: The resource \"{0}\" is refused: {1}", it->identifier, why);
        // erase returns the element after the removed one, so the iterator is not advanced here.
        // Later elements move, which makes earlier pointers into the list stale; this must run
        // before any Target is handed out.
        it = resources.erase(it);
    }
}

}  // namespace

std::vector<AssetsResourceVariant*> AssetsResource::GetVariants() {
    // Gives callers one loop for both forms of a resource: the default variant stands alone when
    // the list is empty and is left out otherwise. The pointers refer into this resource and end
    // with a change to its list.
    std::vector<AssetsResourceVariant*> out;
    if (variants.empty()) {
        out.push_back(&defaultVariant);
    } else {
        for (auto& v : variants) out.push_back(&v);
    }
    return out;
}

std::chrono::seconds AssetsConfigNode::TemporaryResourcesRetentionTimeSpan() {
    // Computed once and kept, so a later change of the configured number of days has no effect.
    // The days are limited before the multiplication: 7 gives 604800 seconds, and a negative
    // number gives 0.
    if (!retention_) {
        const std::int64_t days = std::clamp<std::int64_t>(temporaryResourcesRetention, 0, MaxRetentionDays);
        retention_ = std::chrono::seconds(days * 86400);
    }
    return *retention_;
}

AssetsResource* AssetsConfigNode::FindResource(const std::string& name) {
    // The first match wins. An unknown name raises instead of returning null, which lets the
    // callers use the pointer without a test.
    for (auto& r : resources)
        if (r.identifier == name) return &r;
    throw ArgumentException("Could not find resource named \"" + name + "\" in Assets config.");
}

// --- start and teardown -----------------------------------------------------

void AssetsService::OnInitialize() {
    auto config = registry::Core::Config();
    configNode_ = config ? config->GetDeserializedPropertyTree<AssetsConfigNode>(AssetsConfigNode::NodeKey) : nullptr;
    // A missing configuration or section becomes an empty node, so the service still starts and
    // every configured name is simply unknown.
    if (!configNode_) configNode_ = std::make_shared<AssetsConfigNode>();
    defaultVariants_.clear();
    // Must come before ClearCache, which treats the remaining resources as the configured ones.
    // Files of a refused resource then count as undefined and can be removed.
    RefuseUnusableResources(*configNode_);
    ClearCache(*configNode_);
}

void AssetsService::OnDeinitialize() {
    defaultVariants_.clear();
    // Running downloads are cancelled while the node still exists, because their handlers reach
    // the variant through it. The targets are built by hand instead of with Find, which relies on
    // the default variants cleared just above.
    if (configNode_) {
        for (auto& resource : configNode_->resources) {
            for (auto* v : resource.GetVariants()) {
                if (!v->IsDownloading()) continue;
                CancelDownload(Target{&resource, v}, resource.HasVariants());
            }
        }
    }
    configNode_.reset();
}

void AssetsService::ClearCache(AssetsConfigNode& node) {
    // The cache paths of the current configuration, without an appended extension. Whatever lies
    // in the resources directory is compared with this set, so a path missing here means its file
    // is removed.
    std::set<std::string> configured;
    for (auto& resource : node.resources) {
        for (auto* v : resource.GetVariants()) {
            try {
                configured.insert(AssetsUtility::GetVariantCachePath(resource, *v));
            } catch (const ArgumentException& e) {
                // One bad name only loses its own entry in the set; the cleaning goes on with the
                // others.
                logging::Log::WarningFormat("AssetsService :: ClearCache skips a resource: {0}", e.what());
            }
        }
    }
    // Downloads of a process that was killed leave temporaries beside their entries.
    for (const auto& base : configured) {
        try {
            Cache::RemoveStaleTemporaries(base);
        } catch (const std::exception& e) {
            logging::Log::WarningFormat("AssetsService :: ClearCache skips a resource: {0}", e.what());
        }
    }
    Cache::RemoveStaleTemporariesIn(AssetsUtility::TemporaryFilesRelativePath);
    for (const auto& entry : Cache::GetFilesInDirectory(AssetsUtility::ResourcesRelativePath)) {
        if (configured.count(entry)) continue;
        // A configured file saved with the extension of its content type.
        const std::string ext = AssetsUtility::KnownExtensionOf(entry);
        // For a configured path x/logo and an entry x/logo.png with the known extension .png,
        // cutting the last four characters gives x/logo, which is in the set, so the file stays.
        if (!ext.empty() && configured.count(entry.substr(0, entry.size() - ext.size()))) continue;
        try {
            logging::Log::InfoFormat("Removed undefined assets resource from the cache: {0}", entry);
            Cache::DeleteFile(entry, true);
        } catch (const std::exception& e) {
            logging::Log::WarningFormat("AssetsService :: ClearCache could not remove {0}: {1}", entry, e.what());
        }
    }
    // Taken once, so that both passes over the temporary files measure age against the same
    // moment.
    const auto now = std::chrono::system_clock::now();
    const auto retention = node.TemporaryResourcesRetentionTimeSpan();
    for (const auto& entry : Cache::GetFilesInDirectory(AssetsUtility::TemporaryFilesRelativePath)) {
        try {
            const auto accessed = Cache::GetLastAccessTimeToFile(entry);
            // An entry without an access time is kept, as its age is unknown. With a retention of
            // 7 days, a file last used on day 10 stays through the same time on day 17 and is
            // removed after it.
            if (!accessed || *accessed + retention >= now) continue;
            logging::Log::InfoFormat("Removed unused assets temporary file from the cache: {0}", entry);
            Cache::DeleteFile(entry, false);
        } catch (const std::exception& e) {
            logging::Log::WarningFormat("AssetsService :: ClearCache could not remove {0}: {1}", entry, e.what());
        }
    }
    // Data files that never got their metadata (the process ended between
    // the two) are found by no lookup: unconfigured ones go at once,
    // temporary ones once unused for the retention time.
    auto withoutMetadata = [](const std::string& directory) {
        // The names are collected first and the callers delete afterwards, so the directory is not
        // changed while it is being listed.
        std::vector<std::string> orphans;
        // Before the first download the directory may not exist; that gives an empty list and not
        // a failed listing.
        if (!FileUtility::DirectoryExists(directory, Cache::CacheTargetDirectory)) return orphans;
        for (const auto& file : FileUtility::GetFiles(directory, "*", Cache::CacheTargetDirectory, true)) {
            const auto slash = file.find_last_of('/');
            const std::string name = slash == std::string::npos ? file : file.substr(slash + 1);
            // Names that start with a dot and the metadata files themselves are not data files, so
            // they are never reported as orphans.
            if (name.empty() || name.front() == '.' || file.ends_with(Cache::MetaExtension)) continue;
            const std::string ext = AssetsUtility::KnownExtensionOf(file);
            const std::string base = file.substr(0, file.size() - ext.size());
            // Metadata may carry the full file name or the name without the known extension. For
            // logo.png both logo.png and logo are tried with the metadata extension, and either
            // one is enough to keep the file.
            if (FileUtility::FileExists(file + Cache::MetaExtension, Cache::CacheTargetDirectory) ||
                (!ext.empty() && FileUtility::FileExists(base + Cache::MetaExtension, Cache::CacheTargetDirectory)))
                continue;
            orphans.push_back(file);
        }
        return orphans;
    };
    for (const auto& file : withoutMetadata(AssetsUtility::ResourcesRelativePath)) {
        const std::string ext = AssetsUtility::KnownExtensionOf(file);
        if (configured.count(file) || (!ext.empty() && configured.count(file.substr(0, file.size() - ext.size()))))
            continue;  // downloaded again over it
        try {
            logging::Log::InfoFormat("Removed assets file without metadata from the cache: {0}", file);
            Cache::DeleteFile(file, true);
        } catch (const std::exception& e) {
            logging::Log::WarningFormat("AssetsService :: ClearCache could not remove {0}: {1}", file, e.what());
        }
    }
    for (const auto& file : withoutMetadata(AssetsUtility::TemporaryFilesRelativePath)) {
        try {
            // The same age rule as for entries with metadata: a recently used file is left alone
            // even though no lookup finds it.
            const auto accessed = Cache::GetLastAccessTimeToFile(file);
            if (!accessed || *accessed + retention >= now) continue;
            logging::Log::InfoFormat("Removed assets file without metadata from the cache: {0}", file);
            Cache::DeleteFile(file, false);
        } catch (const std::exception& e) {
            logging::Log::WarningFormat("AssetsService :: ClearCache could not remove {0}: {1}", file, e.what());
        }
    }
}

// --- lookups ----------------------------------------------------------------

AssetsConfigNode& AssetsService::Node() {
    // Raises the same exception type as an unknown name, so the guarded methods treat a call
    // before the start or after the teardown like any other argument error.
    if (!configNode_) throw ArgumentException("The assets service is not initialized.");
    return *configNode_;
}

AssetsService::Target AssetsService::Find(const std::string& resource) {
    AssetsResource* r = Node().FindResource(resource);
    // Without variants the default variant is the target and the list of default names plays no
    // part. Otherwise the order inside the resource decides, not the order of AddDefaultVariant:
    // with variants sd and hd and the defaults added as hd, sd, the result is sd.
    if (!r->HasVariants()) return {r, &r->defaultVariant};
    for (auto& v : r->variants)
        if (std::find(defaultVariants_.begin(), defaultVariants_.end(), v.identifier) != defaultVariants_.end())
            return {r, &v};
    throw ArgumentException("Resource with identifier \"" + r->identifier +
                            "\" contains at least one variant. None from default variants were found. Use GetVariant "
                            "with variantName instead.");
}

AssetsService::Target AssetsService::Find(const std::string& resource, const std::string& variant) {
    AssetsResource* r = Node().FindResource(resource);
    // Only the variant list is searched. For a resource without variants this overload therefore
    // raises, whatever name is given.
    for (auto& v : r->variants)
        if (v.identifier == variant) return {r, &v};
    throw ArgumentException("Variant with identifier \"" + variant + "\" does not exist in \"" + resource +
                            "\" resource.");
}

const AssetsServerConfig* AssetsService::GetServerConfig(const AssetsResourceVariant& variant) {
    // A custom server counts only when it has a url; otherwise the common one is used, or null
    // when there is none. The pointer refers into the configuration, so it must not be kept past
    // the node.
    if (variant.customServerConfig && !variant.customServerConfig->url.empty()) return &*variant.customServerConfig;
    return Node().serverConfig ? &*Node().serverConfig : nullptr;
}

std::string AssetsService::AddressOf(const AssetsResourceVariant& variant) {
    const AssetsServerConfig* server = GetServerConfig(variant);
    return AssetsUtility::CombineUri(server ? server->url : std::string(), variant.serverRelativePath);
}

bool AssetsService::PackedCopyUsable(const AssetsResourceVariant& variant) {
    // The packed version has to reach the required one: with 3 required, a packed 3 or 4 can be
    // used and a packed 2 cannot.
    if (variant.streamingAssetsPath.empty() || variant.versionInStreamingAssets < variant.requiredVersion) return false;
    try {
        AssetsUtility::CheckCachePath(variant.streamingAssetsPath, "Streaming assets path");
        return FileUtility::FileExists(variant.streamingAssetsPath, TargetDirectory::StreamingAssets);
    } catch (const std::exception&) {
        // An exception from the path check or the file lookup means there is no packed copy, so
        // the caller goes on to the cache or a download instead of failing.
        return false;
    }
}

bool AssetsService::IsUpToDate(const Target& t) {
    // A usable packed copy makes the state of the cache irrelevant, in the same order as
    // LoadResource. A file that still lies under FormerPath is not considered here;
    // DownloadResource looks for it separately.
    if (PackedCopyUsable(*t.variant)) return true;
    return Cache::IsCachedEntryUpToDate(AssetsUtility::GetVariantCachePath(*t.resource, *t.variant),
                                        t.variant->requiredVersion);
}

std::string AssetsService::FormerPath(const Target& t) {
    // Derives the cache path from the server path. An empty result means there is nothing to move:
    // no server path is set, the path cannot be used, or it equals the current one, where a move
    // would have the same source and target.
    if (t.variant->serverRelativePath.empty()) return {};
    try {
        std::string former = AssetsUtility::GetFilePathInCache(t.variant->serverRelativePath);
        if (former == AssetsUtility::GetVariantCachePath(*t.resource, *t.variant)) return {};
        return former;
    } catch (const ArgumentException&) {
        return {};
    }
}

void AssetsService::AddDefaultVariant(const std::string& variantIdentifier) {
    // Repeated names do no harm, since Find only tests whether a name is in the list.
    defaultVariants_.push_back(variantIdentifier);
}

bool AssetsService::IsDownloadingResource(const std::string& resource) {
    return Guard([&] { return Find(resource).variant->IsDownloading(); }, false);
}

bool AssetsService::IsDownloadingResource(const std::string& resource, const std::string& variant) {
    return Guard([&] { return Find(resource, variant).variant->IsDownloading(); }, false);
}

std::shared_ptr<IAssetRequest> AssetsService::GetCurrentDownloadRequest(const std::string& resource) {
    // A null result has two sources: no download is running for the variant, or the name was
    // unknown and the policy only reported it.
    return Guard([&] { return std::shared_ptr<IAssetRequest>(Find(resource).variant->DownloadRequest()); },
                 std::shared_ptr<IAssetRequest>());
}

std::shared_ptr<IAssetRequest> AssetsService::GetCurrentDownloadRequest(const std::string& resource,
                                                                        const std::string& variant) {
    return Guard([&] { return std::shared_ptr<IAssetRequest>(Find(resource, variant).variant->DownloadRequest()); },
                 std::shared_ptr<IAssetRequest>());
}

bool AssetsService::IsResourceUpToDate(const std::string& resource) {
    return Guard([&] { return IsUpToDate(Find(resource)); }, false);
}

bool AssetsService::IsResourceUpToDate(const std::string& resource, const std::string& variant) {
    return Guard([&] { return IsUpToDate(Find(resource, variant)); }, false);
}

std::string AssetsService::GetCachedResourcePath(const std::string& resource) {
    return Guard(
        [&] {
            // The path is returned whether or not the file is there: without a saved entry it
            // falls back to the plain base path. Packed copies are not looked at, so a resource in
            // use may have no file under this path.
            auto t = Find(resource);
            // The file as saved: with the extension its download appended.
            const std::string base = AssetsUtility::GetVariantCachePath(*t.resource, *t.variant);
            return FileUtility::GetGlobalPathToFile(Cache::ResolveEntryFile(base).value_or(base),
                                                    Cache::CacheTargetDirectory);
        },
        std::string());
}

std::string AssetsService::GetCachedResourcePath(const std::string& resource, const std::string& variant) {
    return Guard(
        [&] {
            auto t = Find(resource, variant);
            // The file as saved: with the extension its download appended.
            const std::string base = AssetsUtility::GetVariantCachePath(*t.resource, *t.variant);
            return FileUtility::GetGlobalPathToFile(Cache::ResolveEntryFile(base).value_or(base),
                                                    Cache::CacheTargetDirectory);
        },
        std::string());
}

// --- cancel and delete ------------------------------------------------------

void AssetsService::CancelDownload(const Target& t, bool withVariant) {
    // Copies the shared pointer, which keeps the request alive while the failure handlers started
    // by the cancel clear the variant's own hold on it.
    auto request = t.variant->DownloadRequest();
    if (!request) {
        // The flag only selects the wording of the warning; the target is already fixed.
        if (withVariant)
            logging::Log::WarningFormat(
                "There is no asset download request being active for the resource: {0} with variant {1}.",
                t.resource->identifier, t.variant->identifier);
        else
            logging::Log::WarningFormat("There is no asset download request being active for the resource: {0}.",
                                        t.resource->identifier);
        return;
    }
    // The lock can still be in place when the file has arrived and is being loaded. There is no
    // download left to cancel then, so other states are ignored.
    if (request->State() != AssetRequestState::Downloading) return;
    request->CancelDownload();
}

void AssetsService::CancelDownload(const std::string& resource) {
    GuardVoid([&] { CancelDownload(Find(resource), false); });
}

void AssetsService::CancelDownload(const std::string& resource, const std::string& variant) {
    GuardVoid([&] { CancelDownload(Find(resource, variant), true); });
}

void AssetsService::DeleteCached(const Target& t) {
    // The saved file may have an extension appended to its base path, so the real name is looked
    // up before deleting; without an entry the base path is used.
    const std::string base = AssetsUtility::GetVariantCachePath(*t.resource, *t.variant);
    Cache::DeleteFile(Cache::ResolveEntryFile(base).value_or(base), true);
}

void AssetsService::DeleteCachedResource(const std::string& resource) {
    GuardVoid([&] { DeleteCached(Find(resource)); });
}

void AssetsService::DeleteCachedResource(const std::string& resource, const std::string& variant) {
    GuardVoid([&] { DeleteCached(Find(resource, variant)); });
}

// --- download without loading -------------------------------------------------

void AssetsService::DownloadResource(const std::string& resource, ProgressCallback progressChangedTo,
                                     AssetFileDownloadCallback succeeded, AssetFileDownloadCallback failed) {
    // Capturing by reference is enough because the lambda runs inside this call. An unknown name
    // goes to the policy and none of the three callbacks runs.
    GuardVoid([&] { DownloadResource(Find(resource), progressChangedTo, succeeded, failed); });
}

void AssetsService::DownloadResource(const std::string& resource, const std::string& variant,
                                     ProgressCallback progressChangedTo, AssetFileDownloadCallback succeeded,
                                     AssetFileDownloadCallback failed) {
    GuardVoid([&] { DownloadResource(Find(resource, variant), progressChangedTo, succeeded, failed); });
}

// Tries the cheap answers first: a current packed or cached copy, then a copy under the former
// path, then a refusal because a download is running. Only after these does it lock the variant
// and start a download.
void AssetsService::DownloadResource(const Target& t, ProgressCallback progress, AssetFileDownloadCallback succeeded,
                                     AssetFileDownloadCallback failed) {
    AssetsResourceVariant& variant = *t.variant;
    const std::string address = AddressOf(variant);
    const std::string cachePath = AssetsUtility::GetVariantCachePath(*t.resource, variant);
    const std::int32_t timeout = Node().timeout;
    // Reports an outcome that needs no transfer. The callbacks get a request object as after a
    // real download, but they run inside the call, and progress goes to 1 on failure too.
    auto finishAtOnce = [&](bool success) {
        auto request = std::make_shared<AssetFileDownloadRequest>(address, cachePath, variant.requiredVersion, timeout);
        if (success) {
            if (progress) progress(1);
            request->Finalize(true);
            if (succeeded) succeeded(request);
        } else {
            request->Finalize(false);
            request->SetStatusCode(AssetsRequestStatusCode::AlreadyDownloading);
            if (progress) progress(1);
            if (failed) failed(request);
        }
    };
    if (IsUpToDate(t)) {
        finishAtOnce(true);
        return;
    }
    // Only a former copy of the required version is worth moving. If the move fails, control falls
    // through and the file is downloaded to the new path.
    if (const std::string former = FormerPath(t);
        !former.empty() && Cache::IsCachedEntryUpToDate(former, variant.requiredVersion)) {
        logging::Log::InfoFormat("Moving resource \"{0}\"{1} to the new path...", t.resource->identifier,
                                 VariantSuffix(variant));
        if (Cache::MoveEntry(former, cachePath)) {
            finishAtOnce(true);
            return;
        }
    }
    if (variant.IsDownloading()) {
        finishAtOnce(false);
        return;
    }
    // No asset is loaded here, so a plain request serves as the lock. Through it, IsDownloading,
    // GetCurrentDownloadRequest and CancelDownload see this download in the same way as one
    // started by a load.
    auto lock = std::make_shared<AssetRequest>();
    lock->SetState(AssetRequestState::Downloading);
    auto download = std::make_shared<AssetFileDownloadRequest>(address, cachePath, variant.requiredVersion, timeout);
    lock->SetFileDownloadRequest(download);
    variant.SetDownloadRequest(lock);

    // The handlers outlive this call, so they get copies of the names and weak pointers, not the
    // variant reference, which would dangle once the configuration is released or changed.
    const std::weak_ptr<AssetsConfigNode> node = configNode_;
    const std::string resourceId = t.resource->identifier;
    const std::string variantId = variant.identifier;
    const std::weak_ptr<AssetRequest> weak = lock;
    FileDownloadRequest& downloader = download->Downloader();
    downloader.DownloadProgressChangedTo().Subscribe([node, resourceId, variantId, weak](float p) {
        auto n = node.lock();
        auto r = weak.lock();
        if (!n || !r) return;
        auto* v = AssetsResourcesLoader::LocateVariant(*n, resourceId, variantId);
        // Progress is passed on only while the variant still exists and holds a request; after the
        // node is released the report is dropped.
        if (v && v->DownloadRequest() && !r->IsDone()) r->SetProgress(p);
    });
    downloader.Succeded().Subscribe([node, resourceId, variantId, weak] {
        auto r = weak.lock();
        if (!r) return;
        if (!r->IsDone()) {
            r->SetStatusCode(AssetsRequestStatusCode::Success);
            r->Finish(true);
        }
        r->SetState(AssetRequestState::Idle);
        // Drops the variant's hold on the request. The local pointer keeps the object alive until
        // the handler returns.
        AssetsResourcesLoader::ReleaseLock(node, resourceId, variantId, r.get());
    });
    downloader.Failed().Subscribe(
        [node, resourceId, variantId, weak, d = std::weak_ptr<AssetFileDownloadRequest>(download)] {
            auto r = weak.lock();
            if (!r) return;
            if (!r->IsDone()) {
                // If the download object is already gone, the request still fails, only without
                // the error text and status.
                if (auto dl = d.lock()) {
                    r->SetError(dl->Error());
                    r->SetStatusCode(
                        AssetsRequestStatusCode::AnalyzeFileDownloaderStatusCode(dl->Downloader().StatusCode()));
                }
                r->SetState(AssetRequestState::Idle);
                r->Finish(false);
            }
            r->SetState(AssetRequestState::Idle);
            AssetsResourcesLoader::ReleaseLock(node, resourceId, variantId, r.get());
        });
    logging::Log::InfoFormat("Downloading resource \"{0}\"{1} from remote server...", t.resource->identifier,
                             VariantSuffix(variant));
    // Started last, when the lock and all handlers are in place, so that no report can come too
    // early. The callbacks are moved away here, so finishAtOnce must not be called after this
    // line.
    download->StartDownload(std::move(progress), std::move(succeeded), std::move(failed));
}

// --- loading ----------------------------------------------------------------

void AssetsService::LoadResource(const std::shared_ptr<AssetRequest>& request, const Target& t) {
    // Looks for the file in the order packed copy, former cache path, current cache path, server.
    // Every path either hands the request to the loader or finishes it as failed, unless an
    // argument error is raised on the way.
    AssetsResourceVariant& variant = *t.variant;
    const std::string& r = t.resource->identifier;
    const std::string s = VariantSuffix(variant);
    if (PackedCopyUsable(variant)) {
        // This is only a warning and the packed file is still loaded. With 5 packed and 4 required
        // it is logged; with equal versions it is not.
        if (variant.versionInStreamingAssets > variant.requiredVersion)
            logging::Log::WarningFormat(
                "Resource \"{0}\"{1} version in streaming assets is higher than required. It can cause unexpected "
                "error in future updates.",
                r, s);
        logging::Log::InfoFormat("Loading resource \"{0}\"{1} from streaming assets...", r, s);
        AssetsResourcesLoader::LoadResourceFromFile(request, variant.streamingAssetsPath,
                                                    TargetDirectory::StreamingAssets);
        return;
    }
    const std::string cachePath = AssetsUtility::GetVariantCachePath(*t.resource, variant);
    bool cached = false;
    if (const std::string former = FormerPath(t);
        !former.empty() && Cache::IsCachedEntryUpToDate(former, variant.requiredVersion)) {
        logging::Log::InfoFormat("Moving resource \"{0}\"{1} to the new path...", r, s);
        // A successful move makes the second version check unnecessary. After a failed one the
        // current path is still examined before anything is downloaded.
        cached = Cache::MoveEntry(former, cachePath);
    }
    if (!cached && !Cache::IsCachedEntryUpToDate(cachePath, variant.requiredVersion)) {
        // The lock matters only when a file has to be fetched. A current file in the cache is
        // loaded even while the variant is locked.
        if (variant.IsDownloading()) {
            request->SetError(
                "Another request is already downloading the resource variant. Check if any request is downloading "
                "the variant before starting the download. ");
            request->SetState(AssetRequestState::Idle);
            request->SetStatusCode(AssetsRequestStatusCode::AlreadyDownloading);
            request->Finish(false);
            return;
        }
        logging::Log::InfoFormat("Downloading resource \"{0}\"{1} from remote server...", r, s);
        // This overload takes the url before the save path. It also makes the request itself the
        // variant's lock, so no separate lock is created as in DownloadResource.
        AssetsResourcesLoader::DownloadResourceFromRemoteAndLoad(request, AddressOf(variant), cachePath,
                                                                 variant.requiredVersion, configNode_, r,
                                                                 variant.identifier, Node().timeout);
        return;
    }
    logging::Log::InfoFormat("Loading resource \"{0}\"{1} from local cache...", r, s);
    // Resolved only now, after a possible move, so that the name includes an extension appended
    // when the file was saved.
    AssetsResourcesLoader::LoadResourceFromFile(request, Cache::ResolveEntryFile(cachePath).value_or(cachePath),
                                                Cache::CacheTargetDirectory);
}

void AssetsService::LoadBundle(const std::shared_ptr<BundleRequest>& request, const Target& t) {
    const std::string& name = t.variant->resourceName;
    // A bundle that is already in memory is reused, because loading it from its file again can
    // fail. Its version is not compared, so the loaded bundle is returned even when the
    // configuration requires a newer one.
    if (!name.empty()) {
        auto* engine = platform::engine::Engine::Instance();
        if (auto loaded = engine ? engine->Bundles().FindLoaded(name) : nullptr) {
            logging::Log::InfoFormat("Loading asset bundle \"{0}\" from memory...", name);
            request->Bundle = loaded;
            request->SetStatusCode(AssetsRequestStatusCode::Success);
            request->Finish(true);
            return;
        }
    }
    LoadResource(request, t);
}

std::shared_ptr<TextureRequest> AssetsService::LoadTexture(const std::string& resource, TextureRequestCallback ended,
                                                           TextureRequestCallback progressUpdated) {
    auto request = MakeRequest<TextureRequest>(std::move(ended), std::move(progressUpdated));
    // The limit has to be set before the load starts, since a cached texture is read within the
    // call.
    request->MaxFileBytes = Node().maxTextureFileBytes;
    // Find runs inside the lambda, so that an unknown name reaches GuardLoad and the caller can
    // still receive a finished request.
    return GuardLoad(request, [&] { LoadResource(request, Find(resource)); });
}

std::shared_ptr<TextureRequest> AssetsService::LoadTexture(const std::string& resource, const std::string& variant,
                                                           TextureRequestCallback ended,
                                                           TextureRequestCallback progressUpdated) {
    auto request = MakeRequest<TextureRequest>(std::move(ended), std::move(progressUpdated));
    request->MaxFileBytes = Node().maxTextureFileBytes;
    return GuardLoad(request, [&] { LoadResource(request, Find(resource, variant)); });
}

std::shared_ptr<BundleRequest> AssetsService::LoadBundle(const std::string& resource, BundleRequestCallback ended,
                                                         BundleRequestCallback progressUpdated) {
    auto request = MakeRequest<BundleRequest>(std::move(ended), std::move(progressUpdated));
    // No size limit is set here: bundles are read by the engine and not through the size check for
    // textures.
    return GuardLoad(request, [&] { LoadBundle(request, Find(resource)); });
}

std::shared_ptr<BundleRequest> AssetsService::LoadBundle(const std::string& resource, const std::string& variant,
                                                         BundleRequestCallback ended,
                                                         BundleRequestCallback progressUpdated) {
    auto request = MakeRequest<BundleRequest>(std::move(ended), std::move(progressUpdated));
    return GuardLoad(request, [&] { LoadBundle(request, Find(resource, variant)); });
}

// --- temporary resources ------------------------------------------------------

void AssetsService::LoadTemporaryResource(const std::shared_ptr<AssetRequest>& request, const std::string& url,
                                          std::uint32_t version) {
    // Raised as an argument error, which GuardLoad in the public methods turns into a policy error
    // or a failed request.
    if (url.empty()) throw ArgumentException("Url cannot be empty.");
    bool upToDate = false;
    const auto cached = Cache::GetCachedFilePathForUrl(url, version, upToDate);
    // Both tests are needed: a path without the flag means a copy was found that does not satisfy
    // the requested version, and it is then downloaded again.
    if (cached && upToDate) {
        logging::Log::InfoFormat("Will load resource '{0}' from local cache under path '{1}'.", url, *cached);
        // Renews the access time that ClearCache compares with the retention time, so a file in
        // regular use is not removed at the next start.
        Cache::TouchAccessTime(*cached);
        AssetsResourcesLoader::LoadResourceFromFile(request, *cached, Cache::CacheTargetDirectory);
        return;
    }
    const std::string base = AssetsUtility::GetTemporaryBasePathForUrl(url);
    logging::Log::InfoFormat("Will download resource '{0}' from remote server.", url);
    // The save path comes before the url in this overload. No variant is involved, so no lock
    // stops two loads of the same url from both downloading.
    AssetsResourcesLoader::DownloadResourceFromRemoteAndLoad(request, base, url, version, Node().timeout);
}

std::shared_ptr<TextureRequest> AssetsService::LoadTemporaryTexture(const std::string& url,
                                                                    std::uint32_t resourceVersion,
                                                                    TextureRequestCallback ended,
                                                                    TextureRequestCallback progressUpdated) {
    auto request = MakeRequest<TextureRequest>(std::move(ended), std::move(progressUpdated));
    request->MaxFileBytes = Node().maxTextureFileBytes;
    return GuardLoad(request, [&] { LoadTemporaryResource(request, url, resourceVersion); });
}

std::shared_ptr<BundleRequest> AssetsService::LoadTemporaryBundle(const std::string& url, std::uint32_t resourceVersion,
                                                                  BundleRequestCallback ended,
                                                                  BundleRequestCallback progressUpdated) {
    auto request = MakeRequest<BundleRequest>(std::move(ended), std::move(progressUpdated));
    // Unlike LoadBundle, this does not look for a bundle in memory, as a url carries no configured
    // resource name to search for.
    return GuardLoad(request, [&] { LoadTemporaryResource(request, url, resourceVersion); });
}

void AssetsService::DownloadTemporaryResource(const std::string& url, std::uint32_t resourceVersion,
                                              ProgressCallback progressChangedTo, AssetFileDownloadCallback succeeded,
                                              AssetFileDownloadCallback failed) {
    // Works without a configuration node by using the default timeout, so this call does not need
    // an initialized service.
    const std::int32_t timeout = configNode_ ? configNode_->timeout : CoreWebClient::DefaultTimeout;
    auto failAtOnce = [&](const std::string& message) {
        logging::Log::ErrorFormat("Invalid url `{0}`.", url);
        (void)message;
        // A failed request that names the given text, never none.
        auto request = std::make_shared<AssetFileDownloadRequest>(
            url.find('\0') == std::string::npos ? url : std::string(),
            AssetsUtility::GetTemporaryBasePathForUrl(std::string()), resourceVersion, timeout);
        request->Finalize(false);
        request->SetStatusCode(AssetsRequestStatusCode::BadWebRequest);
        if (progressChangedTo) progressChangedTo(1);
        if (failed) failed(request);
    };
    if (url.empty()) {
        failAtOnce("empty");
        return;
    }
    std::string base;
    std::optional<std::string> cached;
    bool upToDate = false;
    // Both calls may reject the url. The error is reported through the failed callback and does
    // not reach the error policy, unlike in the load methods.
    try {
        base = AssetsUtility::GetTemporaryBasePathForUrl(url);
        cached = Cache::GetCachedFilePathForUrl(url, resourceVersion, upToDate);
    } catch (const ArgumentException& e) {
        failAtOnce(e.what());
        return;
    }
    if (cached && upToDate) {
        if (progressChangedTo) progressChangedTo(1);
        Cache::TouchAccessTime(*cached);
        // The request points at the cached file, so the succeeded callback finds its location just
        // as after a real download.
        auto request = std::make_shared<AssetFileDownloadRequest>(url, *cached, resourceVersion, timeout);
        request->Finalize(true);
        if (succeeded) succeeded(request);
        return;
    }
    logging::Log::InfoFormat("Downloading resource \"{0}\" from remote server...", url);
    // Saves to the base path and not to the path of an outdated copy, whose extension may differ
    // from that of the new content.
    auto request = std::make_shared<AssetFileDownloadRequest>(url, base, resourceVersion, timeout);
    request->StartDownload(std::move(progressChangedTo), std::move(succeeded), std::move(failed));
}

bool AssetsService::IsTemporaryResourceUpToDate(const std::string& url, std::uint32_t resourceVersion) {
    return Guard(
        [&] {
            bool upToDate = false;
            // The returned path is ignored; the answer is only in the flag, which stays false when
            // nothing is found.
            Cache::GetCachedFilePathForUrl(url, resourceVersion, upToDate);
            return upToDate;
        },
        false);
}

void AssetsService::DeleteTemporaryResource(const std::string& url) {
    GuardVoid([&] {
        // Required by the call but not read: the delete is attempted whether or not metadata was
        // found.
        std::optional<AssetMetadata> meta;
        Cache::DeleteFile(AssetsUtility::GetTemporaryCachePathForUrl(url, meta), true);
    });
}

std::optional<std::string> AssetsService::GetCachedTemporaryResourcePath(const std::string& url) {
    return Guard(
        [&]() -> std::optional<std::string> {
            std::optional<AssetMetadata> meta;
            const std::string path = AssetsUtility::GetTemporaryCachePathForUrl(url, meta);
            // Without metadata there is no valid entry, so nothing is returned. This differs from
            // GetCachedResourcePath, which gives a path even when no file has been saved.
            if (!meta) return std::nullopt;
            return FileUtility::GetGlobalPathToFile(path, Cache::CacheTargetDirectory);
        },
        std::optional<std::string>());
}

}  // namespace velmora::assets
