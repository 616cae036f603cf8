#pragma once
// The POSIX file primitives every layer shares: an owned descriptor, reading
// a whole file, atomic replacement through a unique temporary file with an
// fsync of the file and of its directory, and the classification of errno
// values. Functions report failures as an errno value (0 for success) and
// never throw for I/O errors.
#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>

namespace velmora::posix {

// Owns one file descriptor; closes it when dropped.
class FileDescriptor {
public:
    FileDescriptor() = default;
    explicit FileDescriptor(int fd) : fd_(fd) {}
    ~FileDescriptor();
    FileDescriptor(FileDescriptor&& o) noexcept : fd_(o.Release()) {}
    FileDescriptor& operator=(FileDescriptor&& o) noexcept;
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;

    int Get() const { return fd_; }
    bool IsOpen() const { return fd_ >= 0; }
    // Closes now: errno of close, or 0.
    int Close();
    int Release() {
        const int fd = fd_;
        fd_ = -1;
        return fd;
    }

private:
    int fd_ = -1;
};

// What a failed call's errno means for a caller that reports file errors.
enum class FileErrorKind {
    None,
    AccessDenied,       // EACCES, EPERM, EROFS, EISDIR
    NotFound,           // ENOENT
    PathNotFound,       // ENOTDIR
    PathTooLong,        // ENAMETOOLONG
    DiskFull,           // ENOSPC, EDQUOT
    SharingViolation,   // EBUSY, ETXTBSY, EAGAIN
    AlreadyExists,      // EEXIST
    DirectoryNotEmpty,  // ENOTEMPTY
    CrossDevice,        // EXDEV
    DeviceError,        // EIO
    Other,
};
FileErrorKind ClassifyErrno(int err);
// "<what> <path>: <system text>".
std::string DescribeErrno(int err, std::string_view what, const std::filesystem::path& path);

// Writes every byte (retrying short writes and EINTR).
int WriteAll(int fd, const char* data, std::size_t size);
// Reads the whole file into `out` (EISDIR for a directory).
int ReadAll(const std::filesystem::path& path, std::string& out);
// fsync of a directory, so a rename in it is durable. Best effort: file
// systems that cannot sync a directory count as success.
int SyncDirectory(const std::filesystem::path& directory);

// The temporary name used beside `target`: hidden, unique in the process and
// across processes (it holds the process id), and short whatever the
// target's name, so any valid target name has a valid temporary name.
std::filesystem::path TemporaryPathFor(const std::filesystem::path& target);
// Removes the temporaries beside `target` that processes other than this one
// left behind (after a kill). Errors are ignored.
void RemoveStaleTemporaries(const std::filesystem::path& target);
// The same for every target in `directory` (not its subfolders).
void RemoveStaleTemporariesIn(const std::filesystem::path& directory);

// A new file that replaces `target` in one step once it is complete: readers
// and crashes see either the old target or the whole new one. Dropping it
// without Commit removes the temporary.
class AtomicReplacement {
public:
    AtomicReplacement() = default;
    ~AtomicReplacement() { Discard(); }
    AtomicReplacement(const AtomicReplacement&) = delete;
    AtomicReplacement& operator=(const AtomicReplacement&) = delete;

    // Creates the temporary beside `target` with `mode` (less the umask).
    int Open(const std::filesystem::path& target, unsigned mode = 0666);
    int Fd() const { return fd_.Get(); }
    bool IsOpen() const { return fd_.IsOpen(); }
    const std::filesystem::path& TemporaryPath() const { return temporary_; }
    const std::filesystem::path& Target() const { return target_; }
    int Write(std::string_view data) { return WriteAll(fd_.Get(), data.data(), data.size()); }
    // fsync, close, rename onto the target, fsync of the directory. The
    // temporary is gone afterwards, also on failure. Without `flush` the
    // write-out of the data is only started before the rename, which does not
    // wait for the disk: still atomic for readers and for a killed process;
    // after a power cut the target may be the old file, and on file systems
    // that write data before the metadata naming it (ext4's default) never a
    // part of the new one.
    int Commit(bool flush = true);
    void Discard();

private:
    FileDescriptor fd_;
    std::filesystem::path target_;
    std::filesystem::path temporary_;
};

// Creates or replaces `path` with `data` through an AtomicReplacement. When
// `path` is a symbolic link, the file it points to is replaced.
int ReplaceFile(const std::filesystem::path& path, std::string_view data);

}  // namespace velmora::posix
