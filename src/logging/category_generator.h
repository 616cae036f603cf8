#pragma once
// Categories of a call site, taken from the name of the calling function
// (std::source_location::function_name()): "void Ns::Sub::Type::Method(int)"
// gives "Ns", "Ns.Sub", "Ns.Sub.Type", "Ns.Sub.Type.Method"; a type without a
// namespace, "Type::Method", gives only "Type". Template arguments, parameter
// lists, return types, lambdas and anonymous namespaces are left out.
#include <string>
#include <string_view>
#include <vector>

namespace velmora::logging {

using CategoryList = std::vector<std::string>;

class CategoryGenerator {
public:
    // "Ns.Sub.Type.Method" for a function name, empty when none can be read.
    static std::string SourceName(std::string_view functionName);
    // The categories of a source name.
    static CategoryList FromSourceName(std::string_view sourceName);
    // Cached per function name (the pointer of a source location); the list
    // lives until the process ends (empty when none can be derived; nullptr
    // for no function name).
    // Any thread; lock-free after the first call for a function.
    static const CategoryList* ForFunction(const char* functionName);
};

}  // namespace velmora::logging
