#pragma once
// The headless engine's image decoder (HeadlessEngine::DecodeImage).
#include <cstdint>
#include <span>

#include <velmora/platform/engine/texture.h>

namespace velmora::platform::engine_headless {

// Decodes a PNG or JPEG image into RGBA8 rows, bottom row first. False for
// anything else: other formats, truncated or damaged data, images over 16384
// pixels on a side.
bool DecodePngOrJpeg(std::span<const std::uint8_t> bytes, engine::DecodedImage& image);

}  // namespace velmora::platform::engine_headless
