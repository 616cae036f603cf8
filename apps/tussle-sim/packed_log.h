#pragma once
// Records that a session keeps for its summary, packed so that a long
// session's memory grows by little more than it must: each record is the
// time since the previous one in milliseconds (a varint, zigzag so that an
// earlier record fits too) and N bytes of payload. Typical gaps of a few
// seconds take 2 bytes. The bytes live in the blocks of a deque: growing
// copies nothing and leaves no freed buffers behind in the heap.
#include <array>
#include <cstddef>
#include <cstdint>
#include <deque>

namespace tussle_sim {

template <std::size_t N>
class PackedLog {
public:
    using Payload = std::array<std::uint8_t, N>;

    void Append(std::int64_t milliseconds, const Payload& payload) {
        const std::int64_t delta = milliseconds - last_;
        last_ = milliseconds;
        // zigzag: small magnitudes of either sign give small numbers
        std::uint64_t v = (static_cast<std::uint64_t>(delta) << 1) ^ static_cast<std::uint64_t>(delta >> 63);
        while (v >= 0x80) {
            bytes_.push_back(static_cast<std::uint8_t>(v | 0x80));
            v >>= 7;
        }
        bytes_.push_back(static_cast<std::uint8_t>(v));
        for (std::uint8_t b : payload) bytes_.push_back(b);
        ++count_;
    }

    // f(milliseconds, payload) for every record in order.
    template <class F>
    void ForEach(F&& f) const {
        std::int64_t ms = 0;
        Payload payload{};
        for (auto it = bytes_.begin(); it != bytes_.end();) {
            std::uint64_t v = 0;
            for (int shift = 0;; shift += 7) {
                const std::uint8_t b = *it++;
                v |= static_cast<std::uint64_t>(b & 0x7f) << shift;
                if (!(b & 0x80)) break;
            }
            ms += static_cast<std::int64_t>((v >> 1) ^ (~(v & 1) + 1));
            for (auto& b : payload) b = *it++;
            f(ms, payload);
        }
    }

    std::size_t Size() const { return count_; }
    bool Empty() const { return count_ == 0; }
    std::size_t Bytes() const { return bytes_.size(); }

private:
    std::deque<std::uint8_t> bytes_;
    std::int64_t last_ = 0;
    std::size_t count_ = 0;
};

}  // namespace tussle_sim
