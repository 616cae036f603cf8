/*
 * Checks lookup of resource files below a root folder. The fixture writes files with competing
 * extensions, a folder that looks like a file and a secret outside the root. The tests then load
 * by name and expect either the content or an empty result with a console line.
 */
#include <velmora/platform/engine_headless/file_resources.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "temp_dir.h"

namespace velmora::platform::engine {
namespace {

using Resources = engine_headless::FileResources;

using velmora::testing::TempDir;

class ResourcesTest : public ::testing::Test {
protected:
    void SetUp() override {
        dir.Write("res/Core/config.json", "{\"a\":1}");
        dir.Write("res/localization.tsv", "key\ten\n");
        dir.Write("res/both.txt", "txt wins");
        dir.Write("res/both.json", "json loses");
        dir.Write("res/Android/AndroidConfiguration.xml", "<plist/>");
        // The length is given because the data starts with a NUL, which would otherwise end the
        // string at once.
        dir.Write("res/data.bytes", std::string("\x00\x01\xff", 3));
        // The dots belong to the name: .2 must not be taken for an extension that is already
        // there.
        dir.Write("res/version.1.2.txt", "dotted");
        dir.Write("res/exact.cfg", "as given");
        dir.Write("secret.txt", "outside");
        std::filesystem::create_directories(dir / "res" / "folder.json");
    }
    // Must stay declared before resources, which takes its root from it. That root is set before
    // SetUp writes any file into it.
    TempDir dir{"velmora-res"};
    Resources resources{dir / "res"};
};

TEST_F(ResourcesTest, FindsTextByNameAndExtensionOrder) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"Core/config", "{\"a\":1}"},
        {"localization", "key\ten\n"},
        {"both", "txt wins"},  // .txt comes before .json
        {"Android/AndroidConfiguration", "<plist/>"},
        {"Core/config.json", "{\"a\":1}"},
        {"exact.cfg", "as given"},
        {"version.1.2", "dotted"},
        {"./Core/config", "{\"a\":1}"},
    };
    for (const auto& [name, text] : cases) {
        auto loaded = resources.LoadText(name);
        ASSERT_TRUE(loaded.has_value()) << name;
        EXPECT_EQ(*loaded, text) << name;
    }
    auto bytes = resources.LoadBytes("data");
    ASSERT_TRUE(bytes.has_value());
    EXPECT_EQ(*bytes, (std::vector<std::uint8_t>{0x00, 0x01, 0xff}));
    EXPECT_EQ(resources.Root(), dir / "res");
}

TEST_F(ResourcesTest, MissingAndEscapingNamesYieldNothingWithAConsoleLine) {
    std::filesystem::create_symlink(dir / "secret.txt", dir / "res" / "link.txt");
    // A plain miss is a warning, a refused name an error. The names for secret leave out .txt, so
    // a lookup that only added extensions would find the file. The last name has 13 characters
    // including a NUL; cut there, it would load Core/config.
    const std::vector<std::pair<std::string, const char*>> cases = {
        {"nothing/here", "[Warning]"},
        {"folder", "[Warning]"},  // a directory named folder.json is no resource
        {"", "[Error]"},
        {"../secret", "[Error]"},
        {"Core/../../secret", "[Error]"},
        {(dir / "secret").string(), "[Error]"},
        {"link", "[Error]"},  // a link that points out of the root
        {std::string("Core/config\0x", 13), "[Error]"},
    };
    for (const auto& [name, level] : cases) {
        ::testing::internal::CaptureStderr();
        // All three ways of access must refuse the name, so that none of them gets round the check
        // on the root.
        EXPECT_FALSE(resources.LoadText(name).has_value()) << name;
        EXPECT_FALSE(resources.LoadBytes(name).has_value()) << name;
        EXPECT_FALSE(resources.Find(name).has_value()) << name;
        const std::string log = ::testing::internal::GetCapturedStderr();
        EXPECT_NE(log.find(level), std::string::npos) << name << ": " << log;
    }
}

// A root that does not exist can still be constructed, and a lookup in it warns like any other
// missing name.
TEST_F(ResourcesTest, MissingRootIsJustAMiss) {
    Resources none(dir / "does-not-exist");
    ::testing::internal::CaptureStderr();
    EXPECT_FALSE(none.LoadText("Core/config").has_value());
    EXPECT_NE(::testing::internal::GetCapturedStderr().find("[Warning]"), std::string::npos);
}

}  // namespace
}  // namespace velmora::platform::engine
