#include <velmora/foundation/performance.h>

#include <gtest/gtest.h>

#include "engine_harness.h"

using namespace velmora;
using velmora::foundation::Performance;

namespace {
struct PerformanceTest : ::testing::Test {
    velmora::testing::EngineHarness h;
    std::int64_t now = 1'000'000;
    void SetUp() override {
        Performance::SetTickSource([this] { return now; });
    }
    // The tick source captures this, so it has to be replaced before the fixture is destroyed.
    void TearDown() override { Performance::SetTickSource({}); }
    std::size_t Lines(const std::string& text) { return h->GetConsole().Find(text).size(); }
};
}  // namespace

TEST_F(PerformanceTest, MeasuresHalfASecondAsAbout30Frames) {
    Performance::StartExecution("load");
    now += 5'000'000;  // 0.5 s in ticks
    Performance::EndExecution("load");
    EXPECT_EQ(Lines("Execution of load ended. Measured time: 0.5. Approx: 29.99999"), 1u);
    Performance::EndExecution("load");
    EXPECT_EQ(Lines("The key load already not being currently measured. ignoring"), 1u);
}

TEST_F(PerformanceTest, SecondStartKeepsTheFirstStartTime) {
    Performance::StartExecution("k");
    now += 10'000'000;
    Performance::StartExecution("k");
    EXPECT_EQ(Lines("The key k already is measured. ignoring"), 1u);
    // At ten million ticks a second the kept start gives 2 s; a start time overwritten by the
    // second call would give 1.
    now += 10'000'000;
    Performance::EndExecution("k");
    EXPECT_EQ(Lines("Execution of k ended. Measured time: 2."), 1u);
    EXPECT_TRUE(Performance::RegisteredExecutions().empty());
}
