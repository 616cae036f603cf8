/*
 * Checks how JSON text becomes a PropertyTree: which kind and text a scalar keeps, what happens to
 * odd or broken input, and whether writing the tree gives the text back. The fixture captures the
 * console, because some faults are logged while others raise an exception. Scalars are looked up
 * by slash-separated paths such as "d/e". Whether a duplicate key throws depends on the
 * process-wide foundation::Exceptions policy, which the fixture sets anew before a test.
 */
#include <velmora/serialization/json_parser.h>

#include <gtest/gtest.h>

#include <string>

#include <velmora/foundation/exceptions.h>
#include "json_console_capture.h"
#include <velmora/serialization/json_text.h>

namespace velmora::serialization {
namespace {

using platform::engine::LogType;

class JsonReaderTest : public ::testing::Test {
protected:
    // Restores the policy under which a duplicate key throws. The duplicate-key test changes it to
    // "false" and leaves it so; this call keeps that from affecting a later test.
    void SetUp() override { foundation::Exceptions::Initialize(nullptr); }
    testing::ConsoleCapture console;
};

// A missing key records a failure and yields a shared default property, so the caller can go on; a
// property of another class yields the same default without a failure. The local p is released on
// return, so the reference relies on the tree holding the property and must not outlive it.
const JsonProperty& Scalar(const PropertyTree& tree, std::string_view key) {
    auto p = tree.GetProperty(key);
    EXPECT_TRUE(p) << key;
    static JsonProperty none;
    auto* j = dynamic_cast<const JsonProperty*>(p.get());
    return j ? *j : none;
}

TEST_F(JsonReaderTest, ReadsKindsAndWritesTheSameText) {
    const std::string text = R"({"a":1,"b":"x","c":[1,2],"d":{"e":null}})";
    auto tree = Json::GetPropertyTreeFromJson(text);
    EXPECT_EQ(Scalar(*tree, "a").ObjectType(), JsonObjectType::Number);
    EXPECT_EQ(Scalar(*tree, "a").Value(), "1");
    EXPECT_FALSE(Scalar(*tree, "a").EnquoteValue());
    EXPECT_EQ(Scalar(*tree, "b").ObjectType(), JsonObjectType::String);
    EXPECT_TRUE(Scalar(*tree, "b").EnquoteValue());
    auto c = tree->GetPropertyTree("c");
    ASSERT_TRUE(c);
    EXPECT_TRUE(c->HasSequentialLayout());
    // Array elements sit under their index as a key, so the path "1/k" in the next test means
    // field k of the second element.
    EXPECT_EQ(Scalar(*c, "0").Value(), "1");
    EXPECT_EQ(Scalar(*c, "1").Value(), "2");
    EXPECT_EQ(Scalar(*tree, "d/e").ObjectType(), JsonObjectType::Null);
    EXPECT_EQ(Scalar(*tree, "d/e").Value(), "null");
    EXPECT_FALSE(tree->HasSequentialLayout());
    EXPECT_EQ(Json::GetJsonFromPropertyTree(*tree), text);
}

TEST_F(JsonReaderTest, ArraysOfObjectsAndPartialParses) {
    auto tree = Json::GetPropertyTreeFromJson(R"( [{"k":1},{"k":2}] )");
    EXPECT_TRUE(tree->HasSequentialLayout());
    EXPECT_EQ(tree->PropertyTrees().size(), 2u);
    EXPECT_EQ(Scalar(*tree, "1/k").Value(), "2");
    EXPECT_TRUE(Json::GetPropertyTreeFromJson("")->Count() == 0);
    EXPECT_TRUE(Json::GetPropertyTreeFromJson(" \n\t ")->Count() == 0);

    // Starting after "[" reads that array's inside; end is the closing bracket.
    const std::string text = R"(xx[true,"s",[]] tail)";
    std::size_t end = 0;
    // Position 3 is the t of true, just after the bracket at 2. The inner [] closes at 13 and must
    // not end the parse, so end is 14, and the text after it is not an error.
    auto inner = JsonParser::ParseJsonToPropertyTree(text, 3, end);
    EXPECT_TRUE(inner->HasSequentialLayout());
    EXPECT_EQ(end, 14u);
    EXPECT_EQ(Scalar(*inner, "0").ObjectType(), JsonObjectType::Boolean);
    EXPECT_EQ(Json::GetJsonFromPropertyTree(*inner), R"([true,"s",[]])");
}

TEST_F(JsonReaderTest, EscapesAreDecoded) {
    auto tree = Json::GetPropertyTreeFromJson(
        R"({"s":"caf\u00e9 \"q\" \\ \/ \b\f\n\r\t","pair":"\ud83d\ude00","lone":"\udc00x","k\u0041":1})");
    EXPECT_EQ(Scalar(*tree, "s").Value(), "caf\xC3\xA9 \"q\" \\ / \b\f\n\r\t");
    EXPECT_EQ(Scalar(*tree, "pair").Value(), "\xF0\x9F\x98\x80");
    EXPECT_EQ(Scalar(*tree, "lone").Value(), "\xEF\xBF\xBDx");
    EXPECT_TRUE(tree->ContainsPropertyKey("kA"));
}

TEST_F(JsonReaderTest, UnquotedJunkIsKeptAsStringWithAnError) {
    auto tree = Json::GetPropertyTreeFromJson(R"({"v":12abc,"w":-0.5e+3})");
    EXPECT_EQ(Scalar(*tree, "v").ObjectType(), JsonObjectType::String);
    // A token that is no number, boolean or null is kept as a string, so writing it back adds
    // quotes and gives valid JSON. A proper number keeps its own spelling, as -0.5e+3 does.
    EXPECT_EQ(Scalar(*tree, "v").Value(), "12abc");
    EXPECT_EQ(Scalar(*tree, "w").ObjectType(), JsonObjectType::Number);
    EXPECT_EQ(console.Count(LogType::Error,
                            "The value 12abc is not a proper unescaped value in JSON. This will throw "
                            "exceptions in future updates"),
              1u);
    EXPECT_EQ(Json::GetJsonFromPropertyTree(*tree), R"({"v":"12abc","w":-0.5e+3})");
}

struct BadText {
    const char* text;
    const char* message;
};

class JsonReaderErrors : public JsonReaderTest, public ::testing::WithParamInterface<BadText> {};

TEST_P(JsonReaderErrors, RaiseInvalidJsonFormatWithPositionAndExcerpt) {
    try {
        Json::GetPropertyTreeFromJson(GetParam().text);
        FAIL() << "no error for " << GetParam().text;
    } catch (const InvalidJsonFormatException& e) {
        EXPECT_EQ(std::string(e.what()), GetParam().message);
    }
}

// The number is the zero-based position of the refused character, and the excerpt runs from up to
// ten characters before it through at most twenty from it on. In the second case the second colon
// is at 26, so the excerpt starts at 16 with op. When the text ends too early the position is its
// length: 18 for the last case, whose excerpt is the final ten characters. Errors inside an escape
// sequence carry no position.
INSTANTIATE_TEST_SUITE_P(
    Messages, JsonReaderErrors,
    ::testing::Values(
        BadText{R"({:1})", "JSON error at '1' '{:1}': Read a ':' character, but there is no key before it."},
        BadText{R"({"abcdefghijklmnop":1,"q"::2,"rest":"xxxxxxxxxxxxxxxxxxxxxxxxxx"})",
                "JSON error at '26' 'op\":1,\"q\"::2,\"rest\":\"xxxxxxxxx': Read a ':' character, but there is no key "
                "before it."},
        BadText{R"({"a":tr"ue})",
                "JSON error at '7' '{\"a\":tr\"ue}': Read a '\"' character, but currently parsing unenquoted value, "
                "this is not allowed!"},
        BadText{R"({"a":1 2})",
                "JSON error at '7' '{\"a\":1 2}': Read a '2' character, but because currently not parsing neither "
                "key, nor value, this is not allowed."},
        BadText{"{\"\xC3\xA9\xC3\xA9\":1 \xC3\xA9}",  // positions count characters, not bytes
                "JSON error at '8' '{\"\xC3\xA9\xC3\xA9\":1 \xC3\xA9}': Read a '\xC3\xA9' character, but because "
                "currently not parsing neither key, nor value, this is not allowed."},
        // A broken sequence is one character (U+FFFD), its bytes end at the first non-continuation byte.
        BadText{"{\"a\":1 \xE0x}",
                "JSON error at '7' '{\"a\":1 \xE0x}': Read a '\xE0' character, but because currently not parsing "
                "neither key, nor value, this is not allowed."},
        BadText{"{\"\xE0\":1 2}",
                "JSON error at '7' '{\"\xE0\":1 2}': Read a '2' character, but because currently not parsing neither "
                "key, nor value, this is not allowed."},
        BadText{"{\"\xF0\x9F\x98\x80\":1 2}",  // outside the BMP: two units
                "JSON error at '8' '{\"\xF0\x9F\x98\x80\":1 2}': Read a '2' character, but because currently not "
                "parsing neither key, nor value, this is not allowed."},
        BadText{"{\"a\":\"\\\xE0x\"}", "The incoming character '\xE0' (65533) is not a valid escaped character!"},
        BadText{R"([1}])",
                "JSON error at '2' '[1}]': Read a '}' character, but because currently not parsing neither key, nor "
                "value, this is not allowed."},
        BadText{R"({"a":"\x"})", "The incoming character 'x' (120) is not a valid escaped character!"},
        BadText{R"({"a":"\u12g4"})", "The incoming unicode sequence '0x12g4' can not be parsed to an integer!"},
        BadText{R"({"a":"\u12)", "The incoming unicode sequence '0x12' can not be parsed to an integer!"},
        BadText{R"({"a":[1,2)", "JSON error at '9' '{\"a\":[1,2': The text ended before the JSON was complete."},
        BadText{R"({"a":"unterminated)",
                "JSON error at '18' 'terminated': The text ended before the JSON was complete."}));

TEST_F(JsonReaderTest, DeepNestingEndsInAnErrorNotACrash) {
    const std::string deep(100000, '[');
    try {
        Json::GetPropertyTreeFromJson(deep);
        FAIL();
    } catch (const InvalidJsonFormatException& e) {
        EXPECT_NE(std::string(e.what()).find("nested deeper than 512 levels"), std::string::npos) << e.what();
    }
    // 512 nested arrays are still accepted and 513 are refused. Both texts are closed properly, so
    // depth is the sole reason for the error.
    std::string ok = std::string(512, '[') + std::string(512, ']');
    EXPECT_EQ(Json::GetJsonFromPropertyTree(*Json::GetPropertyTreeFromJson(ok)), ok);
    std::string tooDeep = std::string(513, '[') + std::string(513, ']');
    EXPECT_THROW(Json::GetPropertyTreeFromJson(tooDeep), InvalidJsonFormatException);
}

TEST_F(JsonReaderTest, DuplicateKeysGoThroughTheExceptionsPolicy) {
    EXPECT_THROW(Json::GetPropertyTreeFromJson(R"({"a":1,"a":2})"), ArgumentException);
    EXPECT_THROW(Json::GetPropertyTreeFromJson(R"({"a":1,"a":{}})"), ArgumentException);
    // Small objects, indexed ones and ones large enough to be built in place.
    for (int size : {40, 3000}) {
        // The loop leaves a trailing comma, so the added k3 becomes the last member: a subtree
        // whose name is already held by a plain value.
        std::string big = "{";
        for (int i = 0; i < size; ++i) big += "\"k" + std::to_string(i) + "\":" + std::to_string(i) + ",";
        try {
            Json::GetPropertyTreeFromJson(big + "\"k3\":{}}");
            ADD_FAILURE() << size;
        } catch (const ArgumentException& e) {
            EXPECT_NE(std::string(e.what()).find("A property tree with the same key 'k3'"), std::string::npos)
                << e.what();
        }
    }

    // With the policy reading "false" the same faults no longer throw: the repeated key is
    // dropped, and so is the stray 2 in [1 2], which leaves one element.
    foundation::Exceptions::Initialize(std::make_shared<foundation::FixedTextValue>("false"));
    auto tree = Json::GetPropertyTreeFromJson(R"({"a":1,"a":2,"b":[1 2]})");
    EXPECT_EQ(tree->GetProperty("a")->Value(), "1");  // the first one stays
    EXPECT_EQ(tree->GetPropertyTree("b")->Count(), 1u);
}

}  // namespace
}  // namespace velmora::serialization
