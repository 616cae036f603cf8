#pragma once
// The headless engine's fonts: TrueType character maps, and the built-in
// font resource backed by an installed sans-serif face.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <velmora/platform/engine/font.h>

namespace velmora::platform::engine_headless {

// Null when the data is not a usable TrueType font.
std::unique_ptr<engine::FontFace> ReadTrueTypeFace(std::vector<std::uint8_t> data);

// The built-in font resource by its name: the installed DejaVu Sans when it
// is there, else an empty font. One object per name for the process.
std::shared_ptr<engine::Font> BuiltinFont(const std::string& name);

}  // namespace velmora::platform::engine_headless
