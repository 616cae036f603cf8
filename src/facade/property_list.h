#pragma once
// Reads a property list (XML or binary) whose root is a dictionary into a
// flat map of texts: strings as they are, booleans as "TRUE"/"FALSE",
// integers in decimal, reals in their shortest round-trip form ("2.5", "6",
// "0.1"); dates, data, arrays, dictionaries and other kinds read as "".
#include <map>
#include <string>
#include <string_view>

namespace velmora::facade {

using PropertyListValues = std::map<std::string, std::string>;

struct PropertyListReadResult {
    PropertyListValues values;
    std::string error;  // empty when the list was read
    bool Ok() const { return error.empty(); }
};

// Unreadable data or a root that is no dictionary gives no values and an error.
PropertyListReadResult ReadPropertyList(std::string_view data);

}  // namespace velmora::facade
