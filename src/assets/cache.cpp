/*
 * Stores, checks, moves and evicts cache entries, each a data file beside a metadata file holding
 * its version and extension. Version checks load the metadata afresh through LoadFileMeta, and for
 * entries addressed by base or URL the extension found there completes the data file's name.
 * Unreadable metadata therefore makes an entry count as missing. Moves take the data file first
 * and the metadata after it, while deletion starts with the metadata. Eviction lists the entries,
 * sorts them by last use and deletes from the oldest on; the process start time is the only state
 * it consults.
 */
#include <velmora/assets/cache.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>

#include <unistd.h>

#include <algorithm>
#include <filesystem>

#include <velmora/assets/assets_utility.h>
#include <velmora/logging/log.h>
#include <velmora/serialization/json_serializer.h>
#include <velmora/support/errors.h>
#include <velmora/support/posix_file.h>

namespace velmora::assets {

namespace {

using foundation::FileUtility;
namespace fs = std::filesystem;

std::string Absolute(const std::string& relativePath) {
    return FileUtility::GetGlobalPathToFile(relativePath, Cache::CacheTargetDirectory);
}

// Uses at or after this instant are this process's: such entries are in use.
const std::chrono::system_clock::time_point g_processStart = std::chrono::system_clock::now();

// Bytes an unprivileged writer may still use below `path`; nothing when unknown.
std::optional<std::uint64_t> AvailableBytes(const std::string& path) {
    struct statvfs st {};
    if (path.empty() || ::statvfs(path.c_str(), &st) != 0) return std::nullopt;
    // Free blocks are counted in units of f_frsize. The cast comes before the product, so the
    // multiplication is done in 64 bits.
    return static_cast<std::uint64_t>(st.f_bavail) * st.f_frsize;
}

// Shortens a path by one level, "a/b" to "a" and "a" to "". The empty result is what ends the
// directory walk in DeleteFile.
std::string ParentOf(const std::string& path) {
    const auto sep = path.find_last_of('/');
    return sep == std::string::npos ? std::string() : path.substr(0, sep);
}

// Deletes one file; an I/O error is logged and skipped.
void DeleteLogged(const std::string& relativePath) {
    // Only IOException is absorbed; another exception still reaches the caller.
    try {
        FileUtility::DeleteFile(relativePath, Cache::CacheTargetDirectory);
    } catch (const IOException&) {
        logging::Log::WarningFormat("Error while deleting file '{0}', because of I/O Exception.", relativePath);
    }
}

// Writes a temporary file beside the target and renames it over the target:
// a reader sees the old or the new metadata, never a part. Not flushed to
// the disk: after a power loss the file may read empty or broken, which
// counts as no metadata (the entry is downloaded again).
void WriteReplacing(const std::string& relativePath, const std::string& text) {
    const std::string full = Absolute(relativePath);
    if (full.empty()) throw IOException("Cannot write " + relativePath);
    const fs::path temp = posix::TemporaryPathFor(full);
    // O_EXCL makes the open fail when the name is already taken, so two writers cannot fill the
    // same temporary file.
    posix::FileDescriptor fd(::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666));
    int err = fd.IsOpen() ? posix::WriteAll(fd.Get(), text.data(), text.size()) : errno;
    // The descriptor is closed even after a failed write, and the write's error takes precedence.
    // A failed close counts as a failed write, so the rename below does not put doubtful content
    // in place.
    if (const int closed = fd.IsOpen() ? fd.Close() : 0; !err) err = closed;
    if (!err && ::rename(temp.c_str(), full.c_str()) != 0) err = errno;
    if (err) {
        // The overload with an error code does not throw, so a failed cleanup cannot hide the
        // error reported below.
        std::error_code ignored;
        fs::remove(temp, ignored);
        throw foundation::FileSystemException(posix::DescribeErrno(err, "Cannot write", full),
                                              foundation::FileUtility::GetHResultFromErrorCode(err));
    }
}

}  // namespace

void Cache::CreateFileMeta(const std::string& relativePath, std::uint32_t version,
                           const std::optional<std::string>& mimeType, const std::string& fileExtension) {
    if (!FileUtility::FileExists(relativePath, CacheTargetDirectory))
        throw InvalidOperationException("Meta file cannot be created for non existing file: \"" + relativePath + "\".");
    WriteFileMeta(relativePath, version, mimeType, fileExtension);
}

// The extension is stored in the metadata and does not enter the metadata's name: "Temp/a_1" with
// ".png" is described by "Temp/a_1.meta", and the entry functions then look for "Temp/a_1.png".
void Cache::WriteFileMeta(const std::string& relativePath, std::uint32_t version,
                          const std::optional<std::string>& mimeType, const std::string& fileExtension) {
    AssetMetadata meta;
    meta.fileVersion = version;
    meta.mimeType = mimeType;
    meta.fileExtension = fileExtension;
    WriteReplacing(relativePath + MetaExtension, serialization::Json::SerializeToString(meta));
}

std::optional<AssetMetadata> Cache::LoadFileMeta(const std::string& fileMetaPath,
                                                 foundation::TargetDirectory directory) {
    try {
        auto text = FileUtility::ReadTextFile(fileMetaPath, directory);
        if (!text) return std::nullopt;
        const auto first = text->find_first_not_of(" \t\r\n");
        // Metadata is a JSON object, so other text is turned away before parsing. An empty or
        // blank file gives npos, which has to be tested before the index is used.
        if (first == std::string::npos || (*text)[first] != '{') return std::nullopt;
        auto meta = serialization::Json::DeserializeFromString<AssetMetadata>(*text);
        if (!meta) return std::nullopt;
        // Callers append this extension to a path that has already been checked and do not check
        // the result again. Limiting it to the known list keeps stored text from pointing at some
        // other file.
        if (!AssetsUtility::IsKnownExtension(meta->fileExtension)) {
            logging::Log::WarningFormat("Metadata file '{0}' names the unknown file extension '{1}'; it is ignored.",
                                        fileMetaPath, meta->fileExtension);
            return std::nullopt;
        }
        return *meta;
    } catch (const std::exception&) {
        // Failures to read or parse count as no metadata, which leaves callers a single case to
        // handle.
        return std::nullopt;
    }
}

// Only for entries whose data file carries exactly this name; one with an appended extension needs
// ResolveEntryFile. The metadata's content is not read, so true does not mean that it can be
// loaded.
bool Cache::ContainsFile(const std::string& relativePath) {
    return FileUtility::FileExists(relativePath, CacheTargetDirectory) &&
           FileUtility::FileExists(relativePath + MetaExtension, CacheTargetDirectory);
}

bool Cache::IsCachedVersionUpToDate(const std::string& relativePath, std::uint32_t requiredVersion) {
    if (!ContainsFile(relativePath)) return false;
    auto meta = LoadFileMeta(relativePath + MetaExtension);
    // Both files were seen just above, so this is reached when the metadata cannot be used or has
    // vanished since.
    if (!meta) {
        logging::Log::WarningFormat("Checking version of file {0}, but it does not exist!", relativePath);
        return false;
    }
    if (meta->fileVersion > requiredVersion)
        logging::Log::WarningFormat(
            "Cached resource '{0}' version is higher than required. It can cause unexpected error in future updates.",
            relativePath);
    // A newer file is accepted, with the warning above: for required version 3, a stored 2 fails
    // while 3 and 5 pass.
    return meta->fileVersion >= requiredVersion;
}

std::optional<std::string> Cache::GetCachedFilePathForUrl(const std::string& remoteUrl, std::uint32_t version,
                                                          bool& isUpToDate) {
    // Set before anything can return, so the caller never reads a leftover value.
    isUpToDate = false;
    std::optional<AssetMetadata> meta;
    const std::string path = AssetsUtility::GetTemporaryCachePathForUrl(remoteUrl, meta);
    if (!meta || !FileUtility::FileExists(path, CacheTargetDirectory)) return std::nullopt;
    // An older file is still handed out with isUpToDate false, which lets the caller choose
    // between using it and downloading again.
    if (meta->fileVersion < version) return path;
    if (meta->fileVersion > version)
        logging::Log::WarningFormat(
            "Cached resource for URL '{0}' version is higher than required. It can cause unexpected error in future "
            "updates.",
            remoteUrl);
    isUpToDate = true;
    return path;
}

// Metadata goes first: if the work stops in between, the remaining data file has no metadata and
// counts as missing. For "Temp/a_1.png" without a "Temp/a_1.png.meta", the known extension is cut
// off and "Temp/a_1.meta" is tried.
void Cache::DeleteFile(const std::string& relativePath, bool deleteEmptyParentDirectories) {
    const std::string meta = relativePath + MetaExtension;
    if (FileUtility::FileExists(meta, CacheTargetDirectory)) {
        DeleteLogged(meta);
    } else if (const std::string ext = AssetsUtility::KnownExtensionOf(relativePath); !ext.empty()) {
        // The metadata of a file whose extension was appended by its download.
        const std::string baseMeta = relativePath.substr(0, relativePath.size() - ext.size()) + MetaExtension;
        if (FileUtility::FileExists(baseMeta, CacheTargetDirectory)) DeleteLogged(baseMeta);
    }
    if (FileUtility::FileExists(relativePath, CacheTargetDirectory)) DeleteLogged(relativePath);

    if (!deleteEmptyParentDirectories) return;
    // Starts at the path itself, which is normally gone by now, and climbs until a directory is
    // not empty. For "AssetBundles/a/b" it tries "AssetBundles/a", then "AssetBundles"; the empty
    // path ends the loop, so the persistent data directory itself is not removed.
    for (std::string dir = relativePath; !dir.empty(); dir = ParentOf(dir)) {
        std::error_code ec;
        const fs::path full = Absolute(dir);
        if (full.empty()) break;
        const auto st = fs::status(full, ec);
        // Tested before ec, which may be set for a missing path as well; stopping there would
        // leave the parents untried.
        if (st.type() == fs::file_type::not_found) continue;
        if (ec) break;
        if (!fs::is_directory(st)) continue;
        if (!fs::is_empty(full, ec) || ec) break;
        // Removes a directory only while it is empty, so a file that arrives after the test above
        // makes this fail and ends the walk.
        if (!fs::remove(full, ec) || ec) break;
    }
}

bool Cache::MoveFile(const std::string& oldRelativePath, const std::string& newRelativePath,
                     foundation::TargetDirectory directory) {
    const std::string oldMeta = oldRelativePath + MetaExtension;
    const std::string newMeta = newRelativePath + MetaExtension;
    if (!FileUtility::FileExists(oldRelativePath, directory) || !FileUtility::FileExists(oldMeta, directory))
        return false;
    if (FileUtility::FileExists(newRelativePath, directory)) return false;
    FileUtility::MoveFile(oldRelativePath, newRelativePath, directory);
    // Confirms on the disk that the data file has arrived before the metadata follows it.
    if (!FileUtility::FileExists(newRelativePath, directory)) return false;
    // Metadata left here without its data file describes something else, so it makes way for the
    // metadata being moved.
    if (FileUtility::FileExists(newMeta, directory)) FileUtility::DeleteFile(newMeta, directory);
    FileUtility::MoveFile(oldMeta, newMeta, directory);
    return true;
}

std::optional<std::string> Cache::ResolveEntryFile(const std::string& base) {
    auto meta = LoadFileMeta(base + MetaExtension);
    if (!meta) return std::nullopt;
    const std::string file = base + meta->fileExtension;
    if (!FileUtility::FileExists(file, CacheTargetDirectory)) return std::nullopt;
    return file;
}

bool Cache::IsCachedEntryUpToDate(const std::string& base, std::uint32_t requiredVersion) {
    // Tested separately so that an absent entry returns quietly; the warning below is kept for
    // metadata that exists but cannot be used.
    if (!FileUtility::FileExists(base + MetaExtension, CacheTargetDirectory)) return false;
    auto meta = LoadFileMeta(base + MetaExtension);
    if (!meta) {
        logging::Log::WarningFormat("Checking version of file {0}, but it does not exist!", base);
        return false;
    }
    if (!FileUtility::FileExists(base + meta->fileExtension, CacheTargetDirectory)) return false;
    if (meta->fileVersion > requiredVersion)
        logging::Log::WarningFormat(
            "Cached resource '{0}' version is higher than required. It can cause unexpected error in future updates.",
            base);
    return meta->fileVersion >= requiredVersion;
}

bool Cache::MoveEntry(const std::string& oldBase, const std::string& newBase) {
    auto meta = LoadFileMeta(oldBase + MetaExtension);
    if (!meta) return false;
    const std::string oldFile = oldBase + meta->fileExtension;
    // The stored extension moves along unchanged, so the metadata stays correct without rewriting.
    // Moving "Temp/a_1" with ".png" to "AssetBundles/x" gives "AssetBundles/x.png" and
    // "AssetBundles/x.meta".
    const std::string newFile = newBase + meta->fileExtension;
    if (!FileUtility::FileExists(oldFile, CacheTargetDirectory) ||
        FileUtility::FileExists(newFile, CacheTargetDirectory))
        return false;
    FileUtility::MoveFile(oldFile, newFile, CacheTargetDirectory);
    if (!FileUtility::FileExists(newFile, CacheTargetDirectory)) return false;
    if (FileUtility::FileExists(newBase + MetaExtension, CacheTargetDirectory))
        FileUtility::DeleteFile(newBase + MetaExtension, CacheTargetDirectory);
    FileUtility::MoveFile(oldBase + MetaExtension, newBase + MetaExtension, CacheTargetDirectory);
    return true;
}

std::optional<std::chrono::system_clock::time_point> Cache::GetLastAccessTimeToFile(
    const std::string& relativePath, foundation::TargetDirectory directory) {
    return FileUtility::GetLastAccessTimeUtc(relativePath, directory);
}

void Cache::RemoveStaleTemporaries(const std::string& base) {
    const std::string full = Absolute(base);
    if (full.empty()) return;
    posix::RemoveStaleTemporaries(full);
    posix::RemoveStaleTemporaries(full + MetaExtension);
}

void Cache::RemoveStaleTemporariesIn(const std::string& relativeDirectory) {
    const std::string full = Absolute(relativeDirectory);
    if (!full.empty()) posix::RemoveStaleTemporariesIn(full);
}

void Cache::TouchAccessTime(const std::string& relativePath) {
    const std::string full = Absolute(relativePath);
    if (full.empty()) return;
    // Sets the access time to now and leaves the modification time alone. FreeTemporarySpace
    // compares this time with the process start, so a touched entry is spared. The result is not
    // looked at; on failure the old time simply remains.
    const struct timespec times[2] = {{0, UTIME_NOW}, {0, UTIME_OMIT}};
    ::utimensat(AT_FDCWD, full.c_str(), times, 0);
}

std::size_t Cache::FreeTemporarySpace(std::uint64_t neededBytes) {
    // Metadata, directory blocks and the part file's rounding.
    constexpr std::uint64_t kMargin = 16 * 1024;
    constexpr std::uint64_t kUnknownSize = 8 * 1024 * 1024;
    // A request for 1000000 bytes looks for 1016384 free ones, and an unknown size looks for
    // 8388608 + 16384 = 8404992.
    const std::uint64_t wanted = (neededBytes > 0 ? neededBytes : kUnknownSize) + kMargin;
    const std::string root = Absolute(AssetsUtility::TemporaryFilesRelativePath);
    std::vector<std::pair<std::chrono::system_clock::time_point, std::string>> unused;
    for (const auto& entry : GetFilesInDirectory(AssetsUtility::TemporaryFilesRelativePath)) {
        const auto used = GetLastAccessTimeToFile(entry);
        // Entries whose access time cannot be read are passed over, since their age is unknown.
        if (used && *used < g_processStart) unused.emplace_back(*used, entry);
    }
    // Pairs compare by time first and by path second, so entries with equal times go in a fixed
    // order.
    std::sort(unused.begin(), unused.end());
    std::size_t freed = 0;
    for (const auto& [used, entry] : unused) {
        // Measured again before each deletion, so nothing is deleted once there is room. If the
        // free space cannot be read, the loop goes through the whole list.
        if (const auto available = AvailableBytes(root); available && *available >= wanted) break;
        DeleteFile(entry, false);
        ++freed;
        logging::Log::InfoFormat("Removed the temporary resource unused for the longest time to make room: {0}", entry);
    }
    return freed;
}

std::vector<std::string> Cache::GetFilesInDirectory(const std::string& relativePathToSearch) {
    std::vector<std::string> entries;
    if (!FileUtility::DirectoryExists(relativePathToSearch, CacheTargetDirectory)) return entries;
    const std::size_t metaLength = std::char_traits<char>::length(MetaExtension);
    for (const auto& metaPath : FileUtility::GetFiles(relativePathToSearch, "*.meta", CacheTargetDirectory, true)) {
        auto meta = LoadFileMeta(metaPath);
        if (!meta) continue;
        // "Temp/a_1.meta" with ".png" becomes "Temp/a_1.png". The data file itself is not looked
        // for, so a listed path may not exist.
        entries.push_back(metaPath.substr(0, metaPath.size() - metaLength) + meta->fileExtension);
    }
    return entries;
}

}  // namespace velmora::assets
