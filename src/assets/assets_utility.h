#pragma once
// Names of the disk cache: where configured resources and temporary files
// live below the persistent data directory, and how a URL becomes a file name.
//
// Every path built here stays inside the persistent data directory: the
// parts that come from configuration, servers, URLs or stored metadata are
// checked (CheckCachePath) and a path that could leave it, or name another
// resource's file, raises ArgumentException. Paths that are safe are exactly
// the layout's names.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <velmora/assets/asset_metadata.h>

namespace velmora::assets {

class AssetsResource;
class AssetsResourceVariant;

class AssetsUtility {
public:
    static constexpr const char* ResourcesRelativePath = "AssetBundles";
    static constexpr const char* TemporaryFilesRelativePath = "Temp";
    static constexpr char DirectorySeparatorChar = '/';
    static constexpr char AltDirectorySeparatorChar = '/';

    // "AssetBundles/<relativePath without leading separators>".
    static std::string GetFilePathInCache(const std::string& relativePath);
    // AssetBundles/<resource> or AssetBundles/<resource>/<variant>.
    static std::string GetVariantCachePath(const AssetsResource& resource, const AssetsResourceVariant& variant);
    static std::string GetVariantCachePath(const std::string& resourceIdentifier, const std::string& variantIdentifier);
    // base without trailing "/", "/", relative without leading "/". An empty
    // base raises ArgumentException "Server url cannot be empty.".
    static std::string CombineUri(const std::string& baseUri, const std::string& relativeUri);

    // "Temp/<file name>_<|hash|>", plus the stored extension when
    // "<that>.meta" exists (its metadata is returned through `metadata`).
    static std::string GetTemporaryCachePathForUrl(const std::string& url, std::optional<AssetMetadata>& metadata);
    // The same without looking at the disk.
    static std::string GetTemporaryBasePathForUrl(const std::string& url);

    // The hash over the URL's UTF-16 code units; it names files that outlive
    // the process, so it never changes.
    static std::int32_t GetUrlHash(std::string_view url);
    // |hash| as text; the most negative hash is written 2147483648.
    static std::string HashText(std::int32_t hash);
    // The text after the last "/" or "\", up to its last dot (whole when it
    // has none; empty when the URL ends with a separator).
    static std::string GetUrlFileName(std::string_view url);

    // Raises ArgumentException (with `what` in the message) for a relative
    // cache path that is empty, absolute, holds a NUL or a "." or ".." segment.
    static void CheckCachePath(const std::string& relativePath, std::string_view what);
    // True for "" and the extensions downloads append (".mp4", ".html", ...).
    static bool IsKnownExtension(std::string_view extension);
    // The extension (with its dot) of the path's file name when it is a known
    // one, else "".
    static std::string KnownExtensionOf(std::string_view path);
};

}  // namespace velmora::assets
