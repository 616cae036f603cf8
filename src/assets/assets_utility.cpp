/*
 * Turns resource identifiers and URLs into relative cache paths and refuses text that could lead
 * out of the cache. Identifiers pass through GetVariantCachePath and GetFilePathInCache to a path
 * below ResourcesRelativePath; URLs pass through GetTemporaryBasePathForUrl, which joins a file
 * name and a hash below TemporaryFilesRelativePath. Both routes run CheckCachePath before they
 * return. No state is kept, and only GetTemporaryCachePathForUrl reads the disk, through Cache, to
 * learn the extension stored for an entry.
 */
#include <velmora/assets/assets_utility.h>

#include <array>

#include <velmora/assets/assets_config_node.h>
#include <velmora/assets/cache.h>
#include <velmora/support/errors.h>
#include <velmora/support/utf.h>

namespace velmora::assets {

namespace {

// Cache::LoadFileMeta rejects metadata whose extension is not in this list, so taking one out
// makes the entries stored with it unreadable.
constexpr std::array<std::string_view, 5> kKnownExtensions = {".mp4", ".html", ".png", ".gif", ".jpg"};

bool IsSeparator(char c) {
    return c == AssetsUtility::DirectorySeparatorChar || c == AssetsUtility::AltDirectorySeparatorChar;
}

std::string StripLeadingSeparators(const std::string& path) {
    std::size_t i = 0;
    while (i < path.size() && IsSeparator(path[i])) ++i;
    return path.substr(i);
}

// An empty side gives back the other unchanged, and a separator that already ends `a` is reused
// rather than doubled.
std::string Join(const std::string& a, const std::string& b) {
    if (b.empty()) return a;
    if (a.empty()) return b;
    if (IsSeparator(a.back())) return a + b;
    return a + AssetsUtility::DirectorySeparatorChar + b;
}

}  // namespace

// Stripping comes before the check, so "/a/b" becomes "AssetBundles/a/b", while "/" strips to
// nothing and is refused as empty.
std::string AssetsUtility::GetFilePathInCache(const std::string& relativePath) {
    const std::string rest = StripLeadingSeparators(relativePath);
    CheckCachePath(rest, "Cache path");
    return Join(ResourcesRelativePath, rest);
}

std::string AssetsUtility::GetVariantCachePath(const std::string& resourceIdentifier,
                                               const std::string& variantIdentifier) {
    if (resourceIdentifier.empty()) throw ArgumentException("Resource identifier cannot be empty.");
    if (!variantIdentifier.empty() && IsSeparator(variantIdentifier.front()))
        throw ArgumentException("Variant identifier \"" + variantIdentifier + "\" of resource \"" + resourceIdentifier +
                                "\" cannot start with a directory separator.");
    // Both parts are checked before they are joined, so that the message names the one at fault.
    // Only the resource identifier may start with a separator, hence the stripping here.
    CheckCachePath(StripLeadingSeparators(resourceIdentifier), "Resource identifier");
    if (!variantIdentifier.empty()) CheckCachePath(variantIdentifier, "Variant identifier");
    if (variantIdentifier.empty()) return GetFilePathInCache(resourceIdentifier);
    return GetFilePathInCache(Join(resourceIdentifier, variantIdentifier));
}

std::string AssetsUtility::GetVariantCachePath(const AssetsResource& resource, const AssetsResourceVariant& variant) {
    return GetVariantCachePath(resource.identifier, variant.identifier);
}

std::string AssetsUtility::CombineUri(const std::string& baseUri, const std::string& relativeUri) {
    if (baseUri.empty()) throw ArgumentException("Server url cannot be empty.");
    std::size_t end = baseUri.size();
    while (end > 0 && baseUri[end - 1] == '/') --end;
    std::size_t start = 0;
    while (start < relativeUri.size() && relativeUri[start] == '/') ++start;
    return baseUri.substr(0, end) + "/" + relativeUri.substr(start);
}

std::int32_t AssetsUtility::GetUrlHash(std::string_view url) {
    const utf::Converted<std::u16string> converted = utf::Utf8ToUtf16(url);
    const std::u16string_view units = converted.text;
    // Unsigned arithmetic wraps modulo 2^32, which the hash relies on; signed overflow would be
    // undefined.
    std::uint32_t hash1 = 5381;
    std::uint32_t hash2 = 5381;
    // Each pass takes two code units, the first into hash1 and the second into hash2. For "ab",
    // hash1 becomes 177573 ^ 97 = 177604 and hash2 becomes 177573 ^ 98 = 177607.
    for (auto it = units.begin(); it != units.end(); ++it) {
        hash1 = (hash1 * 33u) ^ static_cast<std::uint32_t>(*it);
        // Leaves at once when the count is odd, since the loop's own increment would otherwise
        // step past the end. A zero unit in second place ends the hash too.
        if (++it == units.end() || *it == 0) break;
        hash2 = (hash2 * 33u) ^ static_cast<std::uint32_t>(*it);
    }
    return static_cast<std::int32_t>(hash1 + hash2 * 1566083941u);
}

std::string AssetsUtility::HashText(std::int32_t hash) {
    // Widened before the sign is changed, because -2147483648 has no positive counterpart in 32
    // bits.
    const std::int64_t wide = hash;
    return std::to_string(wide < 0 ? -wide : wide);
}

std::string AssetsUtility::GetUrlFileName(std::string_view url) {
    const auto sep = url.find_last_of("/\\");
    std::string_view name = sep == std::string_view::npos ? url : url.substr(sep + 1);
    // Searched in the name alone, so a dot in a folder or host does not cut it: "a.b/c" gives "c".
    const auto dot = name.find_last_of('.');
    if (dot != std::string_view::npos) name = name.substr(0, dot);
    return std::string(name);
}

std::string AssetsUtility::GetTemporaryBasePathForUrl(const std::string& url) {
    // Tested on the whole URL first, because GetUrlHash can stop at a zero unit and would then
    // ignore the text behind it.
    if (url.find('\0') != std::string::npos) throw ArgumentException("Url cannot contain a NUL character.");
    std::string path = std::string(TemporaryFilesRelativePath) + DirectorySeparatorChar + GetUrlFileName(url) + "_" +
                       HashText(GetUrlHash(url));
    CheckCachePath(path, "Temporary cache path");
    return path;
}

std::string AssetsUtility::GetTemporaryCachePathForUrl(const std::string& url, std::optional<AssetMetadata>& metadata) {
    const std::string base = GetTemporaryBasePathForUrl(url);
    // Cleared first, so that the early return below does not leave a value from the caller's
    // previous use.
    metadata.reset();
    const std::string metaPath = base + Cache::MetaExtension;
    if (!foundation::FileUtility::FileExists(metaPath, Cache::CacheTargetDirectory)) return base;
    metadata = Cache::LoadFileMeta(metaPath, Cache::CacheTargetDirectory);
    // The path alone does not tell whether an entry exists; callers have to look at `metadata`.
    if (!metadata) return base;
    return base + metadata->fileExtension;
}

void AssetsUtility::CheckCachePath(const std::string& relativePath, std::string_view what) {
    // Throws on each call, so later checks can build on earlier ones: front() below needs the text
    // to be non-empty.
    auto refuse = [&](const std::string& why) {
        throw ArgumentException(std::string(what) + " \"" + relativePath + "\" " + why);
    };
    if (relativePath.empty()) refuse("is empty.");
    if (relativePath.find('\0') != std::string::npos) refuse("contains a NUL character.");
    if (IsSeparator(relativePath.front())) refuse("is absolute.");
    std::size_t start = 0;
    // Walks the segments between separators: "a/../b" yields "a", then "..", which is refused.
    // Empty segments, as in "a//b", are accepted.
    while (start <= relativePath.size()) {
        std::size_t end = start;
        while (end < relativePath.size() && !IsSeparator(relativePath[end])) ++end;
        const std::string_view segment(relativePath.data() + start, end - start);
        if (segment == "." || segment == "..")
            refuse("contains a \"" + std::string(segment) + "\" segment and could leave the cache.");
        start = end + 1;
    }
}

bool AssetsUtility::IsKnownExtension(std::string_view extension) {
    // An entry without an appended extension is valid; its data file is then named exactly like
    // the base. The comparison below is case-sensitive, so ".PNG" is unknown.
    if (extension.empty()) return true;
    for (auto e : kKnownExtensions)
        if (e == extension) return true;
    return false;
}

std::string AssetsUtility::KnownExtensionOf(std::string_view path) {
    const auto sep = path.find_last_of('/');
    const std::string_view name = sep == std::string_view::npos ? path : path.substr(sep + 1);
    const auto dot = name.find_last_of('.');
    if (dot == std::string_view::npos) return {};
    const std::string_view ext = name.substr(dot);
    return IsKnownExtension(ext) ? std::string(ext) : std::string();
}

}  // namespace velmora::assets
