// tussle-sim's packed session records: every record comes back in order,
// with its time and payload, whatever the gaps between them.
#include <gtest/gtest.h>

#include <cstdint>
#include <utility>
#include <vector>

#include "packed_log.h"

namespace {

using tussle_sim::PackedLog;

TEST(TussleSimPackedLog, GivesBackEveryRecordInOrder) {
    // Equal times, an earlier record, gaps past 32 and 63 bits of a
    // varint's reach, and back to the start.
    const std::vector<std::int64_t> times = {
        0, 1500, 1500, 900,  900 + (std::int64_t{1} << 40), 0,
        3, 2,    1,    -700, (std::int64_t{1} << 62),       -(std::int64_t{1} << 62)};
    PackedLog<2> log;
    for (std::size_t i = 0; i < times.size(); ++i)
        log.Append(times[i], {static_cast<std::uint8_t>(i), static_cast<std::uint8_t>(0xff - i)});
    std::vector<std::pair<std::int64_t, PackedLog<2>::Payload>> back;
    log.ForEach([&](std::int64_t ms, const PackedLog<2>::Payload& p) { back.emplace_back(ms, p); });
    ASSERT_EQ(back.size(), times.size());
    EXPECT_EQ(log.Size(), times.size());
    for (std::size_t i = 0; i < times.size(); ++i) {
        EXPECT_EQ(back[i].first, times[i]) << i;
        EXPECT_EQ(back[i].second[0], static_cast<std::uint8_t>(i)) << i;
        EXPECT_EQ(back[i].second[1], static_cast<std::uint8_t>(0xff - i)) << i;
    }
}

TEST(TussleSimPackedLog, GapsOfSecondsTakeTwoBytes) {
    PackedLog<1> log;
    EXPECT_TRUE(log.Empty());
    for (int i = 1; i <= 1000; ++i) log.Append(i * 3000, {1});
    EXPECT_EQ(log.Bytes(), std::size_t{1000} * 3);
    std::int64_t last = 0, n = 0;
    log.ForEach([&](std::int64_t ms, const PackedLog<1>::Payload&) {
        EXPECT_EQ(ms, last + 3000);
        last = ms;
        ++n;
    });
    EXPECT_EQ(n, 1000);
}

}  // namespace
