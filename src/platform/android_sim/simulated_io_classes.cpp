// java.net.URL and the java.io streams and readers over it.
#include <algorithm>
#include <cctype>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>

#include <velmora/platform/android_sim/apk_archive.h>
#include <velmora/platform/android_sim/simulated_platform_classes.h>

namespace velmora::platform::android_sim {
namespace {

// Serves files and package entries to simulated Java code as byte streams, decoded characters or
// lines. Opening a URL object loads the whole content into memory, and the resulting stream owns
// those bytes and the only read position. A character reader shares that stream, and a buffered
// reader forwards to the character reader, so reads at any level advance the same position and a
// close at an outer level reaches the stream. Failures are raised through the current call as Java
// exceptions. The registration function at the end ties the Java class names to constructors that
// check their arguments before any object exists.
class SimulatedInputStream : public SimulatedJavaObject {
public:
    // The handlers capture a raw this because the object itself stores them; a shared pointer to
    // it in there would form a cycle and keep it alive for good.
    explicit SimulatedInputStream(std::string bytes)
        : SimulatedJavaObject("java.io.InputStream"), bytes_(std::move(bytes)) {
        DefineMethod("read", [this](SimulatedCall& call) -> android::JavaValue {
            // One Java name covers two overloads, told apart by argument count: none reads a
            // single byte, three fill a part of an array.
            if (call.ArgCount() == 0) return android::JavaValue(ReadByte(call));
            call.ExpectArgs(3);
            return android::JavaValue(ReadInto(call, call.Arg<android::JavaByteArray>(0), call.Arg<std::int32_t>(1),
                                               call.Arg<std::int32_t>(2)));
        });
        DefineMethod("available", [this](SimulatedCall& call) {
            call.ExpectArgs(0);
            CheckOpen(call);
            return android::JavaValue(static_cast<std::int32_t>(bytes_.size() - pos_));
        });
        DefineMethod("skip", [this](SimulatedCall& call) {
            CheckOpen(call);
            // A negative count skips nothing, and the clamp must come before the cast to an
            // unsigned size, where -1 would turn into a huge number. With 4 bytes left, skip(10)
            // moves to the end and returns 4.
            const std::int64_t n = std::max<std::int64_t>(0, call.Arg<std::int64_t>(0));
            const auto skipped = std::min<std::size_t>(static_cast<std::size_t>(n), bytes_.size() - pos_);
            pos_ += skipped;
            return android::JavaValue(static_cast<std::int64_t>(skipped));
        });
        DefineMethod("close", [this](SimulatedCall&) {
            closed_ = true;
            return android::JavaValue();
        });
    }

    void CheckOpen(SimulatedCall& call) const {
        if (closed_) call.Throw("java.io.IOException", "Stream closed");
    }
    // -1 at the end.
    int ReadByte(SimulatedCall& call) {
        CheckOpen(call);
        if (pos_ >= bytes_.size()) return -1;
        // The cast keeps byte values in 0 to 255. Without it a 0xFF byte could come out as -1 and
        // be taken for the end.
        return static_cast<unsigned char>(bytes_[pos_++]);
    }
    bool AtEnd() const { return pos_ >= bytes_.size(); }
    // Looks at the next byte without consuming it, so the decoder and the line reader can leave a
    // byte that isn't theirs for the next read. It doesn't check for a closed stream.
    int PeekByte() const { return AtEnd() ? -1 : static_cast<unsigned char>(bytes_[pos_]); }
    void Close() { closed_ = true; }

private:
    // Copies at most length bytes into the array at offset and returns the number copied, which is
    // smaller than length when fewer remain.
    std::int32_t ReadInto(SimulatedCall& call, const android::JavaByteArray& buffer, std::int32_t offset,
                          std::int32_t length) {
        CheckOpen(call);
        auto& bytes = buffer.Bytes();
        // The signs are tested first so that the casts can't wrap, and the sum is taken as size_t
        // so that offset 2147483647 with length 1 is rejected instead of overflowing a 32-bit int.
        if (offset < 0 || length < 0 ||
            static_cast<std::size_t>(offset) + static_cast<std::size_t>(length) > bytes.size())
            call.Throw("java.lang.IndexOutOfBoundsException", "offset " + std::to_string(offset) + ", length " +
                                                                  std::to_string(length) + ", array length " +
                                                                  std::to_string(bytes.size()));
        // A request for zero bytes returns 0 even at the end, so this test has to precede the one
        // for -1.
        if (length == 0) return 0;
        if (AtEnd()) return -1;
        const auto n = std::min<std::size_t>(static_cast<std::size_t>(length), bytes_.size() - pos_);
        std::copy_n(bytes_.begin() + static_cast<std::ptrdiff_t>(pos_), n, bytes.begin() + offset);
        pos_ += n;
        return static_cast<std::int32_t>(n);
    }

    std::string bytes_;
    std::size_t pos_ = 0;
    bool closed_ = false;
};

// Decodes UTF-8 from the stream into UTF-16 units (read) and lines (readLine).
class SimulatedInputStreamReader : public SimulatedJavaObject {
public:
    explicit SimulatedInputStreamReader(std::shared_ptr<SimulatedInputStream> stream)
        : SimulatedJavaObject("java.io.InputStreamReader"), stream_(std::move(stream)) {
        DefineMethod("read", [this](SimulatedCall& call) {
            call.ExpectArgs(0);
            return android::JavaValue(ReadUnit(call));
        });
        DefineMethod("ready", [this](SimulatedCall& call) {
            call.ExpectArgs(0);
            CheckOpen(call);
            // A character counts as ready while a low surrogate is waiting, even if the stream has
            // no bytes left.
            return android::JavaValue(pendingLow_ != 0 || !stream_->AtEnd());
        });
        DefineMethod("close", [this](SimulatedCall&) {
            Close();
            return android::JavaValue();
        });
    }

    void CheckOpen(SimulatedCall& call) const {
        if (closed_) call.Throw("java.io.IOException", "Stream closed");
    }
    // Closes the shared stream as well, so direct reads from it throw afterwards too.
    void Close() {
        closed_ = true;
        stream_->Close();
    }

    // One UTF-16 unit, -1 at the end; malformed input reads as U+FFFD.
    int ReadUnit(SimulatedCall& call) {
        CheckOpen(call);
        // The second half of a surrogate pair goes out before any new byte is read. Zero can mean
        // "none" because a low surrogate is at least 0xDC00.
        if (pendingLow_) {
            const int low = pendingLow_;
            pendingLow_ = 0;
            return low;
        }
        const int first = stream_->ReadByte(call);
        if (first < 0) return -1;
        std::uint32_t cp;
        int extra;
        if (first < 0x80) return first;
        // The lead byte's high bits give the number of continuation bytes, and the mask keeps its
        // payload bits. A stray continuation byte (0x80 to 0xBF) matches no case and becomes
        // U+FFFD alone.
        if ((first & 0xE0) == 0xC0)
            cp = first & 0x1F, extra = 1;
        else if ((first & 0xF0) == 0xE0)
            cp = first & 0x0F, extra = 2;
        else if ((first & 0xF8) == 0xF0)
            cp = first & 0x07, extra = 3;
        else
            return 0xFFFD;
        for (int i = 0; i < extra; ++i) {
            // Peeking first leaves a byte that doesn't continue the sequence in the stream: E2 41
            // reads as U+FFFD and then as "A".
            const int next = stream_->PeekByte();
            if (next < 0 || (next & 0xC0) != 0x80) return 0xFFFD;
            // Each continuation byte adds six bits. For C3 A9, 0x03 shifted by 6 is 0xC0, and with
            // 0x29 it gives 0xE9.
            cp = (cp << 6) | static_cast<std::uint32_t>(stream_->ReadByte(call) & 0x3F);
        }
        if (cp < 0x10000) return static_cast<int>(cp);
        // Values above 0xFFFF need two units. U+1F600 leaves 0xF600 here: the low ten bits give
        // 0xDE00, kept for the next call, and the upper bits give 0xD83D, returned now.
        cp -= 0x10000;
        pendingLow_ = static_cast<int>(0xDC00 + (cp & 0x3FF));
        return static_cast<int>(0xD800 + (cp >> 10));
    }

    // A line without its terminator ("\n", "\r" or "\r\n"); nothing at the end.
    std::optional<std::string> ReadLine(SimulatedCall& call) {
        CheckOpen(call);
        // Testing for the end before reading separates "no more lines" from an empty line. The
        // text "a\n" gives "a" and then nothing, while "\n" gives one empty line.
        if (stream_->AtEnd()) return std::nullopt;
        std::string line;
        for (;;) {
            // Works on raw bytes, which is enough to find line ends because UTF-8 never uses the
            // values of \r or \n inside a multi-byte character.
            const int b = stream_->ReadByte(call);
            if (b < 0 || b == '\n') break;
            if (b == '\r') {
                // Consumes the \n of a \r\n pair together with its \r; otherwise the next call
                // would report an extra empty line.
                if (stream_->PeekByte() == '\n') stream_->ReadByte(call);
                break;
            }
            line.push_back(static_cast<char>(b));
        }
        return line;
    }

private:
    std::shared_ptr<SimulatedInputStream> stream_;
    int pendingLow_ = 0;
    bool closed_ = false;
};

// Adds no read-ahead of its own: each call goes straight to the wrapped reader, so mixing reads on
// both objects loses no data.
class SimulatedBufferedReader : public SimulatedJavaObject {
public:
    explicit SimulatedBufferedReader(std::shared_ptr<SimulatedInputStreamReader> reader)
        : SimulatedJavaObject("java.io.BufferedReader"), reader_(std::move(reader)) {
        DefineMethod("readLine", [this](SimulatedCall& call) {
            call.ExpectArgs(0);
            auto line = reader_->ReadLine(call);
            return line ? android::JavaValue(*line) : android::JavaValue();
        });
        DefineMethod("read", [this](SimulatedCall& call) {
            call.ExpectArgs(0);
            return android::JavaValue(reader_->ReadUnit(call));
        });
        DefineMethod("close", [this](SimulatedCall&) {
            reader_->Close();
            return android::JavaValue();
        });
    }

private:
    std::shared_ptr<SimulatedInputStreamReader> reader_;
};

// Returns the whole file as bytes. The error_code overloads keep filesystem errors from being
// thrown as C++ exceptions, so a path that can't be examined is reported as not existing.
std::string ReadPlainFile(SimulatedCall& call, const std::string& path) {
    std::error_code ec;
    if (!std::filesystem::exists(path, ec))
        call.Throw("java.io.FileNotFoundException", path + " (No such file or directory)");
    // Has to come before the open, since opening a directory as a stream succeeds on some
    // platforms.
    if (std::filesystem::is_directory(path, ec))
        call.Throw("java.io.FileNotFoundException", path + " (Is a directory)");
    std::ifstream in(path, std::ios::binary);
    if (!in) call.Throw("java.io.FileNotFoundException", path + " (Permission denied)");
    std::ostringstream out;
    // An empty file inserts nothing and sets the fail bit on the output stream, which does no
    // harm: the result is still an empty string.
    out << in.rdbuf();
    return out.str();
}

// The file path of a "file:" address ("file:///a/b", "file:/a/b").
std::string FilePath(const std::string& address) {
    // Drops the five characters of "file:", then a leading "//" if there is one, so both forms end
    // up as "/a/b".
    std::string rest = address.substr(5);
    if (rest.rfind("//", 0) == 0) rest = rest.substr(2);
    return rest;
}

// Keeps the address as given and touches no file until "openStream", so a missing file shows up
// there and not in the constructor.
class SimulatedUrl : public SimulatedJavaObject {
public:
    explicit SimulatedUrl(std::string address) : SimulatedJavaObject("java.net.URL"), address_(std::move(address)) {
        DefineMethod("openStream", [this](SimulatedCall& call) {
            call.ExpectArgs(0);
            // Every call loads the content again and returns an independent stream that starts at
            // position 0.
            return call.Wrap(std::make_shared<SimulatedInputStream>(Open(call)));
        });
        DefineMethod("toString", [this](SimulatedCall&) { return android::JavaValue(address_); });
        DefineMethod("getProtocol", [this](SimulatedCall&) { return android::JavaValue(Protocol(address_)); });
    }
    std::string Describe() const override { return address_; }

    // Returns the lower-cased text before the first colon, or an empty string if there is none or
    // it holds a character not allowed in a protocol. "File:/a" gives "file"; "/data/x:y" gives an
    // empty string because of its slashes. It is static so that the constructor can check an
    // address before creating the object.
    static std::string Protocol(const std::string& address) {
        const auto colon = address.find(':');
        if (colon == std::string::npos || colon == 0) return {};
        std::string protocol = address.substr(0, colon);
        for (char c : protocol)
            if (!std::isalnum(static_cast<unsigned char>(c)) && c != '+' && c != '-' && c != '.') return {};
        std::transform(protocol.begin(), protocol.end(), protocol.begin(),
                       [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
        return protocol;
    }

private:
    std::string Open(SimulatedCall& call) const {
        const std::string protocol = Protocol(address_);
        if (protocol == "file") return ReadPlainFile(call, FilePath(address_));
        if (protocol == "jar") {
            const auto bang = address_.find("!/");
            if (bang == std::string::npos) call.Throw("java.net.MalformedURLException", "no !/ in address");
            // Skips the four characters of "jar:" and stops at the "!/". For
            // "jar:file:/a/b.apk!/assets/x.txt" the separator is at 17, so inner is
            // "file:/a/b.apk" and entry is "assets/x.txt".
            const std::string inner = address_.substr(4, bang - 4);
            const std::string entry = address_.substr(bang + 2);
            if (Protocol(inner) != "file")
                call.Throw("java.io.IOException", "only file: packages are simulated: " + inner);
            try {
                return ApkArchive::ReadEntry(FilePath(inner), entry);
            } catch (const FileNotFoundException& e) {
                call.Throw("java.io.FileNotFoundException", e.what());
            } catch (const IOException& e) {
                call.Throw("java.util.zip.ZipException", e.what());
            }
        }
        // Reached for http and https, which the constructor accepts, so such a URL can be created
        // and queried but not opened here.
        call.Throw("java.io.IOException", "network streams are not simulated (" + address_ + "); use the HTTP client");
    }

    std::string address_;
};

}  // namespace

// Registers the three classes that are constructed by name. The input stream gets no entry because
// instances come from "openStream".
void RegisterSimulatedIoClasses(SimulatedAndroidRuntime& runtime) {
    runtime.RegisterClass("java.net.URL", [](SimulatedAndroidRuntime&) {
        auto cls = std::make_shared<SimulatedJavaClass>("java.net.URL");
        cls->DefineConstructor([](SimulatedCall& call) {
            call.ExpectArgs(1);
            auto address = call.Arg<std::optional<std::string>>(0);
            if (!address) call.Throw("java.net.MalformedURLException", "null address");
            const std::string protocol = SimulatedUrl::Protocol(*address);
            if (protocol.empty()) call.Throw("java.net.MalformedURLException", "no protocol: " + *address);
            static const char* known[] = {"file", "jar", "http", "https"};
            if (std::find(std::begin(known), std::end(known), protocol) == std::end(known))
                call.Throw("java.net.MalformedURLException", "unknown protocol: " + protocol);
            return std::make_shared<SimulatedUrl>(*address);
        });
        return cls;
    });
    runtime.RegisterClass("java.io.InputStreamReader", [](SimulatedAndroidRuntime&) {
        auto cls = std::make_shared<SimulatedJavaClass>("java.io.InputStreamReader");
        cls->DefineConstructor([](SimulatedCall& call) -> std::shared_ptr<SimulatedJavaObject> {
            if (call.ArgCount() != 1 && call.ArgCount() != 2) call.SignatureMismatch();
            // Null arrives as nullptr and gets its own exception below; an object of another type
            // is already rejected as a signature mismatch.
            auto stream = call.ObjectArg<SimulatedInputStream>(0);
            if (!stream) call.Throw("java.lang.NullPointerException", "in is null");
            if (call.ArgCount() == 2) {
                // The optional charset is compared without regard to case, so "utf-8" passes.
                // Other names are refused because the reader decodes only UTF-8.
                std::string charset = call.Arg<std::string>(1);
                std::transform(charset.begin(), charset.end(), charset.begin(),
                               [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
                if (charset != "UTF-8" && charset != "UTF8")
                    call.Throw("java.io.UnsupportedEncodingException", charset);
            }
            return std::make_shared<SimulatedInputStreamReader>(std::move(stream));
        });
        return cls;
    });
    runtime.RegisterClass("java.io.BufferedReader", [](SimulatedAndroidRuntime&) {
        auto cls = std::make_shared<SimulatedJavaClass>("java.io.BufferedReader");
        cls->DefineConstructor([](SimulatedCall& call) -> std::shared_ptr<SimulatedJavaObject> {
            if (call.ArgCount() != 1 && call.ArgCount() != 2) call.SignatureMismatch();
            // The optional buffer size is only validated: any positive value gives the same
            // reader.
            if (call.ArgCount() == 2 && call.Arg<std::int32_t>(1) <= 0)
                call.Throw("java.lang.IllegalArgumentException", "Buffer size <= 0");
            auto reader = call.ObjectArg<SimulatedInputStreamReader>(0);
            if (!reader) call.Throw("java.lang.NullPointerException", "in is null");
            return std::make_shared<SimulatedBufferedReader>(std::move(reader));
        });
        return cls;
    });
}

}  // namespace velmora::platform::android_sim
