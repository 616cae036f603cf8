// The preference store's fuzz target on the corpus it starts from: a sound
// store, a table of another shape, an index out of step with its table, and
// a file that is no database. Each save it reports must survive the reopen
// (the target aborts otherwise).
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#define LLVMFuzzerTestOneInput PreferencesFuzzOne
#include "preferences_fuzz.cpp"
#undef LLVMFuzzerTestOneInput

namespace velmora::fuzz {
namespace {

TEST(PreferencesFuzzTarget, EverySaveReportedSurvivesTheReopen) {
    for (const char* name : {"store", "other-shape", "index-out-of-step", "not-a-database"}) {
        SCOPED_TRACE(name);
        std::ifstream in(std::filesystem::path(VELMORA_SOURCE_DIR) / "fuzz" / "corpus" / "preferences" / name,
                         std::ios::binary);
        ASSERT_TRUE(in);
        const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        EXPECT_EQ(PreferencesFuzzOne(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()), 0);
    }
}

}  // namespace
}  // namespace velmora::fuzz
