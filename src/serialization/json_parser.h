#pragma once
// The JSON reader and the compact writer of property trees.
//
// The reader is lenient in a few ways: unquoted values that are neither
// literals nor numbers are kept as strings (with a logged error), "," may be
// repeated, and text after the top-level value is ignored. Malformed text,
// text that ends inside a value and nesting deeper than MaxDepth raise
// InvalidJsonFormatException. Positions in messages count UTF-16 code units.
#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

#include <velmora/serialization/property_tree.h>

namespace velmora::serialization {

class JsonParser {
public:
    static constexpr int MaxDepth = 512;

    // Parses from `start`. When the character before `start` is "[" (or "{"),
    // the text is the inside of that array (object). `end` receives the
    // position of the closing bracket (or the text length).
    static std::shared_ptr<PropertyTree> ParseJsonToPropertyTree(std::string_view json, std::size_t start,
                                                                 std::size_t& end);
    static std::string GetJsonFromPropertyTree(const PropertyTree& tree);
    static void AppendJson(std::string& out, const PropertyTree& tree);
};

}  // namespace velmora::serialization
