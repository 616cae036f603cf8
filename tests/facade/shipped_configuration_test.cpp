// The local property list shipped with the demo game holds every key the
// facade's start-up requires.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include <velmora/facade/property_list.h>

namespace velmora::facade {
namespace {

TEST(ShippedConfiguration, HoldsTheRequiredKeys) {
    const std::filesystem::path path = std::filesystem::path(VELMORA_SOURCE_DIR) / "demo" / "Android" /
                                       "AndroidConfiguration.xml";
    std::ifstream in(path, std::ios::binary);
    ASSERT_TRUE(in);
    std::stringstream text;
    text << in.rdbuf();
    auto result = ReadPropertyList(text.str());
    ASSERT_TRUE(result.Ok()) << result.error;
    for (const char* key : {"appId", "IronSource_id", "AppsFlyer_appId", "AppsFlyer_devKey", "Facebook_appId"})
        EXPECT_FALSE(result.values[key].empty()) << key;
    EXPECT_EQ(result.values["wait_for_deeplink"], "FALSE");
}

}  // namespace
}  // namespace velmora::facade
