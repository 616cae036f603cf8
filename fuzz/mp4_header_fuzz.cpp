// Reads arbitrary bytes as an MP4 file's box headers. Either a movie header
// is found (with a timescale, so the duration in seconds is a number) or
// there is an error text; no crash, no read outside the bytes.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string>

#include <velmora/platform/engine/mp4_header.h>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string error;
    const auto info = velmora::platform::engine::ReadMp4Info(std::span<const std::uint8_t>(data, size), &error);
    if (info) {
        if (!std::isfinite(info->Seconds()) || info->Seconds() < 0) std::abort();
    } else if (error.empty()) {
        std::abort();
    }
    return 0;
}
