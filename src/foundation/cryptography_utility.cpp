/*
 * Computes MD5 digests, incrementally through Md5 or in one call through CryptographyUtility.
 * Update gathers input into 64-byte blocks and passes them to Blocks, which folds each one into
 * the four state words. Final pads through the same Update path, writes the state out as bytes and
 * resets the object, so it can take a new message.
 */
#include <velmora/foundation/cryptography_utility.h>

#include <algorithm>
#include <cstring>

namespace velmora::foundation {

namespace {

// c must stay within 1 to 31, since a shift by 32 is undefined; the steps below use 4 to 23.
inline std::uint32_t Rotl(std::uint32_t x, int c) { return (x << c) | (x >> (32 - c)); }

// Assembling the word byte by byte makes the result independent of host byte order and of
// alignment: 01 02 03 04 gives 0x04030201.
inline std::uint32_t LoadLe(const std::uint8_t* p) {
    return std::uint32_t(p[0]) | (std::uint32_t(p[1]) << 8) | (std::uint32_t(p[2]) << 16) | (std::uint32_t(p[3]) << 24);
}

// Round functions in forms that need fewer dependent operations:
// F = (x & y) | (~x & z), G = (x & z) | (y & ~z) (the two terms never share a
// bit, so they may be added), H = x ^ y ^ z, I = y ^ (x | ~z).
#define VM_F(x, y, z) ((((y) ^ (z)) & (x)) ^ (z))
#define VM_H(x, y, z) ((x) ^ (y) ^ (z))
#define VM_I(x, y, z) ((y) ^ ((x) | ~(z)))

// The step macros read the local array w and expand to several bare statements, so they can't be
// the body of an unbraced if or loop.
#define VM_STEP_F(a, b, c, d, k, s, t) \
    a += VM_F(b, c, d) + w[k] + (t);   \
    a = Rotl(a, s) + b;
// The two halves of G are added separately, which equals adding their OR because no bit is set in
// both.
#define VM_STEP_G(a, b, c, d, k, s, t) \
    a += w[k] + (t) + (~(d) & (c));    \
    a += (d) & (b);                    \
    a = Rotl(a, s) + b;
#define VM_STEP_H(a, b, c, d, k, s, t) \
    a += VM_H(b, c, d) + w[k] + (t);   \
    a = Rotl(a, s) + b;
#define VM_STEP_I(a, b, c, d, k, s, t) \
    a += VM_I(b, c, d) + w[k] + (t);   \
    a = Rotl(a, s) + b;

constexpr char kHex[] = "0123456789abcdef";

}  // namespace

void Md5::Reset() {
    state_[0] = 0x67452301u;
    state_[1] = 0xefcdab89u;
    state_[2] = 0x98badcfeu;
    state_[3] = 0x10325476u;
    length_ = 0;
    buffered_ = 0;
}

// data must hold count * 64 readable bytes. The state lives in locals across all the blocks and is
// written back once at the end.
void Md5::Blocks(const std::uint8_t* data, std::size_t count) {
    std::uint32_t a = state_[0], b = state_[1], c = state_[2], d = state_[3];
    std::uint32_t w[16];
    for (; count > 0; --count, data += 64) {
        for (int i = 0; i < 16; ++i) w[i] = LoadLe(data + 4 * i);
        const std::uint32_t aa = a, bb = b, cc = c, dd = d;

        // Each step changes only its first argument and the next step reads it, so the order is
        // fixed. The word index advances by 1, 5, 3 and 7 modulo 16 in the four rounds; the
        // second, for example, runs 1, 6, 11, 0.
        VM_STEP_F(a, b, c, d, 0, 7, 0xd76aa478u)
        VM_STEP_F(d, a, b, c, 1, 12, 0xe8c7b756u)
        VM_STEP_F(c, d, a, b, 2, 17, 0x242070dbu)
        VM_STEP_F(b, c, d, a, 3, 22, 0xc1bdceeeu)
        VM_STEP_F(a, b, c, d, 4, 7, 0xf57c0fafu)
        VM_STEP_F(d, a, b, c, 5, 12, 0x4787c62au)
        VM_STEP_F(c, d, a, b, 6, 17, 0xa8304613u)
        VM_STEP_F(b, c, d, a, 7, 22, 0xfd469501u)
        VM_STEP_F(a, b, c, d, 8, 7, 0x698098d8u)
        VM_STEP_F(d, a, b, c, 9, 12, 0x8b44f7afu)
        VM_STEP_F(c, d, a, b, 10, 17, 0xffff5bb1u)
        VM_STEP_F(b, c, d, a, 11, 22, 0x895cd7beu)
        VM_STEP_F(a, b, c, d, 12, 7, 0x6b901122u)
        VM_STEP_F(d, a, b, c, 13, 12, 0xfd987193u)
        VM_STEP_F(c, d, a, b, 14, 17, 0xa679438eu)
        VM_STEP_F(b, c, d, a, 15, 22, 0x49b40821u)

        VM_STEP_G(a, b, c, d, 1, 5, 0xf61e2562u)
        VM_STEP_G(d, a, b, c, 6, 9, 0xc040b340u)
        VM_STEP_G(c, d, a, b, 11, 14, 0x265e5a51u)
        VM_STEP_G(b, c, d, a, 0, 20, 0xe9b6c7aau)
        VM_STEP_G(a, b, c, d, 5, 5, 0xd62f105du)
        VM_STEP_G(d, a, b, c, 10, 9, 0x02441453u)
        VM_STEP_G(c, d, a, b, 15, 14, 0xd8a1e681u)
        VM_STEP_G(b, c, d, a, 4, 20, 0xe7d3fbc8u)
        VM_STEP_G(a, b, c, d, 9, 5, 0x21e1cde6u)
        VM_STEP_G(d, a, b, c, 14, 9, 0xc33707d6u)
        VM_STEP_G(c, d, a, b, 3, 14, 0xf4d50d87u)
        VM_STEP_G(b, c, d, a, 8, 20, 0x455a14edu)
        VM_STEP_G(a, b, c, d, 13, 5, 0xa9e3e905u)
        VM_STEP_G(d, a, b, c, 2, 9, 0xfcefa3f8u)
        VM_STEP_G(c, d, a, b, 7, 14, 0x676f02d9u)
        VM_STEP_G(b, c, d, a, 12, 20, 0x8d2a4c8au)

        VM_STEP_H(a, b, c, d, 5, 4, 0xfffa3942u)
        VM_STEP_H(d, a, b, c, 8, 11, 0x8771f681u)
        VM_STEP_H(c, d, a, b, 11, 16, 0x6d9d6122u)
        VM_STEP_H(b, c, d, a, 14, 23, 0xfde5380cu)
        VM_STEP_H(a, b, c, d, 1, 4, 0xa4beea44u)
        VM_STEP_H(d, a, b, c, 4, 11, 0x4bdecfa9u)
        VM_STEP_H(c, d, a, b, 7, 16, 0xf6bb4b60u)
        VM_STEP_H(b, c, d, a, 10, 23, 0xbebfbc70u)
        VM_STEP_H(a, b, c, d, 13, 4, 0x289b7ec6u)
        VM_STEP_H(d, a, b, c, 0, 11, 0xeaa127fau)
        VM_STEP_H(c, d, a, b, 3, 16, 0xd4ef3085u)
        VM_STEP_H(b, c, d, a, 6, 23, 0x04881d05u)
        VM_STEP_H(a, b, c, d, 9, 4, 0xd9d4d039u)
        VM_STEP_H(d, a, b, c, 12, 11, 0xe6db99e5u)
        VM_STEP_H(c, d, a, b, 15, 16, 0x1fa27cf8u)
        VM_STEP_H(b, c, d, a, 2, 23, 0xc4ac5665u)

        VM_STEP_I(a, b, c, d, 0, 6, 0xf4292244u)
        VM_STEP_I(d, a, b, c, 7, 10, 0x432aff97u)
        VM_STEP_I(c, d, a, b, 14, 15, 0xab9423a7u)
        VM_STEP_I(b, c, d, a, 5, 21, 0xfc93a039u)
        VM_STEP_I(a, b, c, d, 12, 6, 0x655b59c3u)
        VM_STEP_I(d, a, b, c, 3, 10, 0x8f0ccc92u)
        VM_STEP_I(c, d, a, b, 10, 15, 0xffeff47du)
        VM_STEP_I(b, c, d, a, 1, 21, 0x85845dd1u)
        VM_STEP_I(a, b, c, d, 8, 6, 0x6fa87e4fu)
        VM_STEP_I(d, a, b, c, 15, 10, 0xfe2ce6e0u)
        VM_STEP_I(c, d, a, b, 6, 15, 0xa3014314u)
        VM_STEP_I(b, c, d, a, 13, 21, 0x4e0811a1u)
        VM_STEP_I(a, b, c, d, 4, 6, 0xf7537e82u)
        VM_STEP_I(d, a, b, c, 11, 10, 0xbd3af235u)
        VM_STEP_I(c, d, a, b, 2, 15, 0x2ad7d2bbu)
        VM_STEP_I(b, c, d, a, 9, 21, 0xeb86d391u)

        a += aa;
        b += bb;
        c += cc;
        d += dd;
    }
    state_[0] = a;
    state_[1] = b;
    state_[2] = c;
    state_[3] = d;
}

// Between calls buffered_ stays below 64. With 10 bytes buffered and 150 arriving, 54 complete the
// first block, 64 of the remaining 96 are hashed directly from the input and 32 are kept.
void Md5::Update(std::span<const std::uint8_t> data) {
    const std::uint8_t* p = data.data();
    std::size_t n = data.size();
    length_ += n;
    if (buffered_ > 0) {
        const std::size_t take = std::min<std::size_t>(64 - buffered_, n);
        std::memcpy(buffer_ + buffered_, p, take);
        buffered_ += take;
        p += take;
        n -= take;
        if (buffered_ < 64) return;
        Blocks(buffer_, 1);
        buffered_ = 0;
    }
    if (n >= 64) {
        Blocks(p, n / 64);
        p += n & ~std::size_t(63);
        n &= 63;
    }
    if (n > 0) {
        std::memcpy(buffer_, p, n);
        buffered_ = n;
    }
}

void Md5::Update(std::string_view text) {
    Update(std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}

Md5::Digest Md5::Final() {
    // The bit count is taken before padding, because the Update below adds the padding to length_
    // as well.
    const std::uint64_t bits = length_ * 8;
    std::uint8_t pad[72] = {0x80};
    // Padding ends 8 bytes short of a block boundary, leaving room for the length. With 3 bytes
    // buffered it is 53 long, and 3 + 53 + 8 = 64; with 60 it is also 60, filling two blocks. The
    // longest case, 56 buffered, needs 64 + 8 = 72 bytes, exactly the size of pad.
    const std::size_t padLength = (buffered_ < 56 ? 56 : 120) - buffered_;
    for (int i = 0; i < 8; ++i) pad[padLength + i] = std::uint8_t(bits >> (8 * i));
    Update(std::span<const std::uint8_t>(pad, padLength + 8));

    Digest out{};
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) out[4 * i + j] = std::uint8_t(state_[i] >> (8 * j));
    // Reset overwrites state_, so it must follow the copy into out.
    Reset();
    return out;
}

std::string Md5::FinalHex() { return ToHex(Final()); }

std::string Md5::ToHex(const Digest& digest) {
    std::string hex(32, '0');
    for (std::size_t i = 0; i < digest.size(); ++i) {
        // The high half of the byte comes first, so 0x0a becomes "0a" and leading zeros are kept.
        hex[2 * i] = kHex[digest[i] >> 4];
        hex[2 * i + 1] = kHex[digest[i] & 0x0f];
    }
    return hex;
}

std::string CryptographyUtility::MD5(std::string_view text) {
    Md5 md5;
    md5.Update(text);
    return md5.FinalHex();
}

std::string CryptographyUtility::MD5(std::span<const std::uint8_t> data) {
    Md5 md5;
    md5.Update(data);
    return md5.FinalHex();
}

}  // namespace velmora::foundation
