#pragma once
// The engine's shared random generator (xorshift128), seedable.
#include <cstdint>

namespace velmora::platform::engine {

class Random {
public:
    Random() { InitState(0x2545F491); }
    void InitState(std::int32_t seed);
    std::uint32_t NextUInt();
    // [0, 1] inclusive.
    float Value();
    // [min, max] inclusive for floats.
    float Range(float min, float max);
    // [min, max) for integers; min when the range is empty.
    int Range(int min, int maxExclusive);

private:
    std::uint32_t s_[4];
};

}  // namespace velmora::platform::engine
