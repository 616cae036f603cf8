#pragma once
// The framework's one gateway to files. Every caller names a file by a path
// relative to a TargetDirectory; the utility resolves it, reads and writes
// text (UTF-8) and bytes, creates, moves, deletes and lists, and applies one
// rule (HandleIoException) for which I/O errors are swallowed.
//
// Paths:
// - Global takes any path unchanged. The other targets take relative paths
//   only: an absolute path, a ".." segment or a path that a symbolic link
//   leads out of the root is refused with an ArgumentException (through
//   Exceptions::Throw; when that only reports, the operation does nothing
//   and answers "nothing"). Deleting a link removes the link itself, so only
//   the folder it lies in is checked. A name too long for the file system
//   raises PathTooLongException ("name too long"); the existence checks
//   answer false for it.
// - StreamingAssets lives inside the application package. When its root is
//   a "jar:" address (Android), files are read through the Android runtime's
//   java.net.URL streams, with a fallback to the base package ("base.apk")
//   for split installs; otherwise the root is a plain directory. It is never
//   written: modifications are refused with a logged error.
//
// Errors: writes, moves, directory creation and deletion swallow access
// denied, missing files, sharing violations and a full disk (and any error
// that is not an I/O error); other I/O errors reach the caller. Reading text
// and deleting a file let every error reach the caller. File-system errors
// surface as UnauthorizedAccessException, FileNotFoundException,
// DirectoryNotFoundException, PathTooLongException or FileSystemException
// (an IOException with a result code).
//
// Replacing writes go to a temporary file next to the target, which is
// flushed to disk and renamed over it: a crash never leaves a truncated file.
//
// Threads: no state; synchronous operations run on the caller's thread. The
// asynchronous writes run on one background writer thread in call order and
// report on the main thread through the main-thread queue; an exception from
// a write's callback is logged and touches no other write.
#include <chrono>
#include <cstdint>
#include <exception>
#include <functional>
#include <initializer_list>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <velmora/foundation/target_directory.h>
#include <velmora/support/errors.h>
#include <velmora/support/task.h>

namespace velmora::foundation {

// An I/O error with its result code (0x80070000 | system error code, see
// FileUtility::GetHResultFromErrorCode).
class FileSystemException : public IOException {
public:
    FileSystemException(const std::string& message, std::int32_t hResult, std::exception_ptr inner = nullptr)
        : IOException(message, std::move(inner)), hResult_(hResult) {}
    const char* TypeName() const noexcept override { return "System.IO.IOException"; }
    std::int32_t HResult() const noexcept { return hResult_; }

private:
    std::int32_t hResult_;
};

class FileUtility {
public:
    using Bytes = std::vector<std::uint8_t>;
    using Callback = std::function<void()>;

    static constexpr const char* FileProtocol = "file://";
    static constexpr const char* DirectorySeparatorString = "/";

    // System error codes that the result codes carry.
    static constexpr std::int32_t ErrorFileNotFound = 2;
    static constexpr std::int32_t ErrorPathNotFound = 3;
    static constexpr std::int32_t ErrorAccessDenied = 5;
    static constexpr std::int32_t ErrorSharingViolation = 32;
    static constexpr std::int32_t ErrorHandleDiskFull = 39;
    static constexpr std::int32_t ErrorDiskFull = 112;
    static constexpr std::int32_t ErrorAlreadyExists = 183;
    // Result code of an I/O error without a system error code.
    static constexpr std::int32_t IoErrorHResult = static_cast<std::int32_t>(0x80131620u);

    // The full path: Global answers the path itself; the other targets join
    // their root and the relative path. Raises ArgumentOutOfRangeException
    // ("targetDirectory") for an unknown target and ArgumentException for a
    // path that leaves its root; answers "" when those are only reported.
    static std::string GetGlobalPathToFile(const std::string& relativeFilePath, TargetDirectory targetDirectory);

    static bool FileExists(const std::string& relativePath, TargetDirectory targetDirectory);
    // Always false for a package root ("jar:").
    static bool DirectoryExists(const std::string& relativeDirectory, TargetDirectory targetDirectory);

    // Nothing when the file does not exist. Text is decoded as UTF-8 (a
    // byte-order mark selects UTF-8, UTF-16 or UTF-32; ill-formed input reads
    // as U+FFFD); read errors reach the caller.
    static std::optional<std::string> ReadTextFile(const std::string& relativePath, TargetDirectory targetDirectory);
    // Nothing when the file does not exist or a read error is swallowed.
    static std::optional<Bytes> ReadBinaryFile(const std::string& relativePath, TargetDirectory targetDirectory);

    // Creates the parent directory when missing, then creates or replaces the
    // file. Text is written as UTF-8 without a byte-order mark.
    static void WriteTextFile(const std::string& relativePath, std::string_view data, TargetDirectory targetDirectory);
    static void WriteBinaryFile(const std::string& relativePath, std::span<const std::uint8_t> data,
                                TargetDirectory targetDirectory);

    // The same write on the background writer thread. The parent directory is
    // created on the caller's thread, where refusals are logged and errors
    // that the rule passes on are thrown. Once the write is over, `callback`
    // (may be empty) runs on the main thread at its next dispatch of the
    // main-thread queue, also when the write was refused or an error was
    // swallowed; an error the rule passes on is logged before.
    static void WriteTextFileAsync(const std::string& relativePath, std::string data, TargetDirectory targetDirectory,
                                   Callback callback);
    static void WriteBinaryFileAsync(const std::string& relativePath, Bytes data, TargetDirectory targetDirectory,
                                     Callback callback);
    // As a task that completes on the main thread at the same point; it fails
    // with the errors the rule passes on (those of the caller's-thread steps
    // included) and succeeds otherwise.
    static Task<> WriteTextFileAsync(const std::string& relativePath, std::string data,
                                     TargetDirectory targetDirectory);
    static Task<> WriteBinaryFileAsync(const std::string& relativePath, Bytes data, TargetDirectory targetDirectory);

    // With all missing parents.
    static void CreateDirectory(const std::string& relativePath, TargetDirectory targetDirectory);
    // With everything in it.
    static void DeleteDirectory(const std::string& relativePath, TargetDirectory targetDirectory);
    // Errors reach the caller.
    static void DeleteFile(const std::string& relativePath, TargetDirectory targetDirectory);
    // Both paths under the same target. Refuses an occupied destination.
    static void MoveFile(const std::string& oldRelativePath, const std::string& newRelativePath,
                         TargetDirectory targetDirectory);

    // Files below a directory whose names match `searchPattern` ("*" and "?"
    // wildcards), with the subdirectories when `recursive`. Paths are relative
    // to the target's root ("/"-separated; full paths for Global), sorted.
    // Empty when the directory does not exist or is inside a package.
    static std::vector<std::string> GetFiles(const std::string& relativeDirectory, std::string_view searchPattern,
                                             TargetDirectory targetDirectory, bool recursive = true);
    // Nothing when the file does not exist.
    static std::optional<std::chrono::system_clock::time_point> GetLastAccessTimeUtc(const std::string& relativePath,
                                                                                     TargetDirectory targetDirectory);

    // Every name before ".apk" that follows a "/" becomes "base".
    static std::string GetFilePathInBaseApk(const std::string& streamingAssetsFilePath);
    // Package-internal access by address, through the current Android runtime.
    // An empty entry counts as missing; any failure answers false.
    static bool AndroidStreamingAssetsFileExists(const std::string& path);
    // Every line followed by "\n" (carriage returns dropped). Errors reach the caller.
    static std::string ReadAndroidStreamingAssetTextFile(const std::string& path);
    static Bytes ReadAndroidStreamingAssetBinaryFile(const std::string& path);

    // Answers false, swallowing the error, for access denied, file not found,
    // the result codes of system error codes 0, 32, 39 and 112, and any error
    // that is not an I/O error. Rethrows every other I/O error.
    static bool HandleIoException(std::exception_ptr exception);

    // Joins the non-empty parts with "/", adding none after a part that ends
    // with "/" and none after the last part.
    static std::string CombinePath(std::span<const std::string> paths);
    static std::string CombinePath(std::initializer_list<std::string> paths);
    // "file://" + path, unless the path already has a protocol ("://").
    static std::string FixPathFileProtocol(const std::string& filePath);

    static constexpr std::int32_t GetHResultFromErrorCode(std::int32_t code) {
        return static_cast<std::int32_t>(static_cast<std::uint32_t>(code) | 0x80070000u);
    }
    static constexpr std::int32_t GetErrorCodeFromHresult(std::int32_t hResult) {
        return static_cast<std::int32_t>(static_cast<std::uint32_t>(hResult) ^ 0x80070000u);
    }
    // The result code of an I/O error (IoErrorHResult when it carries none).
    static std::int32_t GetHResult(const IOException& error);
};

}  // namespace velmora::foundation
