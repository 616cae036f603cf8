/*
 * Checks how image bytes become texture pixels and how a render texture's buffer comes and goes.
 * The image tests make their input in memory: an encoder passes its output to Append, the gathered
 * bytes go to LoadImage, and the result is read back through GetPixel, Width and Height. An
 * EngineHarness has to be alive for a load to succeed, so the decoding tests create one first.
 * Failed loads are checked for what they leave behind as well as for their return value.
 */
#include <velmora/platform/engine/texture.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <vector>

#include <velmora/support/errors.h>
#include "engine_harness.h"

#define STB_IMAGE_WRITE_IMPLEMENTATION
#define STB_IMAGE_WRITE_STATIC
#if defined(__GNUC__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-function"
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#endif
#include <stb/stb_image_write.h>
#if defined(__GNUC__)
#pragma GCC diagnostic pop
#endif

namespace velmora::platform::engine {
namespace {

// Write callback for the encoders: context is the output vector. It adds at the end because an
// encoder may deliver one image over several calls.
void Append(void* context, void* data, int size) {
    auto* out = static_cast<std::vector<std::uint8_t>*>(context);
    const auto* bytes = static_cast<const std::uint8_t*>(data);
    out->insert(out->end(), bytes, bytes + size);
}

// RGBA rows, top row first, as image files store them.
std::vector<std::uint8_t> EncodePng(int w, int h, const std::vector<std::uint8_t>& rgba) {
    std::vector<std::uint8_t> out;
    // The last argument is the row stride in bytes: rows are packed, so it is w * 4. The writer
    // returns 0 on failure.
    EXPECT_NE(stbi_write_png_to_func(Append, &out, w, h, 4, rgba.data(), w * 4), 0);
    return out;
}

// Takes three bytes per pixel, without alpha. Quality 95 is still lossy, so callers must compare
// colours with a tolerance.
std::vector<std::uint8_t> EncodeJpeg(int w, int h, const std::vector<std::uint8_t>& rgb) {
    std::vector<std::uint8_t> out;
    EXPECT_NE(stbi_write_jpg_to_func(Append, &out, w, h, 3, rgb.data(), 95), 0);
    return out;
}

TEST(Texture2DTest, DecodesPngWithSizeColoursAndLowerLeftOrigin) {
    testing::EngineHarness engine;  // decoding is the engine's
    // 2 wide, 3 high; top row red/green, middle blue/white, bottom half-transparent grey/black.
    const std::vector<std::uint8_t> rgba = {
        255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 255, 255, 255, 255, 128, 128, 128, 64, 0, 0, 0, 255,
    };
    Texture texture;  // 2x2 until an image is loaded
    ASSERT_TRUE(texture.LoadImage(EncodePng(2, 3, rgba)));
    EXPECT_EQ(texture.Width(), 2);
    EXPECT_EQ(texture.Height(), 3);
    EXPECT_EQ(texture.Pixels().size(), 6u);
    // Files start at the top row but y counts from the bottom, so file row r lands at y = 3 - 1 -
    // r: the red pixel of row 0 is read at y = 2, the grey one of row 2 at y = 0.
    EXPECT_EQ(texture.GetPixel(0, 2), (Color32{255, 0, 0, 255}));
    EXPECT_EQ(texture.GetPixel(1, 2), (Color32{0, 255, 0, 255}));
    EXPECT_EQ(texture.GetPixel(1, 1), (Color32{255, 255, 255, 255}));
    EXPECT_EQ(texture.GetPixel(0, 0), (Color32{128, 128, 128, 64}));
    // Out-of-range reads clamp to the edge.
    EXPECT_EQ(texture.GetPixel(-5, 99), texture.GetPixel(0, 2));
    // x = 7 clamps to 1 and y = -1 clamps to 0, each axis on its own.
    EXPECT_EQ(texture.GetPixel(7, -1), texture.GetPixel(1, 0));
}

TEST(Texture2DTest, DecodesJpegAsOpaqueRgba) {
    testing::EngineHarness engine;  // decoding is the engine's
    const int w = 16, h = 8;
    std::vector<std::uint8_t> rgb;
    // One flat colour keeps the compression error small enough for the tolerance of 6 below.
    for (int i = 0; i < w * h; ++i) rgb.insert(rgb.end(), {200, 40, 90});
    Texture texture;
    ASSERT_TRUE(texture.LoadImage(EncodeJpeg(w, h, rgb)));
    EXPECT_EQ(texture.Width(), w);
    EXPECT_EQ(texture.Height(), h);
    const Color32 c = texture.GetPixel(5, 3);
    EXPECT_NEAR(c.r, 200, 6);
    EXPECT_NEAR(c.g, 40, 6);
    EXPECT_NEAR(c.b, 90, 6);
    // The file carries no alpha, so the decoder has to fill in 255.
    EXPECT_EQ(c.a, 255);
}

TEST(Texture2DTest, RejectsBadBytesAndKeepsItsContents) {
    testing::EngineHarness engine;  // decoding is the engine's
    std::vector<std::uint8_t> png = EncodePng(1, 1, {1, 2, 3, 4});
    std::vector<std::uint8_t> truncated(png.begin(), png.begin() + static_cast<long>(png.size() / 2));
    std::vector<std::uint8_t> pngHeaderOnly(png.begin(), png.begin() + 8);
    std::vector<std::uint8_t> garbage(4096);
    // A fixed seed repeats the same bytes on every run with the same C library.
    std::srand(7);
    for (auto& b : garbage) b = static_cast<std::uint8_t>(std::rand());
    std::vector<std::uint8_t> jpegSoiThenGarbage = {0xff, 0xd8, 0xff};
    jpegSoiThenGarbage.insert(jpegSoiThenGarbage.end(), garbage.begin(), garbage.begin() + 200);
    std::vector<std::uint8_t> bmp;  // a format the decoder could read, but textures do not accept
    // The temporary vector lives until the end of the full expression, so its data() stays valid
    // during the call.
    stbi_write_bmp_to_func(Append, &bmp, 1, 1, 4, std::vector<std::uint8_t>{1, 2, 3, 4}.data());

    const std::vector<std::pair<const char*, std::vector<std::uint8_t>>> cases = {
        {"empty", {}},
        {"random bytes", garbage},
        {"truncated png", truncated},
        {"png signature only", pngHeaderOnly},
        {"jpeg marker then garbage", jpegSoiThenGarbage},
        {"bmp", bmp},
    };
    for (const auto& [name, bytes] : cases) {
        // The 3x1 size and the marked pixel differ from the 1x1 images above, so a partly applied
        // load would show up.
        Texture texture(3, 1);
        texture.SetPixel(2, 0, Color32{9, 9, 9, 9});
        EXPECT_FALSE(texture.LoadImage(bytes)) << name;
        EXPECT_EQ(texture.Width(), 3) << name;
        EXPECT_EQ(texture.Height(), 1) << name;
        EXPECT_EQ(texture.GetPixel(2, 0), (Color32{9, 9, 9, 9})) << name;
    }
}

TEST(Texture2DTest, NothingDecodesWithoutAnEngine) {
    const std::vector<std::uint8_t> png = EncodePng(1, 1, {1, 2, 3, 4});
    Texture texture(3, 1);
    EXPECT_FALSE(texture.LoadImage(png));
    EXPECT_EQ(texture.Width(), 3);
    // The same bytes that were just refused load once the engine exists, so the refusal came from
    // the missing engine and not from the data.
    testing::EngineHarness engine;
    EXPECT_TRUE(texture.LoadImage(png));
    EXPECT_EQ(texture.GetPixel(0, 0), (Color32{1, 2, 3, 4}));
}

TEST(Texture2DTest, NonPositiveSizesAreRefused) {
    EXPECT_THROW(Texture(0, 4), ArgumentException);
    EXPECT_THROW(Texture(4, -1), ArgumentException);
    EXPECT_THROW(RenderTexture(0, 0), ArgumentException);
}

TEST(RenderTextureTest, CreateClearRelease) {
    RenderTexture target(4, 2);
    EXPECT_FALSE(target.IsCreated());
    EXPECT_TRUE(target.Pixels().empty());
    // Without a buffer a read gives the default colour instead of failing.
    EXPECT_EQ(target.GetPixel(0, 0), Color32{});

    target.Clear(Color32{10, 20, 30, 255});  // clearing creates the buffer
    EXPECT_TRUE(target.IsCreated());
    ASSERT_EQ(target.Pixels().size(), 8u);
    for (const Color32& c : target.Pixels()) EXPECT_EQ(c, (Color32{10, 20, 30, 255}));

    EXPECT_TRUE(target.Create());  // already created: keeps the contents
    EXPECT_EQ(target.GetPixel(3, 1), (Color32{10, 20, 30, 255}));

    target.Release();
    EXPECT_FALSE(target.IsCreated());
    EXPECT_TRUE(target.Pixels().empty());
    // Creating again after a release gives default pixels, not the old ones, at the size set in
    // the constructor.
    ASSERT_TRUE(target.Create());
    EXPECT_EQ(target.GetPixel(3, 1), Color32{});
    EXPECT_EQ(target.Width(), 4);
    EXPECT_EQ(target.Height(), 2);
}

}  // namespace
}  // namespace velmora::platform::engine
