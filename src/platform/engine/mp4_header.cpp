/*
 * Finds the movie header in MP4 data and reads its time scale and duration. ReadMp4File hops over
 * the top-level boxes on disk, loads only "moov" and hands it to ReadMp4Info, which searches for
 * "moov" and then for "mvhd" inside it. Failures come back as nullopt, with a message stored when
 * the caller passed an error pointer.
 */
#include <velmora/platform/engine/mp4_header.h>

#include <algorithm>
#include <fstream>
#include <vector>

namespace velmora::platform::engine {

namespace {

// Reads width bytes, most significant first, so 00 00 01 02 gives 258. Nothing is bounds-checked
// here; callers must check the length first.
std::uint64_t ReadBig(const std::uint8_t* bytes, std::size_t offset, int width) {
    std::uint64_t value = 0;
    for (int i = 0; i < width; ++i) value = (value << 8) | bytes[offset + i];
    return value;
}

// Returns false so that FindBox can return the call directly. Functions returning an optional
// discard the result with a comma and yield nullopt.
bool Fail(std::string* error, const char* message) {
    if (error) *error = message;
    return false;
}

// Finds the box `type` among the boxes of [begin, end); sets its payload range.
bool FindBox(std::span<const std::uint8_t> bytes, std::size_t begin, std::size_t end, const char* type,
             std::size_t& payloadBegin, std::size_t& payloadEnd, std::string* error) {
    std::size_t at = begin;
    while (at < end) {
        if (end - at < 8) return Fail(error, "truncated box header");
        std::uint64_t size = ReadBig(bytes.data(), at, 4);
        std::size_t header = 8;
        // A size field of 1 means the real size follows the type as 64 bits, which makes the
        // header 16 bytes long.
        if (size == 1) {
            if (end - at < 16) return Fail(error, "truncated box header");
            size = ReadBig(bytes.data(), at + 8, 8);
            header = 16;
        } else if (size == 0) {
            size = end - at;  // to the end of the enclosing range
        }
        // The size includes the header, so a smaller one is malformed, and refusing it also
        // guarantees that the loop advances. Comparing with end - at, instead of adding to at,
        // keeps huge 64-bit sizes from overflowing.
        if (size < header || size > end - at) return Fail(error, "box size out of range");
        if (std::equal(type, type + 4, bytes.begin() + static_cast<std::ptrdiff_t>(at + 4))) {
            payloadBegin = at + header;
            payloadEnd = at + static_cast<std::size_t>(size);
            return true;
        }
        at += static_cast<std::size_t>(size);
    }
    return Fail(error, "no movie header");
}

}  // namespace

std::optional<Mp4Info> ReadMp4Info(std::span<const std::uint8_t> bytes, std::string* error) {
    std::size_t moovBegin = 0, moovEnd = 0, mvhdBegin = 0, mvhdEnd = 0;
    if (!FindBox(bytes, 0, bytes.size(), "moov", moovBegin, moovEnd, error)) return std::nullopt;
    if (!FindBox(bytes, moovBegin, moovEnd, "mvhd", mvhdBegin, mvhdEnd, error)) return std::nullopt;
    const std::size_t length = mvhdEnd - mvhdBegin;
    if (length < 4) return Fail(error, "truncated movie header"), std::nullopt;
    const int version = bytes[mvhdBegin];
    Mp4Info info;
    if (version == 0) {
        // Version 0 has 4 bytes of version and flags, then two 32-bit times. That puts the time
        // scale at 12 and the duration at 16, ending at 20.
        if (length < 20) return Fail(error, "truncated movie header"), std::nullopt;
        info.timescale = static_cast<std::uint32_t>(ReadBig(bytes.data(), mvhdBegin + 12, 4));
        info.duration = ReadBig(bytes.data(), mvhdBegin + 16, 4);
    } else if (version == 1) {
        // Version 1 widens both times and the duration to 64 bits: 4 + 8 + 8 puts the time scale
        // at 20, and the duration at 24 ends at 32.
        if (length < 32) return Fail(error, "truncated movie header"), std::nullopt;
        info.timescale = static_cast<std::uint32_t>(ReadBig(bytes.data(), mvhdBegin + 20, 4));
        info.duration = ReadBig(bytes.data(), mvhdBegin + 24, 8);
    } else {
        return Fail(error, "unknown movie header version"), std::nullopt;
    }
    if (info.timescale == 0) return Fail(error, "movie header without a time scale"), std::nullopt;
    return info;
}

std::optional<Mp4Info> ReadMp4File(const std::filesystem::path& path, std::string* error) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return Fail(error, "cannot open the file"), std::nullopt;
    in.seekg(0, std::ios::end);
    const std::uint64_t fileSize = static_cast<std::uint64_t>(in.tellg());
    // Walk the top-level box headers; only "moov" is read whole.
    std::uint64_t at = 0;
    // Fewer than 8 remaining bytes cannot hold a box header, so a short tail ends the walk.
    while (at + 8 <= fileSize) {
        std::uint8_t head[16];
        in.seekg(static_cast<std::streamoff>(at));
        in.read(reinterpret_cast<char*>(head), 8);
        if (in.gcount() != 8) break;
        std::uint64_t size = ReadBig(head, 0, 4);
        std::uint64_t header = 8;
        if (size == 1) {
            in.read(reinterpret_cast<char*>(head + 8), 8);
            if (in.gcount() != 8) break;
            size = ReadBig(head, 8, 8);
            header = 16;
        } else if (size == 0) {
            size = fileSize - at;
        }
        if (size < header || size > fileSize - at) return Fail(error, "box size out of range"), std::nullopt;
        if (std::equal(head + 4, head + 8, "moov")) {
            constexpr std::uint64_t kMaxMovieBox = 16u << 20;
            // The 16 MiB limit is checked before allocating, so a size field in the file cannot
            // demand a huge buffer.
            if (size > kMaxMovieBox) return Fail(error, "movie box too large"), std::nullopt;
            std::vector<std::uint8_t> box(static_cast<std::size_t>(size));
            // Goes back to the start of the box, header included, because ReadMp4Info looks for
            // the "moov" box itself.
            in.seekg(static_cast<std::streamoff>(at));
            in.read(reinterpret_cast<char*>(box.data()), static_cast<std::streamsize>(box.size()));
            if (static_cast<std::uint64_t>(in.gcount()) != size) break;
            return ReadMp4Info(box, error);
        }
        at += size;
    }
    return Fail(error, "no movie header"), std::nullopt;
}

}  // namespace velmora::platform::engine
