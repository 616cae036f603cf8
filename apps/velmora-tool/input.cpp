/*
 * Separates the input options from a command's other arguments and reads its input under a byte
 * limit. A command first calls TakeInputOptions, which fills the InputOptions, then passes them to
 * ReadInput or StreamInput. ReadInput is a thin layer that collects StreamInput's pieces in a
 * string, so both share one set of checks. Bad options throw UsageError, while input that cannot
 * be read is explained on `err` and returns false.
 */
#include "input.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstring>
#include <ostream>

namespace velmora::tool {

namespace {

// from_chars skips no spaces and takes no sign for an unsigned type, and the `end` test refuses
// leftovers, so "12k", "+5" and " 5" all fail. A number too large for 64 bits fails through `ec`,
// and 0 is refused explicitly.
std::uint64_t ParseMaxBytes(std::string_view text) {
    std::uint64_t value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || ec != std::errc() || end != text.data() + text.size() || value == 0)
        throw UsageError("--max-bytes needs a positive whole number of bytes, not '" + std::string(text) + "'");
    return value;
}

class Descriptor {
public:
    explicit Descriptor(int fd) : fd_(fd) {}
    ~Descriptor() {
        // Standard input comes in as 0 and stays open, since this class did not open it.
        if (fd_ > 0) ::close(fd_);
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int Get() const { return fd_; }

private:
    int fd_;
};

std::string Prefix(std::string_view command) { return "velmora-tool " + std::string(command) + ": "; }

}  // namespace

std::vector<std::string_view> TakeInputOptions(std::span<const std::string_view> args, InputOptions& options) {
    std::vector<std::string_view> rest;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string_view a = args[i];
        // The "--" itself is kept in the result, because md5 looks for it to accept a text that
        // starts with '-'.
        if (a == "--") {  // everything after it is left alone
            rest.insert(rest.end(), args.begin() + static_cast<std::ptrdiff_t>(i), args.end());
            break;
        }
        if (a == "--max-bytes") {
            if (i + 1 >= args.size()) throw UsageError("--max-bytes needs a number of bytes");
            options.maxBytes = ParseMaxBytes(args[++i]);
        } else if (a.starts_with("--max-bytes=")) {
            // 12 is the length of "--max-bytes=". If the option is repeated, the last value wins.
            options.maxBytes = ParseMaxBytes(a.substr(12));
        } else {
            rest.push_back(a);
        }
    }
    return rest;
}

bool StreamInput(std::string_view command, const std::string& path, const InputOptions& options, std::ostream& err,
                 const std::function<void(const char*, std::size_t)>& consume) {
    const bool standardInput = path == "-";
    // O_NONBLOCK: opening a FIFO must not wait for a writer; fstat decides.
    Descriptor file(standardInput ? 0 : ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
    if (file.Get() < 0) {
        err << Prefix(command) << "cannot open " << path << ": " << std::strerror(errno) << "\n";
        return false;
    }
    if (!standardInput) {
        struct stat st {};
        if (::fstat(file.Get(), &st) != 0) {
            err << Prefix(command) << "cannot read " << path << ": " << std::strerror(errno) << "\n";
            return false;
        }
        if (!S_ISREG(st.st_mode)) {
            err << Prefix(command) << path << " is not a regular file (give a file, or - for standard input)\n";
            return false;
        }
        // Refuses a large file before reading any of it; the running total below still covers
        // standard input and a file that grows meanwhile.
        if (static_cast<std::uint64_t>(st.st_size) > options.maxBytes) {
            err << Prefix(command) << path << " is larger than " << options.maxBytes
                << " bytes (raise the limit with --max-bytes)\n";
            return false;
        }
        // The flag was only needed for the open; with a regular file confirmed, reads go back to
        // blocking mode.
        const int flags = ::fcntl(file.Get(), F_GETFL);
        if (flags >= 0) ::fcntl(file.Get(), F_SETFL, flags & ~O_NONBLOCK);
    }
    std::vector<char> buffer(1 << 16);
    std::uint64_t total = 0;
    for (;;) {
        const ssize_t n = ::read(file.Get(), buffer.data(), buffer.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            err << Prefix(command) << "cannot read " << path << ": " << std::strerror(errno) << "\n";
            return false;
        }
        if (n == 0) break;
        total += static_cast<std::uint64_t>(n);
        // Checked before `consume`, which therefore never receives more than maxBytes in total.
        // Earlier pieces have been delivered by then: with a limit of 100000 and full reads of
        // 65536, the first piece is passed on and the second, making 131072, is refused. Callers
        // must discard their partial result on false.
        if (total > options.maxBytes) {
            err << Prefix(command) << (standardInput ? std::string("standard input") : path) << " is larger than "
                << options.maxBytes << " bytes (raise the limit with --max-bytes)\n";
            return false;
        }
        consume(buffer.data(), static_cast<std::size_t>(n));
    }
    return true;
}

bool ReadInput(std::string_view command, const std::string& path, const InputOptions& options, std::ostream& err,
               std::string& text) {
    // Old content is dropped at once, and after a failure `text` may hold the first part of the
    // input.
    text.clear();
    return StreamInput(command, path, options, err,
                       [&](const char* data, std::size_t size) { text.append(data, size); });
}

}  // namespace velmora::tool
