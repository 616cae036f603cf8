#pragma once
// MD5 digests (RFC 1321) as lowercase hexadecimal text.
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace velmora::foundation {

// Incremental MD5: feed any number of Update calls, then Final once.
class Md5 {
public:
    using Digest = std::array<std::uint8_t, 16>;

    Md5() { Reset(); }
    void Reset();
    void Update(std::span<const std::uint8_t> data);
    void Update(std::string_view text);
    // Ends the message and returns its digest; the object is reset afterwards.
    Digest Final();
    std::string FinalHex();

    static std::string ToHex(const Digest& digest);

private:
    void Blocks(const std::uint8_t* data, std::size_t count);

    std::uint32_t state_[4];
    std::uint64_t length_;  // bytes so far
    std::uint8_t buffer_[64];
    std::size_t buffered_;
};

class CryptographyUtility {
public:
    // Digest of the UTF-8 bytes of the text: 32 lowercase hex digits.
    static std::string MD5(std::string_view text);
    static std::string MD5(const char* text) { return MD5(std::string_view(text)); }
    static std::string MD5(const std::string& text) { return MD5(std::string_view(text)); }
    // Each digest byte as two lowercase hex digits, in order.
    static std::string MD5(std::span<const std::uint8_t> data);
};

}  // namespace velmora::foundation
