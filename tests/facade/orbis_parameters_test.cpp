// The local property list and the remote-first parameter look-ups.
#include <gtest/gtest.h>
#include <plist/plist.h>

#include <cstdlib>
#include <fstream>
#include <iterator>

#include "facade_fixture.h"
#include <velmora/facade/property_list.h>

using namespace velmora;
using namespace velmora::facade;
using facade::testing::FacadeTest;

namespace {

// The element is the XML placed behind the key "k"; the text is what the reader must return for
// it.
struct ValueCase {
    const char* element;
    const char* text;
};

class PropertyListValueTest : public ::testing::TestWithParam<ValueCase> {};

TEST_P(PropertyListValueTest, ReadsEachKindAsText) {
    const auto& c = GetParam();
    auto result = ReadPropertyList(FacadeTest::PropertyList(std::string("<key>k</key>") + c.element));
    ASSERT_TRUE(result.Ok()) << result.error;
    // The key must be present even when its expected text is empty. That keeps "no text" apart
    // from "no entry", and at() below would throw without the entry.
    ASSERT_EQ(result.values.count("k"), 1u);
    EXPECT_EQ(result.values.at("k"), c.text);
}

// Booleans become upper-case words, and a real drops a needless fraction, so 6.0 reads as "6"
// while 2.5 stays "2.5". Dates, data, arrays and nested dictionaries have no text form here: their
// key stays, with an empty value, and the list as a whole still reads without error.
INSTANTIATE_TEST_SUITE_P(
    Kinds, PropertyListValueTest,
    ::testing::Values(ValueCase{"<string>ca-app-123</string>", "ca-app-123"}, ValueCase{"<string></string>", ""},
                      ValueCase{"<true/>", "TRUE"}, ValueCase{"<false/>", "FALSE"},
                      ValueCase{"<integer>42</integer>", "42"}, ValueCase{"<integer>-7</integer>", "-7"},
                      ValueCase{"<real>2.5</real>", "2.5"}, ValueCase{"<real>6.0</real>", "6"},
                      ValueCase{"<real>0.1</real>", "0.1"}, ValueCase{"<date>2020-01-01T00:00:00Z</date>", ""},
                      ValueCase{"<data>AAEC</data>", ""}, ValueCase{"<array><string>a</string></array>", ""},
                      ValueCase{"<dict><key>x</key><string>y</string></dict>", ""}));

// The same dictionary written as a binary list.
std::string BinaryOf(const std::string& xml) {
    // libplist allocates both the tree and the binary buffer. The bytes are copied into the string
    // by length, since binary lists can hold NUL bytes, and then the buffer is released with free
    // and the tree with plist_free. Callers pass well-formed XML, and no result code is looked at.
    plist_t root = nullptr;
    plist_from_xml(xml.data(), static_cast<std::uint32_t>(xml.size()), &root);
    char* bin = nullptr;
    std::uint32_t length = 0;
    plist_to_bin(root, &bin, &length);
    std::string out(bin, length);
    std::free(bin);
    plist_free(root);
    return out;
}

TEST(PropertyListTest, BinaryListsReadLikeXml) {
    const std::string xml = FacadeTest::PropertyList(
        "<key>appId</key><string>com.marlowbyte.taptussle</string><key>on</key><true/>"
        "<key>n</key><integer>-12</integer><key>r</key><real>0.25</real>");
    const std::string binary = BinaryOf(xml);
    // Searching backwards from position 0 can match only at the very start, so this is a prefix
    // test. It proves that the second read really gets a binary list.
    ASSERT_EQ(binary.rfind("bplist", 0), 0u);
    auto fromXml = ReadPropertyList(xml);
    auto fromBinary = ReadPropertyList(binary);
    ASSERT_TRUE(fromBinary.Ok()) << fromBinary.error;
    EXPECT_EQ(fromBinary.values, fromXml.values);
    EXPECT_EQ(fromBinary.values.at("n"), "-12");
    EXPECT_EQ(fromBinary.values.at("r"), "0.25");
}

// Reads in binary mode so that no byte is translated. A file that can't be opened gives an empty
// string, which the header checks in the test below turn into a failure.
std::string FuzzInput(const char* name) {
    std::ifstream in(std::string(VELMORA_SOURCE_DIR) + "/fuzz/corpus/property_list/" + name, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Binary lists whose string or key holds a NUL byte (inputs fuzz_property_list
// found) used to abort inside libplist; the texts end at the NUL.
TEST(PropertyListTest, BinaryTextsWithANulByteEndThere) {
    const std::string stringWithNul = FuzzInput("string_with_nul.bin");  // "Empty" claims 29 bytes, a NUL among them
    ASSERT_EQ(stringWithNul.rfind("bplist00", 0), 0u);
    auto result = ReadPropertyList(stringWithNul);
    ASSERT_TRUE(result.Ok()) << result.error;
    ASSERT_EQ(result.values.count("Empty"), 1u);
    // The first NUL stands at index 20, so 20 of the 29 claimed bytes remain.
    EXPECT_EQ(result.values.at("Empty").size(), 20u);
    EXPECT_EQ(result.values.at("Empty").find('\0'), std::string::npos);

    const std::string keyWithNul = FuzzInput("key_with_nul.bin");
    ASSERT_EQ(keyWithNul.rfind("bplist00", 0), 0u);
    result = ReadPropertyList(keyWithNul);
    // Success is left open for this input; what counts is that the read returns and that the keys
    // it gives hold no NUL.
    for (const auto& [key, value] : result.values) EXPECT_EQ(key.find('\0'), std::string::npos);
}

TEST(PropertyListTest, UnreadableListsGiveNoValuesAndAnError) {
    // In turn: empty input, plain text, XML cut off inside a key, a well-formed list whose root is
    // an array instead of a dictionary, and a binary header with two stray bytes (8 + 2 = 10). A
    // failed read must not hand back part of the values.
    for (const std::string& bad : {std::string(), std::string("not a list"), std::string("<plist><dict><key>a"),
                                   std::string("<plist version=\"1.0\"><array><string>a</string></array></plist>"),
                                   std::string("bplist00\x01\x02", 10)}) {
        auto result = ReadPropertyList(bad);
        EXPECT_FALSE(result.Ok()) << bad;
        EXPECT_TRUE(result.values.empty()) << bad;
    }
}

TEST_F(FacadeTest, LocalConfigurationComesFromTheTextResource) {
    engine_.WriteResource("Android/AndroidConfiguration.xml",
                          PropertyList(Entry("appId", "com.marlowbyte.taptussle") + Entry("IronSource_id", "k1")));
    auto* object = engine_->CreateSceneObject("Orbis");
    Orbis* orbis = object->AddComponent<Orbis>();
    ASSERT_TRUE(orbis->LoadLocalConfiguration());
    // Adding the component is enough to make it the current facade; StartOrbis has not been
    // called. The static look-ups below depend on this.
    EXPECT_EQ(Orbis::Current(), orbis);
    EXPECT_EQ(Orbis::GetAppId(), "com.marlowbyte.taptussle");
    EXPECT_EQ(Orbis::GetLocalParameter("IronSource_id"), "k1");
    EXPECT_EQ(Orbis::GetLocalParameter("absent"), "");
    engine_->DestroyNow(object);
}

TEST_F(FacadeTest, BinaryResourceAndMissingOrBrokenResource) {
    auto* object = engine_->CreateSceneObject("Orbis");
    Orbis* orbis = object->AddComponent<Orbis>();

    // With no resource written yet, loading reports failure and leaves the configuration empty.
    EXPECT_FALSE(orbis->LoadLocalConfiguration());
    EXPECT_TRUE(orbis->Configuration().empty());

    // The same resource path is now served by a .bytes file, so the loader must accept a binary
    // list as well as text.
    engine_.WriteResource("Android/AndroidConfiguration.bytes", BinaryOf(PropertyList(Entry("appId", "bin"))));
    ASSERT_TRUE(orbis->LoadLocalConfiguration());
    EXPECT_EQ(Orbis::GetAppId(), "bin");

    // Cleared so that the count below covers just the lines logged by the next call.
    engine_->GetConsole().Clear();
    // A list that can't be read also discards the values loaded before: the app id "bin" is gone
    // afterwards, not kept as a fallback.
    EXPECT_FALSE(orbis->SetLocalConfiguration("<plist><dict><key>appId"));
    EXPECT_TRUE(orbis->Configuration().empty());
    EXPECT_EQ(Orbis::GetAppId(), "");
    auto lines = engine_->GetConsole().Find("Orbis :: LoadConfiguration :: Can't read Android/AndroidConfiguration");
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].type, platform::engine::LogType::Error);
    engine_->DestroyNow(object);
}

// One row of the look-up table. A null value means that the key is missing, while an empty string
// means that it is present without text; both lead to the local value, but by different routes.
struct ParameterCase {
    const char* name;
    bool remoteService;
    bool remoteLoaded;
    const char* remoteValue;  // nullptr: key absent from the table
    const char* localValue;   // nullptr: key absent locally
    const char* remote;       // GetRemoteParameter
    const char* parameter;    // GetParameter
};

// FacadeTest is already a gtest fixture, so the parameter comes in through WithParamInterface;
// TestWithParam would add a second Test base.
class ParameterTest : public FacadeTest, public ::testing::WithParamInterface<ParameterCase> {};

TEST_P(ParameterTest, RemoteFirstThenLocal) {
    const auto& c = GetParam();
    StartCore({.remote = c.remoteService});
    MakeOrbis(c.localValue ? Entry("KEY", c.localValue) : "");
    if (c.remoteService && c.remoteLoaded) {
        // The table holds an unrelated key, so a row without a remote value still tests a loaded,
        // non-empty table that lacks KEY.
        remote::RemoteConfigTable table{{"OTHER", "1"}};
        if (c.remoteValue) table["KEY"] = c.remoteValue;
        Remote()->Load(table);
    }
    EXPECT_EQ(Orbis::GetRemoteParameter("KEY"), c.remote);
    EXPECT_EQ(Orbis::GetParameter("KEY"), c.parameter);
}

// In EmptyRemoteFallsBack the remote look-up gives "" and the combined one moves on to the local
// "3". In NotLoadedFallsBack the "5" never reaches the service, because Load is skipped, so the
// result is again "3". With neither source the answer is an empty string, not an error.
INSTANTIATE_TEST_SUITE_P(Sources, ParameterTest,
                         ::testing::Values(ParameterCase{"RemoteWins", true, true, "5", "3", "5", "5"},
                                           ParameterCase{"EmptyRemoteFallsBack", true, true, "", "3", "", "3"},
                                           ParameterCase{"AbsentRemoteFallsBack", true, true, nullptr, "3", "", "3"},
                                           ParameterCase{"NotLoadedFallsBack", true, false, "5", "3", "", "3"},
                                           ParameterCase{"NoServiceFallsBack", false, false, nullptr, "3", "", "3"},
                                           ParameterCase{"RemoteOnly", true, true, "TRUE", nullptr, "TRUE", "TRUE"},
                                           ParameterCase{"Neither", true, true, nullptr, nullptr, "", ""}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(FacadeTest, DestroyedFacadeAnswersNothing) {
    StartCore();
    MakeOrbis(Entry("appId", "a") + Entry("KEY", "local"));
    Remote()->Load({{"KEY", "remote"}});
    EXPECT_EQ(Orbis::GetParameter("KEY"), "remote");
    engine_->DestroyNow(orbisObject_);
    // The fixture's pointer would otherwise go on pointing at the destroyed object.
    orbisObject_ = nullptr;
    EXPECT_TRUE(Orbis::WasDestroyed());
    EXPECT_EQ(Orbis::Current(), nullptr);
    EXPECT_EQ(Orbis::GetAppId(), "");
    EXPECT_EQ(Orbis::GetRemoteParameter("KEY"), "");
    // Both sources held KEY a moment ago, yet the answer is empty: once the facade is destroyed,
    // the look-up falls back to neither the remote nor the local value.
    EXPECT_EQ(Orbis::GetParameter("KEY"), "");
    // A second facade object does not revive the singleton.
    auto* again = engine_->CreateSceneObject("Orbis");
    again->AddComponent<Orbis>();
    EXPECT_EQ(Orbis::Current(), nullptr);
}

}  // namespace
