/*
 * Decodes an in-memory PNG or JPEG through stb_image into four bytes per pixel and flips the rows
 * so that the bottom one comes first. The caller's image is written only after everything has
 * succeeded, so it keeps its old contents when the result is false.
 */
#include <velmora/platform/engine_headless/image_decoder.h>

#include <climits>
#include <cstring>
#include <utility>
#include <vector>

// The decoder is compiled into this file only, with internal linkage, for the
// two formats textures accept.
#define STB_IMAGE_IMPLEMENTATION
#define STB_IMAGE_STATIC
#define STBI_ONLY_PNG
#define STBI_ONLY_JPEG
#define STBI_NO_STDIO
#define STBI_NO_HDR
#define STBI_NO_LINEAR
#define STBI_MAX_DIMENSIONS 16384
#if defined(__GNUC__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-function"
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#pragma GCC diagnostic ignored "-Wsign-compare"
#pragma GCC diagnostic ignored "-Wunused-but-set-variable"
#endif
#include <stb/stb_image.h>
#if defined(__GNUC__)
#pragma GCC diagnostic pop
#endif

namespace velmora::platform::engine_headless {

bool DecodePngOrJpeg(std::span<const std::uint8_t> bytes, engine::DecodedImage& image) {
    // stb_image takes the length as an int, so a longer span would be cut short by the cast below.
    if (bytes.size() > static_cast<std::size_t>(INT_MAX)) return false;
    int w = 0, h = 0, channels = 0;
    // channels receives the count found in the file; the buffer has four per pixel whatever that
    // count is.
    stbi_uc* data = stbi_load_from_memory(bytes.data(), static_cast<int>(bytes.size()), &w, &h, &channels,
                                          STBI_rgb_alpha);
    if (data == nullptr) return false;
    if (w <= 0 || h <= 0) {
        stbi_image_free(data);
        return false;
    }
    std::vector<engine::Color32> pixels(static_cast<std::size_t>(w) * static_cast<std::size_t>(h));
    // For w = 2 and h = 3, rowBytes is 8 and source row 0 goes to pixel index (3 - 1 - 0) * 2 = 4,
    // the start of the last stored row.
    const std::size_t rowBytes = static_cast<std::size_t>(w) * 4;
    // The file lists rows top first; store them bottom first.
    for (int row = 0; row < h; ++row)
        std::memcpy(&pixels[static_cast<std::size_t>(h - 1 - row) * static_cast<std::size_t>(w)],
                    data + static_cast<std::size_t>(row) * rowBytes, rowBytes);
    stbi_image_free(data);
    image.width = w;
    image.height = h;
    image.pixels = std::move(pixels);
    return true;
}

}  // namespace velmora::platform::engine_headless
