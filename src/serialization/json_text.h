#pragma once
// Text-level helpers of the JSON facade: parse, write, quote and escape.
#include <memory>
#include <string>
#include <string_view>

#include <velmora/serialization/property_tree.h>

namespace velmora::serialization::Json {

// Parses from position 0; see JsonParser.
std::shared_ptr<PropertyTree> GetPropertyTreeFromJson(std::string_view text);
std::string GetJsonFromPropertyTree(const PropertyTree& tree, bool prettyPrint = false);
// The text between double quotes, unchanged.
std::string Enquote(std::string_view text);
// JSON string escaping of UTF-8 text; see EscapeTo.
std::string Escape(std::string_view text);
// Appends the escaped text: '"' and '\' get a backslash, \b \f \n \r \t, and
// "\u" + 4 lowercase hex digits for other controls below U+0020, U+007F-U+009F,
// U+00AD, U+0600-U+0604, U+070F, U+17B4, U+17B5, U+200C-U+200F, U+2028-U+202F,
// U+2060-U+206F, U+FEFF and U+FFF0-U+FFFF. Bytes that are not valid UTF-8
// are copied.
void EscapeTo(std::string& out, std::string_view text);

}  // namespace velmora::serialization::Json
