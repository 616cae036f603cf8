#pragma once
#include <string>

#include <velmora/platform/engine/mp4_header.h>

namespace velmora::platform::engine_headless {

// The smallest file engine::ReadMp4Info reads as `info`: "ftyp", then "moov"
// holding an "mvhd" (version 0; version 1 when the duration needs 64 bits)
// and no media. For test files, fuzz inputs and served creatives.
std::string BuildMp4(const engine::Mp4Info& info);

}  // namespace velmora::platform::engine_headless
