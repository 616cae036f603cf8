#pragma once
// Textures: a CPU-side RGBA8 image decoded (by the engine) from PNG or JPEG,
// and a render target that the video player draws into. Rows are stored bottom row first,
// so (0, 0) is the lower-left pixel, as in the engine's texture space.
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace velmora::platform::engine {

struct Color32 {
    std::uint8_t r = 0, g = 0, b = 0, a = 0;
    friend bool operator==(const Color32&, const Color32&) = default;
};

// An image as the engine decodes it (Engine::DecodeImage): RGBA8, bottom row first.
struct DecodedImage {
    int width = 0;
    int height = 0;
    std::vector<Color32> pixels;
};

class Texture {
public:
    // A 2x2 transparent-black texture, ready for LoadImage.
    Texture() : Texture(2, 2) {}
    // Throws ArgumentException unless both sizes are positive.
    Texture(int width, int height);

    int Width() const { return width_; }
    int Height() const { return height_; }
    const std::string& Name() const { return name_; }
    void SetName(std::string name) { name_ = std::move(name); }

    // Decodes a PNG or JPEG image and takes its size. False for anything
    // else (other formats, truncated or damaged data, images over 16384
    // pixels on a side) and when no engine runs; the texture is then left
    // as it was. Decoding is the current engine's (Engine::DecodeImage).
    bool LoadImage(std::span<const std::uint8_t> bytes);

    // Reads outside the texture are clamped to its edge; writes outside it
    // are ignored.
    Color32 GetPixel(int x, int y) const;
    void SetPixel(int x, int y, Color32 color);
    std::span<const Color32> Pixels() const { return pixels_; }

private:
    int width_;
    int height_;
    std::string name_;
    std::vector<Color32> pixels_;
};

class RenderTexture {
public:
    // Throws ArgumentException unless both sizes are positive. The buffer is
    // allocated by Create() (or the first Clear()).
    RenderTexture(int width, int height);

    int Width() const { return width_; }
    int Height() const { return height_; }
    const std::string& Name() const { return name_; }
    void SetName(std::string name) { name_ = std::move(name); }

    bool IsCreated() const { return created_; }
    // Allocates the buffer (transparent black); true once it exists.
    bool Create();
    // Frees the buffer; Create() may be called again.
    void Release();
    // Fills the buffer, creating it first when needed.
    void Clear(Color32 color);

    // Empty until created. Coordinates as for Texture.
    std::span<Color32> Pixels() { return pixels_; }
    std::span<const Color32> Pixels() const { return pixels_; }
    Color32 GetPixel(int x, int y) const;

private:
    int width_;
    int height_;
    std::string name_;
    bool created_ = false;
    std::vector<Color32> pixels_;
};

}  // namespace velmora::platform::engine
