#pragma once
// The disk cache's operations. Nothing is kept in memory: every check reads
// the disk again. Paths are relative to the persistent data directory unless
// a directory is given. A cache entry is the data file (base + extension,
// the extension possibly empty) and its metadata file (base + ".meta").
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <velmora/assets/asset_metadata.h>
#include <velmora/foundation/file_utility.h>

namespace velmora::assets {

class Cache {
public:
    static constexpr const char* MetaExtension = ".meta";
    static constexpr foundation::TargetDirectory CacheTargetDirectory = foundation::TargetDirectory::PersistentDataPath;

    // Writes the metadata of an existing file to relativePath + ".meta"
    // (atomically replaced). Raises InvalidOperationException
    // "Meta file cannot be created for non existing file: \"<path>\"." when
    // the file is missing.
    static void CreateFileMeta(const std::string& relativePath, std::uint32_t version,
                               const std::optional<std::string>& mimeType, const std::string& fileExtension);
    // CreateFileMeta for a file the caller has just seen.
    static void WriteFileMeta(const std::string& relativePath, std::uint32_t version,
                              const std::optional<std::string>& mimeType, const std::string& fileExtension);
    // Nothing when the file is missing, unreadable, not valid JSON or names
    // an extension downloads never append.
    static std::optional<AssetMetadata> LoadFileMeta(const std::string& fileMetaPath,
                                                     foundation::TargetDirectory directory = CacheTargetDirectory);
    static bool ContainsFile(const std::string& relativePath);
    static bool IsCachedVersionUpToDate(const std::string& relativePath, std::uint32_t requiredVersion);
    // The cached file of a temporary resource: its path when the metadata and
    // the file exist (isUpToDate tells whether its version suffices).
    static std::optional<std::string> GetCachedFilePathForUrl(const std::string& remoteUrl, std::uint32_t version,
                                                              bool& isUpToDate);
    static void DeleteFile(const std::string& relativePath, bool deleteEmptyParentDirectories);
    // Moves the file and then its metadata, only when both exist and the
    // destination file is free; false when nothing was moved.
    static bool MoveFile(const std::string& oldRelativePath, const std::string& newRelativePath,
                         foundation::TargetDirectory directory = CacheTargetDirectory);
    // The data file of the entry `base` (base + its metadata's extension)
    // when its metadata is readable and the file exists.
    static std::optional<std::string> ResolveEntryFile(const std::string& base);
    // The version check of the entry `base` through its metadata's extension.
    static bool IsCachedEntryUpToDate(const std::string& base, std::uint32_t requiredVersion);
    // Moves the entry `oldBase` (its file with the stored extension, then its
    // metadata) to `newBase`; false when nothing was moved.
    static bool MoveEntry(const std::string& oldBase, const std::string& newBase);
    static std::optional<std::chrono::system_clock::time_point> GetLastAccessTimeToFile(
        const std::string& relativePath, foundation::TargetDirectory directory = CacheTargetDirectory);
    // Removes what writers killed by another process left beside the entry
    // `base` (the temporaries of its file and of its metadata).
    static void RemoveStaleTemporaries(const std::string& base);
    // Every one in the folder, also of a first download that never finished.
    static void RemoveStaleTemporariesIn(const std::string& relativeDirectory);
    // Marks the file as read now (serving a cached file counts as a use,
    // also where the file system does not record reads).
    static void TouchAccessTime(const std::string& relativePath);
    // For a download that found the disk full: deletes temporary resources
    // (below the temporary files folder) not used for the longest time,
    // oldest use first, until `neededBytes` are free on the cache's file
    // system (a margin added; 0 when the size is unknown: up to 8 MiB). An
    // entry used since the process started counts as in use and stays.
    // Returns how many entries went.
    static std::size_t FreeTemporarySpace(std::uint64_t neededBytes);
    // The data files of every readable ".meta" below the directory (paths
    // relative to the persistent data directory).
    static std::vector<std::string> GetFilesInDirectory(const std::string& relativePathToSearch);
};

}  // namespace velmora::assets
