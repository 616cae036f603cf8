#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include <velmora/foundation/cryptography_utility.h>

namespace velmora::foundation {
namespace {

struct Vector {
    std::string input;
    const char* digest;
};

// RFC 1321, appendix A.5.
TEST(Md5Test, Rfc1321TestSuite) {
    const std::vector<Vector> cases = {
        {"", "d41d8cd98f00b204e9800998ecf8427e"},
        {"a", "0cc175b9c0f1b6a831c399e269772661"},
        {"abc", "900150983cd24fb0d6963f7d28e17f72"},
        {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
        {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
        {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789", "d174ab98d277d9f5a5611c2c9f419d9f"},
        {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
         "57edf4a22be3c955ac49da2e2107b67a"},
    };
    for (const auto& c : cases) EXPECT_EQ(CryptographyUtility::MD5(c.input), c.digest) << '"' << c.input << '"';
}

TEST(Md5Test, TextIsDigestedAsUtf8Bytes) {
    EXPECT_EQ(CryptographyUtility::MD5("\xc3\xbc"), "c03410a5204b21cd8229ff754688d743");  // "ü"
    const std::string text =
        "Gr\xc3\xbc\xc3\x9f"
        "e, \xe4\xb8\x96\xe7\x95\x8c \xf0\x9f\x98\x80";
    EXPECT_EQ(CryptographyUtility::MD5(text), "93db5baa80a64ccbd08617f4ebcb96a5");
    const std::vector<std::uint8_t> bytes(text.begin(), text.end());
    EXPECT_EQ(CryptographyUtility::MD5(std::span<const std::uint8_t>(bytes)), "93db5baa80a64ccbd08617f4ebcb96a5");
}

TEST(Md5Test, LeadingZerosAreKept) {
    // Digests whose first byte and other bytes are below 0x10.
    EXPECT_EQ(CryptographyUtility::MD5("363"), "00411460f7c92d2124a67ea0f4cb5f85");
    // If a byte such as 0x04 were printed as a single digit, the string would have 31 characters
    // instead of 32.
    for (int i = 0; i < 2000; ++i) {
        const std::string hex = CryptographyUtility::MD5(std::to_string(i));
        ASSERT_EQ(hex.size(), 32u);
        EXPECT_EQ(hex.find_first_not_of("0123456789abcdef"), std::string::npos) << hex;
    }
}

TEST(Md5Test, BlockBoundaryLengths) {
    // Digests of N bytes 'a', for the lengths around the padding boundary.
    const std::vector<std::pair<std::size_t, const char*>> cases = {
        {55, "ef1772b6dff9a122358552954ad0df65"}, {56, "3b0c8ac703f828b04c6c197006d17218"},
        {63, "b06521f39153d618550606be297466d5"}, {64, "014842d480b571495a4a0363793f7367"},
        {65, "c743a45e0d2e6a95cb859adae0248435"},
    };
    for (const auto& [n, digest] : cases) {
        EXPECT_EQ(CryptographyUtility::MD5(std::string(n, 'a')), digest) << n << " bytes";
    }
}

TEST(Md5Test, IncrementalMatchesOneShotForAnySplit) {
    std::vector<std::uint8_t> data(1000);
    // 131 is odd, so the values repeat only after 256 bytes (7, 138, 13, ...) and neighbouring
    // 64-byte blocks differ.
    for (std::size_t i = 0; i < data.size(); ++i) data[i] = std::uint8_t(i * 131 + 7);
    const std::string whole = CryptographyUtility::MD5(std::span<const std::uint8_t>(data));
    for (std::size_t chunk : {1u, 3u, 55u, 63u, 64u, 65u, 999u}) {
        Md5 md5;
        // The last piece may be shorter: chunks of 64 end with 40 bytes, and 999 is followed by a
        // single byte.
        for (std::size_t off = 0; off < data.size(); off += chunk)
            md5.Update(std::span(data).subspan(off, std::min(chunk, data.size() - off)));
        EXPECT_EQ(md5.FinalHex(), whole) << "chunk " << chunk;
        // Final resets: the same object digests the next message from scratch.
        md5.Update("abc");
        EXPECT_EQ(md5.FinalHex(), "900150983cd24fb0d6963f7d28e17f72");
    }
}

}  // namespace
}  // namespace velmora::foundation
