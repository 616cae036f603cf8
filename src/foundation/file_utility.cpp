/*
 * Reads, writes, lists, moves and deletes files addressed by a relative path plus a target
 * directory. A call first turns that pair into a full path through Resolve, which refuses paths
 * that leave the target's root. Ordinary paths then go to POSIX and std::filesystem calls, whose
 * errno values become typed exceptions in ThrowSystemError and are in many methods filtered by
 * HandleIoException, while package addresses are read through Java streams. Asynchronous writes do
 * their checks and folder creation on the calling thread, hand the bytes to one shared worker and
 * finish on the main thread.
 */
#include <velmora/foundation/file_utility.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <deque>
#include <filesystem>

#include <velmora/foundation/application.h>
#include <velmora/foundation/exceptions.h>
#include <velmora/foundation/thread_utility.h>
#include <velmora/logging/log.h>
#include <velmora/platform/android/java_class.h>
#include <velmora/support/posix_file.h>
#include <velmora/support/serial_worker.h>
#include <velmora/support/utf.h>

namespace velmora::foundation {

namespace fs = std::filesystem;
using logging::Log;
using platform::android::JavaByteArray;
using platform::android::JavaClass;
using platform::android::JavaObject;

std::string TargetDirectoryName(TargetDirectory target) {
    switch (target) {
        case TargetDirectory::Global: return "Global";
        case TargetDirectory::DataPath: return "DataPath";
        case TargetDirectory::PersistentDataPath: return "PersistentDataPath";
        case TargetDirectory::Cache: return "Cache";
        case TargetDirectory::StreamingAssets: return "StreamingAssets";
    }
    return std::to_string(static_cast<std::int32_t>(target));
}

namespace {

constexpr const char* kWriteStreamingAssetsError = "You can't write to Streaming assets in runtime!";
constexpr const char* kModifyStreamingAssetsError = "You can't modify Streaming Assets in runtime!";
constexpr const char* kNoParentError = "Can't get parent directory of target path ";
constexpr const char* kOccupiedError = "Cannot move file to the occupied path.";

// ---- paths ----------------------------------------------------------------

bool IsPackagePath(const std::string& path) { return path.rfind("jar:", 0) == 0; }

// The platform's join: a rooted second part wins, otherwise one separator between.
std::string Join(const std::string& base, const std::string& relative) {
    // An empty relative path names the root itself, so callers can test or list a whole target
    // directory.
    if (relative.empty()) return base;
    if (relative.front() == '/' || base.empty()) return relative;
    if (base.back() == '/') return base + relative;
    return base + "/" + relative;
}

// Judges the text alone, without touching the disk. "a/../b" is refused at its second segment
// although it would end inside the root, while "a..b" and "..." pass because a segment must be
// exactly two dots.
bool LeavesRoot(const std::string& relative) {
    if (!relative.empty() && relative.front() == '/') return true;
    std::size_t start = 0;
    while (start <= relative.size()) {
        const std::size_t end = std::min(relative.find('/', start), relative.size());
        if (relative.compare(start, end - start, "..") == 0 && end - start == 2) return true;
        start = end + 1;
    }
    return false;
}

enum class Containment { Inside, Outside, NameTooLong };

// A name longer than the file systems here allow (whether or not its folder exists).
bool HasNameTooLong(const std::string& relative) {
    std::size_t start = 0;
    while (start < relative.size()) {
        // Each segment is measured in bytes, not characters, and one of exactly NAME_MAX bytes
        // still passes.
        const std::size_t end = std::min(relative.find('/', start), relative.size());
        if (end - start > NAME_MAX) return true;
        start = end + 1;
    }
    return false;
}

// Whether `path` lies inside `root` once symbolic links are resolved (the
// parts that do not exist yet are taken as written). A name too long for the
// file system cannot be resolved and is told apart.
Containment ResolvesInside(const std::string& root, const std::string& path) {
    std::error_code ec;
    const auto realRoot = fs::weakly_canonical(root, ec);
    if (ec) return Containment::Outside;
    const auto realPath = fs::weakly_canonical(path, ec);
    if (ec) return ec == std::errc::filename_too_long ? Containment::NameTooLong : Containment::Outside;
    // Compares whole components rather than characters. Root "/data/app" and path "/data/app2/x"
    // share a text prefix, but "app" and "app2" differ, so the path is outside.
    auto p = realPath.begin();
    for (auto r = realRoot.begin(); r != realRoot.end(); ++r, ++p) {
        if (r->empty()) continue;  // trailing separator of the root
        if (p == realPath.end() || *p != *r) return Containment::Outside;
    }
    return Containment::Inside;
}

// An empty string and an empty optional differ here: Global yields "" for no root at all, while
// nullopt says the target was refused and the call must stop.
std::optional<std::string> RootOf(TargetDirectory target) {
    switch (target) {
        case TargetDirectory::Global: return std::string();
        case TargetDirectory::DataPath: return Application::DataPath();
        case TargetDirectory::PersistentDataPath: return Application::PersistentDataPath();
        case TargetDirectory::Cache: return Application::TemporaryCachePath();
        case TargetDirectory::StreamingAssets:
            // The engine reports the package address (or, off Android, a plain
            // folder); before it is cached, derive it from the package file.
            if (!Application::StreamingAssetsPath().empty()) return Application::StreamingAssetsPath();
            return "jar:file://" + Application::DataPath() + "!/assets";
    }
    Exceptions::Throw(ArgumentOutOfRangeException(
        "Specified argument was out of the range of valid values. (Parameter 'targetDirectory') Actual value was " +
            std::to_string(static_cast<std::int32_t>(target)) + ".",
        std::string("targetDirectory")));
    return std::nullopt;
}

// Streaming assets are read-only at run time.
bool RefuseStreamingAssets(TargetDirectory target) {
    if (target != TargetDirectory::StreamingAssets) return false;
    Log::Error(kModifyStreamingAssetsError);
    return true;
}

// The full path, or nothing when the target or the path was refused (and the
// error only reported). `followLastLink` false checks where the last name
// lives rather than where it points (deleting a link removes the link).
std::optional<std::string> Resolve(const std::string& relative, TargetDirectory target, bool followLastLink = true) {
    auto root = RootOf(target);
    if (!root) return std::nullopt;
    if (target == TargetDirectory::Global) return relative;
    std::string full = Join(*root, relative);
    // Symbolic links inside the root may point anywhere: the resolved path
    // must stay inside the resolved root.
    Containment where = Containment::Inside;
    // The text checks come first because they need no disk access and also cover package
    // addresses. Link resolution is left to real folders, since a "jar:" address has no place in
    // the file system.
    if (LeavesRoot(relative)) {
        where = Containment::Outside;
    } else if (HasNameTooLong(relative)) {
        where = Containment::NameTooLong;
    } else if (!root->empty() && !IsPackagePath(*root)) {
        const fs::path asWritten(full);
        // For "link" pointing to "/elsewhere/f", resolving the full path would end outside the
        // root and refuse it. Resolving only the parent gives the root, so DeleteFile can remove
        // the link.
        const bool ownName = !followLastLink && asWritten.has_filename() && asWritten.has_parent_path();
        where = ResolvesInside(*root, ownName ? asWritten.parent_path().string() : full);
    }
    // Thrown whatever the switch in Exceptions says, so callers must expect it. FileExists and
    // DirectoryExists turn it into false.
    if (where == Containment::NameTooLong)
        throw PathTooLongException("FileUtility :: A name in the path '" + relative +
                                   "' is too long for the file system (name too long).");
    if (where == Containment::Outside) {
        // With the switch off this returns normally, and the nullopt below becomes the refusal
        // that callers test for.
        Exceptions::Throw(ArgumentException("FileUtility :: The path '" + relative + "' leaves the " +
                                                TargetDirectoryName(target) +
                                                " directory; only relative paths inside it are allowed.",
                                            std::string("relativePath")));
        return std::nullopt;
    }
    return full;
}

// ---- system errors --------------------------------------------------------

std::int32_t SystemErrorCode(int err) {
    // Gives the numeric code that GetHResultFromErrorCode takes. A result of -1 means there is no
    // specific code, and ThrowSystemError then uses IoErrorHResult.
    switch (posix::ClassifyErrno(err)) {
        case posix::FileErrorKind::DiskFull: return FileUtility::ErrorDiskFull;
        case posix::FileErrorKind::SharingViolation: return FileUtility::ErrorSharingViolation;
        case posix::FileErrorKind::AlreadyExists: return FileUtility::ErrorAlreadyExists;
        case posix::FileErrorKind::DirectoryNotEmpty: return 145;
        case posix::FileErrorKind::CrossDevice: return 17;
        case posix::FileErrorKind::DeviceError: return 1117;
        default: return -1;
    }
}

bool IsDirectory(const std::string& path) {
    std::error_code ec;
    return !path.empty() && fs::is_directory(path, ec);
}

// Raises the system's error for errno `err` on `path`.
[[noreturn]] void ThrowSystemError(int err, const std::string& path, bool directory = false) {
    const std::string quoted = "'" + path + "'";
    switch (posix::ClassifyErrno(err)) {
        case posix::FileErrorKind::AccessDenied:
            throw UnauthorizedAccessException("Access to the path " + quoted + " is denied.");
        case posix::FileErrorKind::PathTooLong: throw PathTooLongException("The path " + quoted + " is too long.");
        case posix::FileErrorKind::PathNotFound:
            throw DirectoryNotFoundException("Could not find a part of the path " + quoted + ".");
        case posix::FileErrorKind::NotFound: {
            // A missing path can mean a missing file or a missing folder on the way, so the parent
            // decides. For "/a/b.txt" an existing "/a" gives FileNotFoundException, a missing one
            // DirectoryNotFoundException. An empty parent means the current directory and counts
            // as present.
            const std::string parent = fs::path(path).parent_path().string();
            if (!directory && (parent.empty() || IsDirectory(parent)))
                throw FileNotFoundException("Could not find file " + quoted + ".");
            throw DirectoryNotFoundException("Could not find a part of the path " + quoted + ".");
        }
        default: break;
    }
    const std::int32_t code = SystemErrorCode(err);
    const std::string message = std::string(std::strerror(err)) + " : " + quoted;
    throw FileSystemException(message,
                              code < 0 ? FileUtility::IoErrorHResult : FileUtility::GetHResultFromErrorCode(code));
}

// ---- whole-file access ----------------------------------------------------

std::string ReadAllBytes(const std::string& path) {
    std::string bytes;
    if (const int err = posix::ReadAll(path, bytes)) ThrowSystemError(err, path);
    return bytes;
}

// Creates or replaces the file. A regular file is replaced atomically (see
// posix::ReplaceFile); other kinds (devices, pipes) are written in place.
void WriteAllBytes(const std::string& path, const char* data, std::size_t size) {
    struct stat st {};
    // Replacing a device or pipe would leave a regular file where it stood, so these are opened in
    // place. A failed stat, as for a new file, goes on to ReplaceFile.
    if (::stat(path.c_str(), &st) == 0 && !S_ISDIR(st.st_mode) && !S_ISREG(st.st_mode)) {
        posix::FileDescriptor fd(::open(path.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC));
        if (!fd.IsOpen()) ThrowSystemError(errno, path);
        if (const int err = posix::WriteAll(fd.Get(), data, size)) ThrowSystemError(err, path);
        // Close is checked too, since some file systems report a failed write only at that point.
        if (const int err = fd.Close()) ThrowSystemError(err, path);
        return;
    }
    if (const int err = posix::ReplaceFile(path, std::string_view(data, size))) ThrowSystemError(err, path);
}

void CreateDirectories(const std::string& path) {
    std::error_code ec;
    fs::create_directories(path, ec);
    if (ec) ThrowSystemError(ec.value(), path, true);
}

// Creates the parent of `fullPath` when missing; false (logged) when it has none.
bool PrepareParent(const std::string& fullPath) {
    const fs::path p(fullPath);
    // Rejects an empty path and a bare root such as "/". A plain "a.txt" passes: its parent is
    // empty, meaning the current directory, so nothing has to be created.
    if (fullPath.empty() || !p.has_relative_path()) {
        Log::Error(kNoParentError + fullPath);
        return false;
    }
    const std::string parent = p.parent_path().string();
    if (!parent.empty() && !IsDirectory(parent)) CreateDirectories(parent);
    return true;
}

// Follows links, so a dangling link counts as missing. Devices and pipes count as files, because
// only folders are excluded.
bool IsExistingFile(const std::string& path) {
    std::error_code ec;
    const auto status = fs::status(path, ec);
    return !path.empty() && fs::exists(status) && !fs::is_directory(status);
}

// ---- text decoding --------------------------------------------------------

bool StartsWith(const std::string& s, std::initializer_list<unsigned char> prefix) {
    // The prefix is a byte list rather than a C string because the UTF-32 marks contain zero
    // bytes. The cast below keeps bytes from 0x80 up from comparing as negative where char is
    // signed.
    if (s.size() < prefix.size()) return false;
    std::size_t i = 0;
    for (unsigned char c : prefix)
        if (static_cast<unsigned char>(s[i++]) != c) return false;
    return true;
}

std::string DecodeUtf16(const std::string& bytes, std::size_t start, bool bigEndian) {
    std::u16string units;
    units.reserve((bytes.size() - start) / 2);
    std::size_t i = start;
    for (; i + 1 < bytes.size(); i += 2) {
        const auto a = static_cast<unsigned char>(bytes[i]), b = static_cast<unsigned char>(bytes[i + 1]);
        // In little-endian order the second byte is the high one: 0x41 0x00 gives (0x00 << 8) |
        // 0x41 = 0x0041, the letter A.
        units.push_back(static_cast<char16_t>(bigEndian ? (a << 8) | b : (b << 8) | a));
    }
    std::string text = utf::Utf16ToUtf8(units).text;
    // An odd last byte becomes one replacement character. With 5 bytes and start 2, the loop takes
    // bytes 2 and 3 and leaves byte 4 over.
    if (i < bytes.size()) utf::AppendUtf8(text, utf::kReplacement);
    return text;
}

std::string DecodeUtf32(const std::string& bytes, std::size_t start, bool bigEndian) {
    std::string text;
    std::size_t i = start;
    for (; i + 3 < bytes.size(); i += 4) {
        std::uint32_t cp = 0;
        for (int k = 0; k < 4; ++k) {
            // The most significant byte is shifted in first, so little-endian input is read from
            // offset 3 down to 0.
            const auto byte = static_cast<unsigned char>(bytes[i + static_cast<std::size_t>(bigEndian ? k : 3 - k)]);
            cp = (cp << 8) | byte;
        }
        utf::AppendUtf8(text, cp > 0x10FFFF ? utf::kReplacement : static_cast<char32_t>(cp));
    }
    // One to three leftover bytes become a single replacement character.
    if (i < bytes.size()) utf::AppendUtf8(text, utf::kReplacement);
    return text;
}

// UTF-8 unless a byte-order mark says otherwise; the mark is not part of the text.
std::string DecodeText(const std::string& bytes) {
    if (StartsWith(bytes, {0xEF, 0xBB, 0xBF})) return utf::SanitizeUtf8(std::string_view(bytes).substr(3)).text;
    // Must stand before the UTF-16 test, because FF FE 00 00 also begins with FF FE and would be
    // decoded as UTF-16. In turn, little-endian UTF-16 text starting with a null character is
    // taken as UTF-32.
    if (StartsWith(bytes, {0xFF, 0xFE, 0x00, 0x00})) return DecodeUtf32(bytes, 4, false);
    if (StartsWith(bytes, {0x00, 0x00, 0xFE, 0xFF})) return DecodeUtf32(bytes, 4, true);
    if (StartsWith(bytes, {0xFF, 0xFE})) return DecodeUtf16(bytes, 2, false);
    if (StartsWith(bytes, {0xFE, 0xFF})) return DecodeUtf16(bytes, 2, true);
    return utf::SanitizeUtf8(bytes).text;
}

// ---- package streams ------------------------------------------------------

// The Java objects of one package read: closed (outermost first) and released
// when the read ends, however it ends.
class JavaStreamScope {
public:
    JavaStreamScope() = default;
    JavaStreamScope(const JavaStreamScope&) = delete;
    JavaStreamScope& operator=(const JavaStreamScope&) = delete;
    ~JavaStreamScope() {
        if (!closable_.empty()) {
            try {
                // Closing the last closable is enough: it is the outermost wrapper, and a Java
                // reader closes the stream it wraps. If wrapping failed halfway, it is the
                // outermost object that was built. Exceptions are swallowed because a destructor
                // must not let them out.
                closable_.back().Call("close");
            } catch (...) {
            }
        }
        // Each Dispose is guarded separately, so one failing release does not stop the rest.
        for (auto it = objects_.rbegin(); it != objects_.rend(); ++it) Release([&] { it->Dispose(); });
        for (auto it = classes_.rbegin(); it != classes_.rend(); ++it) Release([&] { it->Dispose(); });
    }
    const JavaClass& Class(const char* name) { return classes_.emplace_back(name); }
    // Keeps the object; a stream or reader is closed at the end.
    const JavaObject& Keep(JavaObject object, bool closable) {
        if (closable && !object.IsNull()) closable_.push_back(object);
        return objects_.emplace_back(std::move(object));
    }
    // Wraps `inner` in a new object of the class (a reader around a stream).
    const JavaObject& Wrap(const char* className, const JavaObject& inner) {
        std::vector<platform::android::JavaValue> args;
        args.emplace_back(inner);
        return Keep(Class(className).NewValue(args), true);
    }
    // java.net.URL(path).openStream()
    const JavaObject& OpenStream(const std::string& path) {
        const JavaObject& url = Keep(Class("java.net.URL").New(path), false);
        return Keep(url.Call<JavaObject>("openStream"), true);
    }

private:
    template <class F>
    static void Release(F&& f) {
        try {
            f();
        } catch (...) {
        }
    }
    // Class and Keep return references to elements. Growing a deque at its end leaves those valid,
    // while a vector could move the elements under a caller such as
    // ReadAndroidStreamingAssetTextFile, which holds three at once.
    std::deque<JavaClass> classes_;
    std::deque<JavaObject> objects_;
    std::vector<JavaObject> closable_;
};

// ---- background writer ----------------------------------------------------

// Runs the asynchronous writes in call order. It lives for the rest of the
// process once started.
SerialWorker& BackgroundWriter() {
    static auto* writer = new SerialWorker("FileUtilWriter");
    return *writer;
}

// Runs the callback, then completes the task, on the main thread at its next
// dispatch. Each write completes by itself: an exception from its callback is
// logged and ends neither its task nor the dispatch of the other callbacks.
void FinishOnMain(FileUtility::Callback callback, TaskCompletionSource<> completion, std::exception_ptr failure) {
    // A null failure means success, and callers also pass null when a request was refused or its
    // error tolerated. The callback runs in either case and is not told of a failure; only the
    // task carries it.
    ThreadUtility::AddAwaitingCallback([callback = std::move(callback), completion, failure]() mutable {
        if (callback) {
            try {
                callback();
            } catch (...) {
                Log::ErrorFormat("FileUtility :: The callback of an asynchronous write failed: {0}",
                                 DescribeException(std::current_exception()));
            }
        }
        if (failure)
            completion.TrySetException(failure);
        else
            completion.TrySetResult();
    });
}

// The caller's-thread steps of an asynchronous write, then the write on the
// background writer. `throwToCaller`: errors the rule passes on are thrown
// (callback form) or fail the task at once (task form).
void StartAsyncWrite(const std::string& relativePath, std::string bytes, TargetDirectory target,
                     FileUtility::Callback callback, TaskCompletionSource<> completion, bool throwToCaller) {
    // A refused request still finishes normally: the callback runs and the task succeeds, so
    // callers are not left waiting.
    if (target == TargetDirectory::StreamingAssets) {
        Log::Error(kWriteStreamingAssetsError);
        FinishOnMain(std::move(callback), completion, nullptr);
        return;
    }
    // Resolve stands outside the try block, so its exceptions reach the caller directly, even in
    // the task form.
    auto full = Resolve(relativePath, target);
    if (!full) {
        FinishOnMain(std::move(callback), completion, nullptr);
        return;
    }
    try {
        if (!PrepareParent(*full)) {
            FinishOnMain(std::move(callback), completion, nullptr);
            return;
        }
    } catch (...) {
        try {
            // If this returns, the error is tolerated and the request ends as if done. If it
            // rethrows, the callback form passes the exception on and its callback does not run,
            // while the task form fails its task at once without waiting for the main thread.
            FileUtility::HandleIoException(std::current_exception());
        } catch (...) {
            if (throwToCaller) throw;
            completion.TrySetException(std::current_exception());
            return;
        }
        FinishOnMain(std::move(callback), completion, nullptr);
        return;
    }
    // The job owns the path, the bytes and the callback, so nothing of the caller's has to outlive
    // the call.
    BackgroundWriter().Post(
        [path = std::move(*full), bytes = std::move(bytes), callback = std::move(callback), completion]() mutable {
            std::exception_ptr failure;
            try {
                WriteAllBytes(path, bytes.data(), bytes.size());
            } catch (...) {
                try {
                    FileUtility::HandleIoException(std::current_exception());
                } catch (...) {
                    failure = std::current_exception();
                    // The callback form hands out no task, so this log entry is its only sign that
                    // the write failed.
                    Log::ErrorFormat("FileUtility :: Asynchronous write of {0} failed: {1}", path,
                                     DescribeException(failure));
                }
            }
            FinishOnMain(std::move(callback), completion, failure);
        });
}

// Matches byte by byte and case-sensitively, '?' standing for one byte and '*' for a run. On a
// mismatch it returns to the latest star and lets it take one more byte. For "a.b.txt" and "*.txt"
// the first dot matches, 't' then fails against 'b', and the star grows until the second dot fits.
bool MatchesPattern(std::string_view name, std::string_view pattern) {
    std::size_t n = 0, p = 0, starP = std::string_view::npos, starN = 0;
    while (n < name.size()) {
        if (p < pattern.size() && (pattern[p] == '?' || pattern[p] == name[n])) {
            ++n, ++p;
        } else if (p < pattern.size() && pattern[p] == '*') {
            starP = p++;
            starN = n;
        } else if (starP != std::string_view::npos) {
            p = starP + 1;
            n = ++starN;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == '*') ++p;
    // The name is used up, so only stars may remain: "log*" matches "log", but "log?" does not.
    return p == pattern.size();
}

}  // namespace

// ---- FileUtility ----------------------------------------------------------

std::string FileUtility::GetGlobalPathToFile(const std::string& relativeFilePath, TargetDirectory targetDirectory) {
    // A refused path becomes an empty string, but a name that is too long still throws.
    return Resolve(relativeFilePath, targetDirectory).value_or(std::string());
}

bool FileUtility::FileExists(const std::string& relativePath, TargetDirectory targetDirectory) {
    std::optional<std::string> full;
    try {
        full = Resolve(relativePath, targetDirectory);
    } catch (const PathTooLongException&) {
        return false;  // nothing of that name can exist
    }
    if (!full) return false;
    // The address is tried as given, then with the package file renamed to base.apk, because the
    // asset may sit in the base package instead.
    if (IsPackagePath(*full))
        return AndroidStreamingAssetsFileExists(*full) || AndroidStreamingAssetsFileExists(GetFilePathInBaseApk(*full));
    return IsExistingFile(*full);
}

bool FileUtility::DirectoryExists(const std::string& relativeDirectory, TargetDirectory targetDirectory) {
    std::optional<std::string> full;
    try {
        full = Resolve(relativeDirectory, targetDirectory);
    } catch (const PathTooLongException&) {
        return false;
    }
    return full && !IsPackagePath(*full) && IsDirectory(*full);
}

std::optional<std::string> FileUtility::ReadTextFile(const std::string& relativePath, TargetDirectory targetDirectory) {
    const auto full = Resolve(relativePath, targetDirectory);
    if (!full) return std::nullopt;
    if (IsPackagePath(*full)) {
        // The asset is opened twice, once to probe and once to read. The Java reader decodes its
        // text, not DecodeText, which serves ordinary files.
        if (AndroidStreamingAssetsFileExists(*full)) return ReadAndroidStreamingAssetTextFile(*full);
        const std::string base = GetFilePathInBaseApk(*full);
        if (AndroidStreamingAssetsFileExists(base)) return ReadAndroidStreamingAssetTextFile(base);
        return std::nullopt;
    }
    if (!IsExistingFile(*full)) return std::nullopt;
    // Read errors reach the caller here, since this method does not filter them through
    // HandleIoException as ReadBinaryFile does.
    return DecodeText(ReadAllBytes(*full));
}

std::optional<FileUtility::Bytes> FileUtility::ReadBinaryFile(const std::string& relativePath,
                                                              TargetDirectory targetDirectory) {
    const auto full = Resolve(relativePath, targetDirectory);
    if (!full) return std::nullopt;
    try {
        if (IsPackagePath(*full)) {
            if (AndroidStreamingAssetsFileExists(*full)) return ReadAndroidStreamingAssetBinaryFile(*full);
            const std::string base = GetFilePathInBaseApk(*full);
            if (AndroidStreamingAssetsFileExists(base)) return ReadAndroidStreamingAssetBinaryFile(base);
            return std::nullopt;
        }
        if (!IsExistingFile(*full)) return std::nullopt;
        const std::string bytes = ReadAllBytes(*full);
        return Bytes(bytes.begin(), bytes.end());
    } catch (...) {
        // For a tolerated error, such as denied access, this returns and the result is the same
        // nullopt as for a missing file.
        HandleIoException(std::current_exception());
        return std::nullopt;
    }
}

namespace {
void WriteBytes(const std::string& relativePath, const char* data, std::size_t size, TargetDirectory target) {
    if (target == TargetDirectory::StreamingAssets) {
        Log::Error(kWriteStreamingAssetsError);
        return;
    }
    const auto full = Resolve(relativePath, target);
    if (!full) return;
    try {
        if (!PrepareParent(*full)) return;
        WriteAllBytes(*full, data, size);
    } catch (...) {
        // A tolerated error, such as a full disk, ends the call normally, so a return does not
        // prove that the data was written.
        FileUtility::HandleIoException(std::current_exception());
    }
}
}  // namespace

void FileUtility::WriteTextFile(const std::string& relativePath, std::string_view data,
                                TargetDirectory targetDirectory) {
    WriteBytes(relativePath, data.data(), data.size(), targetDirectory);
}

void FileUtility::WriteBinaryFile(const std::string& relativePath, std::span<const std::uint8_t> data,
                                  TargetDirectory targetDirectory) {
    WriteBytes(relativePath, reinterpret_cast<const char*>(data.data()), data.size(), targetDirectory);
}

void FileUtility::WriteTextFileAsync(const std::string& relativePath, std::string data, TargetDirectory targetDirectory,
                                     Callback callback) {
    // This form returns no task, so the completion source is a throwaway; true makes folder errors
    // throw to the caller.
    StartAsyncWrite(relativePath, std::move(data), targetDirectory, std::move(callback), {}, true);
}

void FileUtility::WriteBinaryFileAsync(const std::string& relativePath, Bytes data, TargetDirectory targetDirectory,
                                       Callback callback) {
    StartAsyncWrite(relativePath, std::string(data.begin(), data.end()), targetDirectory, std::move(callback), {},
                    true);
}

Task<> FileUtility::WriteTextFileAsync(const std::string& relativePath, std::string data,
                                       TargetDirectory targetDirectory) {
    TaskCompletionSource<> completion;
    StartAsyncWrite(relativePath, std::move(data), targetDirectory, {}, completion, false);
    // If preparing the folder failed, the task has already failed when it is returned.
    return completion.GetTask();
}

Task<> FileUtility::WriteBinaryFileAsync(const std::string& relativePath, Bytes data, TargetDirectory targetDirectory) {
    TaskCompletionSource<> completion;
    StartAsyncWrite(relativePath, std::string(data.begin(), data.end()), targetDirectory, {}, completion, false);
    return completion.GetTask();
}

void FileUtility::CreateDirectory(const std::string& relativePath, TargetDirectory targetDirectory) {
    if (RefuseStreamingAssets(targetDirectory)) return;
    const auto full = Resolve(relativePath, targetDirectory);
    if (!full) return;
    try {
        if (!IsDirectory(*full)) CreateDirectories(*full);
    } catch (...) {
        HandleIoException(std::current_exception());
    }
}

void FileUtility::DeleteDirectory(const std::string& relativePath, TargetDirectory targetDirectory) {
    if (RefuseStreamingAssets(targetDirectory)) return;
    const auto full = Resolve(relativePath, targetDirectory);
    if (!full) return;
    try {
        // A missing folder is not an error. Except for Global, an empty relative path resolves to
        // the root, so passing one removes the target directory itself.
        if (!IsDirectory(*full)) return;
        std::error_code ec;
        fs::remove_all(*full, ec);
        if (ec) ThrowSystemError(ec.value(), *full, true);
    } catch (...) {
        HandleIoException(std::current_exception());
    }
}

void FileUtility::DeleteFile(const std::string& relativePath, TargetDirectory targetDirectory) {
    if (RefuseStreamingAssets(targetDirectory)) return;
    // A symbolic link is removed itself, wherever it points.
    const auto full = Resolve(relativePath, targetDirectory, false);
    if (!full || full->empty()) return;
    std::error_code ec;
    // Looks at the link, not its target, so a dangling link can be deleted and a link to a folder
    // is not taken for a folder. Missing files and real folders end the call quietly.
    const auto status = fs::symlink_status(*full, ec);
    if (ec || !fs::exists(status) || fs::is_directory(status)) return;
    if (::unlink(full->c_str()) != 0) ThrowSystemError(errno, *full);
}

void FileUtility::MoveFile(const std::string& oldRelativePath, const std::string& newRelativePath,
                           TargetDirectory targetDirectory) {
    if (RefuseStreamingAssets(targetDirectory)) return;
    const auto from = Resolve(oldRelativePath, targetDirectory);
    if (!from) return;
    const auto to = Resolve(newRelativePath, targetDirectory);
    if (!to) return;
    try {
        if (!IsExistingFile(*from)) return;
        // rename would silently replace an existing file, so an occupied target has to be caught
        // first.
        if (IsExistingFile(*to)) {
            Log::Error(kOccupiedError);
            return;
        }
        if (!PrepareParent(*to)) return;
        // rename works only within one file system, so a move across two fails. The error names
        // the destination path.
        if (::rename(from->c_str(), to->c_str()) != 0) ThrowSystemError(errno, *to);
    } catch (...) {
        HandleIoException(std::current_exception());
    }
}

std::vector<std::string> FileUtility::GetFiles(const std::string& relativeDirectory, std::string_view searchPattern,
                                               TargetDirectory targetDirectory, bool recursive) {
    std::vector<std::string> files;
    const auto full = Resolve(relativeDirectory, targetDirectory);
    if (!full || IsPackagePath(*full) || !IsDirectory(*full)) return files;
    const fs::path root(*full);
    auto add = [&](const fs::directory_entry& entry) {
        std::error_code ec;
        // This follows links, so links to folders are left out of the result as well.
        if (entry.is_directory(ec)) return;
        const std::string name = entry.path().filename().string();
        if (!MatchesPattern(name, searchPattern)) return;
        // Results are relative to the target directory, not to the searched folder, so they can be
        // passed back with the same target. Searching "logs" and finding "a/b.txt" below it gives
        // "logs/a/b.txt".
        const std::string inner = entry.path().lexically_relative(root).generic_string();
        files.push_back(relativeDirectory.empty()         ? inner
                        : relativeDirectory.back() == '/' ? relativeDirectory + inner
                                                          : relativeDirectory + "/" + inner);
    };
    // An error while walking ends the loop, and the files found so far are returned without a
    // report.
    std::error_code ec;
    if (recursive) {
        for (fs::recursive_directory_iterator it(root, fs::directory_options::skip_permission_denied, ec), end;
             !ec && it != end; it.increment(ec))
            add(*it);
    } else {
        for (fs::directory_iterator it(root, fs::directory_options::skip_permission_denied, ec), end; !ec && it != end;
             it.increment(ec))
            add(*it);
    }
    // Directory iteration has no defined order; sorting makes the result repeatable.
    std::sort(files.begin(), files.end());
    return files;
}

std::optional<std::chrono::system_clock::time_point> FileUtility::GetLastAccessTimeUtc(
    const std::string& relativePath, TargetDirectory targetDirectory) {
    const auto full = Resolve(relativePath, targetDirectory);
    struct stat st {};
    if (!full || IsPackagePath(*full) || ::stat(full->c_str(), &st) != 0) return std::nullopt;
    // The cast below cuts off any part finer than the system clock's resolution. How fresh the
    // access time is depends on how the file system is mounted.
    const auto since = std::chrono::seconds(st.st_atim.tv_sec) + std::chrono::nanoseconds(st.st_atim.tv_nsec);
    return std::chrono::system_clock::time_point(
        std::chrono::duration_cast<std::chrono::system_clock::duration>(since));
}

std::string FileUtility::GetFilePathInBaseApk(const std::string& streamingAssetsFilePath) {
    const std::string& s = streamingAssetsFilePath;
    auto allowed = [](char c) {
        return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '.';
    };
    std::string out;
    out.reserve(s.size());
    std::size_t copied = 0;
    for (std::size_t slash = s.find('/'); slash != std::string::npos; slash = s.find('/', slash + 1)) {
        const std::size_t start = slash + 1;
        std::size_t runEnd = start;
        while (runEnd < s.size() && allowed(s[runEnd])) ++runEnd;
        // The longest name that ".apk" follows (names may contain dots).
        if (runEnd - start < 4) continue;
        // Starting four characters before the end of the run keeps the whole ".apk" inside it, and
        // the last match turns "a.apk.apk" into "base.apk". A match before start belongs to an
        // earlier segment and is ignored.
        const std::size_t apk = s.rfind(".apk", runEnd - 4);
        if (apk == std::string::npos || apk < start) continue;
        out.append(s, copied, start - copied).append("base");
        copied = apk;
    }
    out.append(s, copied, std::string::npos);
    return out;
}

bool FileUtility::AndroidStreamingAssetsFileExists(const std::string& path) {
    try {
        JavaStreamScope scope;
        const JavaObject& stream = scope.OpenStream(path);
        const JavaObject& reader = scope.Wrap("java.io.InputStreamReader", stream);
        // At least one character must be readable for the asset to count as existing. An exception
        // on the way, as for a missing entry, also gives false.
        return reader.Call<std::int32_t>("read") != -1;
    } catch (...) {
        return false;
    }
}

std::string FileUtility::ReadAndroidStreamingAssetTextFile(const std::string& path) {
    JavaStreamScope scope;
    const JavaObject& stream = scope.OpenStream(path);
    const JavaObject& reader = scope.Wrap("java.io.InputStreamReader", stream);
    const JavaObject& lines = scope.Wrap("java.io.BufferedReader", reader);
    // readLine drops line endings and returns null at the end of the stream. Each line gets '\n'
    // back, so "a\r\nb" becomes "a\nb\n".
    std::string text;
    while (auto line = lines.Call<std::optional<std::string>>("readLine")) text.append(*line).push_back('\n');
    return text;
}

FileUtility::Bytes FileUtility::ReadAndroidStreamingAssetBinaryFile(const std::string& path) {
    JavaStreamScope scope;
    const JavaObject& stream = scope.OpenStream(path);
    // The buffer takes its size from what the stream reports at the start, so the result cannot be
    // longer. A negative report is raised to 0, as the cast below would make it a huge size.
    const std::int32_t size = std::max<std::int32_t>(0, stream.Call<std::int32_t>("available"));
    JavaByteArray buffer(static_cast<std::size_t>(size));
    std::int32_t filled = 0;
    while (filled < size) {
        // One read may deliver less than asked, so the loop continues at the filled offset. A
        // result of -1 marks the end of the stream, and stopping at 0 as well prevents an endless
        // loop.
        const auto n = stream.Call<std::int32_t>("read", buffer, filled, size - filled);
        if (n <= 0) break;
        filled += n;
    }
    Bytes bytes = std::move(buffer.Bytes());
    bytes.resize(static_cast<std::size_t>(filled));
    return bytes;
}

std::int32_t FileUtility::GetHResult(const IOException& error) {
    // An error that carries its own HResult keeps it; the others get one from their type.
    if (auto* own = dynamic_cast<const FileSystemException*>(&error)) return own->HResult();
    if (dynamic_cast<const FileNotFoundException*>(&error)) return GetHResultFromErrorCode(ErrorFileNotFound);
    if (dynamic_cast<const DirectoryNotFoundException*>(&error)) return GetHResultFromErrorCode(ErrorPathNotFound);
    if (dynamic_cast<const PathTooLongException*>(&error)) return GetHResultFromErrorCode(206);
    return IoErrorHResult;
}

// Decides which errors callers are told about. It returns false for denied access, a missing file,
// the codes listed below and anything that is not an IOException. Other IOExceptions are rethrown,
// so the signal is the throw, not the result.
bool FileUtility::HandleIoException(std::exception_ptr exception) {
    if (!exception) return false;
    try {
        // Rethrowing reveals the type behind the pointer and needs the null check above, since
        // rethrowing a null exception_ptr is undefined. The specific clauses come before
        // IOException so that their errors are not judged by code.
        std::rethrow_exception(exception);
    } catch (const UnauthorizedAccessException&) {
        return false;
    } catch (const FileNotFoundException&) {
        return false;
    } catch (const IOException& error) {
        const std::int32_t hResult = GetHResult(error);
        // A full disk leaves SystemErrorCode as ErrorDiskFull and ThrowSystemError converts it
        // with GetHResultFromErrorCode; the same conversion here makes the two compare equal.
        for (std::int32_t code : {0, ErrorSharingViolation, ErrorHandleDiskFull, ErrorDiskFull})
            if (hResult == GetHResultFromErrorCode(code)) return false;
        throw;
    } catch (...) {
        return false;
    }
}

std::string FileUtility::CombinePath(std::span<const std::string> paths) {
    std::string result;
    for (std::size_t i = 0; i < paths.size(); ++i) {
        const std::string& part = paths[i];
        if (part.empty()) continue;
        result += part;
        // The separator depends on position, not on what follows: {"a", ""} gives "a" with a
        // trailing separator. Unlike in Join, a later part that begins with a slash does not
        // discard what came before.
        if (i + 1 < paths.size() && part.back() != '/') result += DirectorySeparatorString;
    }
    return result;
}

std::string FileUtility::CombinePath(std::initializer_list<std::string> paths) {
    return CombinePath(std::span<const std::string>(paths.begin(), paths.size()));
}

std::string FileUtility::FixPathFileProtocol(const std::string& filePath) {
    if (filePath.find("://") != std::string::npos) return filePath;
    return FileProtocol + filePath;
}

}  // namespace velmora::foundation
