/*
 * Holds pixels in memory for images and render targets, row by row, with one helper turning
 * coordinates into an index. Image bytes pass a signature test and the current engine's decoder
 * before they replace a texture's size and pixels. A render target has a buffer only between
 * creation, explicit or by the first clear, and release.
 */
#include <velmora/platform/engine/texture.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <string>

#include <velmora/platform/engine/engine.h>
#include <velmora/support/errors.h>

namespace velmora::platform::engine {

namespace {

void CheckSize(int width, int height) {
    if (width <= 0 || height <= 0)
        throw ArgumentException("Texture size must be positive, got " + std::to_string(width) + "x" +
                                std::to_string(height));
}

// Needs sizes of at least 1, which CheckSize ensures. In a 4x3 texture (5, 1) clamps to (3, 1) and
// gives 1 * 4 + 3 = 7.
std::size_t Index(int width, int height, int x, int y) {
    x = std::clamp(x, 0, width - 1);
    y = std::clamp(y, 0, height - 1);
    return static_cast<std::size_t>(y) * static_cast<std::size_t>(width) + static_cast<std::size_t>(x);
}

bool IsPngOrJpeg(std::span<const std::uint8_t> b) {
    static constexpr std::uint8_t png[] = {0x89, 'P', 'N', 'G', 0x0d, 0x0a, 0x1a, 0x0a};
    if (b.size() >= sizeof png && std::memcmp(b.data(), png, sizeof png) == 0) return true;
    return b.size() >= 3 && b[0] == 0xff && b[1] == 0xd8 && b[2] == 0xff;
}

}  // namespace

Texture::Texture(int width, int height) : width_(width), height_(height) {
    // Must come before the allocation: a negative size cast to size_t would ask for a huge buffer.
    CheckSize(width, height);
    pixels_.assign(static_cast<std::size_t>(width) * static_cast<std::size_t>(height), Color32{});
}

bool Texture::LoadImage(std::span<const std::uint8_t> bytes) {
    if (!IsPngOrJpeg(bytes) || bytes.size() > static_cast<std::size_t>(INT_MAX)) return false;
    const Engine* engine = Engine::Instance();
    // Decoding goes into a local image, so a failure leaves the texture unchanged.
    DecodedImage image;
    if (!engine || !engine->DecodeImage(bytes, image)) return false;
    if (image.width <= 0 || image.height <= 0 ||
        image.pixels.size() != static_cast<std::size_t>(image.width) * static_cast<std::size_t>(image.height))
        return false;
    width_ = image.width;
    height_ = image.height;
    pixels_ = std::move(image.pixels);
    return true;
}

Color32 Texture::GetPixel(int x, int y) const { return pixels_[Index(width_, height_, x, y)]; }

void Texture::SetPixel(int x, int y, Color32 color) {
    // Index would clamp a stray write onto an edge pixel, so it is dropped here.
    if (x < 0 || y < 0 || x >= width_ || y >= height_) return;
    pixels_[Index(width_, height_, x, y)] = color;
}

RenderTexture::RenderTexture(int width, int height) : width_(width), height_(height) { CheckSize(width, height); }

bool RenderTexture::Create() {
    // A repeated call keeps what has been drawn.
    if (!created_) {
        pixels_.assign(static_cast<std::size_t>(width_) * static_cast<std::size_t>(height_), Color32{});
        created_ = true;
    }
    return true;
}

void RenderTexture::Release() {
    pixels_.clear();
    pixels_.shrink_to_fit();
    created_ = false;
}

void RenderTexture::Clear(Color32 color) {
    Create();
    std::fill(pixels_.begin(), pixels_.end(), color);
}

Color32 RenderTexture::GetPixel(int x, int y) const {
    if (!created_) return Color32{};
    return pixels_[Index(width_, height_, x, y)];
}

}  // namespace velmora::platform::engine
