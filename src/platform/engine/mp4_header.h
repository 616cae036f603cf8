#pragma once
// Reads a clip's duration from an MP4 (ISO base media) file: the movie
// header box ("mvhd") inside "moov". Only box headers are read, never the
// media data, so a large file costs a few reads.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>

namespace velmora::platform::engine {

struct Mp4Info {
    std::uint32_t timescale = 0;
    std::uint64_t duration = 0;  // in timescale units
    double Seconds() const { return timescale ? static_cast<double>(duration) / timescale : 0; }
};

// nullopt with `error` set when the bytes hold no readable movie header.
std::optional<Mp4Info> ReadMp4Info(std::span<const std::uint8_t> bytes, std::string* error = nullptr);
std::optional<Mp4Info> ReadMp4File(const std::filesystem::path& path, std::string* error = nullptr);

}  // namespace velmora::platform::engine
