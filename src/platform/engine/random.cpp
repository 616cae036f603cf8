/*
 * Implements a generator whose whole state is four 32-bit words. The value and range methods draw
 * from NextUInt, so the same seed and the same calls repeat the same results.
 */
#include <velmora/platform/engine/random.h>

namespace velmora::platform::engine {

void Random::InitState(std::int32_t seed) {
    // Spread the seed over the state the way a linear congruential step does.
    std::uint32_t x = static_cast<std::uint32_t>(seed);
    for (auto& s : s_) {
        x = 1812433253u * (x ^ (x >> 30)) + 1;
        s = x;
    }
    // An all-zero state would produce zeros forever.
    if ((s_[0] | s_[1] | s_[2] | s_[3]) == 0) s_[0] = 1;
}

std::uint32_t Random::NextUInt() {
    std::uint32_t t = s_[0] ^ (s_[0] << 11);
    s_[0] = s_[1];
    s_[1] = s_[2];
    s_[2] = s_[3];
    s_[3] = s_[3] ^ (s_[3] >> 19) ^ t ^ (t >> 8);
    return s_[3];
}

// Keeps 23 bits, which a float holds exactly, so the largest draw gives exactly 1.
float Random::Value() { return static_cast<float>(NextUInt() & 0x7FFFFF) / static_cast<float>(0x7FFFFF); }

float Random::Range(float min, float max) { return min + (max - min) * Value(); }

int Random::Range(int min, int maxExclusive) {
    if (maxExclusive <= min) return min;
    const std::uint32_t span = static_cast<std::uint32_t>(maxExclusive - min);
    // For min 3 and maxExclusive 7 the span is 4, giving 3 to 6.
    return min + static_cast<int>(NextUInt() % span);
}

}  // namespace velmora::platform::engine
