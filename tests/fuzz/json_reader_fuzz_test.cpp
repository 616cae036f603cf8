// The JSON reader's fuzz target, run on inputs the reader complains about:
// its complaints stay off stderr (a fuzzing run writes gigabytes otherwise).
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "json_reader_fuzz.cpp"  // the target's entry point, as libFuzzer calls it

namespace velmora::fuzz {
namespace {

struct FuzzInputCase {
    const char* name;
    std::string input;
};

class JsonReaderFuzzTarget : public ::testing::TestWithParam<FuzzInputCase> {};

TEST_P(JsonReaderFuzzTarget, KeepsTheReadersLinesOffStderr) {
    const auto& input = GetParam().input;
    ::testing::internal::CaptureStderr();
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(LLVMFuzzerTestOneInput(reinterpret_cast<const std::uint8_t*>(input.data()), input.size()), 0);
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(err, "");
    EXPECT_TRUE(QuietEngine().GetConsole().Lines().empty());  // emptied after each input
}

INSTANTIATE_TEST_SUITE_P(Cases, JsonReaderFuzzTarget,
                         ::testing::Values(FuzzInputCase{"UnquotedValue", "{\"a\": abc}"},
                                           FuzzInputCase{"UnquotedValuesInAnArray", "[x, y, z]"},
                                           FuzzInputCase{"DuplicateKey", "{\"a\": 1, \"a\": 2}"},
                                           FuzzInputCase{"Unfinished", "{\"a\": [1, 2"},
                                           FuzzInputCase{"Valid", "{\"a\": [1, 2]}"}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace velmora::fuzz
