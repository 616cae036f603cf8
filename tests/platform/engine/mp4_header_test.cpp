/*
 * Builds small MP4 files in memory, reads their timescale and duration back, and checks that a
 * file cut short gives no result but an error text.
 */
#include <velmora/platform/engine/mp4_header.h>
#include <velmora/platform/engine_headless/mp4_builder.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <span>

namespace velmora::platform::engine {
namespace {

using engine_headless::BuildMp4;

std::optional<Mp4Info> Read(const std::string& bytes, std::string* error = nullptr) {
    return ReadMp4Info(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()), error);
}

TEST(Mp4HeaderTest, BuiltFilesReadBackAndTruncatedOnesDoNot) {
    // Durations count timescale units: 15000 at 1000 is 15 s. The last one does not fit in 32 bits
    // and would read as 1 if cut to them.
    const Mp4Info cases[] = {{1000, 15000}, {600, 0}, {90000, 0x1'0000'0001ull}};  // the last needs version 1
    for (const auto& info : cases) {
        SCOPED_TRACE(info.duration);
        const std::string bytes = BuildMp4(info);
        const auto read = Read(bytes);
        ASSERT_TRUE(read);
        EXPECT_EQ(read->timescale, info.timescale);
        EXPECT_EQ(read->duration, info.duration);
        std::string error;
        EXPECT_FALSE(Read(bytes.substr(0, bytes.size() - 60), &error));
        EXPECT_FALSE(error.empty());
    }
}

}  // namespace
}  // namespace velmora::platform::engine
