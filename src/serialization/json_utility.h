#pragma once
// Number validation and pretty printing of compact JSON text.
#include <string>
#include <string_view>

namespace velmora::serialization {

class JsonUtility {
public:
    // Indents compact JSON with tabs: new lines after "{", "[" and ",", before
    // "}" and "]", and one space after ":"; string contents are copied.
    static std::string PrettyPrintJson(std::string_view json);
    // True exactly for the JSON number grammar.
    static bool IsValidJsonNumber(std::string_view text) noexcept;
};

}  // namespace velmora::serialization
