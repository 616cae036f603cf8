/*
 * Checks the JSON writer and its helpers from text to text: escaping, long output, member order,
 * the number grammar and indentation. Most cases sit in tables that feed parameterized tests, so a
 * new case is usually one more row. The writer is reached both through small trees built by hand
 * and through parsed documents, whose output must equal the input. Expected strings are exact, so
 * a change in spacing, member order or the case of hex digits shows up as a failure.
 */
#include <gtest/gtest.h>

#include <string>

#include <velmora/serialization/json_parser.h>
#include <velmora/serialization/json_text.h>
#include <velmora/serialization/json_utility.h>

namespace velmora::serialization {
namespace {

// Both sides are std::string rather than char pointers, so a text can hold a zero byte and still
// keep its length.
struct EscapeCase {
    std::string in;
    std::string out;
};

const EscapeCase kEscapeCases[] = {
    EscapeCase{"", ""},
    EscapeCase{"plain/slash", "plain/slash"},
    EscapeCase{"\"\\\b\f\n\r\t", "\\\"\\\\\\b\\f\\n\\r\\t"},
    EscapeCase{std::string("\x00\x01\x1f ", 4), "\\u0000\\u0001\\u001f "},
    EscapeCase{"\x7f", "\\u007f"},
    EscapeCase{"\xC2\x80\xC2\x9F\xC2\xA0", "\\u0080\\u009f\xC2\xA0"},  // U+0080, U+009F, U+00A0
    EscapeCase{"\xC2\xAD\xC2\xAE", "\\u00ad\xC2\xAE"},                 // U+00AD, U+00AE
    EscapeCase{"\xD8\x80\xD8\x84\xD8\x85", "\\u0600\\u0604\xD8\x85"},  // U+0600..0605
    EscapeCase{"\xDC\x8F", "\\u070f"},                                 // U+070F
    EscapeCase{"\xE1\x9E\xB4\xE1\x9E\xB5\xE1\x9E\xB6", "\\u17b4\\u17b5\xE1\x9E\xB6"},
    EscapeCase{"\xE2\x80\x8B\xE2\x80\x8C\xE2\x80\x8F\xE2\x80\x90", "\xE2\x80\x8B\\u200c\\u200f\xE2\x80\x90"},
    EscapeCase{"\xE2\x80\xA7\xE2\x80\xA8\xE2\x80\xAF\xE2\x80\xB0", "\xE2\x80\xA7\\u2028\\u202f\xE2\x80\xB0"},
    EscapeCase{"\xE2\x81\xA0\xE2\x81\xAF\xE2\x81\xB0", "\\u2060\\u206f\xE2\x81\xB0"},
    EscapeCase{"\xEF\xBB\xBF", "\\ufeff"},
    EscapeCase{"\xEF\xBF\xAF\xEF\xBF\xB0\xEF\xBF\xBD\xEF\xBF\xBF", "\xEF\xBF\xAF\\ufff0\\ufffd\\uffff"},
    EscapeCase{"caf\xC3\xA9 \xF0\x9F\x98\x80", "caf\xC3\xA9 \xF0\x9F\x98\x80"},
    EscapeCase{"bad\xFF\xC2", "bad\xFF\xC2"}};  // not UTF-8: copied

class EscapeTest : public ::testing::TestWithParam<EscapeCase> {};

TEST_P(EscapeTest, EscapesTheListedCharacters) { EXPECT_EQ(Json::Escape(GetParam().in), GetParam().out); }

// The escaper skips plain text eight bytes at a time: each case at every
// offset of a longer text, through Escape and through the tree writer.
TEST_P(EscapeTest, EscapesTheSameAtEveryPositionOfALongerText) {
    // Offsets 0 to 17 move the case through more than two steps of eight bytes, so it starts at
    // each position within a step and also straddles two steps. The nine bytes after it leave
    // plain text to copy once the escape is done.
    for (std::size_t offset = 0; offset <= 17; ++offset) {
        const std::string before(offset, 'a'), after(9, 'b');
        const std::string expected = before + GetParam().out + after;
        EXPECT_EQ(Json::Escape(before + GetParam().in + after), expected) << "offset " << offset;
        // A new tree for each offset, because adding "k" a second time would be an error.
        PropertyTree tree;
        tree.AddProperty("k", before + GetParam().in + after);
        EXPECT_EQ(Json::GetJsonFromPropertyTree(tree), "{\"k\":\"" + expected + "\"}") << "offset " << offset;
    }
}

INSTANTIATE_TEST_SUITE_P(Ranges, EscapeTest, ::testing::ValuesIn(kEscapeCases));

// Output beyond the writer's first buffers (2 KiB, then 64 KiB blocks) comes
// out whole and in order, also when a value spans a block boundary.
TEST(JsonWriterTest, LongOutputCrossesBuffersIntact) {
    // The true makes this tree an array: the keys given below serve only as indices and are not
    // written.
    PropertyTree tree(true);
    std::string expected = "[";
    for (int i = 0; i < 3000; ++i) {
        // The padding runs from 0 to 96 characters, so values meet the block boundaries at varying
        // places; together it comes to over 140,000 bytes, more than two 64 KiB blocks. The
        // newline gives each value something to escape.
        const std::string value = "v" + std::to_string(i) + std::string(static_cast<std::size_t>(i % 97), 'x') + "\n";
        tree.AddProperty(std::to_string(i), value);
        expected += (i ? ",\"" : "\"") + Json::Escape(value) + "\"";
    }
    expected += "]";
    EXPECT_EQ(Json::GetJsonFromPropertyTree(tree), expected);
    // AppendJson has to add to the text that is already there, not replace it.
    std::string appended = "prefix";
    JsonParser::AppendJson(appended, tree);
    EXPECT_EQ(appended, "prefix" + expected);
}

TEST(JsonWriterTest, QuotesStringsAndKeepsScalarsFirst) {
    PropertyTree tree;
    tree.AddProperty("s", "say \"hi\"\tnow\xE2\x80\xA8");
    // Added second but written last: in an object, the scalars come first in the order they were
    // added, then the child trees.
    tree.AddPropertyTree("t", std::make_shared<PropertyTree>(true));
    tree.AddProperty("n", std::make_shared<JsonProperty>("-2.5", JsonObjectType::Number));
    // A plain SmartProperty carries no JSON type and is written in quotes; the Number above it is
    // written bare.
    tree.AddProperty("plain", std::make_shared<SmartProperty>("v"));
    tree.AddProperty("k\"ey", "x");
    EXPECT_EQ(Json::GetJsonFromPropertyTree(tree),
              R"({"s":"say \"hi\"\tnow\u2028","n":-2.5,"plain":"v","k\"ey":"x","t":[]})");
    EXPECT_EQ(Json::Enquote("a\"b"), "\"a\"b\"");
}

class JsonArrayOrder : public ::testing::TestWithParam<const char*> {};

// An array is written in element order, also when it mixes scalars and
// objects, so reading it back gives every element its index again.
TEST_P(JsonArrayOrder, ReadsBackWithTheSameIndices) {
    // The inputs have no spaces and list scalars before trees within objects, which is the
    // writer's own layout, so the output can be compared with the input itself.
    const std::string text = GetParam();
    auto tree = Json::GetPropertyTreeFromJson(text);
    ASSERT_NE(tree, nullptr);
    EXPECT_EQ(Json::GetJsonFromPropertyTree(*tree), text);
    EXPECT_EQ(Json::GetJsonFromPropertyTree(*Json::GetPropertyTreeFromJson(Json::GetJsonFromPropertyTree(*tree))),
              text);
}

INSTANTIATE_TEST_SUITE_P(Cases, JsonArrayOrder,
                         ::testing::Values(R"([1,{"a":1},2])", R"([{"a":1},1])", R"([[1],"x",{"c":[3,{"d":4},5]}])",
                                           R"({"k":[true,[],null,{}]})", R"([1,2,3])", R"([{"a":1},{"b":2}])",
                                           R"({"s":1,"t":[]})"));

struct NumberCase {
    const char* text;
    bool valid;
};

class JsonNumberTest : public ::testing::TestWithParam<NumberCase> {};

// The entire text has to be a number, so "1 " and "1.5.2" fail although they begin with one. Only
// the form counts, not the size: thirty digits are valid, while "01" fails for its leading zero.
TEST_P(JsonNumberTest, FollowsTheJsonGrammar) {
    EXPECT_EQ(JsonUtility::IsValidJsonNumber(GetParam().text), GetParam().valid) << GetParam().text;
}

INSTANTIATE_TEST_SUITE_P(Grammar, JsonNumberTest,
                         ::testing::Values(NumberCase{"0", true}, NumberCase{"-1.5", true}, NumberCase{"1e10", true},
                                           NumberCase{"2E-3", true}, NumberCase{"-0", true},
                                           NumberCase{"10.25e+07", true},
                                           NumberCase{"123456789012345678901234567890", true}, NumberCase{"01", false},
                                           NumberCase{"1.", false}, NumberCase{"-", false}, NumberCase{"1e", false},
                                           NumberCase{"1e+", false}, NumberCase{".5", false}, NumberCase{"", false},
                                           NumberCase{"+1", false}, NumberCase{"1.5.2", false},
                                           NumberCase{"0x10", false}, NumberCase{"1 ", false}, NumberCase{"NaN", false},
                                           NumberCase{"-01", false}, NumberCase{"1e5.0", false}));

TEST(PrettyPrintTest, IndentsWithTabsAndLeavesStringsAlone) {
    EXPECT_EQ(JsonUtility::PrettyPrintJson(R"({"a":[1,2]})"), "{\n\t\"a\": [\n\t\t1,\n\t\t2\n\t]\n}");
    // The string holds separators, brackets and an escaped quote, none of which may break the
    // line. It ends in an escaped backslash, so the quote after that closes the string and the
    // comma that follows starts a new line again.
    EXPECT_EQ(JsonUtility::PrettyPrintJson(R"({"k":"a,b:{[\"x]}\\","n":1})"),
              "{\n\t\"k\": \"a,b:{[\\\"x]}\\\\\",\n\t\"n\": 1\n}");
    PropertyTree tree;
    tree.AddProperty("a", "1");
    EXPECT_EQ(Json::GetJsonFromPropertyTree(tree, true), "{\n\t\"a\": \"1\"\n}");
}

}  // namespace
}  // namespace velmora::serialization
