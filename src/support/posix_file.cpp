/*
 * Reads, writes, syncs and replaces files through POSIX calls, returning errno values. ReplaceFile
 * shows the full path: it picks the real target, then runs Open, Write and Commit in that order on
 * one AtomicReplacement, which fills a temporary beside the target and renames it into place. If a
 * step fails, the temporary is removed and the error returned. Temporary names carry the process
 * id and a process-wide counter, and the stale sweep parses that same form, so building and
 * matching names have to change together.
 */
#include <velmora/support/posix_file.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <system_error>

namespace velmora::posix {

namespace fs = std::filesystem;

FileDescriptor::~FileDescriptor() {
    if (fd_ >= 0) ::close(fd_);
}

FileDescriptor& FileDescriptor::operator=(FileDescriptor&& o) noexcept {
    // Without this test a self-move would close the descriptor and then keep its number.
    if (this != &o) {
        if (fd_ >= 0) ::close(fd_);
        fd_ = o.Release();
    }
    return *this;
}

int FileDescriptor::Close() {
    // Released before closing, so the destructor cannot close the same number again even when
    // close reports an error. By then another thread may have been given that number.
    const int fd = Release();
    return fd >= 0 && ::close(fd) != 0 ? errno : 0;
}

FileErrorKind ClassifyErrno(int err) {
    switch (err) {
        case 0: return FileErrorKind::None;
        case EACCES:
        case EPERM:
        case EROFS:
        // A directory opened as a file is reported as denied access, which is also how the EISDIR
        // from ReadAll and ReplaceFile is classified.
        case EISDIR: return FileErrorKind::AccessDenied;
        case ENOENT: return FileErrorKind::NotFound;
        case ENOTDIR: return FileErrorKind::PathNotFound;
        case ENAMETOOLONG: return FileErrorKind::PathTooLong;
        case ENOSPC:
        case EDQUOT: return FileErrorKind::DiskFull;
        case EBUSY:
        case ETXTBSY:
        case EAGAIN: return FileErrorKind::SharingViolation;
        case EEXIST: return FileErrorKind::AlreadyExists;
        case ENOTEMPTY: return FileErrorKind::DirectoryNotEmpty;
        case EXDEV: return FileErrorKind::CrossDevice;
        case EIO: return FileErrorKind::DeviceError;
        default: return FileErrorKind::Other;
    }
}

std::string DescribeErrno(int err, std::string_view what, const fs::path& path) {
    return std::string(what) + " " + path.string() + ": " + std::strerror(err);
}

int WriteAll(int fd, const char* data, std::size_t size) {
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size);
        if (n < 0) {
            if (errno == EINTR) continue;
            return errno;
        }
        // No progress and no error would otherwise loop forever.
        if (n == 0) return EIO;
        // After a short write of 4096 out of 10000 bytes, the next round starts at byte 4096 with
        // 5904 left.
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    return 0;
}

int ReadAll(const fs::path& path, std::string& out) {
    out.clear();
    FileDescriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd.IsOpen()) return errno;
    struct stat st {};
    if (::fstat(fd.Get(), &st) == 0) {
        if (S_ISDIR(st.st_mode)) return EISDIR;
        // The size is only a hint for the allocation. The loop below reads until end of file, so a
        // file that grows or reports size 0 is still read to its end.
        if (S_ISREG(st.st_mode) && st.st_size > 0) out.reserve(static_cast<std::size_t>(st.st_size));
    }
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::read(fd.Get(), buffer, sizeof buffer);
        if (n < 0) {
            if (errno == EINTR) continue;
            // The return value is taken before fd's destructor calls close, which could change
            // errno. Bytes read so far stay in `out`.
            return errno;
        }
        if (n == 0) return 0;
        out.append(buffer, static_cast<std::size_t>(n));
    }
}

int SyncDirectory(const fs::path& directory) {
    // A bare file name has an empty parent path, which stands for the current directory.
    const fs::path dir = directory.empty() ? fs::path(".") : directory;
    FileDescriptor fd(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!fd.IsOpen()) return errno;
    // EINVAL and EROFS are what fsync gives for something that does not support syncing, so they
    // are not failures here.
    if (::fsync(fd.Get()) != 0 && errno != EINVAL && errno != EROFS) return errno;
    return 0;
}

namespace {

std::atomic<std::uint64_t> g_temporaryCounter{0};

// Room left for the target's name in a temporary name; the rest (dot, process
// id, counter, suffix) takes at most 38 bytes.
constexpr std::size_t kNameBytes = 64;
constexpr std::string_view kSuffix = ".tmp";

// The part of the target's name a temporary starts with: "." and at most
// kNameBytes bytes, not cutting a UTF-8 sequence.
std::string TemporaryPrefix(const std::string& name) {
    // If the byte at the cut is a continuation byte, the cut moves back to the start of its
    // character. With a two-byte character at bytes 63 and 64, n goes from 64 to 63 and the
    // character is dropped whole.
    std::size_t n = std::min(name.size(), kNameBytes);
    while (n > 0 && n < name.size() && (static_cast<unsigned char>(name[n]) & 0xC0) == 0x80) --n;
    return "." + name.substr(0, n) + ".";
}

}  // namespace

// In process 4242, the first temporary for "save.json" is ".save.json.4242-0.tmp". It shares the
// target's directory so that the rename stays within one directory.
fs::path TemporaryPathFor(const fs::path& target) {
    const std::string name = TemporaryPrefix(target.filename().string()) + std::to_string(::getpid()) + "-" +
                             std::to_string(g_temporaryCounter.fetch_add(1)) + std::string(kSuffix);
    return target.parent_path() / name;
}

namespace {

// A temporary of another process: "<prefix><pid>-<n>.tmp", where the prefix
// is the target's (or, when empty, any "." name ending in ".").
bool IsStaleTemporary(const std::string& name, const std::string& prefix, const std::string& own) {
    if (name.size() <= kSuffix.size() || name[0] != '.' || !name.ends_with(kSuffix)) return false;
    std::size_t start = prefix.size();
    if (prefix.empty()) {
        // The "<pid>-<n>" part follows the last "." before the suffix.
        const auto dot = name.rfind('.', name.size() - kSuffix.size() - 1);
        // A dot at index 0 means there is no target name before the digits, as in ".4242-0.tmp",
        // so the file is left alone.
        if (dot == 0 || dot == std::string::npos) return false;
        start = dot + 1;
    } else if (name.size() <= prefix.size() + kSuffix.size() || name.compare(0, prefix.size(), prefix) != 0) {
        // The length test ensures something lies between prefix and suffix, so the subtraction
        // below cannot wrap.
        return false;
    }
    const std::string middle = name.substr(start, name.size() - start - kSuffix.size());
    // "<pid>-<n>": digits, one dash, digits.
    const auto dash = middle.find('-');
    if (dash == std::string::npos || dash == 0 || dash + 1 == middle.size() ||
        middle.find_first_not_of("0123456789-") != std::string::npos || middle.find('-', dash + 1) != std::string::npos)
        return false;
    // `own` ends with the dash, so process 42 does not take "424-0" for its own.
    return middle.compare(0, own.size(), own) != 0;
}

void RemoveStale(const fs::path& dir, const std::string& prefix) {
    const std::string own = std::to_string(::getpid()) + "-";
    std::error_code ec;
    for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
        if (!IsStaleTemporary(it->path().filename().string(), prefix, own)) continue;
        // A separate error code, because `ec` is the loop condition: one file that cannot be
        // removed must not end the sweep.
        std::error_code ignored;
        fs::remove(it->path(), ignored);
    }
}

}  // namespace

void RemoveStaleTemporaries(const fs::path& target) {
    RemoveStale(target.parent_path().empty() ? fs::path(".") : target.parent_path(),
                TemporaryPrefix(target.filename().string()));
}

// An empty prefix makes IsStaleTemporary accept any target's name.
void RemoveStaleTemporariesIn(const fs::path& directory) { RemoveStale(directory, ""); }

int AtomicReplacement::Open(const fs::path& target, unsigned mode) {
    Discard();
    target_ = target;
    // O_EXCL refuses an existing name, such as one left by an earlier process with the same id.
    // Each attempt draws a new counter value; after 16 collisions the caller gets EEXIST.
    for (int attempt = 0; attempt < 16; ++attempt) {
        temporary_ = TemporaryPathFor(target);
        fd_ = FileDescriptor(::open(temporary_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode));
        if (fd_.IsOpen()) return 0;
        if (errno != EEXIST) break;
    }
    const int err = errno;
    // This object created no file, so Discard must not unlink the name, which may belong to
    // someone else.
    temporary_.clear();
    return err;
}

int AtomicReplacement::Commit(bool flush) {
    // Also the answer to a second Commit, or to one after a failed Open.
    if (!fd_.IsOpen()) return EBADF;
    int err = 0;
    if (flush && ::fsync(fd_.Get()) != 0 && errno != EINVAL && errno != EROFS) err = errno;
    // Best effort: allocates the blocks and queues the write.
    if (!flush) ::sync_file_range(fd_.Get(), 0, 0, SYNC_FILE_RANGE_WRITE);
    // Closes even after a failed fsync but keeps the first error. A close error is known before
    // the rename, while the old target is still intact.
    if (const int closed = fd_.Close(); !err) err = closed;
    if (!err && ::rename(temporary_.c_str(), target_.c_str()) != 0) err = errno;
    if (err) {
        Discard();
        return err;
    }
    // The name has moved to the target; clearing it leaves the destructor nothing to unlink.
    temporary_.clear();
    if (flush) SyncDirectory(target_.parent_path());
    return 0;
}

void AtomicReplacement::Discard() {
    fd_.Close();
    if (!temporary_.empty()) ::unlink(temporary_.c_str());
    temporary_.clear();
}

int ReplaceFile(const fs::path& path, std::string_view data) {
    fs::path target = path;
    struct stat lst {};
    if (::lstat(path.c_str(), &lst) == 0 && S_ISLNK(lst.st_mode)) {
        std::error_code ec;
        // Renaming onto the link would replace the link itself, so the temporary is made beside
        // the file it resolves to.
        const auto resolved = fs::canonical(path, ec);
        if (!ec) target = resolved;
    }
    struct stat st {};
    const bool exists = ::stat(target.c_str(), &st) == 0;
    if (exists && S_ISDIR(st.st_mode)) return EISDIR;
    AtomicReplacement file;
    if (const int err = file.Open(target)) return err;
    // The mode given to open is reduced by the umask, so an existing target's permission bits are
    // copied explicitly. A new file keeps the default mode.
    if (exists) ::fchmod(file.Fd(), st.st_mode & 07777);
    // Returning here leaves the old target untouched; the destructor of `file` removes the partial
    // temporary.
    if (const int err = file.Write(data)) return err;
    return file.Commit();
}

}  // namespace velmora::posix
