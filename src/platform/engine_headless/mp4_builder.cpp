/*
 * Builds the file from the inside out, because each box begins with a size that covers its own
 * eight-byte header and all it holds.
 */
#include <velmora/platform/engine_headless/mp4_builder.h>

namespace velmora::platform::engine_headless {

std::string BuildMp4(const engine::Mp4Info& info) {
    auto be32 = [](std::uint32_t v) {
        return std::string{static_cast<char>(v >> 24), static_cast<char>(v >> 16), static_cast<char>(v >> 8),
                           static_cast<char>(v)};
    };
    const bool wide = info.duration > 0xffffffffu;
    std::string mvhd;
    if (wide) {
        // The explicit length keeps the zero bytes of the literal, which would otherwise end the
        // string after its first byte.
        mvhd = std::string("\x01\0\0\0", 4) + std::string(16, '\0') + be32(info.timescale) +
               be32(static_cast<std::uint32_t>(info.duration >> 32)) + be32(static_cast<std::uint32_t>(info.duration));
    } else {
        mvhd = std::string(4, '\0') + be32(0) + be32(0) + be32(info.timescale) +
               be32(static_cast<std::uint32_t>(info.duration));
    }
    // Version 0 has 20 bytes so far, so mvhd comes to 20 + 80 + 8 = 108 bytes and moov to 116.
    mvhd += std::string(80, '\0');
    mvhd = be32(static_cast<std::uint32_t>(mvhd.size() + 8)) + "mvhd" + mvhd;
    const std::string moov = be32(static_cast<std::uint32_t>(mvhd.size() + 8)) + "moov" + mvhd;
    return be32(16) + "ftypisom" + be32(0) + moov;
}

}  // namespace velmora::platform::engine_headless
